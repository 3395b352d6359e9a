#include "transport/SendQueue.h"

#include <algorithm>

namespace Quintrel {

bool SendQueue::IsFull(std::size_t nextLineBytes) const
{
    const uint64_t maxLines = _lineLimit != 0 ? std::min<uint64_t>(_lineLimit, DefaultMaxLines) : DefaultMaxLines;
    return _entries.size() >= maxLines || _bytes + nextLineBytes > _byteLimit;
}

SendQueue::AddResult SendQueue::Add(std::string line, bool request, bool mergeEqual)
{
    if (IsFull(line.size()))
        return AddResult::Full;
    if (mergeEqual) {
        const bool present = std::any_of(_entries.begin(), _entries.end(),
                                         [&](const Entry& e) { return e.request == request && e.line == line; });
        if (present)
            return AddResult::Merged;
    }
    _bytes += line.size();
    _entries.push_back(Entry{std::move(line), request});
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
        out.push_back(std::move(*it));
        it = _entries.erase(it);
    }
    return released;
}

void SendQueue::Clear()
{
    _entries.clear();
    _bytes = 0;
}

} // namespace Quintrel
