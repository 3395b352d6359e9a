// The hooks a parameter calls on its owner before and around a change,
// passed up the parent chain to the root.

#include "Structure/Object/ModelObject.h"

namespace XModel {

// The walk starts at the parent, with this object named as the owner. The value travels by
// reference, so an override further up can alter it before it is set.
void ModelObject::parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    if (parent_ != nullptr)
        parent_->childParameterAboutToChange(*this, parameter, value, address);
}

// Passes on the original object, not this one, so an ancestor at any height still learns whose
// parameter is changing.
void ModelObject::childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                              const GlobalAddress& address)
{
    if (parent_ != nullptr)
        parent_->childParameterAboutToChange(object, parameter, value, address);
}

// The answer is that of the ancestors. If no class on the way overrides the child hook, the chain
// ends at the root with false and value and changed stay untouched.
bool ModelObject::overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                                       const GlobalAddress& address)
{
    return parent_ != nullptr && parent_->childOverrideParameterSet(*this, parameter, value, changed, address);
}

bool ModelObject::childOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            bool& changed, const GlobalAddress& address)
{
    return parent_ != nullptr && parent_->childOverrideParameterSet(object, parameter, value, changed, address);
}

// Drops the bool that the child hook returns; an ancestor's effect reaches the caller through
// value alone.
void ModelObject::overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    if (parent_ != nullptr)
        parent_->childOverrideParameterGet(*this, parameter, value, address);
}

bool ModelObject::childOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            const GlobalAddress& address)
{
    return parent_ != nullptr && parent_->childOverrideParameterGet(object, parameter, value, address);
}

// Ancestors edit the caller's flags in place; without an override they come back as they were.
void ModelObject::adjustParameterFlags(ParameterBase& parameter, std::uint32_t& flags)
{
    if (parent_ != nullptr)
        parent_->childAdjustParameterFlags(*this, parameter, flags);
}

void ModelObject::childAdjustParameterFlags(ModelObject& object, ParameterBase& parameter, std::uint32_t& flags)
{
    if (parent_ != nullptr)
        parent_->childAdjustParameterFlags(object, parameter, flags);
}

bool ModelObject::requestSensorUpdate(ParameterBase& parameter)
{
    return refreshSensor(parameter);
}

// Only climbs: the ancestors' own bindings are not searched here, so a class that can serve a
// descendant's sensor must override this.
bool ModelObject::childRefreshSensor(ModelObject& object, ParameterBase& parameter)
{
    return parent_ != nullptr && parent_->childRefreshSensor(object, parameter);
}

} // namespace XModel
