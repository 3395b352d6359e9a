#include "engine/DiscoveryServiceFactory.h"

#include "discovery/DiscoveryService.h"
#include "engine/DeviceImplFactory.h"
#include "engine/DriverDiscoveryEngine.h"
#include "engine/ServiceFactory.h"

#include <memory>

namespace Quintrel {

void AddDiscoveryService(ServiceFactory& factory)
{
    factory.discovery = [](QuintrelDriver& driver, IStorage* storage) {
        auto service = std::make_shared<DiscoveryService>(std::make_unique<DriverDiscoveryEngine>(driver), storage);
        // The handles are the engine's device proxies unless a program put
        // its own factory in place; they need this driver, which a shared
        // default cannot name, so each service gets its own.
        if (!DefaultDeviceHandleFactory())
            service->SetDeviceFactory(DeviceImplFactory(driver));
        return std::static_pointer_cast<IEngineDiscoveryService>(service);
    };
}

} // namespace Quintrel
