#include "services/DeviceServiceFactory.h"

#include "services/CommandInterfaceService.h"
#include "services/DeviceStateService.h"
#include "services/DriverServiceEngine.h"
#include "services/EventSubscriptionService.h"
#include "services/FileTransferService.h"
#include "device/IDevice.h"
#include "discovery/DiscoveryService.h"
#include "messages/MessageForwardInfo.h"
#include "transport/QuintrelDriver.h"
#include "transport/ServiceFactory.h"

namespace Quintrel {

void AddDeviceServices(ServiceFactory& factory)
{
    factory.commandInterface = [](QuintrelDriver& driver) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<CommandInterfaceService>(std::make_unique<DriverServiceEngine>(driver));
    };
    factory.deviceState = [](QuintrelDriver& driver, IDeviceState* state) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<DeviceStateService>(std::make_unique<DriverServiceEngine>(driver), state);
    };
    factory.fileTransfer = [](QuintrelDriver& driver, IDeviceState* state) -> std::unique_ptr<IServiceBase> {
        auto service = std::make_unique<FileTransferService>(std::make_unique<DriverServiceEngine>(driver), state);
        // Transfers name their devices by GUID: the known device of that GUID
        // gives the connection (its own or its proxy's) and the routing.
        service->SetConnectionResolver(
            [&driver](const std::string& guid, MessageForwardInfo& info) -> std::shared_ptr<TcpSocket> {
                auto* discovery = dynamic_cast<DiscoveryService*>(driver.GetDiscoveryService());
                std::shared_ptr<IDevice> device = discovery ? discovery->FindDeviceByGuid(guid) : nullptr;
                if (!device)
                    return nullptr;
                auto connection = device->GetTransferConnection(false);
                device->RefreshForwardInfo();
                device->GetForwardInfo(info);
                return connection;
            });
        return service;
    };
    factory.eventSubscription = [](QuintrelDriver& driver) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<EventSubscriptionService>(std::make_unique<DriverServiceEngine>(driver));
    };
}

} // namespace Quintrel
