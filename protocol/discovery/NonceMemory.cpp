#include "discovery/NonceMemory.h"

namespace Quintrel {

bool NonceMemory::Remember(const std::string& nonce)
{
    if (!_known.insert(nonce).second)
        return false;
    _order.push_back(nonce);
    Trim();
    return true;
}

void NonceMemory::SetCapacity(std::size_t capacity)
{
    _capacity = capacity == 0 ? 1 : capacity;
    Trim();
}

void NonceMemory::Trim()
{
    while (_order.size() > _capacity) {
        _known.erase(_order.front());
        _order.pop_front();
    }
}

} // namespace Quintrel
