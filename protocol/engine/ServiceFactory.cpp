#include "engine/ServiceFactory.h"

#include "device/JsonModel.h"
#include "engine/DeviceServiceFactory.h"
#include "engine/DiscoveryServiceFactory.h"
#include "engine/StoreServiceFactory.h"

namespace Quintrel {

ServiceFactory& DefaultServiceFactory()
{
    // Every slot is filled here rather than by registrars in each service's
    // file: a program that links the static archive would otherwise drop
    // the registrars it never names, and its engine would run without them.
    static ServiceFactory factory = [] {
        ServiceFactory f;
        AddDiscoveryService(f);
        AddStoreServices(f);
        AddDeviceServices(f);
        f.storage = [](std::istream& descriptor) -> std::shared_ptr<IStorage> {
            return std::make_shared<JsonModel>(descriptor);
        };
        return f;
    }();
    return factory;
}

} // namespace Quintrel
