/*
 * Keeps a queue of waiting senders for each target connection and hands a reply to the first one
 * waiting under the reply's hop. Add and Take run Expire on that one queue before they look at it,
 * so stale waits are dropped on use and not by a timer. Pending and Total only count, so they may
 * include waits that have run out since.
 */
#include "engine/ReturnRoutes.h"

#include <algorithm>

namespace Quintrel {

void ReturnRoutes::SetLimits(std::size_t limit, uint64_t timeoutMs)
{
    _limit = limit;
    _timeoutMs = timeoutMs;
}

void ReturnRoutes::Expire(Waiting& waiting, int64_t nowMs) const
{
    auto& routes = waiting.routes;
    // The oldest wait at the front; a clock that went back expires nothing.
    if (_timeoutMs != 0)
        while (!routes.empty() && nowMs - routes.front().since >= static_cast<int64_t>(_timeoutMs))
            routes.pop_front();
    // A sender can go away at any place in the queue, so this pass covers all of it, also when the
    // time-out is 0.
    routes.erase(std::remove_if(routes.begin(), routes.end(), [](const Route& r) { return r.sender.expired(); }),
                 routes.end());
}

ReturnRoutes::Admission ReturnRoutes::Add(const std::shared_ptr<TcpSocket>& target,
                                          const std::shared_ptr<TcpSocket>& sender, const std::string& hop,
                                          int64_t nowMs)
{
    // Makes the queue on first use. A refusal cannot leave an empty one behind, since it needs at
    // least one waiting sender.
    Waiting& waiting = _routes[target];
    Expire(waiting, nowMs);
    if (_limit != 0 && waiting.routes.size() >= _limit) {
        const bool first = !waiting.refusalReported;
        waiting.refusalReported = true;
        return first ? Admission::RefusedFirst : Admission::Refused;
    }
    waiting.refusalReported = false;
    waiting.routes.push_back({sender, hop, nowMs});
    return Admission::Added;
}

std::shared_ptr<TcpSocket> ReturnRoutes::Take(const std::shared_ptr<TcpSocket>& target, const std::string& hop,
                                              int64_t nowMs)
{
    auto it = _routes.find(target);
    if (it == _routes.end())
        return nullptr;
    auto& routes = it->second.routes;
    Expire(it->second, nowMs);
    std::shared_ptr<TcpSocket> sender;
    const auto match = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.hop == hop; });
    if (match != routes.end()) {
        sender = match->sender.lock();
        routes.erase(match);
    }
    // Holds looks only for the key, so an emptied queue has to go or it would still count as
    // waiting.
    if (routes.empty())
        _routes.erase(it);
    return sender;
}

std::size_t ReturnRoutes::Pending(const TcpSocket* target) const
{
    // The table is ordered by owner, which a plain pointer does not carry, so the entry is found
    // by walking.
    for (const auto& [key, waiting] : _routes)
        if (auto k = key.lock(); k.get() == target)
            return waiting.routes.size();
    return 0;
}

std::size_t ReturnRoutes::Total() const
{
    std::size_t total = 0;
    for (const auto& entry : _routes)
        total += entry.second.routes.size();
    return total;
}

} // namespace Quintrel
