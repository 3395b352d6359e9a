#pragma once

#include "messages/QntlExport.h"

#include <functional>
#include <istream>
#include <memory>

namespace Quintrel {

class IDeviceState;
class IEngineDiscoveryService;
class IServiceBase;
class IStorage;
class QuintrelDriver;

// How the engine makes its services and its store. The services live in
// their own folders and are linked into the library; each fills its slot of
// DefaultServiceFactory when the library starts. Tests give an engine
// factories of their own (fakes) through QuintrelDriver::SetServiceFactory.
// A slot left empty means the engine goes without that service.
struct ServiceFactory {
    using StoreService = std::function<std::unique_ptr<IServiceBase>(QuintrelDriver&, IStorage*)>;
    using StateService = std::function<std::unique_ptr<IServiceBase>(QuintrelDriver&, IDeviceState*)>;
    using PlainService = std::function<std::unique_ptr<IServiceBase>(QuintrelDriver&)>;

    std::function<std::shared_ptr<IEngineDiscoveryService>(QuintrelDriver&, IStorage*)> discovery;
    StoreService folderModification;
    StoreService folderNavigator;
    StoreService subscription;
    StateService deviceState;
    PlainService eventSubscription;
    StateService fileTransfer;
    PlainService commandInterface;
    std::function<std::shared_ptr<IStorage>(std::istream&)> storage;
};

QNTL_API ServiceFactory& DefaultServiceFactory();

} // namespace Quintrel
