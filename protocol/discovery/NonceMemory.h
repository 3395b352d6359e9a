#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace Quintrel {

// The nonces of the "authenticate" proofs this device accepted, so that a
// proof captured on one connection is not accepted again on another. Only
// accepted proofs are remembered (making one takes the verification code),
// so a stranger cannot flush the memory with junk. Bounded: past the
// capacity the oldest nonce is forgotten. No I/O, no lock: the discovery
// service uses it on the loop thread.
class QNTL_API NonceMemory {
public:
    static constexpr std::size_t DefaultCapacity = 4096;

    explicit NonceMemory(std::size_t capacity = DefaultCapacity) : _capacity(capacity == 0 ? 1 : capacity) {}

    // True when the nonce was not known and is remembered now; false for a
    // nonce accepted before (a replay).
    bool Remember(const std::string& nonce);
    bool Knows(const std::string& nonce) const { return _known.count(nonce) != 0; }
    std::size_t Size() const { return _order.size(); }
    std::size_t Capacity() const { return _capacity; }
    // A smaller capacity forgets the oldest nonces at once; 0 means 1.
    void SetCapacity(std::size_t capacity);

private:
    void Trim();

    std::size_t _capacity;
    std::deque<std::string> _order; // oldest first
    std::unordered_set<std::string> _known;
};

} // namespace Quintrel
