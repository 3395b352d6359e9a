/*
 * Builds the engine's services from the factory's slots, enters their messages in one shared map
 * and hands the services out by interface. CreateListRouter has to run before InitDiscovery and
 * RegisterDeviceState, because both add list options to the router. What a service can do beyond
 * its base type is found by dynamic_cast, so one that lacks an interface is passed over.
 * InitDiscovery makes the services that work on the store, RegisterDeviceState those for device
 * state, events and file transfer. ReleaseServices drops the router and these services, but keeps
 * discovery and the store.
 */
#include "engine/ServiceRegistry.h"

#include "discovery/DeviceRecord.h"
#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/IServiceBase.h"
#include "discovery/IStorage.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "messages/ISignalObserver.h"
#include "messages/ListCommandRouter.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "services/FileTransferService.h"
#include "services/ICommandInterfaceService.h"
#include "services/IDeviceStateService.h"
#include "services/IEventSubscriptionService.h"
#include "services/IFileTransferService.h"
#include "services/ISubscriptionService.h"
#include "transport/TcpSocket.h"

namespace Quintrel {

namespace {

// Two GUID texts name the same device when both read as GUIDs with the same
// digits (any of the written forms), or else when they are the same text.
bool SameGuid(const std::string& a, const std::string& b)
{
    DeviceRecord::Guid ga{};
    DeviceRecord::Guid gb{};
    if (ParseGuidText(a, ga) && ParseGuidText(b, gb))
        return ga == gb;
    // Reached when at least one text does not read as a GUID. Two empty texts are not the same
    // device, so an empty id cannot pick a device whose GUID is empty.
    return !a.empty() && a == b;
}

} // namespace

ServiceRegistry::ServiceRegistry(QuintrelDriver& driver, ICombineMessageSignalMaps& words, const QuintrelLoggable& log)
    : _driver(driver), _words(words), _log(log)
{
}

// Releasing here fixes the order to the one written in ReleaseServices, whatever order the members
// are declared in.
ServiceRegistry::~ServiceRegistry() { ReleaseServices(); }

void ServiceRegistry::CreateListRouter(RouterReply reply)
{
    _listCommandRouter = std::make_shared<ListCommandRouter>(std::move(reply));
    _listCommandRouter->GiveMessageMapToMessageReceiver(&_words);
}

void ServiceRegistry::ReleaseServices()
{
    // The router goes first, because AddListOption gave it plain pointers to services that are
    // released below.
    _listCommandRouter.reset();
    if (_subscriptions) {
        _folderModification.reset();
        _folderNavigator.reset();
        _subscriptions.reset();
    }
    if (_fileTransfer) {
        _deviceState.reset();
        _eventSubscription.reset();
        _fileTransfer.reset();
    }
    _commandInterface.reset();
}

// Finds the device by GUID, then asks it for a connection. `info` is written only when a
// connection is returned; a null result leaves it as the caller passed it.
std::shared_ptr<TcpSocket> ServiceRegistry::ResolveTransferConnection(const std::string& deviceId,
                                                                     MessageForwardInfo& info)
{
    IDeviceList* list = _discovery ? _discovery->GetDeviceList() : nullptr;
    if (!list)
        return nullptr;
    std::shared_ptr<IDevice> device;
    // The visit goes on after a match, so the test of `device` keeps the first one. The copied
    // shared_ptr holds the device once the visit is over.
    list->VisitDevices([&](const std::shared_ptr<IDevice>& candidate) {
        if (!device && candidate && SameGuid(candidate->GetDeviceInfo().guid, deviceId))
            device = candidate;
    });
    if (!device)
        return nullptr;
    // Outside the list's visit: choosing a connection may start one.
    std::shared_ptr<TcpSocket> connection = device->GetTransferConnection(false);
    if (!connection)
        return nullptr;
    // Refreshed only now, because the call above may have just started the connection, and before
    // the info is read for the caller.
    device->RefreshForwardInfo();
    device->GetForwardInfo(info);
    return connection;
}

void ServiceRegistry::GiveMap(IServiceBase* service)
{
    // The cast of a null pointer gives null, so a factory that returned no service needs no check
    // at the call.
    if (auto giver = dynamic_cast<IGiveMessageMapToMessageReceiver*>(service))
        giver->GiveMessageMapToMessageReceiver(&_words);
}

// `option` is the value a request names as its command, as in list {"command":"publishers"}. The
// router gets a plain pointer, so the service has to outlive its use there.
void ServiceRegistry::AddListOption(const char* option, IServiceBase* service)
{
    if (auto observer = dynamic_cast<ISignalObserver<MessageSignalData>*>(service))
        _listCommandRouter->AddListOption(option, observer);
}

// Discovery comes first and the rest depends on it: with a null store, an empty discovery slot or
// a factory that returns null, no folder or subscription service is made either.
void ServiceRegistry::InitDiscovery(IStorage* storage)
{
    if (!storage) {
        LogError(_log, "QN7816E Null storage pointer passed to InitDiscovery");
        return;
    }
    if (!_factory.discovery) {
        LogError(_log, "QN7887E No discovery service in this build");
        return;
    }
    _discovery = _factory.discovery(_driver, storage);
    if (!_discovery)
        return;
    _discovery->Start();
    GiveMap(_discovery.get());
    AddListOption("discovered", _discovery.get());
    if (_factory.folderModification) {
        _folderModification = _factory.folderModification(_driver, storage);
        GiveMap(_folderModification.get());
    }
    if (_factory.folderNavigator) {
        _folderNavigator = _factory.folderNavigator(_driver, storage);
        GiveMap(_folderNavigator.get());
    }
    if (_factory.subscription) {
        _subscriptions = _factory.subscription(_driver, storage);
        GiveMap(_subscriptions.get());
        // Connects the store's events to the subscription service. A service without this
        // interface leaves the store's handler as it was.
        if (auto handler = dynamic_cast<ISubscriptionService*>(_subscriptions.get()))
            storage->SetStorageEventHandler(handler);
        AddListOption("publishers", _subscriptions.get());
    }
}

IStorage* ServiceRegistry::CreateStorage(std::istream& json)
{
    if (!_factory.storage)
        return nullptr;
    // The registry shares ownership and the caller gets a plain pointer. A second call gives up
    // the registry's hold on the earlier store.
    _storage = _factory.storage(json);
    return _storage.get();
}

void ServiceRegistry::RegisterDeviceState(IDeviceState* state)
{
    // Without a state none of the three services is made, not even event subscription, whose
    // factory takes no state.
    if (!state)
        return;
    if (_factory.deviceState) {
        _deviceState = _factory.deviceState(_driver, state);
        GiveMap(_deviceState.get());
        AddListOption("presets", _deviceState.get());
    }
    if (_factory.eventSubscription) {
        _eventSubscription = _factory.eventSubscription(_driver);
        GiveMap(_eventSubscription.get());
    }
    if (_factory.fileTransfer) {
        _fileTransfer = _factory.fileTransfer(_driver, state);
        GiveMap(_fileTransfer.get());
        // Transfers name their devices by GUID; discovery's handles know
        // their connections. A program may set a resolver of its own later.
        if (auto* service = dynamic_cast<FileTransferService*>(_fileTransfer.get()))
            service->SetConnectionResolver([this](const std::string& deviceId, MessageForwardInfo& info) {
                // Discovery is looked up at each call, so the resolver may be set before
                // InitDiscovery has run; until then it returns null.
                return ResolveTransferConnection(deviceId, info);
            });
    }
}

ICommandInterfaceService* ServiceRegistry::CreateCommandInterfaceService()
{
    if (!_factory.commandInterface)
        return nullptr;
    _commandInterface = _factory.commandInterface(_driver);
    GiveMap(_commandInterface.get());
    // Null when the new service does not implement the interface, although the registry keeps it.
    return GetCommandInterfaceService();
}

uint64_t ServiceRegistry::GetFileTransferCount()
{
    auto* ft = GetFileTransferService();
    // Without a file transfer service the count is 100, not 0; the engine's SmallOperations test
    // relies on it.
    return ft ? ft->GetTransferCount() : 100;
}

// Null when the service was not made, was released or lacks the interface. As with the getters
// below, the registry keeps ownership, so callers should ask again and not hold the pointer past
// ReleaseServices.
IFileTransferService* ServiceRegistry::GetFileTransferService() const
{
    return dynamic_cast<IFileTransferService*>(_fileTransfer.get());
}

ISubscriptionService* ServiceRegistry::GetSubscriptionService() const
{
    return dynamic_cast<ISubscriptionService*>(_subscriptions.get());
}

IDeviceStateService* ServiceRegistry::GetDeviceStateService() const
{
    return dynamic_cast<IDeviceStateService*>(_deviceState.get());
}

ICommandInterfaceService* ServiceRegistry::GetCommandInterfaceService() const
{
    return dynamic_cast<ICommandInterfaceService*>(_commandInterface.get());
}

IEventSubscriptionService* ServiceRegistry::GetEventSubscriptionService() const
{
    return dynamic_cast<IEventSubscriptionService*>(_eventSubscription.get());
}

} // namespace Quintrel
