#pragma once

#include "engine/ServiceFactory.h"
#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

namespace Quintrel {

class ICombineMessageSignalMaps;
class ICommandInterfaceService;
class IDeviceState;
class IDeviceStateService;
class IEngineDiscoveryService;
class IEventSubscriptionService;
class IFileTransferService;
class IServiceBase;
class IStorage;
class ISubscriptionService;
class ListCommandRouter;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class QuintrelDriver;
class TcpSocket;

// The engine's services: makes each from the factory when its inputs are
// there (the store, the device state), hands its words to the engine's
// combined map and its list options to the "list" router, and owns it until
// the engine goes. Services are released in the order their links need:
// each group's users before what they use.
//
// Threads: made and queried on the thread that sets the engine up; the
// services themselves run on the loop's thread.
class QNTL_API ServiceRegistry {
public:
    // The router's error replies go out through reply.
    using RouterReply = std::function<void(MessageSignalData& data, const Message& reply)>;

    ServiceRegistry(QuintrelDriver& driver, ICombineMessageSignalMaps& words, const QuintrelLoggable& log);
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    void SetServiceFactory(const ServiceFactory& factory) { _factory = factory; }
    // Makes the "list" router and hands its words over.
    void CreateListRouter(RouterReply reply);
    // Releases the router and every service; the store and discovery stay
    // until the registry goes.
    void ReleaseServices();

    void InitDiscovery(IStorage* storage);
    IStorage* CreateStorage(std::istream& json);
    void RegisterDeviceState(IDeviceState* state);
    ICommandInterfaceService* CreateCommandInterfaceService();
    uint64_t GetFileTransferCount();

    IEngineDiscoveryService* Discovery() const { return _discovery.get(); }
    const std::shared_ptr<IEngineDiscoveryService>& DiscoveryShared() const { return _discovery; }
    IFileTransferService* GetFileTransferService() const;
    ISubscriptionService* GetSubscriptionService() const;
    IDeviceStateService* GetDeviceStateService() const;
    ICommandInterfaceService* GetCommandInterfaceService() const;
    IEventSubscriptionService* GetEventSubscriptionService() const;
    IServiceBase* GetFolderNavigatorService() const { return _folderNavigator.get(); }
    IServiceBase* GetFolderModificationService() const { return _folderModification.get(); }

    // The file transfer service's default way to reach a device: the
    // discovered device with that GUID text, its transfer connection and
    // routing; null when discovery knows no such device or it has none.
    std::shared_ptr<TcpSocket> ResolveTransferConnection(const std::string& deviceId, MessageForwardInfo& info);

private:
    void GiveMap(IServiceBase* service);
    void AddListOption(const char* option, IServiceBase* service);

    QuintrelDriver& _driver;
    ICombineMessageSignalMaps& _words;
    const QuintrelLoggable& _log;
    ServiceFactory _factory;
    std::shared_ptr<IStorage> _storage;
    std::shared_ptr<IEngineDiscoveryService> _discovery;
    std::shared_ptr<ListCommandRouter> _listCommandRouter; // shared: complete type not needed here
    std::unique_ptr<IServiceBase> _folderNavigator;
    std::unique_ptr<IServiceBase> _subscriptions;
    std::unique_ptr<IServiceBase> _folderModification;
    std::unique_ptr<IServiceBase> _commandInterface;
    std::unique_ptr<IServiceBase> _deviceState;
    std::unique_ptr<IServiceBase> _eventSubscription;
    std::unique_ptr<IServiceBase> _fileTransfer;
};

} // namespace Quintrel
