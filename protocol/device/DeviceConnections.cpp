#include "device/DeviceConnections.h"

#include <algorithm>

namespace Quintrel {

namespace {

// The one of the two with fewer lines queued; the first when equal.
void KeepLeastLoaded(std::shared_ptr<TcpSocket>& best, const std::shared_ptr<TcpSocket>& candidate)
{
    if (!best || candidate->QueuedLines() < best->QueuedLines())
        best = candidate;
}

} // namespace

void DeviceConnections::Add(const std::shared_ptr<TcpSocket>& connection)
{
    if (!connection)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _connections.push_back(connection);
}

bool DeviceConnections::Remove(const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (_connections.empty())
        return false;
    _connections.erase(std::remove(_connections.begin(), _connections.end(), connection), _connections.end());
    _subscriptionMarks.erase(connection.get());
    return _connections.empty();
}

std::vector<std::shared_ptr<TcpSocket>> DeviceConnections::TakeAll()
{
    std::vector<std::shared_ptr<TcpSocket>> taken;
    std::lock_guard<std::mutex> lock(_lock);
    taken.swap(_connections);
    _subscriptionMarks.clear();
    return taken;
}

void DeviceConnections::CloseAll()
{
    for (auto& c : TakeAll())
        c->Close();
}

bool DeviceConnections::Has(const Socket* socket) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return socket && std::any_of(_connections.begin(), _connections.end(),
                                 [socket](const auto& c) { return c.get() == socket; });
}

bool DeviceConnections::Empty() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _connections.empty();
}

std::size_t DeviceConnections::Count() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _connections.size();
}

bool DeviceConnections::AnyOpen() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::any_of(_connections.begin(), _connections.end(), [](const auto& c) { return c && c->IsOpen(); });
}

bool DeviceConnections::AnySecure() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::any_of(_connections.begin(), _connections.end(), [](const auto& c) { return c && c->TlsActive(); });
}

std::vector<std::shared_ptr<TcpSocket>> DeviceConnections::All() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _connections;
}

std::vector<std::shared_ptr<TcpSocket>> DeviceConnections::NotTransferBusy() const
{
    std::lock_guard<std::mutex> lock(_lock);
    std::vector<std::shared_ptr<TcpSocket>> out;
    for (const auto& c : _connections)
        if (!MarkedBusy(*c))
            out.push_back(c);
    return out;
}

void DeviceConnections::SetQueueLimit(uint64_t lines)
{
    std::lock_guard<std::mutex> lock(_lock);
    for (auto& c : _connections)
        c->SetQueueLimit(lines);
}

// ---------------------------------------------------------------- choices

DeviceConnections::Choice DeviceConnections::ForRequest() const
{
    std::lock_guard<std::mutex> lock(_lock);
    std::shared_ptr<TcpSocket> subscription, busy, plain;
    for (const auto& c : _connections) {
        // One closed under us (a connect superseded by a later one) would
        // swallow the request.
        if (!c->IsOpen())
            continue;
        if (MarkedForSubscriptions(*c))
            subscription = c;
        else if (MarkedBusy(*c))
            KeepLeastLoaded(busy, c);
        else
            KeepLeastLoaded(plain, c);
    }
    if (plain)
        return {plain, false, false};
    if (subscription)
        return {subscription, _connections.size() == 1, false};
    return {busy, true, !busy};
}

DeviceConnections::Choice DeviceConnections::ForSubscription()
{
    std::lock_guard<std::mutex> lock(_lock);
    const bool alone = _connections.size() == 1;
    for (const auto& c : _connections)
        if (MarkedForSubscriptions(*c) && c->IsOpen())
            return {c, alone, false};
    std::shared_ptr<TcpSocket> busy, plain;
    for (const auto& c : _connections)
        if (c->IsOpen())
            KeepLeastLoaded(MarkedBusy(*c) ? busy : plain, c);
    if (plain) {
        _subscriptionMarks.insert(plain.get());
        return {plain, alone, false};
    }
    if (busy)
        _subscriptionMarks.insert(busy.get());
    return {busy, true, false};
}

DeviceConnections::Choice DeviceConnections::ForTransfer() const
{
    std::lock_guard<std::mutex> lock(_lock);
    std::shared_ptr<TcpSocket> subscription, plain;
    std::size_t plainCount = 0;
    bool anyOpen = false;
    for (const auto& c : _connections) {
        anyOpen = anyOpen || c->IsOpen();
        if (MarkedBusy(*c))
            continue;
        if (MarkedForSubscriptions(*c)) {
            KeepLeastLoaded(subscription, c);
        } else {
            ++plainCount;
            KeepLeastLoaded(plain, c);
        }
    }
    if (plain)
        return {plain, plainCount < 2, false};
    return {subscription, true, !anyOpen};
}

std::shared_ptr<TcpSocket> DeviceConnections::SecureForRequest() const
{
    std::lock_guard<std::mutex> lock(_lock);
    std::shared_ptr<TcpSocket> secure, busy;
    for (const auto& c : _connections)
        if (c->IsOpen() && c->TlsActive())
            KeepLeastLoaded(MarkedBusy(*c) ? busy : secure, c);
    return secure ? secure : busy;
}

// ---------------------------------------------------------------- marks

bool DeviceConnections::MarkedForSubscriptions(const TcpSocket& connection) const
{
    return _subscriptionMarks.count(&connection) != 0;
}

// The transfer mark lives on the connection, where the file transfer
// service sets it; the set only reads it.
bool DeviceConnections::MarkedBusy(const TcpSocket& connection) const { return connection.TransferBusy(); }

bool DeviceConnections::IsSubscriptionConnection(const TcpSocket& connection) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return MarkedForSubscriptions(connection);
}

bool DeviceConnections::IsTransferBusy(const TcpSocket& connection) const { return MarkedBusy(connection); }

void DeviceConnections::SetTransferBusy(const std::shared_ptr<TcpSocket>& connection, bool busy)
{
    if (connection)
        connection->SetTransferBusy(busy);
}

// ---------------------------------------------------------------- time-outs

std::vector<std::shared_ptr<TcpSocket>> DeviceConnections::WaitingSince(int64_t now, int64_t limit) const
{
    std::lock_guard<std::mutex> lock(_lock);
    std::vector<std::shared_ptr<TcpSocket>> late;
    for (const auto& c : _connections)
        if (c->RequestSentTicks() != 0 && now - c->RequestSentTicks() >= limit)
            late.push_back(c);
    return late;
}

bool DeviceConnections::NoneAnswered(int64_t now, int64_t limit) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::none_of(_connections.begin(), _connections.end(), [&](const auto& c) {
        return c->RequestSentTicks() == 0 || c->LastReplyTicks() != 0 || now - c->RequestSentTicks() < limit;
    });
}

} // namespace Quintrel
