// A model object's device abstractions as the tree sees them: resolving
// them up the tree and passing on their value changes. The table itself is
// DeviceAbstractionTable.

#include "Structure/Object/ModelObject.h"

namespace XModel {

DeviceAbstraction* ModelObject::resolveDAPath(const std::string& name, const ModelObject*& object,
                                              std::uint32_t& index) const
{
    object = this;
    index = 0;
    while (!object->deviceAbstractions().has(name)) {
        if (!object->hasParent())
            return nullptr;
        object = object->getParent();
    }
    index = object->deviceAbstractions().indexOf(name);
    return &object->deviceAbstractions().at(index);
}

void ModelObject::daParameterChanged(const std::string& bindingName, const std::string& controlName,
                                     const DAParameterIndex& elementIndex)
{
    DeviceAbstraction& da = deviceAbstractions().named(bindingName);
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

} // namespace XModel
