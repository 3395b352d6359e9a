#include "transport/SendQueue.h"

#include <algorithm>

namespace Quintrel {

bool SendQueue::IsFull(std::size_t nextLineBytes) const
{
    const uint64_t maxLines = _lineLimit != 0 ? std::min<uint64_t>(_lineLimit, DefaultMaxLines) : DefaultMaxLines;
    return _entries.size() >= maxLines || _bytes + nextLineBytes > _byteLimit;
}

SendQueue::AddResult SendQueue::Add(std::string line, bool request, bool mergeEqual, std::string_view key)
{
    if (!key.empty()) {
        if (const auto found = _keyed.find(key); found != _keyed.end()) {
            const auto it = std::lower_bound(_entries.begin(), _entries.end(), found->second,
                                             [](const Entry& e, uint64_t order) { return e.order < order; });
            const bool fits = it != _entries.end() && _bytes - it->line.size() + line.size() <= _byteLimit;
            if (fits && it->order == found->second) {
                _bytes = _bytes - it->line.size() + line.size();
                it->line = std::move(line);
                it->request = request;
                return AddResult::Replaced;
            }
        }
    }
    if (IsFull(line.size()))
        return AddResult::Full;
    if (mergeEqual) {
        const bool present = std::any_of(_entries.begin(), _entries.end(),
                                         [&](const Entry& e) { return e.request == request && e.line == line; });
        if (present)
            return AddResult::Merged;
    }
    _bytes += line.size();
    const uint64_t order = _nextOrder++;
    if (!key.empty())
        _keyed.insert_or_assign(std::string(key), order);
    _entries.push_back(Entry{std::move(line), request, std::string(key), order});
    _size.store(_entries.size(), std::memory_order_relaxed);
    return AddResult::Added;
}

bool SendQueue::TakeReady(bool replyAwaited, std::vector<Entry>& out)
{
    bool released = false;
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->request && (replyAwaited || released)) {
            ++it;
            continue;
        }
        released = released || it->request;
        _bytes -= it->line.size();
        if (!it->key.empty())
            if (const auto found = _keyed.find(it->key); found != _keyed.end() && found->second == it->order)
                _keyed.erase(found);
        out.push_back(std::move(*it));
        it = _entries.erase(it);
    }
    _size.store(_entries.size(), std::memory_order_relaxed);
    return released;
}

void SendQueue::Clear()
{
    _entries.clear();
    _keyed.clear();
    _bytes = 0;
    _size.store(0, std::memory_order_relaxed);
}

} // namespace Quintrel
