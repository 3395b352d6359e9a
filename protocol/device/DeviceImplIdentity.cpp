// The identity, folders and network requests of DeviceImpl and the handlers of their replies.
//
// UNBUILT: placeholders until the operations are written.

#include "device/DeviceImpl.h"

#include "messages/LOGROW.h"
#include "messages/ObjectParamContainer.h"

#include <json/json.h>

namespace Quintrel {

bool DeviceImpl::Locate(LocateInfo& record)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Locate(uint64_t timeout)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Identify(IdentifyInfo& record)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetLocateCallback(LocateCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetLsCallback(ContainerCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetCdCallback(CdCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetRlsCallback(ContainerCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::Ls(const std::string& path)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Cd(const std::string& path)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::Rls(const std::string& path)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::RequestSendDisco()
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSendDiscoCallback(SendDiscoCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::Reboot(const std::string& mac)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::SetIP(SETIP_SETTINGS settings)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetSetIPCallback(SetIPCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::ChangeVerificationCode(const SetVerificationCodeInfo& codes)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::StartTLS()
{
    // UNBUILT
    return false;
}

bool DeviceImpl::DropIfSameNetwork(const std::string& address)
{
    // UNBUILT
    return false;
}

} // namespace Quintrel
