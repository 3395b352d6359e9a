#include "engine/QuintrelDriver.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/IStorage.h"
#include "messages/CommandWords.h"
#include "transport/IpAddressText.h"
#include "messages/ErrorReply.h"
#include "messages/Message.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "messages/Timer.h"
#include "services/IFileTransferService.h"
#include "transport/BuildInfo.h"
#include "transport/HostAdapters.h"
#include "transport/LineText.h"
#include "transport/TcpServer.h"
#include "transport/TcpSocket.h"
#include "transport/TrafficDump.h"
#include "transport/UdpSocket.h"

#include <boost/asio/executor_work_guard.hpp>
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


} // namespace

std::shared_ptr<TcpSocket> QuintrelDriver::ResolveTransferConnection(const std::string& deviceId,
                                                                     MessageForwardInfo& info)
{
    return _registry.ResolveTransferConnection(deviceId, info);
}

// ---------------------------------------------------------------- lifecycle

QuintrelDriver::QuintrelDriver(boost::asio::io_context& io)
    : QuintrelLoggable("QDRV"), _ioContext(io), _registry(*this, *this, *this), _tlsContext(CryptoInfo::NewContext()),
      _listenerSockets(io, _tlsContext, *this, *this, [this] { GenerateSelfSignedCertificate(); }),
      _listeners(_listenerSockets, HostAdapters::TableSource()), _hostSource(HostAdapters::HostSource()),
      _sender(io, _tlsContext, _listeners, _listenerSockets, *this, [this](std::function<void()> job) { Post(std::move(job)); },
              [this] { return ReplyPort(); }, _stopped, *this),
      _dispatcher(_registry, _sender, _messageSignalMap, *this)
{
    _registry.SetServiceFactory(DefaultServiceFactory());
    for (const CommandWord& row : CommandWords::All())
        if (row.owner == WordOwner::Engine)
            AddMessageSignalMapEntry(_messageSignalMap,
                                     MessageSignalMapEntry(std::string(row.word), &_messages, row.create));
    _selfConnection = _messages.connect([this](MessageSignalData& data) { OnSignal(data); });
    _deviceReplies = std::make_shared<ReplyRouter>([this](const std::string& word, ReplyRouter::Handler handler) {
        return ConnectMessageHandler(word, std::move(handler));
    });
    // The router's error replies go back where the "list" line came from.
    _registry.CreateListRouter([this](MessageSignalData& data, const Message& reply) {
        auto* source = static_cast<Socket*>(data.Source());
        const std::string line = reply.Build(false);
        if (source && (source->IsReliable() || DatagramMayBeAnswered(source, line)))
            _sender.SendLineToSource(source, line, false);
    });
}

QuintrelDriver::~QuintrelDriver()
{
    // A certificate still being made would be provisioned into the TLS
    // context, which goes before the material does: the making ends first.
    _crypto.StopMaking();
    {
        std::lock_guard<std::mutex> lock(_aliveMutex);
        _alive.reset();
    }
    // Handles may outlive the engine; the router lets go of its signals
    // before the services that own them go.
    _deviceReplies->Detach();
    _registry.ReleaseServices();
    if (!_ioContext.stopped())
        _ioContext.stop();
    _selfConnection.disconnect();
}

uint16_t QuintrelDriver::ReplyPort() const
{
    if (_registry.Discovery())
        return _registry.Discovery()->GetReplyPort();
    LogWarning(*this, "QN7848W Discovery service not initialized");
    return 0;
}

void QuintrelDriver::SetAdapterSource(AdapterSource table, AdapterSource host)
{
    _listeners.SetAdapterSource(std::move(table));
    if (host)
        _hostSource = std::move(host);
}

bool QuintrelDriver::OnLoopThread() const { return _loopThread.load() == std::this_thread::get_id(); }

void QuintrelDriver::Post(std::function<void()> job)
{
    if (!job)
        return;
    std::weak_ptr<int> alive;
    {
        std::lock_guard<std::mutex> lock(_aliveMutex);
        alive = _alive;
    }
    _waitingJobs->fetch_add(1, std::memory_order_acq_rel);
    boost::asio::post(_ioContext, [alive, waiting = _waitingJobs, job = std::move(job)] {
        waiting->fetch_sub(1, std::memory_order_acq_rel);
        if (alive.lock())
            job();
    });
}

void QuintrelDriver::RunOnLoop(const std::function<void()>& work)
{
    if (!_running || OnLoopThread()) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    Post([work, done] {
        work();
        done->set_value();
    });
    // A loop stuck in a handler must not hang the caller for good.
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        LogWarning(*this, "QN7881W Event loop did not take the shutdown work; doing it here");
        work();
    }
}

void QuintrelDriver::Run()
{
    if (_stopped)
        return;
    LogTrace(*this, "QN7841I Driver run start");
    GenerateSelfSignedCertificate();
    _crypto.ProvisionWhenReady(_tlsContext);
    if (!_crypto.MaterialReady()) {
        // The loop runs while the certificate is made, and does not run out
        // of work before it is there, as it would not while it was made here.
        auto guard = std::make_shared<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
            _ioContext.get_executor());
        _crypto.WhenMaterialReady([guard] { guard->reset(); });
    }
    if (!_registry.Discovery()) {
        LogError(*this, "QN7842E Driver Run no discovery service");
        return;
    }
    if (_registry.Discovery()->GetDiscoReply()) {
        std::weak_ptr<IEngineDiscoveryService> discovery = _registry.DiscoveryShared();
        Post([discovery] {
            if (auto d = discovery.lock(); d && !d->IsStopping())
                d->SendSendDiscoToAddress();
        });
    }
    {
        std::lock_guard<std::mutex> guard(_runStateLock);
        // A shutdown that came first did its work here and then: the loop
        // does not start after it.
        if (_stopped)
            return;
        _loopThread = std::this_thread::get_id();
        _running = true;
    }
    for (;;) {
        try {
            LogDebug(*this, "QN7843I Driver calling restart");
            _ioContext.restart();
            LogDebug(*this, "QN7844I Driver calling run");
            _ioContext.run();
            LogTrace(*this, "QN7846I Driver run complete");
            break;
        } catch (const boost::exception& e) {
            LogError(*this, "QN7845E Driver error", boost::diagnostic_information(e));
        } catch (const std::exception& e) {
            // One bad handler must not end the engine: log it and go on.
            LogError(*this, "QN7845E Driver error", boost::diagnostic_information(e));
        } catch (...) {
            LogError(*this, "QN7845E Driver error", "unknown exception");
        }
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
    // A key still being made is of no use any more, and its thread must not
    // be inside OpenSSL when the process ends: it stops at its next step and
    // is joined here. This also lets go of a handshake waiting for it.
    _crypto.StopMaking();
    {
        // A loop that has not started yet never will: the work below then
        // runs on this thread without a loop beside it.
        std::lock_guard<std::mutex> guard(_runStateLock);
        if (!_running)
            _stopped = true;
    }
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
    if (_registry.Discovery())
        _registry.Discovery()->Stop();
    RunOnLoop([this] {
        _listenerSockets.CloseServers();
        _selfConnection.disconnect();
        StopTimers();
    });
    _stopped = true;
    _ioContext.stop();
}

bool QuintrelDriver::UpdateDeviceName()
{
    if (!_registry.Discovery() || !_registry.Discovery()->Storage())
        return true;
    IStorage* store = _registry.Discovery()->Storage();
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
    std::shared_ptr<Timer> held;
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        auto it = std::find_if(_timers.begin(), _timers.end(), [&](const auto& t) { return t.get() == timer; });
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

void QuintrelDriver::InitDiscovery(IStorage* storage) { _registry.InitDiscovery(storage); }
IStorage* QuintrelDriver::CreateStorage(std::istream& json) { return _registry.CreateStorage(json); }
void QuintrelDriver::RegisterDeviceState(IDeviceState* state) { _registry.RegisterDeviceState(state); }
ICommandInterfaceService* QuintrelDriver::CreateCommandInterfaceService()
{
    return _registry.CreateCommandInterfaceService();
}
uint64_t QuintrelDriver::GetFileTransferCount() { return _registry.GetFileTransferCount(); }
IFileTransferService* QuintrelDriver::GetFileTransferService() { return _registry.GetFileTransferService(); }
ISubscriptionService* QuintrelDriver::GetSubscriptionService() { return _registry.GetSubscriptionService(); }
IDeviceStateService* QuintrelDriver::GetDeviceStateService() { return _registry.GetDeviceStateService(); }
ICommandInterfaceService* QuintrelDriver::GetCommandInterfaceService()
{
    return _registry.GetCommandInterfaceService();
}
IEventSubscriptionService* QuintrelDriver::GetEventSubscriptionService()
{
    return _registry.GetEventSubscriptionService();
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

// The key is made on a thread of its own (it is most of the start-up time):
// listening and plain connections do not wait for it, a TLS handshake does.
void QuintrelDriver::GenerateSelfSignedCertificate()
{
    if (!_registry.Discovery()) {
        _crypto.StartSelfSignedCertificate(nullptr);
        return;
    }
    _crypto.StartSelfSignedCertificate([this] { return _registry.Discovery()->DeviceGuid(); });
}

bool QuintrelDriver::ProvisionTls()
{
    _crypto.AwaitMaterial();
    return _crypto.ProvisionTls(_tlsContext);
}

// ---------------------------------------------------------------- listeners

int QuintrelDriver::AddListener(const std::string& address, uint16_t port) { return _listeners.AddListener(address, port); }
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
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    _listenerSockets.SetBroadcastUdp(on);
}

void QuintrelDriver::SetSubnetUdp(bool on)
{
    _sender.SetSubnetUdp(on);
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    _listenerSockets.SetSubnetUdp(on);
}

std::string QuintrelDriver::GetEndPointInterface(const boost::asio::ip::address& address) const
{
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
    Quintrel::SplitCommandLine(line ? line : "", word, body);
    return ConnectMessageHandler(word, std::move(handler));
}

IDiscoveryService* QuintrelDriver::GetDiscoveryService() { return _registry.Discovery(); }

void QuintrelDriver::GetConnectedDevices(ConnectedDeviceMap& out)
{
    if (_registry.Discovery() && _registry.Discovery()->GetDeviceList())
        _registry.Discovery()->GetDeviceList()->GetConnectedDevices(out);
}

void QuintrelDriver::DisconnectOtherDevices(TcpSocket* keep)
{
    if (!_registry.Discovery() || !_registry.Discovery()->GetDeviceList()) {
        LogWarning(*this, "QN7815W Discovery service not initialized");
        return;
    }
    _registry.Discovery()->GetDeviceList()->VisitDevices([keep](const std::shared_ptr<IDevice>& device) {
        if (device && !device->HasConnection(keep))
            device->Disconnect();
    });
}

// ---------------------------------------------------------------- dispatch

void QuintrelDriver::SetReturnRouteLimits(std::size_t limit, uint64_t timeoutMs)
{
    // The routes belong to the loop's thread.
    Post([this, limit, timeoutMs] { _dispatcher.SetReturnRouteLimits(limit, timeoutMs); });
}

std::size_t QuintrelDriver::PendingReturnRoutes(const TcpSocket* target) const
{
    return _dispatcher.PendingReturnRoutes(target);
}

void QuintrelDriver::DispatchPacket(Packet& packet) { _dispatcher.DispatchPacket(packet); }
void QuintrelDriver::OnSignal(MessageSignalData& data) { _dispatcher.OnOwnWord(data); }

// ---------------------------------------------------------------- sending

void QuintrelDriver::SendMessage(Socket* socket, const Message* message, bool isRequest)
{
    _sender.SendMessage(socket, message, isRequest);
}
void QuintrelDriver::SendLine(Socket* socket, std::string&& line, bool isRequest)
{
    _sender.SendLine(socket, std::move(line), isRequest);
}
void QuintrelDriver::PostMessage(Socket* socket, const Message* message, bool isRequest)
{
    _sender.PostMessage(socket, message, isRequest);
}
void QuintrelDriver::SendMessageToSource(Socket* socket, const Message* message, bool isRequest)
{
    if (socket && message && !socket->IsReliable() && !DatagramMayBeAnswered(socket, message->Build(isRequest)))
        return;
    _sender.SendMessageToSource(socket, message, isRequest);
}

bool QuintrelDriver::DatagramMayBeAnswered(Socket* source, const std::string& line)
{
    // A datagram's sender may be forged: whatever answers it is bounded.
    auto* discovery = _registry.Discovery();
    return discovery && discovery->AdmitDatagramReply(source, line.size(), false);
}
void QuintrelDriver::SendData(Socket* socket, const std::string& line, bool isRequest)
{
    _sender.SendData(socket, line, isRequest);
}
void QuintrelDriver::SendRequestLine(Socket* socket, const std::string& line, std::string_view key)
{
    _sender.SendRequestLine(socket, line, key);
}
void QuintrelDriver::SendFrame(const std::string& line, const boost::asio::ip::address& destination,
                               uint16_t destinationPort, uint16_t localPort, const std::string& network)
{
    _sender.SendFrame(line, destination, destinationPort, localPort, network);
}
void QuintrelDriver::SendMulticastMessage(const std::string& line, uint16_t port)
{
    _sender.SendMulticastMessage(line, port);
}
void QuintrelDriver::SendRawCommand(Socket* socket, const char* text, const MessageForwardInfo& info)
{
    _sender.SendRawCommand(socket, text, info);
}
std::shared_ptr<TcpSocket> QuintrelDriver::Connect(const char* address, uint16_t port,
                                                   TcpSocket::ConnectCallback callback, std::string network)
{
    return _sender.Connect(address, port, std::move(callback), std::move(network));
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
    result.connHandle = socket;
    result.connected = connected;
    result.outgoing = outgoing;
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
    socket->SetNetworkName(GetEndPointInterface(socket->LocalAddress()));
    // Peer verification of this connection's client handshakes, if any.
    socket->SetCryptoInfo(&_crypto);
    EmitConnectionResult(socket, true, outgoing);
}

void QuintrelDriver::OnTlsEstablished(const std::shared_ptr<TcpSocket>& socket)
{
    if (!_registry.Discovery() || !_registry.Discovery()->GetDiscoSend())
        return;
    std::shared_ptr<IDevice> device;
    if (auto* list = _registry.Discovery()->GetDeviceList())
        device = list->FindDeviceBySocket(socket.get());
    if (device) {
        // A handle without a code of its own leaves the proof to the
        // keep-alive, which proves the code the service holds: a proof of no
        // code here would spend the connection's one proof on a refusal.
        const std::string code = device->GetRefreshText();
        if (code.empty() && _registry.Discovery()->HasVerificationCode())
            device->SendDiscoRequests();
        else
            device->RefreshDiscovery(code);
    } else
        _registry.Discovery()->SendDiscoAllFields(socket, MessageForwardInfo());
}

void QuintrelDriver::OnTcpConnectFailed(const std::shared_ptr<TcpSocket>& socket)
{
    EmitConnectionResult(socket, false, false);
}

void QuintrelDriver::OnTcpClosed(const std::shared_ptr<TcpSocket>& socket)
{
    _dispatcher.ForgetReturnRoutes(socket);
    EmitConnectionResult(socket, false, false);
}

namespace {

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

void QuintrelDriver::OnUdpReceived(const std::shared_ptr<UdpSocket>& socket, const std::string& line, bool isReply)
{
    Packet packet;
    packet.source = socket.get();
    packet.reliableTransport = false;
    packet.isReply = isReply;
    packet.data = WithoutLineEnd(line);
    try {
        DispatchPacket(packet);
    } catch (const std::exception& e) {
        LogError(*this, "QN7888E Line handling failed", e.what());
    }
}

void QuintrelDriver::OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, std::string_view line, bool isReply,
                                   int64_t requestSentTicks, int64_t replyReceivedTicks)
{
    Packet packet;
    packet.source = socket.get();
    packet.connHandle = socket;
    packet.reliableTransport = true;
    packet.isReply = isReply;
    packet.data = WithoutLineEnd(line);
    packet.lineFeedFree = true;
    packet.requestSentTicks = requestSentTicks;
    packet.replyReceivedTicks = replyReceivedTicks;
    // One bad line (or a handler that throws on it) costs that line only.
    try {
        DispatchPacket(packet);
    } catch (const std::exception& e) {
        LogError(*this, "QN7888E Line handling failed", e.what());
    }
}

void QuintrelDriver::OnBlockSent(const std::shared_ptr<TcpSocket>& socket, const std::string& routingHeader)
{
    auto* ft = GetFileTransferService();
    if (!ft)
        return;
    MessageForwardInfo info;
    info.PullHeader(routingHeader);
    ft->PrepareNextBlock(socket.get(), info);
}

void QuintrelDriver::OnBlockReplySent(const std::shared_ptr<TcpSocket>& socket)
{
    if (auto* ft = GetFileTransferService())
        ft->WriteReceivedBlock(socket.get());
}

void QuintrelDriver::DumpUdpTraffic(bool received, const boost::asio::ip::udp::endpoint& remote,
                                    const std::string& text)
{
    if (!_dumpTraffic)
        return;
    LogInfo(*this, FormatTrafficDump(received, "UDP", EndPointText(remote.address(), remote.port()), text));
}

void QuintrelDriver::DumpTcpTraffic(bool received, const boost::asio::ip::tcp::endpoint& remote,
                                    std::string_view line, bool tls)
{
    if (!_dumpTraffic)
        return;
    LogInfo(*this, FormatTrafficDump(received, tls ? "TLS" : "TCP", EndPointText(remote.address(), remote.port()),
                                     std::string(line)));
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
    Post([socket] { socket->Close(); });
}

} // namespace Quintrel
