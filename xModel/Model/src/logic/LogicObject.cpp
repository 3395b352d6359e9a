/*
 * Gives logic objects their common tools: parameters by name, one level for all output ports, the
 * request for a pass, and time arithmetic that saturates. Writes go through one function that
 * picks the conversion and notifies listeners. The output parameters are kept between calls, so a
 * pass need not search them by name again.
 */
#include "logic/LogicObject.h"

#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeBase.h"
#include "Exceptions/ModelExceptions.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace XModel {

AnyValue LogicObject::getParameter(const std::string& name) const
{
    return findParameter(name, kAdministratorAddress).getAnyValue(kAdministratorAddress, {.notifyRead = true});
}

void LogicObject::store(ParameterBase& parameter, const AnyValue& value)
{
    // A 64-bit number for a 32-bit parameter is set as a number; any other pairing hands the value
    // on as it is.
    if (value.getType() == TypeFloat64 && parameter.getType() == TypeFloat32)
        parameter.setFromNumber(value.toDouble(), kAdministratorAddress, {.notify = true});
    else
        parameter.setFromAnyValue(value, kAdministratorAddress, {.notify = true});
}

void LogicObject::setParameter(const std::string& name, const AnyValue& value)
{
    store(findParameter(name, kAdministratorAddress), value);
}

std::int8_t LogicObject::attributeAsByte(std::uint16_t id) const
{
    return getAttribute(id).getValue().as<signed char>();
}

bool LogicObject::lastInputOn() const
{
    bool on = false;
    // Each port replaces the answer of the one before, so the last port alone decides: on followed
    // by off gives false, and so does having no ports.
    for (const ModelObjectPort& port : getPorts())
        on = inputOn(port.name);
    return on;
}

void LogicObject::writeOutputs(double level)
{
    // The first call searches, and so does a call after the number of output ports changed.
    if (!outputsFound_ || outputs_.size() != getOutputPorts().size()) {
        outputs_.clear();
        for (const ModelObjectPort& port : getOutputPorts())
            outputs_.push_back(findParameter(port.name, true, kAdministratorAddress));
        outputsFound_ = true;
    }
    const AnyValue value(level);
    const auto& ports = getOutputPorts();
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        // A port without its parameter fails as the lookup by name does,
        // after the ports before it were written.
        if (outputs_[i] == nullptr)
            outputs_[i] = &findParameter(ports[i].name, kAdministratorAddress);
        store(*outputs_[i], value);
    }
}

// Null without a parent or when the parent is of another kind; requestPass and steadyNanoseconds
// both accept that.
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
    // The container's clock comes first, so objects in one container share a time source.
    if (container != nullptr)
        return container->steadyNanoseconds();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int32_t LogicObject::stepsToMs(std::int32_t steps)
{
    // Widened before multiplying: 30,000,000 steps are 3,000,000,000 ms, which 32 bits cannot
    // hold, and the result stops at 2,147,483,647.
    const std::int64_t ms = std::int64_t(steps) * 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

std::int32_t LogicObject::addElapsed(std::int32_t elapsed, std::uint32_t milliseconds)
{
    // A tick's milliseconds count as the signed number the host passed.
    const std::int64_t sum = std::int64_t(elapsed) + static_cast<std::int32_t>(milliseconds);
    // 4,294,967,295 milliseconds count as -1, so 500 becomes 499. A sum past either end stays at
    // that end instead of wrapping round.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace XModel
