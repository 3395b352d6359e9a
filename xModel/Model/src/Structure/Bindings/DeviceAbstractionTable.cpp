/*
 * Keeps numbered slots together with a name map, a count of owned abstractions and a starting
 * point for the search for a free slot; bind is the one place that changes them. The lookups build
 * on each other: named goes through indexOf, at and binding, so an unknown name or an empty slot
 * ends in an exception. A slot counts as filled by its da pointer, owned or not.
 */
#include "Structure/Bindings/DeviceAbstractionTable.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"

#include <algorithm>

namespace XModel {

DeviceAbstractionTable::DeviceAbstractionTable() = default;
DeviceAbstractionTable::~DeviceAbstractionTable() = default;

const DeviceAbstractionTable& DeviceAbstractionTable::none()
{
    static const DeviceAbstractionTable empty;
    return empty;
}

void DeviceAbstractionTable::bind(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned)
{
    // Gaps are allowed: binding index 2 in a table of one slot grows it to three and leaves slot 1
    // empty.
    if (index >= slots_.size())
        slots_.resize(static_cast<std::size_t>(index) + 1);
    Slot& slot = slots_[index];
    if (slot.da != nullptr) {
        // The slot's old name now names the next slot of that name, if any.
        const auto it = slotByName_.find(slot.name);
        // The map knows only the lowest slot of a name, so a higher duplicate can go without
        // touching it. With "a" in slots 0 and 2, replacing slot 0 first moves "a" to 2; if the
        // new name is "a" again, the test further down brings it back to 0.
        if (it != slotByName_.end() && it->second == index) {
            slotByName_.erase(it);
            for (std::uint32_t i = index + 1; i < slots_.size(); ++i)
                if (slots_[i].da != nullptr && slots_[i].name == slot.name) {
                    slotByName_.emplace(slot.name, i);
                    break;
                }
        }
    }
    // Overwritten only here, since the search above compares with the old name.
    slot.name = name;
    slot.da = da;
    // Replacing one owned abstraction by another lowers and raises the count once, which leaves it
    // unchanged.
    if (slot.owned)
        --owned_;
    slot.owned.reset(owned ? da : nullptr);
    if (slot.owned)
        ++owned_;
    // An emptied slot stays in the vector so that later indices hold, and its name is not entered
    // in the map.
    if (da == nullptr) {
        firstFree_ = std::min(firstFree_, index);
        return;
    }
    const auto [it, added] = slotByName_.try_emplace(name, index);
    if (!added && index < it->second)
        it->second = index;
    // Runs past slots that were filled earlier: with slot 1 taken first, filling slot 0 moves this
    // from 0 to 2.
    while (firstFree_ < slots_.size() && slots_[firstFree_].da != nullptr)
        ++firstFree_;
}

bool DeviceAbstractionTable::has(const std::string& name) const { return slotByName_.contains(name); }

std::uint32_t DeviceAbstractionTable::indexOf(const std::string& name) const
{
    if (const auto it = slotByName_.find(name); it != slotByName_.end())
        return it->second;
    throw BadDeviceAbstractionException(0, name, "NOT FOUND");
}

DeviceAbstractionTable::Binding DeviceAbstractionTable::binding(std::uint32_t index) const
{
    if (index >= slots_.size() || !slots_[index].da)
        throw BadDeviceAbstractionException(index, "", "");
    const Slot& s = slots_[index];
    return {index, s.name, s.da, s.owned != nullptr};
}

DeviceAbstraction& DeviceAbstractionTable::at(std::uint32_t index) const { return *binding(index).da; }

DeviceAbstraction& DeviceAbstractionTable::named(const std::string& name) const { return at(indexOf(name)); }

// Compares addresses. A null argument matches no slot, and on failure index and name keep what the
// caller had in them.
bool DeviceAbstractionTable::find(const DeviceAbstraction* da, std::uint32_t& index, std::string& name) const
{
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].da != nullptr && slots_[i].da == da) {
            index = i;
            name = slots_[i].name;
            return true;
        }
    return false;
}

void DeviceAbstractionTable::indices(std::vector<std::uint32_t>& out) const
{
    out.clear();
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].da)
            out.push_back(i);
}

std::vector<DeviceAbstractionTable::Binding> DeviceAbstractionTable::bindings() const
{
    std::vector<Binding> out;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        if (s.da)
            out.push_back({static_cast<std::uint32_t>(i), s.name, s.da, s.owned != nullptr});
    }
    return out;
}

std::vector<DeviceAbstraction*> DeviceAbstractionTable::abstractions() const
{
    std::vector<DeviceAbstraction*> out;
    for (const Slot& s : slots_)
        if (s.da)
            out.push_back(s.da);
    return out;
}

std::uint32_t DeviceAbstractionTable::nextFree() const
{
    // Gives the table's size when no slot is empty; binding there appends a slot.
    std::size_t i = firstFree_;
    while (i < slots_.size() && slots_[i].da != nullptr)
        ++i;
    return static_cast<std::uint32_t>(i);
}

} // namespace XModel
