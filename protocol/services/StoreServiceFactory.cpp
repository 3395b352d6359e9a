#include "services/StoreServiceFactory.h"

#include "services/DriverServiceEngine.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "transport/QuintrelDriver.h"
#include "transport/ServiceFactory.h"

namespace Quintrel {

void AddStoreServices(ServiceFactory& factory)
{
    factory.folderModification = [](QuintrelDriver& driver, IStorage* storage) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<FolderModificationService>(std::make_unique<DriverServiceEngine>(driver), storage);
    };
    // The current folder is the engine's device root.
    factory.folderNavigator = [](QuintrelDriver& driver, IStorage* storage) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<FolderNavigatorService>(std::make_unique<DriverServiceEngine>(driver), storage,
                                                        &driver);
    };
    factory.subscription = [](QuintrelDriver& driver, IStorage* storage) -> std::unique_ptr<IServiceBase> {
        return std::make_unique<SubscriptionService>(std::make_unique<DriverServiceEngine>(driver), storage);
    };
}

namespace {

// Every engine made with the default factory gets these services.
const bool registered = [] {
    AddStoreServices(DefaultServiceFactory());
    return true;
}();

} // namespace

} // namespace Quintrel
