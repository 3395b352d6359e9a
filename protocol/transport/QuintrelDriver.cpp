/*
 * Ties sockets, timers, services and message routing together around one event loop. The
 * constructor and the service set-up calls fill a map from command words to signals. Received
 * lines arrive through the socket sink methods, are wrapped in a Packet, and DispatchPacket
 * refuses them, passes them on or delivers them here. InitDiscovery has to come before Run, which
 * does not start the loop without discovery and otherwise blocks until the loop ends. Sockets and
 * timers belong to the loop's thread, so work from other threads is posted there.
 */
#include "transport/QuintrelDriver.h"

#include "device/IStorage.h"
#include "device/JsonModel.h"
#include "discovery/DiscoveryService.h"
#include "discovery/GuidText.h"
#include "services/DeviceServiceFactory.h"
#include "services/StoreServiceFactory.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "device/IDevice.h"
#include "messages/ErrorReply.h"
#include "messages/ListCommandRouter.h"
#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "messages/Timer.h"
#include "services/ICommandInterfaceService.h"
#include "services/IDeviceStateService.h"
#include "services/IEventSubscriptionService.h"
#include "services/FileTransferService.h"
#include "services/IFileTransferService.h"
#include "services/IGiveMessageMapToMessageReceiver.h"
#include "services/ISubscriptionService.h"
#include "transport/BuildInfo.h"
#include "transport/HostAdapters.h"
#include "transport/LineText.h"
#include "transport/TcpServer.h"
#include "transport/TcpSocket.h"
#include "transport/TrafficDump.h"
#include "transport/UdpSocket.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <sstream>

namespace Quintrel {

namespace {

// GateRefuses compares these words exactly. A word added here is acted on even when it comes from
// a connection that has not authenticated.
constexpr std::array<const char*, 4> kTcpUngatedWords{"authenticate", "disco", "setverificationcode", "starttls"};
// Discovery over UDP has to work before any peer can authenticate.
constexpr std::array<const char*, 4> kUdpUngatedWords{"disco", "identify", "locate", "senddisco"};

template <size_t N>
bool OneOf(const std::array<const char*, N>& words, const std::string& word)
{
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

Message* CreateErrorReply() { return new ErrorReply(); }

// Two GUID texts name the same device when both read as GUIDs with the same
// digits (any of the written forms), or else when they are the same text.
bool SameGuid(const std::string& a, const std::string& b)
{
    DeviceRecord::Guid ga{};
    DeviceRecord::Guid gb{};
    if (ParseGuidText(a, ga) && ParseGuidText(b, gb))
        return ga == gb;
    // Two empty texts do not count as equal, so an empty id cannot pick a device that has no GUID.
    return !a.empty() && a == b;
}

} // namespace

// Finds the device by GUID, takes its transfer connection and then copies its forward data into
// info. The result is null, and info is left as it was, when there is no device list, no matching
// device or no connection.
std::shared_ptr<TcpSocket> QuintrelDriver::ResolveTransferConnection(const std::string& deviceId,
                                                                     MessageForwardInfo& info)
{
    IDeviceList* list = _discovery ? _discovery->GetDeviceList() : nullptr;
    if (!list)
        return nullptr;
    std::shared_ptr<IDevice> device;
    list->VisitDevices([&](const std::shared_ptr<IDevice>& candidate) {
        // Testing device first keeps the first match; later entries with the same GUID are passed
        // over.
        if (!device && candidate && SameGuid(candidate->GetDeviceInfo().guid, deviceId))
            device = candidate;
    });
    if (!device)
        return nullptr;
    // Outside the list's visit: choosing a connection may start one.
    std::shared_ptr<TcpSocket> connection = device->GetTransferConnection(false);
    if (!connection)
        return nullptr;
    device->RefreshForwardInfo();
    device->GetForwardInfo(info);
    return connection;
}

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

// ---------------------------------------------------------------- lifecycle

QuintrelDriver::QuintrelDriver(boost::asio::io_context& io)
    : QuintrelLoggable("QDRV"), _ioContext(io), _tlsContext(CryptoInfo::NewContext()),
      _listenerSockets(io, _tlsContext, *this, *this, [this] { GenerateSelfSignedCertificate(); }),
      _listeners(_listenerSockets, HostAdapters::TableSource()), _hostSource(HostAdapters::HostSource()),
      _factory(DefaultServiceFactory())
{
    // The driver registers its own signal under "error" and then connects OnSignal to it, so error
    // messages reach it through the same word map that HandleHere uses for the services.
    AddMessageSignalMapEntry(_messageSignalMap, MessageSignalMapEntry("error", &_messages, &CreateErrorReply));
    _selfConnection = _messages.connect([this](MessageSignalData& data) { OnSignal(data); });
    // The router's error replies go back where the "list" line came from.
    _listCommandRouter = std::make_shared<ListCommandRouter>([this](MessageSignalData& data, const Message& reply) {
        SendLineToSource(static_cast<Socket*>(data.Source()), reply.Build(false), false);
    });
    _listCommandRouter->GiveMessageMapToMessageReceiver(this);
}

QuintrelDriver::~QuintrelDriver()
{
    // Jobs queued by Post hold only a weak reference to this token. Dropping it first turns those
    // still waiting into no-ops before the services they might use are released below.
    _alive.reset();
    _listCommandRouter.reset();
    if (_subscriptions) {
        // The folder services are released before the subscription service, and in the next block
        // device state and event subscription go before file transfer. Keep this order when adding
        // a service.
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
    if (!_ioContext.stopped())
        _ioContext.stop();
    _selfConnection.disconnect();
}

void QuintrelDriver::SetAdapterSource(AdapterSource table, AdapterSource host)
{
    _listeners.SetAdapterSource(std::move(table));
    // An empty host source is ignored and the current one stays, while the table source is handed
    // on whatever it is.
    if (host)
        _hostSource = std::move(host);
}

// While the loop is not running the stored id is the default one, which belongs to no running
// thread, so the answer is false.
bool QuintrelDriver::OnLoopThread() const { return _loopThread.load() == std::this_thread::get_id(); }

void QuintrelDriver::Post(std::function<void()> job)
{
    // Calling an empty std::function throws, and that would happen later inside the loop, far from
    // the caller that passed it.
    if (!job)
        return;
    std::weak_ptr<int> alive = _alive;
    boost::asio::post(_ioContext, [alive, job = std::move(job)] {
        if (alive.lock())
            job();
    });
}

// Runs work on the loop's thread and waits until it is done, for at most five seconds. After a
// timeout the posted job stays in the queue and may still run, so work given to this method has to
// bear being done twice.
void QuintrelDriver::RunOnLoop(const std::function<void()>& work)
{
    // On the loop's own thread a wait would block the very thread that must run the job, and with
    // no loop running nobody would pick it up. In both cases the work is done in place.
    if (!_running || OnLoopThread()) {
        work();
        return;
    }
    // The job shares ownership of the promise, so it can still set the value after the caller has
    // given up waiting and left.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    Post([work, done] {
        work();
        done->set_value();
    });
    // A loop stuck in a handler must not hang the caller for good.
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        LogWarning(*this, "QN7800W Event loop did not take the shutdown work; doing it here");
        work();
    }
}

// Prepares TLS, queues the first discovery message and then runs the loop on the calling thread.
// It returns at once after Shutdown, and also returns before the loop starts when InitDiscovery
// has not produced a service.
void QuintrelDriver::Run()
{
    if (_stopped)
        return;
    LogTrace(*this, "QN7841I Driver run start");
    // The certificate has to exist before ProvisionTls hands the crypto data to the TLS context.
    GenerateSelfSignedCertificate();
    ProvisionTls();
    if (!_discovery) {
        LogError(*this, "QN7842E Driver Run no discovery service");
        return;
    }
    if (_discovery->GetDiscoReply()) {
        // The job waits in the queue until the loop below starts. The weak pointer keeps it from
        // prolonging the service's life, and the check for stopping covers a shutdown that comes
        // first.
        std::weak_ptr<IDiscoveryService> discovery = _discovery;
        Post([discovery] {
            if (auto d = discovery.lock(); d && !d->IsStopping())
                d->SendSendDisco();
        });
    }
    // The thread id is stored before the running flag, because RunOnLoop looks at the flag first
    // and then compares the id.
    _loopThread = std::this_thread::get_id();
    _running = true;
    for (;;) {
        try {
            LogDebug(*this, "QN7843I Driver calling restart");
            // Once an io_context has stopped or run out of work, run returns immediately until
            // restart is called, so each turn of the loop begins with it.
            _ioContext.restart();
            LogDebug(*this, "QN7844I Driver calling run");
            _ioContext.run();
            LogTrace(*this, "QN7846I Driver run complete");
            // A normal return means the loop was stopped or has no work left, and that ends Run.
            // Only an exception leads to another turn.
            break;
        } catch (const boost::exception& e) {
            // boost::exception does not derive from std::exception, so it needs a handler of its
            // own.
            LogError(*this, "QN7845E Driver error", boost::diagnostic_information(e));
        } catch (const std::exception& e) {
            // One bad handler must not end the engine: log it and go on.
            LogError(*this, "QN7845E Driver error", boost::diagnostic_information(e));
        } catch (...) {
            LogError(*this, "QN7845E Driver error", "unknown exception");
        }
        // Without this check a handler that throws during Shutdown would lead back to restart,
        // which clears the stop, and the loop would go on.
        if (_stopped)
            break;
    }
    _running = false;
    _loopThread = std::thread::id();
}

void QuintrelDriver::StopTimers()
{
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        // The list is emptied under the lock but the timers are stopped outside it. _timerLock is
        // not recursive, so stopping a timer must not happen while CreateTimer or DestroyTimer
        // could be needed on the same thread.
        timers.swap(_timers);
    }
    for (auto& t : timers) {
        LogDetail(*this, "QN7800I Stopping timer ", t->Name());
        t->Stop();
        t->Finalize();
    }
}

void QuintrelDriver::Shutdown()
{
    // Sockets and timers belong to the loop's thread; their closing is done
    // there while the loop runs. Discovery's stop waits for work it posted,
    // so it runs here, between the two.
    RunOnLoop([this] {
        std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
        for (auto& s : _listenerSockets.UdpSockets())
            s->Close();
        for (auto& s : _listenerSockets.AnyUdpSockets())
            s->Close();
    });
    if (_discovery)
        _discovery->Stop();
    RunOnLoop([this] {
        _listenerSockets.CloseServers();
        _selfConnection.disconnect();
        StopTimers();
    });
    // Set before the loop is stopped, so that Run leaves after a late exception and a send job
    // queued by SendFrame does nothing.
    _stopped = true;
    _ioContext.stop();
}

// Makes sure the storage has a device name: a stored name is kept, and an empty one is replaced by
// the host name. True also covers the case without storage. False means that reading or writing
// failed or that the host name is empty; a failing gethostname throws instead.
bool QuintrelDriver::UpdateDeviceName()
{
    if (!_discovery || !_discovery->Storage())
        return true;
    IStorage* store = _discovery->Storage();
    static const char* path = "/configuration/device/name";
    std::string name;
    auto status = store->GetValueForPath(path, "variant", name);
    if (status != IStorage::STATUS(0)) {
        LogError(*this, std::string("QN7836E GetValueForPath on ") + path + " returned " +
                            store->GetStatusString(status));
        return false;
    }
    if (!name.empty()) {
        LogInfo(*this, "QN7840I Device Name", name);
        return true;
    }
    // The buffer is zeroed and one byte longer than the length passed on, so the text is
    // terminated even when a long host name is cut.
    char host[1025] = {};
    if (::gethostname(host, 1024) != 0)
        throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                          "host_name");
    std::string hostName = host;
    if (hostName.empty()) {
        LogError(*this, "QN7837E host_name returned empty");
        return false;
    }
    status = store->SetValueForPath(path, "variant", hostName.c_str(), false);
    if (status == IStorage::STATUS(0)) {
        LogInfo(*this, "QN7839I Device name changed to", hostName);
        return true;
    }
    LogError(*this, std::string("QN7838E SetValueForPath on ") + path + " returned " + store->GetStatusString(status));
    return false;
}

void QuintrelDriver::GetBuildInfo(BuildInfo& info) { FillBuildInfo(info); }

// ---------------------------------------------------------------- timers

Timer* QuintrelDriver::CreateTimer(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_timerLock);
    // The name is the key: asking again for a name in the list gives the same timer, so two users
    // of one name share it. The driver owns the timer, and the returned pointer lasts only until
    // the timer is destroyed or stopped with the others.
    for (auto& t : _timers)
        if (t->Name() == name)
            return t.get();
    _timers.push_back(std::make_shared<Timer>(_ioContext, name));
    return _timers.back().get();
}

void QuintrelDriver::DestroyTimer(Timer* timer)
{
    if (!timer)
        return;
    // This reference keeps the timer alive after it has left the list, and the posted job carries
    // it on until Stop has run on the loop.
    std::shared_ptr<Timer> held;
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        auto it = std::find_if(_timers.begin(), _timers.end(), [&](const auto& t) { return t.get() == timer; });
        // Only addresses are compared, so a pointer that is not in the list is not followed and
        // the call does nothing.
        if (it == _timers.end())
            return;
        held = *it;
        _timers.erase(it);
    }
    // Finalizing is atomic and stops callbacks at once; cancelling the wait
    // touches the loop's timer and is done on the loop's thread.
    held->Finalize();
    if (_running && !OnLoopThread())
        Post([held] { held->Stop(); });
    else
        held->Stop();
}

// ---------------------------------------------------------------- services

void QuintrelDriver::GiveMap(IServiceBase* service)
{
    // The cast goes from the service base across to another interface of the same object. It gives
    // null for a null service or one without that interface, and then no words are registered.
    if (auto giver = dynamic_cast<IGiveMessageMapToMessageReceiver*>(service))
        giver->GiveMessageMapToMessageReceiver(this);
}

void QuintrelDriver::AddListOption(const char* option, IServiceBase* service)
{
    // A service that cannot observe message signals gets no list option, and nothing is logged
    // about it.
    if (auto observer = dynamic_cast<ISignalObserver<MessageSignalData>*>(service))
        _listCommandRouter->AddListOption(option, observer);
}

// Creates the discovery service first and then the storage-based services whose factory slots are
// filled. Each one registers its command words through GiveMap, so DispatchPacket can deliver to
// it. An empty slot leaves that service out without an error; only a null storage or an empty
// discovery slot is logged.
void QuintrelDriver::InitDiscovery(IStorage* storage)
{
    if (!storage) {
        LogError(*this, "QN7816E Null storage pointer passed to InitDiscovery");
        return;
    }
    if (!_factory.discovery) {
        LogError(*this, "QN7816E No discovery service in this build");
        return;
    }
    _discovery = _factory.discovery(*this, storage);
    if (!_discovery)
        return;
    _discovery->Start();
    GiveMap(_discovery.get());
    AddListOption("discovered", _discovery.get());
    if (_factory.folderModification) {
        _folderModification = _factory.folderModification(*this, storage);
        GiveMap(_folderModification.get());
    }
    if (_factory.folderNavigator) {
        _folderNavigator = _factory.folderNavigator(*this, storage);
        GiveMap(_folderNavigator.get());
    }
    if (_factory.subscription) {
        _subscriptions = _factory.subscription(*this, storage);
        GiveMap(_subscriptions.get());
        // The subscription service also becomes the storage's event handler, provided it
        // implements ISubscriptionService.
        if (auto handler = dynamic_cast<ISubscriptionService*>(_subscriptions.get()))
            storage->SetStorageEventHandler(handler);
        AddListOption("publishers", _subscriptions.get());
    }
}

IStorage* QuintrelDriver::CreateStorage(std::istream& json)
{
    if (!_factory.storage)
        return nullptr;
    // The driver holds the storage and the caller gets a plain pointer. A second call replaces
    // what the driver holds, so a pointer from an earlier call may no longer be valid.
    _storage = _factory.storage(json);
    return _storage.get();
}

void QuintrelDriver::RegisterDeviceState(IDeviceState* state)
{
    if (!state)
        return;
    if (_factory.deviceState) {
        _deviceState = _factory.deviceState(*this, state);
        GiveMap(_deviceState.get());
        AddListOption("presets", _deviceState.get());
    }
    if (_factory.eventSubscription) {
        _eventSubscription = _factory.eventSubscription(*this);
        GiveMap(_eventSubscription.get());
    }
    if (_factory.fileTransfer) {
        _fileTransfer = _factory.fileTransfer(*this, state);
        GiveMap(_fileTransfer.get());
        // Transfers name their devices by GUID; discovery's handles know
        // their connections. A program may set a resolver of its own later.
        if (auto* service = dynamic_cast<FileTransferService*>(_fileTransfer.get()))
            service->SetConnectionResolver([this](const std::string& deviceId, MessageForwardInfo& info) {
                // Runs when a transfer needs its connection, so it sees the device list as it is
                // then and not as it was at registration.
                return ResolveTransferConnection(deviceId, info);
            });
    }
}

ICommandInterfaceService* QuintrelDriver::CreateCommandInterfaceService()
{
    if (!_factory.commandInterface)
        return nullptr;
    _commandInterface = _factory.commandInterface(*this);
    GiveMap(_commandInterface.get());
    return GetCommandInterfaceService();
}

uint64_t QuintrelDriver::GetFileTransferCount()
{
    auto* ft = GetFileTransferService();
    return ft ? ft->GetTransferCount() : 100;
}

IFileTransferService* QuintrelDriver::GetFileTransferService()
{
    // Casting a null pointer gives null, so a service that was not created and one without the
    // interface look the same to callers. The other service getters below work the same way, and
    // callers must test the result.
    return dynamic_cast<IFileTransferService*>(_fileTransfer.get());
}

ISubscriptionService* QuintrelDriver::GetSubscriptionService()
{
    return dynamic_cast<ISubscriptionService*>(_subscriptions.get());
}

IDeviceStateService* QuintrelDriver::GetDeviceStateService()
{
    return dynamic_cast<IDeviceStateService*>(_deviceState.get());
}

ICommandInterfaceService* QuintrelDriver::GetCommandInterfaceService()
{
    return dynamic_cast<ICommandInterfaceService*>(_commandInterface.get());
}

IEventSubscriptionService* QuintrelDriver::GetEventSubscriptionService()
{
    return dynamic_cast<IEventSubscriptionService*>(_eventSubscription.get());
}

// ---------------------------------------------------------------- logging

// The engine's face for the programs that configure the one process log.
void QuintrelDriver::RegisterExternalLogger(LogCallback logger) { QuintrelLog::Instance().RegisterExternalLogger(logger); }
void QuintrelDriver::SetLogLevel(const uint64_t& level) { QuintrelLog::Instance().SetLevel(level); }
void QuintrelDriver::SetLogPath(std::string& path) { QuintrelLog::Instance().SetPath(path); }
void QuintrelDriver::SetLogPrefix(std::string& prefix) { QuintrelLog::Instance().SetPrefix(prefix); }
void QuintrelDriver::SetLogSuffix(std::string& suffix) { QuintrelLog::Instance().SetSuffix(suffix); }
void QuintrelDriver::SetWritePrelog(bool on) { QuintrelLog::Instance().SetWritePrelog(on); }
void QuintrelDriver::SetWriteFile(bool on) { QuintrelLog::Instance().SetWriteFile(on); }
void QuintrelDriver::SetWriteConsole(bool on) { QuintrelLog::Instance().SetWriteConsole(on); }

// ---------------------------------------------------------------- TLS

void QuintrelDriver::GenerateSelfSignedCertificate()
{
    // Both halves must be there to be kept. A certificate without its key, or a key without its
    // certificate, leads to a new pair.
    if (!GetCert().empty() && !GetKey().empty())
        return;
    if (!_discovery) {
        _crypto.GenerateSelfSignedCertificate(nullptr);
        return;
    }
    // The GUID is fetched through a callback, so it is read only if and when the generator asks
    // for it. Without discovery there is no GUID to offer, hence the null above.
    _crypto.GenerateSelfSignedCertificate([this] { return _discovery->DeviceGuid(); });
}

bool QuintrelDriver::ProvisionTls() { return _crypto.ProvisionTls(_tlsContext); }

// ---------------------------------------------------------------- listeners

int QuintrelDriver::AddListener(const std::string& address, uint16_t port) { return _listeners.AddListener(address, port); }
// The four additional arguments are not used; the call does the same as the form with address and
// port.
int QuintrelDriver::AddListener(const std::string& address, uint16_t port, const std::string&, const std::string&,
                                bool, const std::string&)
{
    return _listeners.AddListener(address, port);
}
bool QuintrelDriver::RemoveListener(const std::string& address) { return _listeners.RemoveListener(address); }
bool QuintrelDriver::RemoveListener(const std::string& address, uint16_t port)
{
    return _listeners.RemoveListener(address, port);
}
bool QuintrelDriver::AddInterface(const std::string& mac, uint16_t port) { return _listeners.AddInterface(mac, port); }
void QuintrelDriver::RemoveInterface(const std::string& mac, uint16_t port) { _listeners.RemoveInterface(mac, port); }
void QuintrelDriver::RemoveInterface(const std::string& mac) { _listeners.RemoveInterface(mac); }
int QuintrelDriver::AddAllInterfaces(uint16_t port, std::vector<std::string>& listening)
{
    return _listeners.AddAllInterfaces(port, listening);
}
void QuintrelDriver::RemoveAllListeners(uint16_t port) { _listeners.RemoveAllListeners(port); }
void QuintrelDriver::RemoveAllListeners() { _listeners.RemoveAllListeners(); }
bool QuintrelDriver::AddNetwork(const std::string& name, uint16_t port) { return _listeners.AddNetwork(name, port); }
void QuintrelDriver::RemoveNetwork(const std::string& name) { _listeners.RemoveNetwork(name); }
void QuintrelDriver::RemoveNetwork(const std::string& name, uint16_t port) { _listeners.RemoveNetwork(name, port); }
void QuintrelDriver::SetUseIPv6(bool on) { _listeners.SetUseIPv6(on); }

void QuintrelDriver::GetHostInterfaces(std::vector<ListenerInfo>& interfaces, std::string& hostName)
{
    hostName = HostAdapters::HostName();
    // Filling a local list and moving it out replaces the caller's list completely, so old entries
    // do not survive even when no host source is set.
    std::vector<ListenerInfo> records;
    if (_hostSource)
        _hostSource(records);
    interfaces = std::move(records);
}

void QuintrelDriver::GetListenAddresses(std::vector<std::pair<std::string, uint16_t>>& out)
{
    _listeners.GetListenAddresses(out);
}
void QuintrelDriver::GetListenNetworkInfo(std::vector<std::string>& out) { _listeners.GetListenNetworkInfo(out); }
void QuintrelDriver::SetListenerAddedCallback(ListenerCallback cb) { _listeners.SetListenerAddedCallback(std::move(cb)); }
void QuintrelDriver::SetListenerRemovedCallback(ListenerCallback cb)
{
    _listeners.SetListenerRemovedCallback(std::move(cb));
}

void QuintrelDriver::SetBroadcastUdp(bool on)
{
    _broadcastUdp = on;
    // This lock guards the listener sockets against changes to the listeners from another thread
    // while the switch is passed to them.
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    _listenerSockets.SetBroadcastUdp(on);
}

void QuintrelDriver::SetSubnetUdp(bool on)
{
    // Kept here as well as passed on, because SendFrame reads it for the single-use sockets it
    // makes, which are not among the listener sockets.
    _subnetUdp = on;
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    _listenerSockets.SetSubnetUdp(on);
}

std::string QuintrelDriver::GetEndPointInterface(const boost::asio::ip::address& address) const
{
    // OnTcpConnected asks for the name while it reports a new connection. Turning an exception
    // into an empty name lets that report go out all the same.
    try {
        return _listeners.GetEndPointInterface(address);
    } catch (const std::exception& e) {
        LogError(*this, "QN7861E GetEndPointInterface", e.what());
        return {};
    }
}

void QuintrelDriver::GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) const
{
    _listeners.GetSubnetInterface(address, name);
}

// Copies the matching endpoint into out and leaves out untouched when nothing matches. Mask and
// gateway are written for IPv4 only, so after an IPv6 match those two fields still hold what the
// caller had in them.
bool QuintrelDriver::FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out) const
{
    if (!out)
        return false;
    ListenerEndpoint ep;
    if (!_listeners.FindInterfaceForAddress(address, ep))
        return false;
    out->SetIPAddress(ep.ip);
    out->SetDHCPEnabled(ep.dhcpEnabled);
    out->SetPortNo(ep.port);
    out->SetMACAddress(ep.mac.c_str());
    if (ep.ip.is_v4()) {
        out->SetSubnetMask(ep.subnetMask.c_str());
        out->SetGateway(ep.gateway.c_str());
    }
    return true;
}

void QuintrelDriver::GetInterfaceListeners(const std::string& name,
                                           std::vector<std::pair<std::string, uint16_t>>& out) const
{
    _listeners.GetInterfaceListeners(name, out);
}

bool QuintrelDriver::IsHostMacAddress(const std::string& mac) const { return _listeners.IsHostMacAddress(mac); }
bool QuintrelDriver::IsServerConnection(const TcpSocket* socket) const
{
    return _listenerSockets.IsServerConnection(socket);
}
void QuintrelDriver::DropServerConnection(const TcpSocket* socket) { _listenerSockets.DropServerConnection(socket); }

// ---------------------------------------------------------------- word maps

void QuintrelDriver::AddEntry(const MessageSignalMapEntry& entry)
{
    // The first registration of a word wins. To give a word to another handler, call RemoveEntry
    // before adding it again.
    if (!FindMessageSignalMapEntry(_messageSignalMap, entry._word).IsEmpty())
        return;
    AddMessageSignalMapEntry(_messageSignalMap, entry);
}

void QuintrelDriver::RemoveEntry(const char* word)
{
    if (word)
        RemoveMessageSignalMapEntry(_messageSignalMap, word);
}

void QuintrelDriver::SetEntryValue(const char* word, uintptr_t value)
{
    // The integer carries a pointer. A value of 0 is ignored, so this call cannot be used to clear
    // an entry.
    if (word && value)
        SetMessageSignalMapEntryValue(_messageSignalMap, word, reinterpret_cast<void*>(value));
}

bool QuintrelDriver::SplitCommandLine(const std::string& line, std::string& command, std::string& body)
{
    return Quintrel::SplitCommandLine(line, command, body);
}

boost::signals2::connection QuintrelDriver::ConnectLineHandler(const char* line, IServiceBase::MessageHandler handler)
{
    std::string word;
    std::string body;
    // Only the command word of the line counts and the body is dropped. A null line is treated as
    // an empty one.
    Quintrel::SplitCommandLine(line ? line : "", word, body);
    return ConnectMessageHandler(word, std::move(handler));
}

void QuintrelDriver::GetConnectedDevices(ConnectedDeviceSet& out)
{
    // Without discovery or its device list, out is left unchanged and nothing is logged.
    if (_discovery && _discovery->GetDeviceList())
        _discovery->GetDeviceList()->GetConnectedDevices(out);
}

void QuintrelDriver::DisconnectOtherDevices(TcpSocket* keep)
{
    if (!_discovery || !_discovery->GetDeviceList()) {
        LogWarning(*this, "QN7815W Discovery service not initialized");
        return;
    }
    _discovery->GetDeviceList()->VisitDevices([keep](const std::shared_ptr<IDevice>& device) {
        // The device that owns the given connection is spared and each other device in the list is
        // told to disconnect.
        if (device && !device->HasConnection(keep))
            device->Disconnect();
    });
}

// ---------------------------------------------------------------- dispatch

void QuintrelDriver::PushReturnRoute(const std::shared_ptr<TcpSocket>& target,
                                     const std::shared_ptr<TcpSocket>& sender)
{
    // Senders are queued per target in the order their requests go out, and PopReturnRoute takes
    // from the front. If A and then B have requests passed to one target and both stay connected,
    // the first reply goes to A and the second to B.
    auto& queue = _returnRoutes[target];
    queue.push_back(sender);
}

std::shared_ptr<TcpSocket> QuintrelDriver::PopReturnRoute(const std::shared_ptr<TcpSocket>& target)
{
    auto it = _returnRoutes.find(target);
    if (it != _returnRoutes.end()) {
        while (!it->second.empty()) {
            // The queue holds weak references, so waiting for a reply does not keep a closed
            // connection alive.
            auto sender = it->second.front().lock();
            it->second.pop_front();
            if (sender) {
                // An emptied queue is removed from the map, so idle targets do not pile up there.
                // The erase ends the use of the iterator, which is why the method returns right
                // after it.
                if (it->second.empty())
                    _returnRoutes.erase(it);
                return sender;
            }
        }
        _returnRoutes.erase(it);
    }
    // With no live sender in the queue, the answer is the single route that PassOn last stored on
    // the connection itself. It may be null, which PassOn handles.
    return target->ReturnRoute();
}

std::size_t QuintrelDriver::PendingReturnRoutes(const TcpSocket* target) const
{
    // The caller has only a plain pointer while the map's keys are weak references, so the keys
    // are locked and compared one by one.
    for (const auto& [key, queue] : _returnRoutes)
        if (auto k = key.lock(); k.get() == target)
            return queue.size();
    return 0;
}

bool QuintrelDriver::GateRefuses(const Packet& packet, const std::string& command) const
{
    // The gate works only while discovery holds a verification code, and it looks at requests
    // only; replies are let through.
    if (packet.isReply || !_discovery || !_discovery->HasVerificationCode())
        return false;
    // Over TCP the connection's state counts, and the word matters only until it has
    // authenticated. A datagram has no such state, so its word alone decides. For example
    // "identify" passes over UDP but is refused on a TCP connection that has not authenticated.
    if (packet.reliableTransport)
        return !(packet.connHandle && packet.connHandle->Authenticated()) && !OneOf(kTcpUngatedWords, command);
    return !OneOf(kUdpUngatedWords, command);
}

// Takes the routing header off the line and applies the checks in a fixed order: a command word, a
// discovery service, the right destination, then the gate. A line that fails one goes no further.
// Before each error reply here the paths in info are reversed, so that the header leads back to
// the sender.
void QuintrelDriver::DispatchPacket(Packet& packet)
{
    MessageForwardInfo info;
    std::string line = info.PullHeader(packet.data);
    const std::string dest = info.ImmediateDestination();
    std::string command;
    std::string body;
    Quintrel::SplitCommandLine(line, command, body);
    // A blank line, or a header without a command, is dropped without an answer.
    if (command.empty())
        return;
    if (!_discovery) {
        info.ReversePaths();
        SendErrorReply(packet, command, "No discovery service", info);
        return;
    }
    const std::string own = _discovery->DeviceName();
    // A line without a destination is taken as meant for this device; one that names another
    // device is answered with an error.
    if (!dest.empty() && dest != own) {
        info.ReversePaths();
        SendErrorReply(packet, command, "Message is misrouted", info);
        return;
    }
    info.SetDeviceName(own);
    // While a code is held, nothing but the words that lead to
    // authentication is acted on: not passed on, not echoed, not delivered.
    if (GateRefuses(packet, command)) {
        info.ReversePaths();
        SendErrorReply(packet, command, "Not authenticated", info);
        return;
    }
    // May be null for a word nobody has registered. Both branches below deal with that, each in
    // its own way.
    const MessageCreateFunction factory = MessageFactoryMap::Find(command);
    std::string next;
    // The call changes info as well as answering: when it is true, the header names a further
    // device, whose name is now in next.
    if (info.TransitionTargetToSource(next))
        PassOn(packet, info, line, command, next, factory);
    else
        HandleHere(packet, info, std::move(line), std::move(command), std::move(body), factory);
}

// Carries a message from one connection to another. A request finds its target by the device name
// in next and leaves a return route behind; a reply ignores next and uses that route. When
// something fails, the sender of a request gets an error reply, while for a reply the failure is
// only logged.
void QuintrelDriver::PassOn(Packet& packet, MessageForwardInfo& info, const std::string& line,
                            const std::string& command, const std::string& next, MessageCreateFunction factory)
{
    // The return route is a TCP connection, so a line that came as a datagram cannot be passed on.
    if (!packet.connHandle) {
        LogWarning(*this, "QN7849W No message source TcpSocket");
        return;
    }
    std::shared_ptr<TcpSocket> target;
    if (packet.isReply) {
        // A reply arrives on the connection its request was sent to, so that connection is the key
        // of the queue to read.
        target = PopReturnRoute(packet.connHandle);
        if (!target) {
            LogWarning(*this, "QN7850W No return route for reply");
            return;
        }
    } else {
        auto device = _discovery->FindDeviceByName(next);
        if (!device) {
            LogWarning(*this, "QN7851W No device found for target name", next);
            info.ReversePaths();
            std::string again;
            info.TransitionTargetToSource(again);
            SendErrorReply(packet, command, "Device not found", info);
            return;
        }
        target = device->GetConnection(false);
        if (!target) {
            LogWarning(*this, "QN7852W target device is not connected", next);
            info.ReversePaths();
            std::string again;
            info.TransitionTargetToSource(again);
            SendErrorReply(packet, command, "Device not connected", info);
            return;
        }
    }
    if (!factory) {
        LogError(*this, "QN7853E Message factory failed");
        if (!packet.isReply) {
            info.ReversePaths();
            SendErrorReply(packet, command, "Message factory failed", info);
        }
        return;
    }
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(*this, "QN7854E Message creation failed");
        if (!packet.isReply) {
            info.ReversePaths();
            SendErrorReply(packet, command, "Message creation failed", info);
        }
        return;
    }
    // The route is stored only once the message exists, so a request that failed above leaves no
    // entry to be mistaken for a later one. It is stored before the send, so it is there when the
    // reply comes in.
    if (!packet.isReply) {
        target->SetReturnRoute(packet.connHandle);
        PushReturnRoute(target, packet.connHandle);
    }
    std::string error;
    message->FromNetworkFormat(!packet.isReply, line, error);
    message->SetIsReply(packet.isReply);
    message->SetMessageForwardInfo(info);
    SendMessage(target.get(), message.get(), !packet.isReply);
}

// Deals with a line meant for this device. Words without a factory go to the line callbacks, and
// requests among them are echoed over TCP. Other words are built into a message, parsed and handed
// to file transfer or to the signal registered for the word.
void QuintrelDriver::HandleHere(Packet& packet, MessageForwardInfo& info, std::string line, std::string command,
                                std::string body, MessageCreateFunction factory)
{
    if (!factory) {
        if (packet.isReply) {
            if (_lineCallback2)
                _lineCallback2(line);
            // A peer that answers "unrecognized" did not know the request, so a connection waiting
            // for TLS must stop waiting. OnSignal does the same for words that have a factory.
            if (packet.connHandle && command == "unrecognized")
                packet.connHandle->SetWaitingForTls(false);
            return;
        }
        // Unknown requests are echoed on TCP connections only; a datagram with an unknown word
        // gets no answer.
        if (!packet.reliableTransport)
            return;
        if (_lineCallback1) {
            _lineCallback1(line);
            // Splitting the line a second time picks up a change the callback may have made to it,
            // so the echo below carries the new word and body.
            Quintrel::SplitCommandLine(line, command, body);
        }
        info.ReversePaths();
        std::ostringstream answer;
        info.PutHeader(answer, false, command);
        answer << body << '\n';
        SendLineToSource(packet.source, answer.str(), false);
        return;
    }
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(*this, "QN7855E Message factory failed");
        info.ReversePaths();
        SendErrorReply(packet, command, "Message factory failed", info);
        return;
    }
    message->SetIsReply(packet.isReply);
    std::string error;
    if (!message->FromNetworkFormat(!packet.isReply, body, error)) {
        LogDetail(*this, "QN7856I Bad message", error);
        info.ReversePaths();
        // A parser that fails without giving a text still leads to a readable answer.
        SendErrorReply(packet, command, error.empty() ? "Invalid message body" : error, info);
        return;
    }
    // A time of 0 means not measured, and a reply time before the request time can come from a
    // clock that was set back; neither is recorded. Ticks are 100 ns, so a difference of 25000 is
    // a round trip of 2.5 ms.
    if (packet.reliableTransport && packet.isReply && packet.requestSentTicks != 0 &&
        packet.replyReceivedTicks != 0 && packet.replyReceivedTicks >= packet.requestSentTicks &&
        _discovery->GetDeviceList()) {
        if (auto device = _discovery->GetDeviceList()->FindDeviceBySocket(packet.source))
            device->RecordRoundTrip(packet.requestSentTicks, packet.replyReceivedTicks);
    }
    message->SetMessageForwardInfo(info);
    // release empties the unique pointer, so message must not be used below this line; the code
    // goes on with data.
    MessageSignalData data(static_cast<void*>(packet.source), packet.connHandle, packet.reliableTransport,
                           message.release());
    // Transfer commands go straight to the file transfer service and do not reach the signal map.
    // Without that service they are looked up in the map like other words.
    if (auto* ft = GetFileTransferService(); ft && IFileTransferService::IsTransferCommand(command)) {
        ft->OnMessage(data);
        return;
    }
    auto entry = FindMessageSignalMapEntry(_messageSignalMap, command);
    // A word can have a factory and still no signal, for instance when the service that handles it
    // was not created. The sender is then told so.
    if (entry._signal) {
        (*entry._signal)(data);
        return;
    }
    info.ReversePaths();
    SendErrorReply(packet, command, "No message signal data", info);
}

void QuintrelDriver::SendErrorReply(const Packet& packet, const std::string& command, const std::string& text,
                                    const MessageForwardInfo& info)
{
    // An error is not sent in answer to a reply, since two peers could otherwise keep answering
    // each other's errors.
    if (packet.isReply)
        return;
    std::ostringstream os;
    info.PutHeader(os, false, command);
    // The receiver cuts its input at line feeds, so the reply has to end with one.
    os << ErrorReplyObject(text) << '\n';
    SendLineToSource(packet.source, os.str(), false);
}

void QuintrelDriver::SendLineToSource(Socket* source, const std::string& line, bool isRequest)
{
    if (!source)
        return;
    // The answer goes back to whoever asked: on the connection it came on,
    // or as a datagram to the sender of the datagram being handled (never
    // as a broadcast to every network, which would tell everyone).
    if (source->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(source))
            tcp->SendData(line, isRequest, false);
        return;
    }
    if (auto* udp = dynamic_cast<UdpSocket*>(source))
        udp->SendDataTo(line, udp->RemoteAddress(), udp->RemotePort());
}

// Handles messages whose word maps to the driver's own signal. A reply is used up here and can at
// most end a wait for TLS. A request is built into a line again and sent back to where it came
// from.
void QuintrelDriver::OnSignal(MessageSignalData& data)
{
    Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        const std::string word = message->CommandName();
        if ((word == "error" || word == "unrecognized") && data.ConnHandle())
            data.ConnHandle()->SetWaitingForTls(false);
        return;
    }
    const std::string line = message->Build(false);
    auto* source = static_cast<Socket*>(data.Source());
    if (!source)
        return;
    if (data.IsReliableTransport()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(source))
            tcp->SendData(line, false, false);
    } else if (auto* udp = dynamic_cast<UdpSocket*>(source)) {
        // The socket's remote address is that of the datagram being handled, so this has to run
        // while its dispatch is still going on.
        udp->SendDataTo(line, udp->RemoteAddress(), udp->RemotePort());
    }
}

// ---------------------------------------------------------------- sending

void QuintrelDriver::SendMessage(Socket* socket, const Message* message, bool isRequest)
{
    if (!message)
        return;
    const std::string line = message->Build(isRequest);
    if (socket && socket->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            tcp->SendData(line, isRequest, false);
        return;
    }
    // Reached for a null socket as well as a UDP one: the message goes to the networks with
    // listeners and not to one peer. SendMessageToSource is the call that answers a single UDP
    // peer.
    SendMulticastMessage(line, DiscoveryPort);
}

void QuintrelDriver::PostMessage(Socket* socket, const Message* message, bool isRequest)
{
    if (!message)
        return;
    // The text is built now, on the caller's thread, so the message may be destroyed as soon as
    // this method returns.
    std::string line = message->Build(isRequest);
    // The job holds the connection weakly: a connection that closes before
    // the job runs is simply not written to.
    std::weak_ptr<TcpSocket> connection;
    // Kept apart from the weak pointer, because an expired pointer alone would look like no
    // connection at all, and a line meant for one peer would then go out to every network.
    bool reliable = socket && socket->IsReliable();
    if (reliable)
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            connection = tcp->weak_from_this();
    Post([this, reliable, connection, line = std::move(line), isRequest] {
        if (reliable) {
            if (auto tcp = connection.lock())
                tcp->SendData(line, isRequest, false);
            return;
        }
        SendMulticastMessage(line, DiscoveryPort);
    });
}

void QuintrelDriver::SendMessageToSource(Socket* socket, const Message* message, bool isRequest)
{
    if (!socket || !message)
        return;
    const std::string line = message->Build(isRequest);
    if (socket->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            tcp->SendData(line, isRequest, false);
        return;
    }
    // A UDP answer leaves through a new socket bound to discovery's reply port. Without discovery
    // the port stays 0, and SendFrame logs that and sends nothing.
    uint16_t localPort = 0;
    if (_discovery)
        localPort = _discovery->GetReplyPort();
    else
        LogWarning(*this, "QN7848W Discovery service not initialized");
    SendFrame(line, socket->RemoteAddress(), socket->RemotePort(), localPort, socket->NetworkName());
}

void QuintrelDriver::SendData(Socket* socket, const std::string& line, bool isRequest)
{
    // Only TCP sockets are served; for a null or UDP socket the line is dropped silently.
    if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
        tcp->SendData(line, isRequest, false);
}

// Sends one line as a datagram through a socket made just for it. The socket is set up and bound
// on the calling thread, and the sending is posted to the loop, so this method returns before
// anything has gone out.
void QuintrelDriver::SendFrame(const std::string& line, const boost::asio::ip::address& destination,
                               uint16_t destinationPort, uint16_t localPort, const std::string& network)
{
    LogDebug(*this, "QN7885I SendFrame to " + destination.to_string() + ":" + std::to_string(destinationPort) +
                        " from port " + std::to_string(localPort) + " on " + network);
    if (localPort == 0) {
        LogError(*this, "QN7886E SendFrame port is zero");
        return;
    }
    auto socket = std::make_shared<UdpSocket>(_ioContext, localPort);
    socket->SetSubnetUdp(_subnetUdp);
    socket->SetLocalhostBroadcast(_localhostBroadcast);
    socket->SetSink(this);
    const auto limited = boost::asio::ip::address_v4::broadcast();
    const bool toBroadcast = destination.is_v4() && destination.to_v4() == limited;
    // The socket's family is the destination's: an IPv4 socket drops a
    // datagram for an IPv6 peer.
    boost::asio::ip::address bind = boost::asio::ip::address_v4::any();
    if (destination.is_v6())
        bind = boost::asio::ip::address_v6::any();
    if (!network.empty()) {
        LogDebug(*this, "QN7889I SendFrame setting socket interface to", network);
        socket->SetNetworkName(network);
        // A broadcast address does not say which adapter to use, so the socket is bound to the
        // named adapter's own address, IPv4 if it has one. Adapters that are down or have no
        // address are skipped, and the first usable one ends the search.
        if (toBroadcast) {
            LogDebug(*this, "QN7890I SendFrame wants the local IP");
            std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
            for (const auto& r : _listeners.Adapters()) {
                LogDebug(*this, "QN7891I SendFrame i._name", r.name);
                if (r.name != network || !r.isUp)
                    continue;
                if (!r.ipv4.empty()) {
                    bind = boost::asio::ip::make_address_v4(r.ipv4);
                    LogDebug(*this, "QN7892I SendFrame source address", r.ipv4);
                } else if (!r.ipv6.empty()) {
                    bind = boost::asio::ip::make_address_v6(r.ipv6);
                    LogDebug(*this, "QN7893I SendFrame source address", r.ipv6);
                } else {
                    continue;
                }
                break;
            }
        }
    }
    LogDebug(*this, "QN7894I SendFrame binding to " + bind.to_string() + ":" + std::to_string(localPort));
    socket->BindTo(bind, localPort, network);
    LogDebug(*this, "QN7895I SendFrame UDP bind ok");
    if (toBroadcast) {
        try {
            // to_v4 throws when the socket was bound to an IPv6 address. The handler below only
            // logs that, and the send goes on without a subnet mask.
            const auto local = socket->LocalAddress().to_v4();
            const uint32_t top = local.to_uint();
            uint32_t mask = 0xFFFFFFFFu;
            if ((top & 0x80000000u) == 0)
                mask = 0xFF000000u;
            else if ((top & 0xC0000000u) == 0x80000000u)
                mask = 0xFFFF0000u;
            else if ((top & 0xE0000000u) == 0xC0000000u)
                mask = 0xFFFFFF00u;
            socket->SetSubnetMask(boost::asio::ip::address_v4(mask));
            const auto bytes = boost::asio::ip::address_v4(mask).to_bytes();
            const uint32_t wire = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                  uint32_t(bytes[3]) << 24;
            LogDebug(*this, "QN7896I SendFrame netmask", wire);
        } catch (const std::exception&) {
            LogDebug(*this, "QN7897I Cannot determine subnetwork mask for", destination.to_string());
        }
    }
    // Has to be set before the job is posted, because the loop may send at once. The job's shared
    // pointer is what keeps the socket alive until then.
    socket->SetCloseAfterSend(true);
    Post([this, socket, line, destination, destinationPort] {
        if (_stopped)
            return;
        socket->SendMulticastMessage(line, destination, destinationPort, _broadcast, _subnetBroadcast);
    });
}

void QuintrelDriver::SendMulticastMessage(const std::string& line, uint16_t port)
{
    LogDebug(*this, "QN7898I SendMulticastMessage(buffer, port)");
    // Port 0 is no valid destination, so the call ends before taking the lock.
    if (port == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    const auto& sockets = _listenerSockets.UdpSockets();
    // Tells whether a network has a listener of the given family; it is used below to decide on
    // the relay.
    auto hasListener = [&](bool v4, const std::string& name) {
        return std::find_if(sockets.begin(), sockets.end(), [&](const auto& s) {
                   return s->LocalAddress().is_v4() == v4 && s->NetworkName() == name;
               }) != sockets.end();
    };
    // Per network, its IPv4 listener sends the broadcasts (it knows its
    // subnet and obeys both switches) and its IPv6 listener the group
    // datagram, so that peers that speak only one of the families hear it
    // too. Only a network without an IPv4 listener has its limited
    // broadcast relayed by the IPv6 listener.
    const auto limited = boost::asio::ip::address_v4::broadcast();
    std::vector<std::string> used4;
    std::vector<std::string> used6;
    // Two passes, IPv4 first. Each family has its own list of served networks, so a network with
    // several listeners of one family sends once for that family. With both families on eth0 and
    // only IPv6 on wlan0, eth0 sends one broadcast and one group datagram, while wlan0 sends the
    // group datagram and the relayed broadcast.
    for (const bool v4 : {true, false})
        for (const auto& s : sockets) {
            auto& used = v4 ? used4 : used6;
            const std::string& name = s->NetworkName();
            if (s->LocalAddress().is_v4() != v4 || std::find(used.begin(), used.end(), name) != used.end())
                continue;
            used.push_back(name);
            if (v4) {
                s->SendMulticastMessage(line, limited, port, _broadcast, _subnetBroadcast);
                continue;
            }
            s->SendMulticastMessage(line, UdpSocket::MulticastGroup, port, _broadcast, _subnetBroadcast);
            if (!hasListener(true, name))
                s->SendMulticastMessage(line, limited, port, _broadcast, _subnetBroadcast);
        }
}

void QuintrelDriver::SendRawCommand(Socket* socket, const char* text, const MessageForwardInfo& info)
{
    const std::string typed = text ? text : "";
    std::string word;
    std::string body;
    Quintrel::SplitCommandLine(typed, word, body);
    const MessageCreateFunction factory = MessageFactoryMap::Find(word);
    // A word without a factory is dropped here without a log entry, unlike the two failures below.
    if (!factory)
        return;
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(*this, "QN7857E Message factory failed");
        return;
    }
    message->SetIsReply(false);
    std::string error;
    if (!message->FromNetworkFormat(true, typed, error)) {
        LogError(*this, "QN7858E Unidentified raw command");
        return;
    }
    message->SetMessageForwardInfo(info);
    // With a null or UDP socket this goes out as a multicast, because SendMessage decides by the
    // socket.
    SendMessage(socket, message.get(), true);
}

// Checks port and address, then starts a connection and returns its socket without waiting. A null
// result means the arguments were refused. The outcome comes later through the callback and the
// sink methods, so a returned socket is not yet a connected one.
std::shared_ptr<TcpSocket> QuintrelDriver::Connect(const char* address, uint16_t port,
                                                   TcpSocket::ConnectCallback callback, std::string network)
{
    if (port == 0) {
        LogError(*this, "QN7859E Connect port zero");
        return {};
    }
    boost::system::error_code ec;
    boost::asio::ip::address destination;
    if (address) {
        // The text is tried as IPv6 and then as IPv4. The second attempt overwrites ec, so an
        // error left after both means that neither form fits.
        auto v6 = boost::asio::ip::make_address_v6(address, ec);
        if (!ec) {
            destination = v6;
        } else {
            auto v4 = boost::asio::ip::make_address_v4(address, ec);
            if (!ec)
                destination = v4;
        }
    }
    if (!address || ec) {
        LogError(*this, "QN7860E Connect bad IP", address ? address : "null");
        return {};
    }
    auto socket = std::make_shared<TcpSocket>(_ioContext, _tlsContext, true, port);
    socket->SetSink(this);
    if (destination.is_v4()) {
        socket->Connect(destination, port, network, std::move(callback));
        return socket;
    }
    auto wanted = destination.to_v6();
    const auto prefix = wanted.to_bytes();
    std::vector<ListenerInfo> records;
    HostAdapters::TableSource()(records);
    for (const auto& r : records) {
        if (!network.empty() && r.name != network)
            continue;
        if (r.ipv6.empty())
            continue;
        boost::system::error_code pe;
        auto own = boost::asio::ip::make_address_v6(r.ipv6, pe);
        if (pe)
            continue;
        const auto bytes = own.to_bytes();
        // Eight bytes are the /64 prefix, so the adapter chosen is one on the same IPv6 network as
        // the destination. With fd00::2 on the adapter, fd00::9 matches and fd01::9 does not.
        if (!std::equal(bytes.begin(), bytes.begin() + 8, prefix.begin()))
            continue;
        // A link-local address such as fe80::1 can exist on every link. The scope id taken from
        // the adapter tells the system which one to use.
        wanted.scope_id(own.scope_id());
        socket->Connect(wanted, port, network, std::move(callback));
        break;
    }
    return socket;
}

// ---------------------------------------------------------------- socket sink

void QuintrelDriver::AttachSocket(const std::shared_ptr<TcpSocket>& socket)
{
    if (socket)
        socket->SetSink(this);
}

void QuintrelDriver::EmitConnectionResult(const std::shared_ptr<TcpSocket>& socket, bool connected, bool outgoing)
{
    ConnectionResult result;
    result.source = socket.get();
    // The shared handle keeps the socket alive for as long as a receiver of the result holds on to
    // it; source alone does not.
    result.connHandle = socket;
    result.connected = connected;
    result.outgoing = outgoing;
    // The peer fields are filled for a connection that was made; in the other results they keep
    // their default values.
    if (connected) {
        result.peer.SetIPAddress(socket->RemoteAddress());
        result.peer.SetPortNo(socket->RemotePort());
    }
    result.time = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    _connectionResults(result);
}

void QuintrelDriver::OnTcpConnected(const std::shared_ptr<TcpSocket>& socket, bool outgoing)
{
    // The name is set before the result is signalled, so handlers of the signal can already read
    // the socket's network.
    socket->SetNetworkName(GetEndPointInterface(socket->LocalAddress()));
    EmitConnectionResult(socket, true, outgoing);
}

void QuintrelDriver::OnTlsEstablished(const std::shared_ptr<TcpSocket>& socket)
{
    if (!_discovery || !_discovery->GetDiscoSend())
        return;
    std::shared_ptr<IDevice> device;
    if (auto* list = _discovery->GetDeviceList())
        device = list->FindDeviceBySocket(socket.get());
    // A connection that belongs to a known device refreshes that device. One that belongs to
    // nobody yet introduces this side by sending discovery data on it.
    if (device)
        device->RefreshDiscovery(device->GetRefreshText());
    else
        _discovery->SendDiscoOnConnection(socket, MessageForwardInfo());
}

void QuintrelDriver::OnTcpConnectFailed(const std::shared_ptr<TcpSocket>& socket)
{
    EmitConnectionResult(socket, false, false);
}

void QuintrelDriver::OnTcpClosed(const std::shared_ptr<TcpSocket>& socket)
{
    // No more replies can arrive on a closed connection, so the senders waiting for them are
    // forgotten. The result signalled next has the same flags as after a failed connect.
    _returnRoutes.erase(socket);
    EmitConnectionResult(socket, false, false);
}

void QuintrelDriver::OnUdpReceived(const std::shared_ptr<UdpSocket>& socket, const std::string& line, bool isReply)
{
    Packet packet;
    packet.source = socket.get();
    packet.reliableTransport = false;
    packet.isReply = isReply;
    // data only views line, which is enough because dispatch finishes before this method returns.
    // A handler that needs the text later has to copy it.
    packet.data = line;
    // Takes off the line end in either form, so "disco\r\n" and "disco\n" both become "disco".
    // Line ends in the middle of a datagram stay.
    while (!packet.data.empty() && (packet.data.back() == '\n' || packet.data.back() == '\r'))
        packet.data.pop_back();
    try {
        DispatchPacket(packet);
    } catch (const std::exception& e) {
        LogError(*this, "QN7845E Line handling failed", e.what());
    }
}

void QuintrelDriver::OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, const std::string& line, bool isReply,
                                   int64_t requestSentTicks, int64_t replyReceivedTicks)
{
    Packet packet;
    packet.source = socket.get();
    packet.connHandle = socket;
    packet.reliableTransport = true;
    packet.isReply = isReply;
    packet.data = line;
    while (!packet.data.empty() && (packet.data.back() == '\n' || packet.data.back() == '\r'))
        packet.data.pop_back();
    // HandleHere uses these two times to record the device's round trip when the line is a reply.
    packet.requestSentTicks = requestSentTicks;
    packet.replyReceivedTicks = replyReceivedTicks;
    // One bad line (or a handler that throws on it) costs that line only.
    try {
        DispatchPacket(packet);
    } catch (const std::exception& e) {
        LogError(*this, "QN7845E Line handling failed", e.what());
    }
}

void QuintrelDriver::OnBlockSent(const std::shared_ptr<TcpSocket>& socket, const std::string& routingHeader)
{
    auto* ft = GetFileTransferService();
    if (!ft)
        return;
    MessageForwardInfo info;
    // The header that went out with the block is parsed again to get back the route the next block
    // needs. The text that follows the header is not used.
    info.PullHeader(routingHeader);
    ft->ContinueAfterBlockSent(socket.get(), info);
}

void QuintrelDriver::OnBlockReplySent(const std::shared_ptr<TcpSocket>& socket)
{
    if (auto* ft = GetFileTransferService())
        ft->ContinueAfterBlockReplySent(socket.get());
}

void QuintrelDriver::DumpUdpTraffic(bool received, const boost::asio::ip::udp::endpoint& remote,
                                    const std::string& text)
{
    // Checked before the text is formatted, so traffic costs almost nothing here while the dump is
    // off.
    if (!_dumpTraffic)
        return;
    LogInfo(*this, FormatTrafficDump(received, "UDP", DumpEndpointText(remote.address(), remote.port()), text));
}

void QuintrelDriver::DumpTcpTraffic(bool received, const boost::asio::ip::tcp::endpoint& remote,
                                    const std::string& line, bool tls)
{
    if (!_dumpTraffic)
        return;
    LogInfo(*this, FormatTrafficDump(received, tls ? "TLS" : "TCP", DumpEndpointText(remote.address(), remote.port()),
                                     line));
}

bool QuintrelDriver::IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port)
{
    return _listeners.IsOwnEndpoint(address, port);
}

void QuintrelDriver::GetNetworkIPv4(std::string& address, uint16_t& port, const std::string& network)
{
    _listeners.GetNetworkIPv4(address, port, network);
}

void QuintrelDriver::CloseLater(const std::shared_ptr<Socket>& socket)
{
    if (!socket)
        return;
    // Closing in a later job lets the code that is using the socket now finish first. The job
    // holds a shared pointer, so the socket stays alive until then.
    Post([socket] { socket->Close(); });
}

} // namespace Quintrel
