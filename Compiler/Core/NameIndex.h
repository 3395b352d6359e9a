#pragma once

// A table from names to small values for the walks of a whole graph that
// look nodes up by their exact names: the names are views of strings that
// outlive the table (the graph's own), and the entries sit in one array,
// so that filling it allocates once rather than once per node. Look-ups
// compare whole names; the hash only chooses where to start.

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace XModel {

template <class Value>
class NameIndex {
public:
    // Room for `expected` names without growing.
    explicit NameIndex(std::size_t expected = 0) { rehash(capacityFor(expected)); }

    // The value under the name, inserted as `value` when the name is new
    // (an existing value stays); whether it was inserted.
    std::pair<Value*, bool> emplace(std::string_view name, Value value)
    {
        if (2 * (size_ + 1) > slots_.size())
            rehash(2 * slots_.size());
        Slot& slot = slotOf(name);
        if (slot.used)
            return {&slot.value, false};
        slot = Slot{name, std::move(value), true};
        ++size_;
        return {&slot.value, true};
    }
    const Value* find(std::string_view name) const
    {
        const Slot& slot = const_cast<NameIndex*>(this)->slotOf(name);
        return slot.used ? &slot.value : nullptr;
    }
    Value* find(std::string_view name)
    {
        Slot& slot = slotOf(name);
        return slot.used ? &slot.value : nullptr;
    }
    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::string_view name;
        Value value{};
        bool used = false;
    };

    static std::size_t capacityFor(std::size_t expected)
    {
        std::size_t capacity = 8;
        while (capacity < 2 * expected)
            capacity *= 2;
        return capacity;
    }
    // The slot holding the name, or the free slot where it would go: the
    // table is never more than half full, so a free slot is always found.
    Slot& slotOf(std::string_view name)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (!slot.used || slot.name == name)
                return slot;
        }
    }
    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        size_ = 0;
        for (Slot& slot : old)
            if (slot.used)
                emplace(slot.name, std::move(slot.value));
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace XModel
