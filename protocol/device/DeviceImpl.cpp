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
    : QuintrelLoggable("DEVI"), _maxQueueDepth(maxQueueDepth), _engine(std::move(engine)), _guid(record.guid),
      _record(record)
{
}

DeviceImpl::~DeviceImpl()
{
    for (ReplyCookie* cookie : Cookies(true))
        cookie->Release();
    // Another handle may come to live at this address.
    if (_engine)
        _engine->ForgetOwner(this);
}

// ---------------------------------------------------------------- identity

DeviceInfo DeviceImpl::GetDeviceInfo()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record.info;
}

std::string DeviceImpl::GetGuid()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record.info.guid;
}

DeviceRecord DeviceImpl::RecordCopy() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record;
}

std::string DeviceImpl::Name() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record.info.name;
}

boost::asio::ip::address DeviceImpl::EndpointAddress() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record.ipAddress;
}

uint16_t DeviceImpl::EndpointPort() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _record.info.port;
}

void DeviceImpl::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(_lock);
    _clock = std::move(clock);
}

int64_t DeviceImpl::NowTicks() const
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(_lock);
        clock = _clock;
    }
    return clock ? clock() : TcpSocket::NowTicks();
}

int64_t DeviceImpl::SecondsSinceLastSeen() const
{
    return NowTicks() / static_cast<int64_t>(TicksPerSecond) - _lastSeen;
}

// ---------------------------------------------------------------- connections

bool DeviceImpl::HasOpenConnection() { return _connections.AnyOpen(); }

bool DeviceImpl::IsConnected() { return HasOpenConnection() || IsProxyConnected(); }

std::shared_ptr<DeviceImpl> DeviceImpl::Proxy() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _proxy.lock();
}

bool DeviceImpl::IsProxyConnected()
{
    auto proxy = Proxy();
    return proxy && proxy->HasOpenConnection();
}

bool DeviceImpl::HasConnection(const Socket* socket) { return _connections.Has(socket); }

bool DeviceImpl::HasConnections() { return !_connections.Empty(); }

std::size_t DeviceImpl::ConnectionCount() { return _connections.Count(); }

bool DeviceImpl::HasProxy()
{
    std::lock_guard<std::mutex> lock(_lock);
    return !_proxy.expired();
}

std::string DeviceImpl::GetProxyName()
{
    auto proxy = Proxy();
    return proxy ? proxy->GetDeviceInfo().name : std::string();
}

std::string DeviceImpl::GetProxyGuid()
{
    auto proxy = Proxy();
    return proxy ? proxy->GetDeviceInfo().guid : std::string();
}

bool DeviceImpl::IsSecure() { return _connections.AnySecure(); }

void DeviceImpl::AddConnection(const std::shared_ptr<TcpSocket>& connection) { Hold(connection); }

void DeviceImpl::Hold(const std::shared_ptr<TcpSocket>& connection)
{
    // Claimed first: a reply that comes the moment the connection is held
    // finds its way here.
    if (_engine && connection)
        _engine->ClaimConnection(this, connection.get());
    _connections.Add(connection);
}

std::vector<std::shared_ptr<TcpSocket>> DeviceImpl::LetGoAll()
{
    std::vector<std::shared_ptr<TcpSocket>> all = _connections.TakeAll();
    if (_engine)
        for (const auto& c : all)
            _engine->ReleaseConnection(this, c.get());
    return all;
}

void DeviceImpl::RemoveConnection(const std::shared_ptr<TcpSocket>& connection)
{
    const bool last = _connections.Remove(connection);
    if (_engine && connection)
        _engine->ReleaseConnection(this, connection.get());
    // An exec written after the connection's own completion fired (a
    // time-out, say) would otherwise wait for an answer that cannot come.
    FireExecCompletions(connection.get(), Completion::Disconnect, "disconnect");
    if (last)
        Disconnect();
}

void DeviceImpl::UseProxy(const std::shared_ptr<DeviceImpl>& proxy)
{
    std::lock_guard<std::mutex> lock(_lock);
    _proxy = proxy;
}

void DeviceImpl::SetMaxQueueDepth(uint64_t lines)
{
    if (lines == _maxQueueDepth)
        return;
    _maxQueueDepth = lines;
    _connections.SetQueueLimit(lines);
}

std::shared_ptr<TcpSocket> DeviceImpl::PendingConnection()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _pendingConnection;
}

// ---------------------------------------------------------------- states

void DeviceImpl::SetNetworkEvent(NetworkEvent handler) { _stateCallback.Set(std::move(handler)); }

void DeviceImpl::Report(DeviceNetState newState, DeviceNetState oldState)
{
    const StateCallback callback = _stateCallback.Copy();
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
        std::lock_guard<std::mutex> lock(_lock);
        pending.swap(_pendingConnection);
    }
    if (pending)
        CloseOnLoop({pending});
}

void DeviceImpl::CloseOnLoop(std::vector<std::shared_ptr<TcpSocket>> connections)
{
    // Closed where their reads and writes run: a close from the caller's
    // thread would race with the loop's writes on the same socket.
    if (_engine)
        _engine->CloseConnections(std::move(connections));
    else
        for (auto& c : connections)
            c->Close();
}

void DeviceImpl::Connect()
{
    if (_state == DeviceNetState::Connecting || _retired)
        return;
    const DeviceRecord record = RecordCopy();
    const std::string address = record.ipAddress.to_string();
    const uint16_t port = record.info.port;
    const std::string& name = record.info.name;

    if (auto proxy = Proxy()) {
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
    ConnectedDeviceMap connected;
    _engine->GetConnectedDevices(connected);
    if (auto other = connected.find(address);
        other != connected.end() && other->second.port == port && other->second.guid != record.info.guid) {
        LogInfo(*this, "QN6605I A different device is already connected at " + address + ":" + std::to_string(port));
        return;
    }
    LogInfo(*this, "QN6606I Connecting to " + address + " port " + std::to_string(port));
    if (_state != DeviceNetState::Connected)
        SetState(DeviceNetState::Connecting);
    StartConnect(address, port, record.networkName);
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
    const DeviceRecord record = RecordCopy();
    const std::string address = record.ipAddress.to_string();
    LogSummary(*this, "QN6601I Static route connecting " + address + ":" + std::to_string(record.info.port));
    StartConnect(address, record.info.port, std::string());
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
        // address, no adapter for it) and will never complete: back to
        // disconnected, so that a later Connect can try again instead of
        // finding "connecting".
        if (_state == DeviceNetState::Connecting) {
            _state = DeviceNetState::Disconnected;
            Report(DeviceNetState::Disconnected, DeviceNetState::Connecting);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(_lock);
    // The loop may have completed the connect already: a connection the
    // handle holds is no longer pending, and a later connect must not close
    // it as an unfinished one.
    if (!_connections.Has(connection.get()))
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
            std::lock_guard<std::mutex> lock(_lock);
            if (!connection || _pendingConnection == connection)
                _pendingConnection.reset();
        }
        if (_state == DeviceNetState::Connecting)
            SetState(DeviceNetState::Disconnected);
        return;
    }
    connection->SetQueueLimit(_maxQueueDepth);
    Hold(connection);
    {
        // Only this connect's own record: a newer connect may be pending.
        std::lock_guard<std::mutex> lock(_lock);
        if (_pendingConnection == connection)
            _pendingConnection.reset();
    }
    SetState(DeviceNetState::Connected);
    if (_engine && _engine->HasDiscovery())
        SendDiscos();
}

// ---------------------------------------------------------------- choosing a connection

std::shared_ptr<TcpSocket> DeviceImpl::SelectConnection(bool nested)
{
    const DeviceConnections::Choice choice = _connections.ForRequest();
    if (choice.tryProxy && !nested)
        if (auto proxy = Proxy())
            if (auto c = proxy->SelectConnection(true))
                return c;
    if (choice.askForAnother)
        Connect();
    return choice.connection;
}

std::shared_ptr<TcpSocket> DeviceImpl::SelectSubscriptionConnection()
{
    const DeviceConnections::Choice choice = _connections.ForSubscription();
    if (choice.askForAnother)
        Connect();
    return choice.connection;
}

std::shared_ptr<TcpSocket> DeviceImpl::SelectSecureConnection()
{
    if (auto secure = _connections.SecureForRequest())
        return secure;
    return SelectConnection(false);
}

std::shared_ptr<TcpSocket> DeviceImpl::GetTransferConnection(bool nested)
{
    const DeviceConnections::Choice choice = _connections.ForTransfer();
    if (choice.tryProxy && !nested) {
        if (auto proxy = Proxy()) {
            if (auto c = proxy->GetTransferConnection(true))
                return c;
            LogInfo(*this, "QN9996I Proxy provided no file-transfer handle");
        } else {
            LogInfo(*this, "QN9997I No file transfer to disconnected device with no proxy");
        }
    }
    if (choice.askForAnother)
        Connect();
    return choice.connection;
}

bool DeviceImpl::RunOnConnection(const SendStep& step)
{
    return RunVia([](DeviceImpl& device) { return device.SelectConnection(false); }, step);
}

bool DeviceImpl::RunOnSubscriptionConnection(const SendStep& step)
{
    return RunVia([](DeviceImpl& device) { return device.SelectSubscriptionConnection(); }, step);
}

bool DeviceImpl::RunVia(const Selector& select, const SendStep& step)
{
    if (!step)
        return false;
    std::shared_ptr<TcpSocket> c = select(*this);
    if (!c)
        if (auto proxy = Proxy())
            c = select(*proxy);
    if (!c)
        return false;
    RefreshForwardInfo();
    step(c);
    return true;
}

void DeviceImpl::RefreshForwardInfo()
{
    // Worked out with no lock held: the proxy is asked under its own.
    MessageForwardInfo info;
    if (!HasOpenConnection() && _engine && _engine->HasDiscovery()) {
        auto proxy = Proxy();
        if (proxy && proxy->HasOpenConnection()) {
            info.SetSourcePaths(_engine->OwnDeviceName());
            info.SetTargetPaths(proxy->GetDeviceInfo().name + "&" + Name());
        }
    }
    std::lock_guard<std::mutex> lock(_lock);
    _forwardInfo = info;
}

void DeviceImpl::GetForwardInfo(MessageForwardInfo& out)
{
    std::lock_guard<std::mutex> lock(_lock);
    out = _forwardInfo;
}

void DeviceImpl::SendDiscos()
{
    RefreshForwardInfo();
    const MessageForwardInfo info = GetForwardInfo();
    for (auto& c : _connections.NotTransferBusy())
        _engine->SendDisco(c, info);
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
    return !source.empty() && source == Name();
}

// ---------------------------------------------------------------- reply slots

std::vector<ReplyCookie*> DeviceImpl::Cookies(bool all)
{
    std::vector<ReplyCookie*> cookies = {
        &_set,        &_get,           &_publish,        &_exec,          &_subscribe, &_unsubscribe,
        &_poll,       &_subscribePoll, &_unsubscribePoll, &_subscribeEvent, &_unsubscribeEvent,
        &_event,      &_subLog,        &_log,            &_unsubLog,      &_freeSpace, &_deleteFile,
        &_listFiles,  &_createDir,     &_removeDir,      &_fwUpdate,      &_locate,    &_ls,
        &_cd,         &_rls,           &_sendDisco,      &_setIP};
    if (all)
        cookies.push_back(&_raw);
    return cookies;
}

void DeviceImpl::Hook(ReplyCookie& slot, const char* word, Delivery deliver, const HookRules& rules)
{
    if (slot.IsConnected()) {
        // The connected handler reads the slot each time, so the new
        // function takes effect at once.
        if (rules.connected)
            LogDebug(*this, rules.connected);
        return;
    }
    if (_retired && !rules.needsFileTransfer)
        return;
    if (!_engine) {
        if (rules.noEngine)
            LogWarning(*this, rules.noEngine);
        return;
    }
    if (rules.needsFileTransfer) {
        if (!_engine->FileTransfer()) {
            if (rules.noFileTransfer)
                LogWarning(*this, rules.noFileTransfer);
            return;
        }
        if (_retired)
            return;
    }
    // Weak: a service that keeps disconnected handlers does not keep the
    // handle alive; a delivery holds it for its own length.
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    auto fresh =
        _engine->ConnectDeviceHandler(this, word, [self, deliver = std::move(deliver)](MessageSignalData& data) {
            if (auto device = self.lock())
                deliver(*device, data);
        });
    if (!fresh.connected()) {
        if (rules.noService)
            LogWarning(*this, rules.noService);
        return;
    }
    slot.Adopt(std::move(fresh));
}

DeviceImpl::Delivery DeviceImpl::Deliver(bool wantReply, std::function<void(DeviceImpl&, const Message&)> call)
{
    return [wantReply, call = std::move(call)](DeviceImpl& device, MessageSignalData& data) {
        if (device.Deliverable(data, wantReply))
            call(device, *data.GetCommand());
    };
}

// ---------------------------------------------------------------- ending

void DeviceImpl::DisconnectCookies()
{
    // The raw command's cookie goes too: a handle that was disconnected
    // must not go on taking another connection's replies.
    for (ReplyCookie* cookie : Cookies(true))
        cookie->Release();
}

void DeviceImpl::Disconnect()
{
    DisconnectCookies();
    std::vector<std::shared_ptr<TcpSocket>> dropped = LetGoAll();
    for (const auto& c : dropped)
        FireExecCompletions(c.get(), Completion::Disconnect, "disconnect");
    CloseOnLoop(std::move(dropped));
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
    // with the handle's retirement rather than with its last pointer. Each
    // is destroyed here, outside the locks.
    std::vector<CompletionFunction> execs = TakePendingExecs();
    _stateCallback.Drop();
    _set.Drop();
    _get.Drop();
    _publish.Drop();
    _exec.Drop();
    _subscribe.Drop();
    _unsubscribe.Drop();
    _poll.Drop();
    _subscribePoll.Drop();
    _unsubscribePoll.Drop();
    _subscribeEvent.Drop();
    _unsubscribeEvent.Drop();
    _event.Drop(); // the gate closes with it
    _subLog.Drop();
    _log.Drop();
    _unsubLog.Drop();
    _freeSpace.Drop();
    _deleteFile.Drop();
    _listFiles.Drop();
    _createDir.Drop();
    _removeDir.Drop();
    _fwUpdate.Drop();
    _transferProgress.Drop();
    _locate.Drop();
    _ls.Drop();
    _cd.Drop();
    _rls.Drop();
    _sendDisco.Drop();
    _setIP.Drop();
    execs.clear();
    CloseOnLoop(LetGoAll());
}

// ---------------------------------------------------------------- time-outs

void DeviceImpl::CloseTimedOutConnections(uint64_t milliseconds)
{
    if (milliseconds == 0)
        return;
    const int64_t limit = static_cast<int64_t>(milliseconds) * TicksPerMs;
    for (auto& c : _connections.WaitingSince(NowTicks(), limit)) {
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
    const int64_t limit = static_cast<int64_t>(milliseconds) * TicksPerMs;
    if (_connections.NoneAnswered(NowTicks(), limit) && _state == DeviceNetState::Connected)
        SetState(DeviceNetState::Unresponsive);
}

// ---------------------------------------------------------------- statistics

void DeviceImpl::RecordRoundTrip(int64_t requestTicks, int64_t replyTicks)
{
    std::lock_guard<std::mutex> lock(_lock);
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
    std::lock_guard<std::mutex> lock(_lock);
    return _rtMin;
}

double DeviceImpl::GetMaxRoundTrip() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _rtMax;
}

double DeviceImpl::GetAverageRoundTrip() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _rtMean;
}

uint64_t DeviceImpl::RoundTripCount() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _rtCount;
}

// ---------------------------------------------------------------- security

std::string DeviceImpl::GetVerificationCode()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _verificationCode;
}

void DeviceImpl::SetVerificationCode(std::string code)
{
    std::lock_guard<std::mutex> lock(_lock);
    _verificationCode = std::move(code);
}

std::string DeviceImpl::MakeAuthenticationProof(const std::string& verificationCode, const std::string& guid,
                                                const std::string& sessionKey)
{
    std::string code;
    if (!AuthenticationCode::BuildBound(verificationCode, guid, sessionKey, code))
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

std::string DeviceImpl::GuidText() const { return GuidToText(_guid); }

std::vector<std::shared_ptr<TcpSocket>> DeviceImpl::Connections() { return _connections.All(); }

void DeviceImpl::SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy)
{
    UseProxy(std::dynamic_pointer_cast<DeviceImpl>(proxy.lock()));
}

bool DeviceImpl::UpdateFromDisco(const Message& reply)
{
    std::lock_guard<std::mutex> lock(_lock);
    // Read into a copy: a refused reply leaves the description as it was.
    DeviceRecord copy = _record;
    if (!copy.FromDiscoReply(&reply))
        return false;
    _record = copy;
    return true;
}

bool DeviceImpl::UpdateFromParameters(const std::vector<MessageParameter>& parameters)
{
    std::lock_guard<std::mutex> lock(_lock);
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
    std::lock_guard<std::mutex> lock(_lock);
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
        AuthenticateConnections(record);
        return;
    }
    SendDiscoRequests();
}

} // namespace Quintrel
