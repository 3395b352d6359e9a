// A model object's table of device-abstraction bindings: adding and
// finding abstractions, resolving them up the tree and passing on their
// value changes.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"

#include <algorithm>

namespace XModel {

void ModelObject::addDeviceAbstraction(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned)
{
    Extension& ext = extension();
    std::vector<DABinding>& table = ext.daBindings;
    if (index >= table.size())
        table.resize(static_cast<std::size_t>(index) + 1);
    DABinding& slot = table[index];
    if (slot.da != nullptr) {
        // The slot's old name now names the next slot of that name, if any.
        const auto it = ext.daSlotByName.find(slot.name);
        if (it != ext.daSlotByName.end() && it->second == index) {
            ext.daSlotByName.erase(it);
            for (std::uint32_t i = index + 1; i < table.size(); ++i)
                if (table[i].da != nullptr && table[i].name == slot.name) {
                    ext.daSlotByName.emplace(slot.name, i);
                    break;
                }
        }
    }
    slot.name = name;
    slot.da = da;
    slot.owned.reset(owned ? da : nullptr);
    if (da == nullptr) {
        ext.firstFreeBinding = std::min(ext.firstFreeBinding, index);
        return;
    }
    const auto [it, added] = ext.daSlotByName.try_emplace(name, index);
    if (!added && index < it->second)
        it->second = index;
    while (ext.firstFreeBinding < table.size() && table[ext.firstFreeBinding].da != nullptr)
        ++ext.firstFreeBinding;
}

bool ModelObject::hasDeviceAbstraction(const std::string& name) const
{
    return ext_ && ext_->daSlotByName.contains(name);
}

DeviceAbstraction& ModelObject::getDeviceAbstraction(const std::string& name) const
{
    return *getBinding(getDeviceAbstractionIndex(name)).da;
}

DeviceAbstraction& ModelObject::getDeviceAbstractionByIndex(std::uint32_t index) const
{
    return *getBinding(index).da;
}

std::uint32_t ModelObject::getDeviceAbstractionIndex(const std::string& name) const
{
    if (ext_)
        if (const auto it = ext_->daSlotByName.find(name); it != ext_->daSlotByName.end())
            return it->second;
    throw BadDeviceAbstractionException(0, name, "NOT FOUND");
}

ModelObject::BoundAbstraction ModelObject::getBinding(std::uint32_t index) const
{
    if (!ext_ || index >= ext_->daBindings.size() || !ext_->daBindings[index].da)
        throw BadDeviceAbstractionException(index, "", "");
    const DABinding& b = ext_->daBindings[index];
    return {index, b.name, b.da, b.owned != nullptr};
}

void ModelObject::getBindingIndices(std::vector<std::uint32_t>& out) const
{
    out.clear();
    if (ext_)
        for (std::uint32_t i = 0; i < ext_->daBindings.size(); ++i)
            if (ext_->daBindings[i].da)
                out.push_back(i);
}

bool ModelObject::findBindingOfDA(const DeviceAbstraction* da, std::uint32_t& index, std::string& name) const
{
    if (ext_)
        for (std::uint32_t i = 0; i < ext_->daBindings.size(); ++i)
            if (ext_->daBindings[i].da != nullptr && ext_->daBindings[i].da == da) {
                index = i;
                name = ext_->daBindings[i].name;
                return true;
            }
    return false;
}

DeviceAbstraction* ModelObject::resolveDAPath(const std::string& name, const ModelObject*& object,
                                              std::uint32_t& index) const
{
    object = this;
    index = 0;
    while (!object->hasDeviceAbstraction(name)) {
        if (!object->hasParent())
            return nullptr;
        object = object->getParent();
    }
    index = object->getDeviceAbstractionIndex(name);
    return object->getBinding(index).da;
}

void ModelObject::daParameterChanged(const std::string& bindingName, const std::string& controlName,
                                     const DAParameterIndex& elementIndex)
{
    DeviceAbstraction& da = getDeviceAbstraction(bindingName);
    da.onParameterChangedById(da.parameterId(controlName), elementIndex);
}

void ModelObject::onDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control)
{
    if (control.hasBindings())
        return;
    childDAValueChanged(a, b, c, control);
}

void ModelObject::childDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c,
                                      DAParameterBase& control)
{
    if (hasParent())
        getParent()->childDAValueChanged(a, b, c, control);
}

std::vector<ModelObject::BoundAbstraction> ModelObject::getDeviceAbstractionBindings() const
{
    std::vector<BoundAbstraction> out;
    if (ext_)
        for (std::size_t i = 0; i < ext_->daBindings.size(); ++i) {
            const DABinding& b = ext_->daBindings[i];
            if (b.da)
                out.push_back({static_cast<std::uint32_t>(i), b.name, b.da, b.owned != nullptr});
        }
    return out;
}

std::vector<DeviceAbstraction*> ModelObject::getBoundDeviceAbstractions() const
{
    std::vector<DeviceAbstraction*> out;
    if (ext_)
        for (const DABinding& b : ext_->daBindings)
            if (b.da)
                out.push_back(b.da);
    return out;
}

std::size_t ModelObject::ownedDeviceAbstractionCount() const
{
    if (!ext_)
        return 0;
    return static_cast<std::size_t>(std::count_if(ext_->daBindings.begin(), ext_->daBindings.end(),
                                                  [](const DABinding& b) { return b.owned != nullptr; }));
}

std::uint32_t ModelObject::nextFreeBindingIndex() const
{
    if (!ext_)
        return 0;
    const auto& table = ext_->daBindings;
    std::size_t i = ext_->firstFreeBinding;
    while (i < table.size() && table[i].da != nullptr)
        ++i;
    return static_cast<std::uint32_t>(i);
}

} // namespace XModel
