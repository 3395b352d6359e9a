#pragma once

#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class LogicContainer;

// The base of every object a logic container runs. Inputs and outputs are
// the object's ports; the value of a port is the parameter of the port's
// name. The container calls execute once per pass, in dependency order,
// and pushes the outputs along the links afterwards.
class XMODEL_API LogicObject : public ModelObject {
public:
    explicit LogicObject(std::string classId = {}) : ModelObject(std::move(classId)) {}
    LogicObject(std::uint32_t objectId, std::string classId, const std::string& name)
        : ModelObject(objectId, std::move(classId), name)
    {
    }

    // Reads the inputs and writes the outputs; the result is not looked at.
    virtual int execute() { return 0; }
    virtual int reset() { return 0; }
    // A link into the input port was added (true) or removed (false).
    virtual void inputLinkChanged(const std::string& inputPort, bool linked) {}
    // Whether the object does anything with ticks: its own timer, or
    // children that may have one. The container ticks only those, so that
    // an idle container of gates costs next to nothing: a class that
    // overrides tick answers true here.
    virtual bool needsTicks() const { return !getChildren().empty(); }

    using ModelObject::getParameter;
    // The value of the named parameter, read as the administrator;
    // BadParameterException without one.
    AnyValue getParameter(const std::string& name) const;
    // Sets the named parameter as the administrator, with notification.
    void setParameter(const std::string& name, const AnyValue& value);
    // The attribute of the id when it holds an int8; AnyValueTypeException
    // for another type.
    std::int8_t attributeAsByte(std::uint16_t id) const;

    // On for a value above 0.5; NaN and non-numbers are off.
    static bool isOn(double value) { return value > 0.5; }
    bool inputOn(const std::string& port) const { return isOn(getParameter(port).toDouble()); }
    // The last input port alone decides; off without input ports.
    bool lastInputOn() const;
    // Writes the level to every output port, in port order.
    void writeOutputs(double level);

protected:
    // The parent when it is a logic container, else null; the parent
    // itself must be set (ParentPoNotSetException).
    LogicContainer* parentContainer() const;
    // Asks the container for a pass; a null container asks nobody.
    static void requestPass(LogicContainer* container);
    // The container's steady clock, or the process's without one.
    static std::int64_t steadyNanoseconds(const LogicContainer* container);
    // Attribute steps of 100 ms as milliseconds, held inside the 32-bit range.
    static std::int32_t stepsToMs(std::int32_t steps);
    // A timer's elapsed milliseconds after a tick, held inside the 32-bit
    // range however long the timer runs.
    static std::int32_t addElapsed(std::int32_t elapsed, std::uint32_t milliseconds);

private:
    // Sets the parameter as setParameter does; a double into a float
    // parameter goes in as the number rather than through its text.
    static void store(ParameterBase& parameter, const AnyValue& value);

    // The parameters of the output ports, found at the first write:
    // parameters never leave an object, and ports come with the class.
    std::vector<ParameterBase*> outputs_;
    bool outputsFound_ = false;
};

} // namespace XModel
