/*
 * The record, the connection list and the event handler share one mutex for copying and replacing,
 * while the state, timestamps and flags are atomics that need no lock. A reply or parameter list
 * is parsed into a copy of the record, which replaces the old one only on success. SetState
 * filters each change, then calls the handler with no lock held. Taking away the last connection
 * reports Disconnected, whereas Disconnect only closes the sockets and leaves them listed.
 * Shutdown drops the handler and the test's functions before it closes the sockets.
 */
#pragma once

// A device handle for discovery tests and the test host: keeps a device
// record, its connections and its state the way the device proxy does, and
// leaves connecting and keep-alive to functions the test gives it.

#include "discovery/DeviceInfo.h"
#include "discovery/GuidText.h"
#include "discovery/testsupport/DeviceStub.h"
#include "discovery/IDiscoveredDevice.h"
#include "messages/Message.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Quintrel::Testing {

class FakeDiscoveredDevice : public DeviceStubFor<IDiscoveredDevice> {
public:
    using Action = std::function<void(FakeDiscoveredDevice&)>;
    using KeepAlive = std::function<void(FakeDiscoveredDevice&, const std::string& code)>;

    // The port is copied out of the record once, so EndpointPort keeps this value even if a later
    // reply changes the record.
    FakeDiscoveredDevice(const DeviceRecord& record, bool staticRoute)
        : _record(record), _port(record.info.port), _staticRoute(staticRoute)
    {
        _record.UpdateAddressTexts();
    }

    // Runs on each Connect. When it is empty, Connect only counts the call.
    Action connector;
    // Gets an empty code from ResendDisco and the caller's own code from SendKeepAliveDisco.
    KeepAlive keepAlive;
    std::atomic<int> connects{0};
    // Counts every call and is also the guard that lets only the first Shutdown do its work.
    std::atomic<int> shutdowns{0};
    // Counts calls to SendKeepAliveDisco, including those that reach no function because no
    // connection is open. ResendDisco is not counted.
    std::atomic<int> keepAlives{0};
    uint64_t maxQueueDepth = 0;
    bool busy = false;

    // IDevice
    DeviceInfo GetDeviceInfo() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _record.info;
    }
    std::shared_ptr<TcpSocket> GetConnection(bool) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The earliest added open connection wins. With a closed one, then open A, then open B in
        // the list, A is returned and the closed one stays listed.
        for (auto& c : _connections)
            if (c->IsOpen())
                return c;
        return {};
    }
    // Compares pointers only, so a closed socket that was not removed still counts as this
    // device's.
    bool HasConnection(const Socket* socket) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return std::any_of(_connections.begin(), _connections.end(),
                           [&](const auto& c) { return c.get() == socket; });
    }
    void Disconnect() override
    {
        // The loop runs over the copy from Connections(), so the mutex is free during Close. A
        // close handler may then call RemoveConnection without a deadlock or a broken iterator.
        for (auto& c : Connections())
            c->Close();
    }
    void RecordRoundTrip(int64_t, int64_t) override {}
    double GetMinRoundTrip() const override { return 0; }
    double GetMaxRoundTrip() const override { return 0; }
    double GetAverageRoundTrip() const override { return 0; }
    std::string GetRefreshText() override { return {}; }
    void RefreshDiscovery(const std::string&) override {}

    // IDiscoveredDevice
    const DeviceRecord::Guid& Guid() const override { return _record.guid; }
    std::string GuidText() const override { return GuidToText(_record.guid); }
    boost::asio::ip::address EndpointAddress() const override { return _record.ipAddress; }
    uint16_t EndpointPort() const override { return _port; }
    bool IsConnected() override
    {
        if (HasOpenConnection())
            return true;
        // The proxy is asked for its own open connections, not IsConnected, so the question goes
        // one hop at most. Two devices set as each other's proxy cannot recurse.
        auto p = _proxy.lock();
        return p && p->HasOpenConnection();
    }
    bool HasOpenConnection() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return std::any_of(_connections.begin(), _connections.end(), [](const auto& c) { return c->IsOpen(); });
    }
    bool HasAnyConnection() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Closed connections count here too, unlike in HasOpenConnection.
        return !_connections.empty();
    }
    void AddConnection(const std::shared_ptr<TcpSocket>& c) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Null and already listed connections are ignored, so a connection added twice is gone
        // after one removal.
        if (c && std::find(_connections.begin(), _connections.end(), c) == _connections.end())
            _connections.push_back(c);
    }
    void RemoveConnection(const std::shared_ptr<TcpSocket>& c) override
    {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            const auto before = _connections.size();
            _connections.erase(std::remove(_connections.begin(), _connections.end(), c), _connections.end());
            // True only if this call removed something and left nothing: going from one to zero
            // counts, while two to one, or an unknown connection on an empty list, does not.
            last = before != _connections.size() && _connections.empty();
        }
        // Must stay outside the locked block, because SetState takes the same mutex to fetch the
        // handler.
        if (last)
            SetState(DeviceNetState::Disconnected);
    }
    std::vector<std::shared_ptr<TcpSocket>> Connections() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _connections;
    }
    // Held weakly, so this device does not keep its proxy alive. Once the proxy is destroyed, the
    // proxy methods answer as if none had been set.
    void SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy) override { _proxy = proxy; }
    bool HasProxy() override { return !_proxy.expired(); }
    bool IsProxyConnected() override
    {
        auto p = _proxy.lock();
        return p && p->HasOpenConnection();
    }
    std::string GetProxyName() override
    {
        auto p = _proxy.lock();
        return p ? p->GetDeviceInfo().name : std::string();
    }
    std::string GetProxyGuid() override
    {
        auto p = _proxy.lock();
        return p ? p->GuidText() : std::string();
    }
    DeviceNetState GetState() const override { return _state; }
    void SetState(DeviceNetState state) override
    {
        const DeviceNetState old = _state;
        if (state == old)
            return;
        // InfoUpdated is passed on as an event and never stored. GetState keeps the old value, and
        // a second InfoUpdated in a row still reaches the handler because it never equals the
        // stored state.
        if (state != DeviceNetState::InfoUpdated) {
            if (!DeviceNetStateChangeAllowed(old, state))
                return;
            _state = state;
        }
        // The handler is copied under the lock and called after its release, so it may itself call
        // SetState, SetNetworkEvent or any other locking method.
        NetworkEvent handler;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            handler = _handler;
        }
        if (handler)
            handler(state, old);
    }
    void SetNetworkEvent(NetworkEvent handler) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _handler = std::move(handler);
    }
    bool UpdateFromDisco(const Message& reply) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Parsing works on a copy, so a reply that fails halfway leaves the stored record as it
        // was.
        DeviceRecord copy = _record;
        if (!copy.FromDiscoReply(&reply))
            return false;
        _record = copy;
        return true;
    }
    bool UpdateFromParameters(const std::vector<MessageParameter>& parameters) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const DeviceInfo previous = _record.info;
        DeviceRecord copy = _record;
        if (!copy.FromParameterList(parameters))
            return false;
        // Compares against the info from before the parse, and has to run before the copy is
        // stored so that InfoChanged sees its outcome.
        copy.CheckChanged(previous);
        _record = copy;
        return true;
    }
    bool InfoChanged() const override { return _record.changed; }
    int64_t LastSeen() const override { return _lastSeen; }
    void SetLastSeen(int64_t s) override { _lastSeen = s; }
    int64_t LastListReceived() const override { return _lastList; }
    void SetLastListReceived(int64_t s) override { _lastList = s; }
    int64_t ListAskedFor() const override { return _listAsked; }
    void SetListAskedFor(int64_t s) override { _listAsked = s; }
    bool Listed() const override { return _listed; }
    void SetListed(bool on) override { _listed = on; }
    bool IsStaticRoute() const override { return _staticRoute; }
    bool IsAuthenticated() const override { return _authenticated; }
    void SetAuthenticated(bool on) override { _authenticated = on; }
    void SetSecure(bool on) override { _secure = on; }
    bool IsBusy() const override { return busy; }
    bool IsDescriptorLoaded() const override { return false; }
    void SetMaxQueueDepth(uint64_t lines) override { maxQueueDepth = lines; }
    void Connect() override
    {
        ++connects;
        if (connector)
            connector(*this);
    }
    void ConnectByStaticRoute() override { Connect(); }
    void Close() override { Disconnect(); }
    void Shutdown() override
    {
        // The increment returns the old count: the first call sees 0 and goes on, later ones see 1
        // or more and return.
        if (shutdowns++ > 0)
            return;
        // Cleared before the sockets are closed, so state changes caused by closing them do not
        // reach the test's handler.
        SetNetworkEvent({});
        connector = nullptr;
        keepAlive = nullptr;
        Disconnect();
    }
    using DeviceStubFor<IDiscoveredDevice>::GetForwardInfo;
    // An override hides base overloads of the same name, and the using declaration above keeps
    // them callable.
    MessageForwardInfo GetForwardInfo() override { return {}; }
    void ResendDisco() override
    {
        // Needs no open connection, unlike SendKeepAliveDisco.
        if (keepAlive)
            keepAlive(*this, std::string());
    }
    void SendKeepAliveDisco(const std::string& code) override
    {
        ++keepAlives;
        if (keepAlive && HasOpenConnection())
            keepAlive(*this, code);
    }
    void CheckLockstepTimeout(uint64_t) override {}
    void CheckReplyTimeout(uint64_t) override {}

private:
    // Not recursive: code that holds it must not call HasOpenConnection, Connections, SetState or
    // another method that locks.
    mutable std::mutex _mutex;
    DeviceRecord _record;
    uint16_t _port = 0;
    bool _staticRoute;
    std::vector<std::shared_ptr<TcpSocket>> _connections;
    std::weak_ptr<IDiscoveredDevice> _proxy;
    std::atomic<DeviceNetState> _state{DeviceNetState::Initial};
    NetworkEvent _handler;
    std::atomic<int64_t> _lastSeen{0};
    std::atomic<int64_t> _lastList{0};
    std::atomic<int64_t> _listAsked{0};
    std::atomic<bool> _listed{false};
    std::atomic<bool> _authenticated{false};
    std::atomic<bool> _secure{false};
};

} // namespace Quintrel::Testing
