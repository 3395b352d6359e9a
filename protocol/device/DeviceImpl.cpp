#include "device/DeviceImpl.h"

#include "discovery/GuidText.h"
#include "messages/Message.h"
#include "messages/MessageParameter.h"
#include "messages/AuthenticationCode.h"
#include "messages/Goodbye.h"
#include "messages/MessageSignalData.h"

#include <boost/asio/ip/address_v4.hpp>

#include <algorithm>

namespace Quintrel {

namespace {

constexpr int64_t TicksPerMs = 10000;
constexpr double TicksPerSecond = 10000000.0;

} // namespace

DeviceImpl::DeviceImpl(std::shared_ptr<IDeviceEngine> engine, const DeviceRecord& record, uint64_t maxQueueDepth)
    : QuintrelLoggable("DEVI"), _maxQueueDepth(maxQueueDepth), _engine(std::move(engine)), _record(record)
{
}

DeviceImpl::~DeviceImpl()
{
    for (auto& cookie : TakeCookies(true))
        cookie.disconnect();
}

// ---------------------------------------------------------------- identity

DeviceInfo DeviceImpl::GetDeviceInfo() { return _record.info; }

std::string DeviceImpl::AddressText() const { return _record.ipAddress.to_string(); }

void DeviceImpl::SetClock(Clock clock)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _clock = std::move(clock);
}

int64_t DeviceImpl::NowTicks() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _clock ? _clock() : TcpSocket::NowTicks();
}

int64_t DeviceImpl::SecondsSinceLastSeen() const
{
    return NowTicks() / static_cast<int64_t>(TicksPerSecond) - _lastSeen;
}

// ---------------------------------------------------------------- connections

bool DeviceImpl::HasOpenConnection()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return std::any_of(_connections.begin(), _connections.end(), [](const auto& c) { return c && c->IsOpen(); });
}

bool DeviceImpl::IsConnected() { return HasOpenConnection() || IsProxyConnected(); }

bool DeviceImpl::IsProxyConnected()
{
    std::shared_ptr<DeviceImpl> proxy;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        proxy = _proxy.lock();
    }
    return proxy && proxy->HasOpenConnection();
}

bool DeviceImpl::HasConnection(const Socket* socket)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return socket && std::any_of(_connections.begin(), _connections.end(),
                                 [socket](const auto& c) { return c.get() == socket; });
}

bool DeviceImpl::HasConnections()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return !_connections.empty();
}

std::size_t DeviceImpl::ConnectionCount()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _connections.size();
}

bool DeviceImpl::HasProxy()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return !_proxy.expired();
}

std::string DeviceImpl::GetProxyName()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    auto proxy = _proxy.lock();
    return proxy ? proxy->_record.info.name : std::string();
}

std::string DeviceImpl::GetProxyGuid()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    auto proxy = _proxy.lock();
    return proxy ? proxy->_record.info.guid : std::string();
}

bool DeviceImpl::IsSecure()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return std::any_of(_connections.begin(), _connections.end(), [](const auto& c) { return c && c->TlsActive(); });
}

void DeviceImpl::AddConnection(const std::shared_ptr<TcpSocket>& connection)
{
    if (!connection)
        return;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _connections.push_back(connection);
}

void DeviceImpl::RemoveConnection(const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_connections.empty())
        return;
    _connections.erase(std::remove(_connections.begin(), _connections.end(), connection), _connections.end());
    ForgetMarks(connection.get());
    if (_connections.empty())
        Disconnect();
}

void DeviceImpl::SetProxy(const std::shared_ptr<DeviceImpl>& proxy)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _proxy = proxy;
}

void DeviceImpl::SetMaxQueueDepth(uint64_t lines)
{
    if (lines == _maxQueueDepth)
        return;
    _maxQueueDepth = lines;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (auto& c : _connections)
        c->SetQueueLimit(lines);
}

bool DeviceImpl::HasConnectionToEndpoint(const std::shared_ptr<TcpSocket>& connection)
{
    if (!connection)
        return false;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const auto wanted = connection->RemoteEndpoint();
    return std::any_of(_connections.begin(), _connections.end(),
                       [&](const auto& c) { return c->RemoteEndpoint() == wanted; });
}

std::shared_ptr<TcpSocket> DeviceImpl::PendingConnection()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _pendingConnection;
}

bool DeviceImpl::IsSubscriptionConnection(const TcpSocket& connection) const
{
    return _subscriptionMarks.count(&connection) != 0;
}

// The transfer mark lives on the connection, where the file transfer
// service sets it; the handle only reads it.
bool DeviceImpl::IsTransferBusy(const TcpSocket& connection) const { return connection.TransferBusy(); }

void DeviceImpl::SetTransferBusy(const std::shared_ptr<TcpSocket>& connection, bool busy)
{
    if (connection)
        connection->SetTransferBusy(busy);
}

void DeviceImpl::ForgetMarks(const TcpSocket* connection) { _subscriptionMarks.erase(connection); }

// ---------------------------------------------------------------- states

void DeviceImpl::SetStateCallback(StateCallback callback)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    _stateCallback = std::move(callback);
}

void DeviceImpl::Report(DeviceNetState newState, DeviceNetState oldState)
{
    StateCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _stateCallback;
    }
    if (callback)
        callback(newState, oldState);
}

void DeviceImpl::ChangeState(DeviceNetState state, bool report)
{
    DeviceNetState old = _state.load();
    if (state == old)
        return;
    if (state == DeviceNetState::InfoUpdated) {
        if (report)
            Report(state, old);
        return;
    }
    // Atomic so that two threads racing on one change report it once.
    do {
        if (!DeviceNetStateChangeAllowed(old, state))
            return;
    } while (!_state.compare_exchange_weak(old, state));
    if (report)
        Report(state, old);
}

void DeviceImpl::SetState(DeviceNetState state) { ChangeState(state, true); }

// ---------------------------------------------------------------- connecting

void DeviceImpl::ResetPendingConnect()
{
    std::shared_ptr<TcpSocket> pending;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        pending.swap(_pendingConnection);
    }
    if (pending)
        pending->Close();
}

void DeviceImpl::Connect()
{
    if (_state == DeviceNetState::Connecting || _retired)
        return;
    const std::string address = AddressText();
    const uint16_t port = _record.info.port;
    const std::string& name = _record.info.name;

    std::shared_ptr<DeviceImpl> proxy;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        proxy = _proxy.lock();
    }
    if (proxy) {
        const DeviceInfo proxyInfo = proxy->GetDeviceInfo();
        if (proxyInfo.ipAddress == address && proxyInfo.port == port) {
            if (proxy->HasOpenConnection()) {
                LogInfo(*this, "QN6602I Device " + name + " is connected by proxy " + proxyInfo.name);
                SetState(DeviceNetState::Connected);
            } else {
                LogInfo(*this, "QN6603I Reconnecting device " + name + " to proxy " + proxyInfo.name);
                proxy->Connect();
            }
            return;
        }
    }
    if (!_engine) {
        LogWarning(*this, "QN6604W No _driver in DeviceImpl::Connect");
        return;
    }
    ConnectedDeviceSet connected;
    _engine->GetConnectedDevices(connected);
    for (const auto& [ip, guid, p] : connected)
        if (ip == address && p == port && guid != _record.info.guid) {
            LogInfo(*this, "QN6605I A different device is already connected at " + address + ":" +
                               std::to_string(port));
            return;
        }
    LogInfo(*this, "QN6606I Connecting to " + address + " port " + std::to_string(port));
    if (_state != DeviceNetState::Connected)
        SetState(DeviceNetState::Connecting);
    StartConnect(address, port, _record.networkName);
}

void DeviceImpl::ConnectByStaticRoute()
{
    if (_state == DeviceNetState::Connecting || _retired)
        return;
    if (!_engine) {
        LogWarning(*this, "QN6600W Driver is not avaliable");
        return;
    }
    // Stored without a report: the static route is the program's own
    // doing, and the report comes with the result.
    _state = DeviceNetState::Connecting;
    const std::string address = AddressText();
    LogSummary(*this, "QN6601I Static route connecting " + address + ":" + std::to_string(_record.info.port));
    StartConnect(address, _record.info.port, std::string());
}

void DeviceImpl::StartConnect(const std::string& address, uint16_t port, const std::string& network)
{
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    ResetPendingConnect();
    auto connection = _engine->Connect(
        address, port,
        [self](std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error) {
            if (auto device = self.lock())
                device->OnConnectResult(socket, error);
        },
        network);
    if (!connection) {
        // The engine refused to start (port 0, an address that is no
        // address) and will never complete: back to disconnected, so that a
        // later Connect can try again instead of finding "connecting".
        if (_state == DeviceNetState::Connecting) {
            _state = DeviceNetState::Disconnected;
            Report(DeviceNetState::Disconnected, DeviceNetState::Connecting);
        }
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _pendingConnection = std::move(connection);
}

void DeviceImpl::OnConnectResult(const std::shared_ptr<TcpSocket>& connection, const boost::system::error_code& error)
{
    if (_retired) {
        LogDebug(*this, "QN6608I Socket is closed");
        if (connection)
            connection->Close();
        return;
    }
    if (error || !connection) {
        LogWarning(*this, "QN6609W Socket error is " + std::to_string(error.value()));
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            _pendingConnection.reset();
        }
        if (_state == DeviceNetState::Connecting)
            SetState(DeviceNetState::Disconnected);
        return;
    }
    connection->SetQueueLimit(_maxQueueDepth);
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        _connections.push_back(connection);
        _pendingConnection.reset();
    }
    SetState(DeviceNetState::Connected);
    if (_engine && _engine->HasDiscovery()) {
        RefreshForwardInfo();
        std::lock_guard<std::recursive_mutex> lock(_lock);
        for (auto& c : _connections)
            if (!IsTransferBusy(*c))
                _engine->SendDisco(c, _forwardInfo);
    }
}

// ---------------------------------------------------------------- choosing a connection

std::shared_ptr<TcpSocket> DeviceImpl::SelectConnection(bool nested)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    std::shared_ptr<TcpSocket> subscription, busy, plain;
    for (const auto& c : _connections) {
        if (IsSubscriptionConnection(*c))
            subscription = c;
        else if (IsTransferBusy(*c)) {
            if (!busy || c->QueuedLines() < busy->QueuedLines())
                busy = c;
        } else if (!plain || c->QueuedLines() < plain->QueuedLines())
            plain = c;
    }
    if (plain)
        return plain;
    if (subscription) {
        if (_connections.size() == 1)
            Connect();
        return subscription;
    }
    if (!busy && !nested)
        if (auto proxy = _proxy.lock())
            if (auto c = proxy->SelectConnection(true))
                return c;
    Connect();
    return busy;
}

std::shared_ptr<TcpSocket> DeviceImpl::SelectSubscriptionConnection()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (const auto& c : _connections)
        if (IsSubscriptionConnection(*c)) {
            if (_connections.size() == 1)
                Connect();
            return c;
        }
    std::shared_ptr<TcpSocket> busy, plain;
    for (const auto& c : _connections) {
        auto& best = IsTransferBusy(*c) ? busy : plain;
        if (!best || c->QueuedLines() < best->QueuedLines())
            best = c;
    }
    if (plain) {
        _subscriptionMarks.insert(plain.get());
        if (_connections.size() == 1)
            Connect();
        return plain;
    }
    if (busy)
        _subscriptionMarks.insert(busy.get());
    Connect();
    return busy;
}

std::shared_ptr<TcpSocket> DeviceImpl::GetTransferConnection(bool nested)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    std::shared_ptr<TcpSocket> subscription, plain;
    std::size_t plainCount = 0;
    for (const auto& c : _connections) {
        if (IsTransferBusy(*c))
            continue;
        if (IsSubscriptionConnection(*c)) {
            if (!subscription || c->QueuedLines() < subscription->QueuedLines())
                subscription = c;
        } else {
            ++plainCount;
            if (!plain || c->QueuedLines() < plain->QueuedLines())
                plain = c;
        }
    }
    if (plain) {
        if (plainCount < 2)
            Connect();
        return plain;
    }
    if (!nested && !HasOpenConnection()) {
        if (auto proxy = _proxy.lock()) {
            if (auto c = proxy->GetTransferConnection(true))
                return c;
            LogInfo(*this, "QN9996I Proxy provided no file-transfer handle");
        } else {
            LogInfo(*this, "QN9997I No file transfer to disconnected device with no proxy");
        }
    }
    Connect();
    return subscription;
}

bool DeviceImpl::RunOnConnection(const SendStep& step)
{
    return RunVia([](DeviceImpl& device) { return device.SelectConnection(false); }, step);
}

bool DeviceImpl::RunOnSubscriptionConnection(const SendStep& step)
{
    return RunVia([](DeviceImpl& device) { return device.SelectSubscriptionConnection(); }, step);
}

// The step goes over this device's own connection, or else over that of the
// proxy it is reached through.
bool DeviceImpl::RunVia(const Selector& select, const SendStep& step)
{
    if (!step)
        return false;
    std::shared_ptr<TcpSocket> c = select(*this);
    if (!c) {
        std::shared_ptr<DeviceImpl> proxy;
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            proxy = _proxy.lock();
        }
        if (proxy)
            c = select(*proxy);
    }
    if (!c)
        return false;
    RefreshForwardInfo();
    step(c);
    return true;
}

void DeviceImpl::RefreshForwardInfo()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _forwardInfo = MessageForwardInfo();
    if (HasOpenConnection() || !_engine || !_engine->HasDiscovery())
        return;
    auto proxy = _proxy.lock();
    if (!proxy || !proxy->HasOpenConnection())
        return;
    _forwardInfo.SetSourcePaths(_engine->OwnDeviceName());
    _forwardInfo.SetTargetPaths(proxy->GetDeviceInfo().name + "&" + _record.info.name);
}

void DeviceImpl::GetForwardInfo(MessageForwardInfo& out)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    out = _forwardInfo;
}

bool DeviceImpl::IsOwnMessage(const MessageSignalData& data)
{
    const Message* message = data.GetCommand();
    if (!message)
        return false;
    const MessageForwardInfo info = message->GetMessageForwardInfo();
    if (info.IsEmpty())
        return HasConnection(static_cast<const Socket*>(data.Source()));
    const std::string source = info.GetSource();
    return !source.empty() && source == _record.info.name;
}

// ---------------------------------------------------------------- ending

std::vector<boost::signals2::connection> DeviceImpl::TakeCookies(bool all)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    std::vector<boost::signals2::connection> cookies = {_set.cookie, _get.cookie, _publish.cookie, _exec.cookie};
    _set.cookie = {};
    _get.cookie = {};
    _publish.cookie = {};
    _exec.cookie = {};
    TakeSubscriptionCookies(cookies);
    TakeFileCookies(cookies);
    TakeIdentityCookies(cookies);
    if (all) {
        cookies.push_back(_rawCookie);
        _rawCookie = {};
    }
    return cookies;
}

void DeviceImpl::DisconnectCookies()
{
    // The raw command's cookie goes too: a handle that was disconnected
    // must not go on taking another connection's replies.
    for (auto& cookie : TakeCookies(true))
        cookie.disconnect();
}

void DeviceImpl::Disconnect()
{
    DisconnectCookies();
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        for (auto& c : _connections)
            c->Close();
        _connections.clear();
        _subscriptionMarks.clear();
    }
    const DeviceNetState s = _state;
    if (s == DeviceNetState::New || s == DeviceNetState::Connected || s == DeviceNetState::Unresponsive ||
        s == DeviceNetState::Connecting)
        SetState(DeviceNetState::Disconnected);
}

void DeviceImpl::Retire()
{
    if (_retired.exchange(true))
        return;
    DisconnectCookies();
    ResetPendingConnect();
    // Every function the handle holds goes now, so that whatever the
    // callbacks captured (often the program's own objects) is released
    // with the handle's retirement rather than with its last pointer.
    std::vector<CompletionFunction> execs;
    DropPendingExecs(execs);
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        _stateCallback = nullptr;
        _set.function = nullptr;
        _get.function = nullptr;
        _publish.function = nullptr;
        _exec.function = nullptr;
        DropIdentityFunctions();
    }
    DropSubscriptionCallbacks();
    DropFileFunctions();
    execs.clear();
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (auto& c : _connections)
        c->Close();
    _connections.clear();
    _subscriptionMarks.clear();
}

// ---------------------------------------------------------------- time-outs

void DeviceImpl::CloseTimedOutConnections(uint64_t milliseconds)
{
    if (milliseconds == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const int64_t now = NowTicks();
    const int64_t limit = static_cast<int64_t>(milliseconds) * TicksPerMs;
    std::vector<std::shared_ptr<TcpSocket>> late;
    for (const auto& c : _connections)
        if (c->RequestSentTicks() != 0 && now - c->RequestSentTicks() >= limit)
            late.push_back(c);
    for (auto& c : late) {
        c->FireConnectionCallback(Completion::Timeout, "timeout");
        c->ClearReplyWait();
        c->Close();
        RemoveConnection(c);
    }
}

void DeviceImpl::CheckUnresponsive(uint64_t milliseconds)
{
    if (milliseconds == 0)
        return;
    bool allWaiting = true;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        const int64_t now = NowTicks();
        const int64_t limit = static_cast<int64_t>(milliseconds) * TicksPerMs;
        for (const auto& c : _connections)
            if (c->RequestSentTicks() == 0 || c->LastReplyTicks() != 0 || now - c->RequestSentTicks() < limit)
                allWaiting = false;
    }
    if (allWaiting && _state == DeviceNetState::Connected)
        SetState(DeviceNetState::Unresponsive);
}

// ---------------------------------------------------------------- statistics

void DeviceImpl::RecordRoundTrip(int64_t requestTicks, int64_t replyTicks)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (++_rtCount == 0) {
        _rtCount = 1;
        _rtTotal = _rtMin = _rtMax = _rtMean = 0;
    }
    if (replyTicks < requestTicks)
        return;
    const double d = static_cast<double>(replyTicks - requestTicks);
    if (d > _rtMax * TicksPerSecond)
        _rtMax = d / TicksPerSecond;
    if (_rtMin == 0 || _rtMin * TicksPerSecond > d)
        _rtMin = d / TicksPerSecond;
    _rtTotal += d / TicksPerSecond;
    _rtMean = _rtTotal / static_cast<double>(_rtCount);
}

double DeviceImpl::GetMinRoundTrip() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _rtMin;
}

double DeviceImpl::GetMaxRoundTrip() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _rtMax;
}

double DeviceImpl::GetAverageRoundTrip() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _rtMean;
}

uint64_t DeviceImpl::RoundTripCount() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _rtCount;
}

// ---------------------------------------------------------------- security

std::string DeviceImpl::GetVerificationCode()
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    return _verificationCode;
}

void DeviceImpl::SetVerificationCode(std::string code)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    _verificationCode = std::move(code);
}

std::string DeviceImpl::MakeAuthenticationProof(const std::string& verificationCode)
{
    std::string code;
    if (!AuthenticationCode::Build(verificationCode, code))
        return {};
    return code;
}

bool DeviceImpl::AcceptAuthenticationProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof)
{
    const std::string verificationCode = GetVerificationCode();
    if (verificationCode.empty() || !AuthenticationCode::MatchesBase64Pattern(proof))
        return false;
    const auto result = AuthenticationCode::Check(proof, verificationCode);
    if (!result.accepted)
        return false;
    if (connection)
        connection->SetAuthenticated(true);
    _authenticated = true;
    return true;
}

void DeviceImpl::RefreshDiscovery(const std::string& refreshText)
{
    ConnectionAuthRecord record;
    record.code = refreshText;
    record.skipProved = true;
    AuthenticateConnections(record);
}

// ---------------------------------------------------------------- goodbye

bool DeviceImpl::SendGoodbye()
{
    if (!_engine)
        return false;
    return RunOnConnection([this](const std::shared_ptr<TcpSocket>& c) {
        Goodbye goodbye;
        goodbye.SetParameter("reason", "shutdown");
        MessageForwardInfo info;
        GetForwardInfo(info);
        goodbye.SetMessageForwardInfo(info);
        _engine->Write(c, goodbye.Build(true), true);
    });
}

// ---------------------------------------------------------------- discovery face

std::string DeviceImpl::GuidText() const { return GuidToText(_record.guid); }

std::vector<std::shared_ptr<TcpSocket>> DeviceImpl::Connections()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _connections;
}

void DeviceImpl::SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy)
{
    SetProxy(std::dynamic_pointer_cast<DeviceImpl>(proxy.lock()));
}

bool DeviceImpl::UpdateFromDisco(const Message& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Read into a copy: a refused reply leaves the description as it was.
    DeviceRecord copy = _record;
    if (!copy.FromDiscoReply(&reply))
        return false;
    _record = copy;
    return true;
}

bool DeviceImpl::UpdateFromParameters(const std::vector<MessageParameter>& parameters)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const DeviceInfo previous = _record.info;
    DeviceRecord copy = _record;
    if (!copy.FromParameterList(parameters))
        return false;
    copy.CheckChanged(previous);
    _record = copy;
    return true;
}

bool DeviceImpl::InfoChanged() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _record.changed;
}

MessageForwardInfo DeviceImpl::GetForwardInfo()
{
    MessageForwardInfo info;
    GetForwardInfo(info);
    return info;
}

void DeviceImpl::SendKeepAliveDisco(const std::string& verificationCode)
{
    if (!HasOpenConnection())
        return;
    // Until the device took a proof, every keep-alive offers one again on
    // its TLS connections (the others get the plain disco from it).
    if (!verificationCode.empty() && !IsAuthenticated()) {
        ConnectionAuthRecord record;
        record.code = verificationCode;
        record.skipProved = true;
        AuthenticateConnections(record);
        return;
    }
    SendDiscoRequests();
}

} // namespace Quintrel
