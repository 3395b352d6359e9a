#include "logic/LogicObject.h"

#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeBase.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/ParameterBase.h"
#include "logic/LogicContainer.h"

#include <chrono>

namespace XModel {

AnyValue LogicObject::getParameter(const std::string& name) const
{
    return findParameter(name, kAdministratorAddress).getAnyValue(kAdministratorAddress, true, false, false);
}

void LogicObject::setParameter(const std::string& name, const AnyValue& value)
{
    findParameter(name, kAdministratorAddress).setFromAnyValue(value, kAdministratorAddress, true, false, false);
}

std::int8_t LogicObject::attributeAsByte(std::uint16_t id) const
{
    return getAttribute(id).getValue().as<signed char>();
}

bool LogicObject::lastInputOn() const
{
    bool on = false;
    for (const ModelObjectPort& port : getPorts())
        on = inputOn(port.name);
    return on;
}

void LogicObject::writeOutputs(double level)
{
    const AnyValue value(level);
    for (const ModelObjectPort& port : getOutputPorts())
        setParameter(port.name, value);
}

LogicContainer* LogicObject::parentContainer() const { return dynamic_cast<LogicContainer*>(getParent()); }

void LogicObject::requestPass(LogicContainer* container)
{
    // Only ever set: an unchanged write must not cancel a pass that another
    // object asked for.
    if (container != nullptr)
        container->setPending(true);
}

std::int64_t LogicObject::steadyNanoseconds(const LogicContainer* container)
{
    if (container != nullptr)
        return container->steadyNanoseconds();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace XModel
