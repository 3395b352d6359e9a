#include "engine/StoreServiceFactory.h"

#include "engine/DriverServiceEngine.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "engine/QuintrelDriver.h"
#include "engine/ServiceFactory.h"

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

} // namespace Quintrel
