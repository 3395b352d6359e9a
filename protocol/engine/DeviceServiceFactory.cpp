#include "engine/DeviceServiceFactory.h"

#include "services/CommandInterfaceService.h"
#include "services/DeviceStateService.h"
#include "engine/DriverServiceEngine.h"
#include "services/EventSubscriptionService.h"
#include "services/FileTransferService.h"
#include "engine/ServiceFactory.h"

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
        return std::make_unique<FileTransferService>(std::make_unique<DriverServiceEngine>(driver), state);
    };
    factory.eventSubscription = [](QuintrelDriver& driver) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<EventSubscriptionService>(std::make_unique<DriverServiceEngine>(driver));
    };
}

} // namespace Quintrel
