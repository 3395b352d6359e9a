// The subscriptions, logs, events and polls requests of DeviceImpl and the handlers of their replies.
//
// UNBUILT: placeholders until the operations are written.

#include "device/DeviceImpl.h"

#include "messages/LOGROW.h"
#include "messages/ObjectParamContainer.h"

#include <json/json.h>

namespace Quintrel {

bool DeviceImpl::SendLogRow(const LOGROW* row)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetLogCallback(LogCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::SubLog(int64_t mark, uint32_t priority)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSubLogCallback(TextCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::UnsubLog()
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetUnsubLogCallback(TextCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::SubscribeEvent(const std::string& path)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::UnsubscribeEvent(const std::string& path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSubscribeEventCallback(TextCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetUnsubscribeEventCallback(TextCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetEventCallback(EventListCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetEventCallback(EventMapCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetEventCallback(EventTextCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetEventReplyCallback(TextCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::Subscribe(ObjectParamContainer& values)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Unsubscribe(ObjectParamContainer& values)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSubscribeCallback(ContainerCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetUnsubscribeCallback(ContainerCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::UnsubscribePoll(const char* name)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Poll(const char* name)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSubscribePollCallback(SubscribePollCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetUnsubscribePollCallback(StatusCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetPollCallback(PollCallback callback)
{
    // UNBUILT
}

} // namespace Quintrel
