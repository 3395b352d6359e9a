#pragma once

#include "Structure/MemberIndex/MemberKind.h"
#include "Structure/MemberIndex/NodePool.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace XModel {

// The index of an object's member names, which the object makes once it has
// many members: one entry a name, holding the first member of each kind that
// bears it, so that members of different kinds never hide one another. It
// holds no member and knows no object: the object enters and takes out names
// as its members come and go, and searches its own lists while it has no
// index.
class MemberIndex {
public:
    // One slot a kind, Child to Command; null for none.
    using Slots = std::array<void*, 6>;
    static constexpr std::size_t slotOf(MemberKind kind) { return static_cast<std::size_t>(kind) - 1; }

    // The entry of the name; null when no member bears it.
    const Slots* find(std::string_view name) const
    {
        const auto found = names_.find(name);
        return found == names_.end() ? nullptr : &found->second;
    }
    // Enters the member under its kind and name; the first member of a kind
    // and name stays found.
    void enter(MemberKind kind, void* member, const std::string& name)
    {
        void*& slot = names_[name][slotOf(kind)];
        if (slot == nullptr)
            slot = member;
    }
    // A name claimed for a member: the slot to fill, null when a member of
    // the kind already bears the name; the entry's name; whether the entry
    // is new.
    struct Claim {
        void** slot;
        const std::string* name;
        bool added;
    };
    // Claims the name for a member of the kind with one look-up. A new entry
    // takes the name by moving it; an entry already there leaves it as it was.
    Claim claim(MemberKind kind, std::string&& name)
    {
        const auto [entry, added] = names_.try_emplace(std::move(name));
        void*& slot = entry->second[slotOf(kind)];
        return {slot == nullptr ? &slot : nullptr, &entry->first, added};
    }
    // Takes back the entry of a claim that was new.
    void unclaim(const Claim& claim)
    {
        if (const auto found = names_.find(*claim.name); found != names_.end())
            names_.erase(found);
    }
    // Takes the member of the kind out of the name's entry and puts next()
    // there (another member of that kind and name, or null); the entry goes
    // once it holds none. next() is asked only when the name has an entry.
    template <class Next> void remove(MemberKind kind, std::string_view name, Next next)
    {
        const auto found = names_.find(name);
        if (found == names_.end())
            return;
        found->second[slotOf(kind)] = next();
        if (std::all_of(found->second.begin(), found->second.end(), [](void* p) { return p == nullptr; }))
            names_.erase(found);
    }
    // The name the member of the kind is entered under; null when it is not.
    const std::string* nameOf(MemberKind kind, const void* member) const
    {
        for (const auto& [name, slots] : names_)
            if (slots[slotOf(kind)] == member)
                return &name;
        return nullptr;
    }
    void clear() { names_.clear(); }
    // Room for `count` more names, so that a reader adding many members grows
    // the index once.
    void reserve(std::size_t count) { names_.reserve(names_.size() + count); }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using NameMap = std::unordered_map<std::string, Slots, NameHash, std::equal_to<>,
                                       NodePoolAllocator<std::pair<const std::string, Slots>>>;
    // The pool comes first, so that it outlives the map's nodes.
    struct NamePool {
        NodePool pool;
    };
    struct Names : NamePool, NameMap {
        Names() : NameMap(0, NameHash{}, std::equal_to<>{}, NameMap::allocator_type(&pool)) {}
    };

    Names names_;
};

} // namespace XModel
