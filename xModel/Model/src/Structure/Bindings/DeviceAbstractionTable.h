#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace XModel {

class DeviceAbstraction;

// The numbered table of an object's device abstractions: each filled slot
// binds a name to an abstraction the object owns or only refers to. Slots
// may stay empty and names may repeat: a name finds its lowest slot.
//
// Owned abstractions go with the table.
class XMODEL_API DeviceAbstractionTable {
public:
    // What the record and the configurations read of a slot.
    struct Binding {
        std::uint32_t index;
        std::string name;
        DeviceAbstraction* da;
        bool owned;
    };

    DeviceAbstractionTable();
    DeviceAbstractionTable(const DeviceAbstractionTable&) = delete;
    DeviceAbstractionTable& operator=(const DeviceAbstractionTable&) = delete;
    ~DeviceAbstractionTable();

    bool has(const std::string& name) const;
    // The lowest slot of the name; BadDeviceAbstractionException (id 0,
    // the name, "NOT FOUND") when none bears it.
    std::uint32_t indexOf(const std::string& name) const;
    // The slot at the index; BadDeviceAbstractionException (the index,
    // empty texts) beyond the table or for an empty slot.
    Binding binding(std::uint32_t index) const;
    DeviceAbstraction& at(std::uint32_t index) const;
    // BadDeviceAbstractionException (id 0, the name, "NOT FOUND") when no
    // slot bears the name.
    DeviceAbstraction& named(const std::string& name) const;
    // Whether a slot holds the abstraction; the first such gives its index
    // and name.
    bool find(const DeviceAbstraction* da, std::uint32_t& index, std::string& name) const;
    // Empties the list, then the index of every filled slot in table order.
    void indices(std::vector<std::uint32_t>& out) const;
    // Whether the slot at the index holds an abstraction.
    bool holds(std::uint32_t index) const { return index < slots_.size() && slots_[index].da != nullptr; }
    // Calls visit(abstraction, owned) for every filled slot in table order.
    template <class Visit> void forEach(Visit visit) const
    {
        for (const Slot& s : slots_)
            if (s.da != nullptr)
                visit(*s.da, s.owned != nullptr);
    }
    // The filled slots, and their abstractions, in table order.
    std::vector<Binding> bindings() const;
    std::vector<DeviceAbstraction*> abstractions() const;
    // The abstractions the table owns, those it only refers to left out.
    std::size_t ownedCount() const { return owned_; }
    // The first index whose slot is empty or beyond the table.
    std::uint32_t nextFree() const;

    // What every object without abstractions answers.
    static const DeviceAbstractionTable& none();

private:
    // Only the object binds, so that the weight its tree keeps follows the
    // abstractions it owns (ModelObject::bindDeviceAbstraction).
    friend class ModelObject;

    // Binds the abstraction under the name at the index; a record already
    // there is replaced. A null abstraction empties the slot.
    void bind(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned);

    struct Slot {
        std::string name;
        DeviceAbstraction* da = nullptr;
        std::unique_ptr<DeviceAbstraction> owned;
    };

    std::vector<Slot> slots_;
    // The lowest slot of each name that holds an abstraction, and a slot at
    // or below the first free one (every slot under it is taken).
    std::unordered_map<std::string, std::uint32_t> slotByName_;
    std::uint32_t firstFree_ = 0;
    std::size_t owned_ = 0;
};

} // namespace XModel
