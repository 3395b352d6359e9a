// A model object's ports, the wires between its children and its layouts:
// what the object forwards to its wiring, the look-ups that name the object
// when they fail, and the wire changes its listeners hear of.

#include "Structure/Object/ModelObject.h"

#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace XModel {

void ModelObject::addInputPort(const ModelObjectPort& port)
{
    // The guard is built before the edit and destroyed after it, so it brackets the change to the
    // ports.
    const OwnCostChange change(*this);
    editWiring().addInput(port);
}

void ModelObject::addOutputPort(const ModelObjectPort& port)
{
    const OwnCostChange change(*this);
    editWiring().addOutput(port);
}

void ModelObject::setPorts(std::vector<ModelObjectPort> inputs, std::vector<ModelObjectPort> outputs)
{
    const OwnCostChange change(*this);
    editWiring().setPorts(std::move(inputs), std::move(outputs));
}

const std::vector<ModelObjectPort>& ModelObject::getPorts() const { return wiring().inputs(); }
const std::vector<ModelObjectPort>& ModelObject::getOutputPorts() const { return wiring().outputs(); }

namespace {

// Turns a failed look-up into an exception that names the object and the port. Callers pass their
// own __LINE__, so the error points to the accessor that was used and not to this helper.
std::size_t portIndex(std::optional<std::size_t> found, const std::string& objectName, const std::string& name,
                      unsigned line)
{
    if (!found)
        throwLocatedAt("Port not found: \"" + objectName + "\":\"" + name + "\"", kModelObjectSource, line);
    return *found;
}

} // namespace

std::size_t ModelObject::getInputPortIndex(const std::string& name) const
{
    return portIndex(wiring().findInput(name), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getInputPort(const std::string& name) const
{
    return getPorts()[portIndex(wiring().findInput(name), name_, name, __LINE__)];
}

std::size_t ModelObject::getOutputPortIndex(const std::string& name) const
{
    return portIndex(wiring().findOutput(name), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getOutputPort(const std::string& name) const
{
    return getOutputPorts()[portIndex(wiring().findOutput(name), name_, name, __LINE__)];
}

ModelObjectPort& ModelObject::editInputPort(const std::string& name)
{
    // The search runs on the read-only wiring, so an unknown name throws before editWiring() is
    // called.
    const std::size_t index = portIndex(wiring().findInput(name), name_, name, __LINE__);
    return editWiring().input(index);
}

ModelObjectPort& ModelObject::editOutputPort(const std::string& name)
{
    const std::size_t index = portIndex(wiring().findOutput(name), name_, name, __LINE__);
    return editWiring().output(index);
}

void ModelObject::addWire(const Wire& wire)
{
    // Announced before it is stored: getWires() does not show the wire yet, and an exception
    // thrown here keeps it out of the list.
    onWireChanged(wire, true);
    editWiring().addWire(wire);
}

void ModelObject::addWires(const std::vector<Wire>& wires)
{
    // Goes through addWire() so that each wire is announced. If one throws, those before it stay.
    for (const Wire& w : wires)
        addWire(w);
}

const std::vector<Wire>& ModelObject::getWires() const { return wiring().wires(); }

bool ModelObject::removeWire(const Wire& wire)
{
    // Wires are compared by value. An unknown one returns false without a notice, and of several
    // equal ones a call erases one.
    const std::vector<Wire>& wires = getWires();
    const auto found = std::find(wires.begin(), wires.end(), wire);
    if (found == wires.end())
        return false;
    onWireChanged(*found, false);
    // The listener may have changed the list.
    ext_->wiring.eraseWire(wire);
    // True means the wire was found above, even if the listener has already taken it out.
    return true;
}

void ModelObject::removeWiresOfChild(const std::string& childName)
{
    // wiresOf() returns copies, which lets removeWire() change the list during the loop. A wire
    // stored twice is in the copy twice and so is removed twice.
    for (const Wire& w : wiring().wiresOf(childName))
        removeWire(w);
}

} // namespace XModel
