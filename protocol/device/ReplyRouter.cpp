#include "device/ReplyRouter.h"

#include "messages/AsciiCase.h"
#include "messages/Message.h"
#include "messages/MessageSignalData.h"

#include <algorithm>

namespace Quintrel {

namespace {

// The engine's word map folds case and skips one leading "@"; so do the
// routes, so that a word reaches one route however it is spelled.
std::string RouteKey(const std::string& word)
{
    return ToLowerAscii(!word.empty() && word[0] == '@' ? std::string_view(word).substr(1) : std::string_view(word));
}

} // namespace

ReplyRouter::ReplyRouter(Connector connect) : _connect(std::move(connect)) {}

ReplyRouter::~ReplyRouter() { Detach(); }

boost::signals2::connection ReplyRouter::Connect(const void* owner, const std::string& word, Handler handler)
{
    if (!owner || !handler)
        return {};
    const std::string key = RouteKey(word);
    // A second engine connection made by a racing thread, let go once the
    // lock is released.
    boost::signals2::connection spare;
    std::shared_ptr<OwnerSignal> signal;
    {
        std::unique_lock<std::mutex> lock(_lock);
        if (!_connect)
            return {};
        const auto it = _routes.find(key);
        if (it == _routes.end() || !it->second.engine.connected()) {
            // The engine is asked with the lock released.
            const Connector connect = _connect;
            lock.unlock();
            std::weak_ptr<ReplyRouter> weak = weak_from_this();
            boost::signals2::connection fresh = connect(word, [weak, key](MessageSignalData& data) {
                if (auto router = weak.lock())
                    router->Dispatch(key, data);
            });
            if (!fresh.connected())
                return {};
            lock.lock();
            if (!_connect) {
                lock.unlock();
                fresh.disconnect();
                return {};
            }
            Route& route = _routes[key];
            if (route.engine.connected())
                spare = std::move(fresh);
            else
                route.engine = std::move(fresh);
        }
        auto& slot = _routes[key].owners[owner];
        if (!slot)
            slot = std::make_shared<OwnerSignal>();
        signal = slot;
    }
    spare.disconnect();
    return signal->connect(std::move(handler));
}

void ReplyRouter::Claim(const void* owner, const Socket* connection)
{
    if (!owner || !connection)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    auto& owners = _claims[connection];
    if (std::find(owners.begin(), owners.end(), owner) == owners.end())
        owners.push_back(owner);
}

void ReplyRouter::Release(const void* owner, const Socket* connection)
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto it = _claims.find(connection);
    if (it == _claims.end())
        return;
    auto& owners = it->second;
    owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
    if (owners.empty())
        _claims.erase(it);
}

void ReplyRouter::Forget(const void* owner)
{
    // The owner's signals are destroyed outside the lock: what their
    // handlers captured may reach the router again as it goes.
    std::vector<std::shared_ptr<OwnerSignal>> dropped;
    std::lock_guard<std::mutex> lock(_lock);
    for (auto it = _claims.begin(); it != _claims.end();) {
        auto& owners = it->second;
        owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
        it = owners.empty() ? _claims.erase(it) : std::next(it);
    }
    for (auto& [word, route] : _routes) {
        const auto found = route.owners.find(owner);
        if (found != route.owners.end()) {
            dropped.push_back(std::move(found->second));
            route.owners.erase(found);
        }
    }
}

void ReplyRouter::Detach()
{
    std::map<std::string, Route> routes;
    {
        std::lock_guard<std::mutex> lock(_lock);
        _connect = nullptr;
        routes.swap(_routes);
    }
    // Their engine connections are scoped: they go as the routes do.
}

std::vector<const void*> ReplyRouter::Owners(const Socket* connection) const
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto it = _claims.find(connection);
    return it == _claims.end() ? std::vector<const void*>() : it->second;
}

void ReplyRouter::Dispatch(const std::string& word, MessageSignalData& data)
{
    const Message* message = data.GetCommand();
    if (!message)
        return;
    const bool throughProxy = !message->GetMessageForwardInfo().IsEmpty();
    std::vector<std::shared_ptr<OwnerSignal>> targets;
    {
        std::lock_guard<std::mutex> lock(_lock);
        const auto route = _routes.find(word);
        if (route == _routes.end())
            return;
        const auto& owners = route->second.owners;
        if (throughProxy) {
            targets.reserve(owners.size());
            for (const auto& [owner, signal] : owners)
                targets.push_back(signal);
        } else {
            const auto claim = _claims.find(static_cast<const Socket*>(data.Source()));
            if (claim == _claims.end())
                return;
            for (const void* owner : claim->second) {
                const auto found = owners.find(owner);
                if (found != owners.end())
                    targets.push_back(found->second);
            }
        }
    }
    for (const auto& signal : targets)
        (*signal)(data);
}

} // namespace Quintrel
