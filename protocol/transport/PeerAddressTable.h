#pragma once

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace Quintrel {

// A record per peer address, for counting what peers do across their
// connections, in memory bounded whatever the number of peers. An IPv4
// address is one peer; an IPv6 address counts by its /64 prefix, since one
// host may hold a whole /64 and would otherwise be endless peers.
//
// When the table is full, a new peer takes the place of the peer used
// least recently if that record holds nothing worth keeping (the caller
// says what that is); otherwise the new peer shares one overflow record
// with every other peer that found no room, so that a flood of addresses
// neither grows the table nor wipes what it knows.
//
// No lock: the owner uses it on one thread.
template <class Entry>
class PeerAddressTable {
public:
    using Key = std::array<unsigned char, 16>;

    explicit PeerAddressTable(std::size_t capacity) : _capacity(capacity == 0 ? 1 : capacity) {}

    static Key KeyOf(const boost::asio::ip::address& address)
    {
        Key key{};
        if (address.is_v4()) {
            key = boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4()).to_bytes();
            return key;
        }
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped())
            return v6.to_bytes();
        key = v6.to_bytes();
        std::memset(key.data() + 8, 0, 8);
        return key;
    }

    // The record of the peer, or null when it has none of its own.
    Entry* Find(const boost::asio::ip::address& address)
    {
        const auto it = _index.find(KeyOf(address));
        return it == _index.end() ? nullptr : &it->second->second;
    }

    // The record of the peer, made when missing, and marked used now.
    // `forgettable(entry)` tells whether the least recently used record may
    // give its place; `shared`, when given, says whether the peer got the
    // overflow record.
    template <class Forgettable>
    Entry& Touch(const boost::asio::ip::address& address, Forgettable&& forgettable, bool* shared = nullptr)
    {
        const Key key = KeyOf(address);
        if (shared)
            *shared = false;
        if (const auto it = _index.find(key); it != _index.end()) {
            _order.splice(_order.begin(), _order, it->second);
            return it->second->second;
        }
        if (_index.size() >= _capacity) {
            if (_order.empty() || !forgettable(static_cast<const Entry&>(_order.back().second))) {
                if (shared)
                    *shared = true;
                return _overflow;
            }
            _index.erase(_order.back().first);
            _order.pop_back();
        }
        _order.emplace_front(key, Entry{});
        _index.emplace(key, _order.begin());
        return _order.front().second;
    }

    // The record that peers without room share.
    Entry& Overflow() { return _overflow; }
    std::size_t Size() const { return _index.size(); }
    std::size_t Capacity() const { return _capacity; }
    // A smaller capacity forgets the least recently used records at once;
    // 0 means 1.
    void SetCapacity(std::size_t capacity)
    {
        _capacity = capacity == 0 ? 1 : capacity;
        while (_index.size() > _capacity) {
            _index.erase(_order.back().first);
            _order.pop_back();
        }
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            // FNV-1a over the 16 bytes.
            std::size_t h = 1469598103934665603ull;
            for (unsigned char b : key)
                h = (h ^ b) * 1099511628211ull;
            return h;
        }
    };
    using Order = std::list<std::pair<Key, Entry>>; // most recently used first

    std::size_t _capacity;
    Order _order;
    std::unordered_map<Key, typename Order::iterator, KeyHash> _index;
    Entry _overflow{};
};

} // namespace Quintrel
