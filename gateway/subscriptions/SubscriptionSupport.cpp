#include "subscriptions/SubscriptionSupport.h"

#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/GatewayUtils.h"
#include "core/WriteToAbsLog.h"

#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

#include <boost/asio/post.hpp>
#include <json/writer.h>

#include <stdexcept>
#include <utility>

Quintrel::IDeviceList* EngineDeviceList()
{
    Quintrel::IDiscoveryService* discovery = Quintrel::CreateDriver()->GetDiscoveryService();
    return discovery ? discovery->GetDeviceList() : nullptr;
}

std::shared_ptr<Quintrel::IDevice> FindOnlineDevice(const std::string& guid)
{
    Quintrel::IDeviceList* list = EngineDeviceList();
    std::shared_ptr<Quintrel::IDevice> device = list ? list->FindDeviceByGuid(guid) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

std::string EngineGuidText(const std::string& guid)
{
    Quintrel::DeviceRecord::Guid parsed{};
    return Quintrel::ParseGuidText(guid, parsed) ? Quintrel::GuidToText(parsed) : std::string();
}

void PostToStrand(std::function<void()> work)
{
    try {
        boost::asio::post(GetGatewayStrand(), std::move(work));
    } catch (const std::logic_error&) {
        // No gateway context: the gateway is gone and so is the work.
    }
}

std::shared_ptr<boost::asio::steady_timer> StartStrandTimer(int64_t milliseconds, std::function<void()> work)
{
    return StartTimer(milliseconds, [work = std::move(work)]() mutable { PostToStrand(std::move(work)); });
}

std::string StyledText(const Json::Value& value)
{
    return value.toStyledString();
}

void LogLine(_AbsLogTypes level, const std::string& text)
{
    ABSLoggable::GetInstance(level) << text << "endabsl";
}

bool LogWanted(_AbsLogTypes level)
{
    return static_cast<uint64_t>(level) <= WriteToAbsLog::GetInstance()->GetLevel();
}
