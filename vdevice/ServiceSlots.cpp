#include "ServiceSlots.h"

#include "device/JsonModel.h"
#include "services/DriverServiceEngine.h"
#include "services/FileTransferService.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "transport/QuintrelDriver.h"
#include "transport/ServiceFactory.h"

#include <memory>

using namespace Quintrel;

namespace {

// Holds the engine face first, so that it outlives the service built on it.
struct EngineHolder {
    explicit EngineHolder(QuintrelDriver& driver) : held(std::make_unique<DriverServiceEngine>(driver)) {}
    std::unique_ptr<DriverServiceEngine> held;
};

struct OwnedFolderModification : EngineHolder, FolderModificationService {
    OwnedFolderModification(QuintrelDriver& d, IStorage* s) : EngineHolder(d), FolderModificationService(held.get(), s) {}
};
struct OwnedFolderNavigator : EngineHolder, FolderNavigatorService {
    OwnedFolderNavigator(QuintrelDriver& d, IStorage* s) : EngineHolder(d), FolderNavigatorService(held.get(), s, &d) {}
};
struct OwnedSubscription : EngineHolder, SubscriptionService {
    OwnedSubscription(QuintrelDriver& d, IStorage* s) : EngineHolder(d), SubscriptionService(held.get(), s) {}
};

struct OwnedFileTransfer : EngineHolder, FileTransferService {
    OwnedFileTransfer(QuintrelDriver& d, IDeviceState* s) : EngineHolder(d), FileTransferService(held.get(), s) {}
};

} // namespace

void FillStoreServiceSlots()
{
    ServiceFactory& f = DefaultServiceFactory();
    if (!f.storage)
        f.storage = [](std::istream& json) -> std::shared_ptr<IStorage> { return std::make_shared<JsonModel>(json); };
    if (!f.folderModification)
        f.folderModification = [](QuintrelDriver& d, IStorage* s) -> std::unique_ptr<IServiceBase> {
            return std::make_unique<OwnedFolderModification>(d, s);
        };
    if (!f.folderNavigator)
        f.folderNavigator = [](QuintrelDriver& d, IStorage* s) -> std::unique_ptr<IServiceBase> {
            return std::make_unique<OwnedFolderNavigator>(d, s);
        };
    if (!f.fileTransfer)
        f.fileTransfer = [](QuintrelDriver& d, IDeviceState* s) -> std::unique_ptr<IServiceBase> {
            return std::make_unique<OwnedFileTransfer>(d, s);
        };
    if (!f.subscription)
        f.subscription = [](QuintrelDriver& d, IStorage* s) -> std::unique_ptr<IServiceBase> {
            return std::make_unique<OwnedSubscription>(d, s);
        };
}
