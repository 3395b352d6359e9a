// The bindings that tie a model object's parameters to controls of its
// device abstractions: declared from the class description, made once the
// abstractions are in place.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObjectInternal.h"

namespace XModel {

// The lookups and the construction of the binding come before the table changes, so an empty slot
// or an unknown control id throws without leaving a record behind. Both indices count within this
// object, not within an ancestor.
ParameterBinding& ModelObject::addParameterBinding(std::uint16_t parameterIndex, std::uint32_t bindingIndex,
                                                  std::uint32_t controlId, const std::string& script,
                                                  std::uint32_t flags, const DAParameterIndex& elementIndex)
{
    ParameterBase& parameter = getParameter(parameterIndex, kAdministratorAddress);
    DeviceAbstraction& da = deviceAbstractions().at(bindingIndex);
    ParameterBindingInfo info;
    info.parameterIndex = parameterIndex;
    info.bindingIndex = static_cast<std::int32_t>(bindingIndex);
    info.daParameterId = static_cast<std::int32_t>(controlId);
    info.elementIndex = elementIndex;
    info.script = script;
    info.flags = flags;
    ModelRoot* root = getRoot();
    auto binding = std::make_unique<ParameterBinding>(root ? root->getLibContext() : getLibContext(), this,
                                                      parameter, da, std::move(info));
    const OwnCostChange change(*this);
    ParameterBinding& added = extension().bindings.add(parameter, std::move(binding));
    // The sensor keeps the binding's address, which holds while the table does, since the table
    // stores its bindings behind unique_ptr.
    if (parameter.isSensor())
        parameter.setSensorSource(&added);
    return added;
}

// Only records the binding; createBindings makes it later. The variables are read from the context
// now, while the definition is kept by pointer and so must live until the binding is made.
void ModelObject::bindDAParameter(const std::string& parameterName, const std::string& bindingName,
                                  const DAParameterIndex& elementIndex, const BindingDefinition& definition,
                                  const MemberInfo& context)
{
    ParameterBindingTable::Pending pending{parameterName, bindingName, elementIndex, &definition, {}};
    const std::string& names = definition.resolve;
    std::size_t i = 0;
    // Splits the text at spaces and commas, and a run of them gives no empty name: "a, b" yields
    // "a", skips two characters and yields "b".
    while (i < names.size()) {
        if (names[i] == ' ' || names[i] == ',') {
            ++i;
            continue;
        }
        std::size_t end = names.find_first_of(" ,", i);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(i, end - i);
        AnyValue value;
        // A name the context cannot answer is left out, so a script that uses it falls through to
        // the variables of the owner.
        if (context.getVariable(name, value))
            pending.variables.emplace_back(name, value);
        i = end;
    }
    const OwnCostChange change(*this);
    extension().bindings.declare(std::move(pending));
}

// Makes the pending bindings in the order they were declared. Each stays first in line until it is
// made, so when one throws, the earlier ones are in place and it is still pending along with the
// later ones.
void ModelObject::createBindings()
{
    if (!ext_)
        return;
    ParameterBindingTable& table = ext_->bindings;
    while (table.pendingCount() != 0) {
        ParameterBindingTable::Pending& p = table.firstPending();
        // What the class file's binding names, for the errors below: neither
        // the abstraction's nor the parameter's own text says whose binding
        // it was.
        const auto concern = [&] {
            // Built only when something fails, so the path is not assembled for bindings that
            // succeed.
            return " (object \"" + getPath() + "\", parameter \"" + p.parameterName + "\", device abstraction \"" +
                   p.bindingName + "\", DAParameter \"" + p.definition->getDAParameterName() + "\")";
        };
        const ModelObject* holder = nullptr;
        std::uint32_t index = 0;
        DeviceAbstraction* found = resolveDAPath(p.bindingName, holder, index);
        if (found == nullptr)
            throwLocatedAt("Unable to create binding." + concern(), kModelObjectSource, __LINE__);
        DeviceAbstraction& da = *found;
        // Found on an ancestor: bound here too, so the next lookup stops here.
        if (holder != this) {
            // addParameterBinding looks in this object's own table, so the index found on the
            // ancestor cannot be used: slot 2 there may become slot 0 here. Binding it as not
            // owned keeps this table from deleting it.
            index = deviceAbstractions().nextFree();
            bindDeviceAbstraction(index, p.bindingName, &da, false);
        }
        std::uint16_t parameterIndex = 0;
        std::uint32_t controlId = 0;
        // The text is added to the caught exception itself, and the bare throw passes that same
        // object on with its type kept.
        try {
            parameterIndex = getParameterIndex(p.parameterName, kAdministratorAddress);
            controlId = da.parameterId(p.definition->getDAParameterName());
        } catch (XModelException& e) {
            e << concern();
            throw;
        }
        ParameterBinding& binding = addParameterBinding(parameterIndex, index, controlId, p.definition->getScript(),
                                                        p.definition->getFlags(), p.elementIndex);
        // Moves the variables out of p, so it must come before the drop, which destroys the entry
        // p refers to.
        binding.setResolvedVariables(std::move(p.variables));
        const OwnCostChange change(*this);
        table.dropFirstPending();
    }
}

void ModelObject::bindDeviceAbstraction(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned)
{
    // Declared before the bind, so that the guard spans the whole change to the slot.
    const OwnCostChange change(*this);
    extension().abstractions.bind(index, name, da, owned);
}

} // namespace XModel
