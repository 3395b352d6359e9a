#include "discovery/DiscoveryService.h"

#include "discovery/IStorage.h"
#include "discovery/GuidText.h"
#include "discovery/IDiscoveryEngine.h"
#include "messages/Authenticate.h"
#include "messages/Disco.h"
#include "messages/Goodbye.h"
#include "messages/Identify.h"
#include "messages/ListCommandDiscovered.h"
#include "messages/Locate.h"
#include "messages/Reboot.h"
#include "messages/SendDiscoMsg.h"
#include "messages/SetVerificationCode.h"
#include "messages/StartTLS.h"
#include "messages/Timer.h"
#include "transport/Socket.h"
#include "transport/IpAddressText.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace Quintrel {

namespace {

int64_t SystemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t Clamp(uint64_t v, uint64_t lo, uint64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

DeviceHandleFactory& DefaultDeviceHandleFactory()
{
    static DeviceHandleFactory factory;
    return factory;
}

DiscoveryService::DiscoveryService(IDiscoveryEngine* engine, IStorage* storage)
    : QuintrelLoggable("DISC"), _engine(engine), _storage(storage), _deviceFactory(DefaultDeviceHandleFactory()),
      _clock(&SystemSeconds)
{
}

DiscoveryService::DiscoveryService(std::unique_ptr<IDiscoveryEngine> engine, IStorage* storage)
    : DiscoveryService(engine.get(), storage)
{
    _ownEngine = std::move(engine);
}

DiscoveryService::~DiscoveryService()
{
    DisconnectHandlers();
}

void DiscoveryService::SetDeviceFactory(DeviceHandleFactory factory)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _deviceFactory = std::move(factory);
}

void DiscoveryService::SetClock(Clock clock)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _clock = clock ? std::move(clock) : Clock(&SystemSeconds);
}

int64_t DiscoveryService::Now() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _clock();
}

// ---------------------------------------------------------------- lifecycle

void DiscoveryService::RegisterWords()
{
    AddOwnedWords(WordOwner::Discovery,
                  {
                      {"authenticate", _authenticateSignal},
                      {"disco", _discoSignal},
                      {"goodbye", _goodbyeSignal},
                      {"senddisco", _sendDiscoSignal},
                      {"locate", _locateSignal},
                      {"identify", _identifySignal},
                      {"reboot", _rebootSignal},
                      {"setverificationcode", _setVerificationCodeSignal},
                      {"starttls", _startTLSSignal}
                  });
}

void DiscoveryService::Start()
{
    if (!_engine || !_storage) {
        LogError(*this, "QN2000E Discovery requires a driver and storage");
        return;
    }
    const std::string version = _engine->ProtocolVersion();
    _storage->SetValueForPath("/configuration/device/protocolversion", "string", version.c_str(), false);
    LogInfo(*this, "QN2001I Velmor Quintrel Protocol Version " + version);
    _engine->UpdateDeviceName();
    _config.SetStorage(_storage);
    if (!ParseGuidText(_config.Guid(), _ownGuid))
        _ownGuid = {};
    RegisterWords();
    ConnectHandlers();
    _started = true;
    StartTimers();
}

void DiscoveryService::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(receiver);
}

void DiscoveryService::ConnectHandlers()
{
    if (!_engine)
        return;
    DisconnectHandlers();
    _connectionResults = _engine->ConnectionResults().connect([this](ConnectionResult& r) { OnSignal(r); });
    auto* observer = static_cast<ISignalObserver<MessageSignalData>*>(this);
    for (auto* signal : {&_authenticateSignal, &_discoSignal, &_goodbyeSignal, &_sendDiscoSignal, &_locateSignal,
                         &_identifySignal, &_rebootSignal, &_setVerificationCodeSignal, &_startTLSSignal})
        _wordConnections.emplace_back(signal, signal->AddObserver(observer));
}

void DiscoveryService::DisconnectHandlers()
{
    _connectionResults.disconnect();
    for (auto& [signal, connection] : _wordConnections)
        signal->RemoveObserver(connection);
    _wordConnections.clear();
}

void DiscoveryService::DestroyTimer(Timer*& timer)
{
    if (timer && _engine)
        _engine->DestroyTimer(timer);
    timer = nullptr;
}

void DiscoveryService::StartDiscoTimer()
{
    if (_stopping || !_engine)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _engine->Post([weak] {
        if (auto self = weak.lock(); self && !self->_stopping)
            self->OnDeviceLost();
    });
    DestroyTimer(_discoTimer);
    _discoTimer = _engine->CreateTimer("Disco");
    if (_discoTimer)
        _discoTimer->Start(_discoInterval, [weak] {
            if (auto self = weak.lock())
                self->OnDeviceLost();
        });
}

void DiscoveryService::StartKeepAliveTimer()
{
    if (_stopping || !_engine)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _engine->Post([weak] {
        if (auto self = weak.lock(); self && !self->_stopping)
            self->SendKeepAliveDiscos();
    });
    DestroyTimer(_keepAliveTimer);
    _keepAliveTimer = _engine->CreateTimer("StayAliveDiscos");
    if (_keepAliveTimer)
        _keepAliveTimer->Start(_keepAliveInterval, [weak] {
            if (auto self = weak.lock())
                self->SendKeepAliveDiscos();
        });
}

void DiscoveryService::StartTimers()
{
    if (_stopping || !_engine)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    StartDiscoTimer();
    DestroyTimer(_responderTimer);
    _responderTimer = _engine->CreateTimer("DiscoResponder");
    if (_responderTimer)
        _responderTimer->Start(10, [weak] {
            if (auto self = weak.lock())
                self->DiscoResponderTick();
        });
    DestroyTimer(_sendDiscoTimer);
    _sendDiscoTimer = _engine->CreateTimer("SendDisco");
    if (_sendDiscoTimer)
        _sendDiscoTimer->Start(_sendDiscoInterval, [weak] {
            auto self = weak.lock();
            if (!self || !self->_discoReply || self->_sendDiscoCount >= self->_sendDiscoAttempts)
                return;
            self->SendSendDiscoToAddress();
            ++self->_sendDiscoCount;
        });
    StartKeepAliveTimer();
    DestroyTimer(_enumerateTimer);
    _enumerateTimer = _engine->CreateTimer("EnumerateInterfaces");
    if (_enumerateTimer)
        _enumerateTimer->Start(5000, [weak] {
            if (auto self = weak.lock(); self && self->_engine)
                self->_engine->RefreshNetworks();
        });
}

void DiscoveryService::StopTimers()
{
    DestroyTimer(_discoTimer);
    DestroyTimer(_responderTimer);
    DestroyTimer(_sendDiscoTimer);
    DestroyTimer(_keepAliveTimer);
    DestroyTimer(_enumerateTimer);
}

void DiscoveryService::CloseAsLost(const std::shared_ptr<IDiscoveredDevice>& device)
{
    device->Close();
    // Told directly: the posted dispatch drops everything once the service
    // is stopping.
    std::vector<StateCallback2> list2;
    std::vector<StateCallback3> list3;
    CallbacksFor(device->GuidText(), list2, list3);
    for (auto& callback : list2)
        callback(device, DeviceNetState::Lost);
    for (auto& callback : list3)
        callback(device, DeviceNetState::Lost, device->GetState());
}

void DiscoveryService::Stop()
{
    _stopping = true;
    DisconnectHandlers();
    StopTimers();
    // The connections belong to the loop's thread, so the devices are closed
    // and shut down there, with the connections not yet given to a device;
    // here only when the loop does not take the job in time (it has
    // stopped). Whoever claims the job first does it, once.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto closeAll = [this, claimed] {
        if (claimed->exchange(true))
            return;
        for (const auto& device : DevicesCopy()) {
            if (device->IsConnected())
                CloseAsLost(device);
            device->Shutdown();
        }
        std::vector<std::shared_ptr<TcpSocket>> open;
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            open.swap(_openConnections);
        }
        for (auto& c : open)
            if (c)
                c->Close();
    };
    // On the loop's own thread (a signal handled by a job of the loop) the
    // posted job could run only after this returns: the devices are closed
    // here at once.
    if (_engine && !_engine->OnLoopThread()) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<DiscoveryService> weak = weak_from_this();
        _engine->Post([weak, closeAll, finished] {
            if (auto self = weak.lock())
                closeAll();
            *finished = true;
        });
        // A loop that no longer runs cannot hang the shutdown.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!*finished && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    closeAll();
}

void DiscoveryService::Restart()
{
    if (!_engine)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _engine->Post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->StopTimers();
        self->DisconnectHandlers();
        std::vector<std::shared_ptr<IDiscoveredDevice>> devices;
        {
            std::lock_guard<std::recursive_mutex> lock(self->_lock);
            devices.swap(self->_devices);
        }
        self->ClearSocketNotes();
        for (auto& d : devices) {
            d->Close();
            d->SetState(DeviceNetState::Lost);
        }
        std::vector<std::shared_ptr<TcpSocket>> open;
        {
            std::lock_guard<std::recursive_mutex> lock(self->_lock);
            open.swap(self->_openConnections);
        }
        for (auto& c : open) {
            if (c && c->IsOpen()) {
                self->SendGoodbye(c.get(), 5, MessageForwardInfo());
                c->Close();
            }
        }
        self->ConnectHandlers();
        self->StartTimers();
    });
}

namespace {

bool ReadIPv4(const std::string& text, uint32_t& out)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(text, error);
    if (error)
        return false;
    out = address.to_uint();
    return true;
}

} // namespace

bool DiscoveryService::DisconnectDevicesOnNetwork(const std::string& address)
{
    uint32_t network = 0;
    for (const auto& d : DevicesCopy()) {
        uint32_t own = 0;
        if (!ReadIPv4(d->GetDeviceInfo().ipAddress, own) || !ReadIPv4(address, network))
            return false;
        const uint32_t mask = ClassfulMask(own);
        if (mask == ClassfulMask(network) && (own & mask) == (network & mask))
            d->Close();
    }
    return true;
}

// ---------------------------------------------------------------- dispatch

void DiscoveryService::OnSignal(MessageSignalData& data)
{
    Message* message = data.Command();
    if (message && !message->GetIsReply())
        _config.SetStorage(_storage);
    if (!message)
        return;
    const std::string word = message->CommandName();
    try {
        Dispatch(data, *message, word);
    } catch (const std::exception& e) {
        // Outside input never ends the loop: the line is dropped, with why.
        LogWarning(*this, "QN2063W Discovery message handling failed", word + ": " + e.what());
    }
}

void DiscoveryService::Dispatch(MessageSignalData& data, Message& message, const std::string& word)
{
    using Self = DiscoveryService;
    using Data = MessageSignalData;
    using Step = void (*)(Self&, Data&, Message&);
    // A request and a reply of these words are handled alike.
    static constexpr Step locate = [](Self& self, Data& d, Message&) { self.OnLocateMessage(d); };
    static constexpr Step identify = [](Self& self, Data& d, Message&) { self.OnIdentifyMessage(d); };
    static constexpr Step reboot = [](Self& self, Data& d, Message&) { self.OnRebootMessage(d); };
    // Each word's handlers of a request and of a reply (none: dropped), and
    // whether it is taken over TCP only.
    struct Route {
        std::string_view word;
        bool tcpOnly;
        Step request;
        Step reply;
    };
    static const Route routes[] = {
        {"authenticate", true,
         [](Self& self, Data& d, Message& m) {
             AuthenticateInfo info{m.GetParamValue("code"), {}};
             self.OnAuthenticate(d, info);
         },
         [](Self& self, Data& d, Message&) { self.OnAuthenticateReply(d); }},
        {"discovered", true, [](Self& self, Data& d, Message&) { self.SendListDiscovered(d); },
         [](Self& self, Data& d, Message&) { self.OnDeviceList(d); }},
        {"goodbye", true, [](Self& self, Data& d, Message&) { self.OnGoodbyeRequest(d); }, nullptr},
        {"senddisco", false, [](Self& self, Data& d, Message&) { self.OnSendDiscoRequest(d); }, nullptr},
        {"locate", false, locate, locate},
        {"identify", false, identify, identify},
        {"reboot", false, reboot, reboot},
        {"setverificationcode", true,
         [](Self& self, Data& d, Message& m) {
             SetVerificationCodeInfo info;
             // These classes seed each parameter with its own name; the
             // value form tells an absent parameter apart.
             info.current = m.GetParamValue("current");
             info.new_ = m.GetParamValue("new");
             self.OnSetVerificationCode(d, info);
         },
         [](Self& self, Data& d, Message&) { self.OnSetVerificationCodeReply(d); }},
        {"starttls", true,
         [](Self& self, Data& d, Message& m) {
             StartTLSInfo info{true, m.GetParamValue("error")};
             self.OnStartTLS(d, info);
         },
         [](Self& self, Data& d, Message&) { self.OnStartTLSReply(d); }},
    };

    const bool isReply = message.GetIsReply();
    const bool tcp = data.IsReliableTransport();
    if (word == "disco") {
        if (!isReply)
            return OnDiscoRequest(data);
        if (!tcp)
            LogDetail(*this, "QN2007I UDP disco reply received");
        return OnDiscoReply(data);
    }
    // Every other word needs a connection to answer on, and over UDP a
    // sender to answer to.
    if (!data.Source())
        return;
    if (!tcp && static_cast<Socket*>(data.Source())->RemoteAddress().is_unspecified())
        return;
    for (const Route& route : routes) {
        if (route.word != word)
            continue;
        const Step step = isReply ? route.reply : route.request;
        if (step != nullptr && (tcp || !route.tcpOnly))
            step(*this, data, message);
        return;
    }
}

void DiscoveryService::OnSignal(ConnectionResult& result)
{
    auto connection = result.connHandle;
    if (!connection)
        return;
    if (!result.connected) {
        connection->FireConnectionCallback(1, "disconnect");
        if (_engine)
            _engine->ForgetConnection(connection.get());
        std::vector<std::shared_ptr<IDiscoveredDevice>> holders;
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            for (auto* list : {&_devices, &_staticRouteDevices})
                for (auto& d : *list)
                    if (d->HasConnection(connection.get()))
                        holders.push_back(d);
            _openConnections.erase(std::remove(_openConnections.begin(), _openConnections.end(), connection),
                                   _openConnections.end());
        }
        for (auto& d : holders)
            d->RemoveConnection(connection);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (std::find(_openConnections.begin(), _openConnections.end(), connection) == _openConnections.end())
        _openConnections.push_back(connection);
}

// ---------------------------------------------------------------- settings

void DiscoveryService::SetMaxQueueDepth(uint64_t lines)
{
    _maxQueueDepth = lines;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (auto* list : {&_devices, &_staticRouteDevices})
        for (auto& d : *list)
            d->SetMaxQueueDepth(lines);
}

void DiscoveryService::SetDiscoSend(bool on)
{
    const bool was = _discoSend.exchange(on);
    if (on && !was)
        SendDiscoRequest(DiscoveryPort);
}

bool DiscoveryService::IsLocalMac(const std::string& mac)
{
    if (!_engine)
        return false;
    return _engine->IsHostMacAddress(mac);
}

bool DiscoveryService::HasVerificationCode() const
{
    std::lock_guard<std::mutex> lock(_codeLock);
    return !_verificationCode.empty();
}

void DiscoveryService::SetVerificationCode(const std::string& code)
{
    std::lock_guard<std::mutex> lock(_codeLock);
    _verificationCode = code;
}

std::string DiscoveryService::VerificationCodeCopy() const
{
    std::lock_guard<std::mutex> lock(_codeLock);
    return _verificationCode;
}

void DiscoveryService::SetBroadcast(bool on)
{
    if (_engine)
        _engine->SetBroadcast(on);
}
void DiscoveryService::SetSubnetBroadcast(bool on)
{
    if (_engine)
        _engine->SetSubnetBroadcast(on);
}
void DiscoveryService::SetBroadcastUdp(bool on)
{
    if (_engine)
        _engine->SetBroadcastUdp(on);
}
void DiscoveryService::SetLocalhostBroadcast(bool on)
{
    if (_engine)
        _engine->SetLocalhostBroadcast(on);
}
void DiscoveryService::SetSubnetUdp(bool on)
{
    if (_engine)
        _engine->SetSubnetUdp(on);
}

uint64_t DiscoveryService::SetDiscoInterval(uint64_t ms)
{
    const uint64_t previous = _discoInterval;
    DestroyTimer(_discoTimer);
    _discoInterval = Clamp(ms, 2000, 60000);
    if (_started)
        StartDiscoTimer();
    return previous;
}

uint64_t DiscoveryService::SetKeepaliveDiscoInterval(uint64_t ms)
{
    const uint64_t previous = _keepAliveInterval;
    DestroyTimer(_keepAliveTimer);
    _keepAliveInterval = Clamp(ms, 1000, 60000);
    if (_started)
        StartKeepAliveTimer();
    return previous;
}

uint64_t DiscoveryService::SetReplyTimeout(uint64_t ms)
{
    return _replyTimeout.exchange(ms == 0 ? 0 : Clamp(ms, 1000, 60000));
}

uint64_t DiscoveryService::SetLockstepTimeout(uint64_t ms)
{
    return _lockstepTimeout.exchange(ms == 0 ? 0 : Clamp(ms, 5000, 60000));
}

uint64_t DiscoveryService::SetReplyPort(const std::string& text)
{
    const uint64_t parsed = std::strtoull(text.c_str(), nullptr, 0);
    const uint16_t low = static_cast<uint16_t>(parsed & 0xFFFFu);
    _replyPort = low == 0 ? DiscoveryPort : low;
    return parsed;
}

bool DiscoveryService::SetSendDiscoAddress(const std::string& text)
{
    boost::system::error_code ec;
    boost::asio::ip::address parsed;
    ParseIpAddress(text, parsed, ec);
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (ec) {
        _sendDiscoAddress = boost::asio::ip::address_v4::any();
        LogError(*this, "QN2025E Error setting senddisco address", ec.message());
        return false;
    }
    _sendDiscoAddress = parsed;
    return true;
}

bool DiscoveryService::SendOn(Socket* socket, const std::string& line, bool isRequest)
{
    const std::string word = line.substr(0, line.find_first_of(" \n"));
    if (!_engine || !socket || !socket->IsReliable() || socket->IsClosed()) {
        LogWarning(*this, "QN2069W Line not sent, no open connection", word);
        return false;
    }
    _engine->SendData(socket, line, isRequest);
    return true;
}

// ---------------------------------------------------------------- engine questions

bool DiscoveryService::IsKnownConnection(const Socket* socket)
{
    if (!socket)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        for (const auto& c : _openConnections)
            if (c.get() == socket)
                return true;
    }
    return FindBySocket(socket) != nullptr;
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::LookupDeviceByName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (const auto& d : _devices)
        if (d->GetDeviceInfo().name == name)
            return d;
    return {};
}

} // namespace Quintrel
