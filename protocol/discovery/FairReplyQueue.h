#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <deque>
#include <set>
#include <unordered_map>
#include <utility>

namespace Quintrel {

// Replies that wait for their turn on the paced UDP path. The address a
// datagram names as its sender is not proven, so a flood of forged senders
// must not take the turns of a real peer:
//  - senders take turns, one reply each, in the order they came to have
//    replies waiting; one sender's replies go oldest first;
//  - at most `capacity` replies wait. A reply that finds the queue full
//    takes the place of the newest reply of the sender that holds the most,
//    when that sender would still hold no fewer than its own; else it is
//    not kept.
// So a peer with a reply waiting is answered within as many turns as there
// are senders waiting, one forged sender's flood (or a few) cannot keep it
// out, and no number of senders costs more than `capacity` replies of
// memory. When every waiting sender holds one reply, a new one waits for a
// place like everybody else.
//
// Not thread-safe: the discovery service uses it on the event loop only.
template <typename Reply>
class FairReplyQueue {
public:
    using Address = boost::asio::ip::address;
    enum class Added {
        Kept,
        KeptInPlaceOfAnother, // the largest holder gave up its newest reply
        Dropped,
    };

    explicit FairReplyQueue(std::size_t capacity) : _capacity(capacity) {}

    // Whether a reply from this sender would be kept now.
    bool Admits(const Address& from) const { return _size < _capacity || Yielding(from) != _senders.end(); }

    Added Add(const Address& from, Reply reply)
    {
        Added added = Added::Kept;
        if (_size >= _capacity) {
            const auto found = Yielding(from);
            if (found == _senders.end())
                return Added::Dropped;
            const Address yielding = found->first;
            Recount(yielding, -1);
            _senders.find(yielding)->second.pop_back();
            --_size;
            added = Added::KeptInPlaceOfAnother;
        }
        auto& replies = _senders[from];
        if (replies.empty())
            _turns.push_back(from);
        Recount(from, +1);
        replies.push_back(std::move(reply));
        ++_size;
        return added;
    }

    // The reply whose turn it is; false when none waits.
    bool Take(Reply& out)
    {
        if (_turns.empty())
            return false;
        const Address from = _turns.front();
        _turns.pop_front();
        const auto it = _senders.find(from);
        Recount(from, -1);
        out = std::move(it->second.front());
        it->second.pop_front();
        --_size;
        if (it->second.empty())
            _senders.erase(it);
        else
            _turns.push_back(from);
        return true;
    }

    std::size_t Size() const { return _size; }
    bool Empty() const { return _size == 0; }
    // Senders with replies waiting.
    std::size_t Senders() const { return _senders.size(); }

private:
    using SenderMap = std::unordered_map<Address, std::deque<Reply>>;

    // The sender that gives up a reply to one from `from` in a full queue:
    // the largest holder, when it keeps no fewer than `from` afterwards. It
    // holds two or more then, so it never runs out of replies this way.
    typename SenderMap::const_iterator Yielding(const Address& from) const
    {
        if (_byCount.empty())
            return _senders.end();
        const auto own = _senders.find(from);
        const std::size_t held = own == _senders.end() ? 0 : own->second.size();
        const auto& [count, largest] = *_byCount.rbegin();
        return count < held + 2 ? _senders.end() : _senders.find(largest);
    }
    // Keeps the order by count (so that a flood from many senders costs a
    // look-up per reply, not a walk over all of them) before the count of
    // `from` changes by `change`.
    void Recount(const Address& from, int change)
    {
        const auto own = _senders.find(from);
        const std::size_t held = own == _senders.end() ? 0 : own->second.size();
        if (held != 0)
            _byCount.erase({held, from});
        if (held + change != 0)
            _byCount.insert({held + change, from});
    }

    const std::size_t _capacity;
    std::size_t _size = 0;
    SenderMap _senders;
    std::set<std::pair<std::size_t, Address>> _byCount;
    // Each sender with replies waiting, once, in turn order.
    std::deque<Address> _turns;
};

} // namespace Quintrel
