/*
 * Answers which device a request's id stands for, where the gateway's own id is an alias for a
 * hub. The lookups first settle whether the id is that alias, then search the engine's device
 * list, which is null until the engine, its discovery service and the list all exist. Nothing is
 * cached, so each call sees the current list.
 */
#include "core/HubDevice.h"

#include "core/ConfigManager.h"

#include "discovery/DeviceInfo.h"
#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

namespace {

bool IsHub(const std::shared_ptr<Quintrel::IDevice>& device)
{
    return device && device->GetDeviceInfo().className == HubClassName;
}

} // namespace

Quintrel::IDeviceList* GatewayDeviceList()
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    return discovery ? discovery->GetDeviceList() : nullptr;
}

bool IsGatewayId(const std::string& id)
{
    const std::string own = ConfigManager::GetInstance()->GetGatewayGuid();
    Quintrel::DeviceRecord::Guid a{}, b{};
    if (Quintrel::ParseGuidText(id, a) && Quintrel::ParseGuidText(own, b))
        return a == b;
    // Reached when either text is no GUID; then only equal text counts. An empty own id matches
    // nothing, or an empty request id would pass as the gateway.
    return !own.empty() && id == own;
}

bool SameDeviceId(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    Quintrel::DeviceRecord::Guid x{}, y{};
    return Quintrel::ParseGuidText(a, x) && Quintrel::ParseGuidText(b, y) && x == y;
}

bool IsHubDevice(const std::string& id)
{
    if (IsGatewayId(id))
        return true;
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    return devices && IsHub(devices->FindDeviceByGuid(id));
}

std::shared_ptr<Quintrel::IDevice> FindHub(const std::string& id)
{
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    if (!devices)
        return nullptr;
    if (!IsGatewayId(id)) {
        std::shared_ptr<Quintrel::IDevice> device = devices->FindDeviceByGuid(id);
        return IsHub(device) && device->IsConnected() ? device : nullptr;
    }
    std::shared_ptr<Quintrel::IDevice> first;
    devices->VisitDevices([&first](std::shared_ptr<Quintrel::IDevice> device) {
        // The visit goes on after a find, so the test of `first` keeps later hubs from replacing
        // it.
        if (!first && IsHub(device) && device->IsConnected())
            first = std::move(device);
    });
    return first;
}

std::string HubGuidFor(const std::string& id)
{
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    if (!devices || !IsGatewayId(id))
        return "";
    std::string hub;
    devices->VisitDevices([&hub](std::shared_ptr<Quintrel::IDevice> device) {
        if (IsHub(device))
            hub = device->GetDeviceInfo().guid;
    });
    return hub;
}
