// A model object's ports, the wires between its children and its layouts.

#include "Structure/Object/ModelObject.h"

#include "Structure/Object/ModelObjectInternal.h"
#include "Structure/Classes/StructureDefaults.h"

#include <algorithm>

namespace XModel {

void ModelObject::addInputPort(const ModelObjectPort& port) { portBlock().inputs.push_back(port); }
void ModelObject::addOutputPort(const ModelObjectPort& port) { portBlock().outputs.push_back(port); }

const std::vector<ModelObjectPort>& ModelObject::getPorts() const
{
    return ext_ && ext_->ports ? ext_->ports->inputs : emptyList<ModelObjectPort>();
}

const std::vector<ModelObjectPort>& ModelObject::getOutputPorts() const
{
    return ext_ && ext_->ports ? ext_->ports->outputs : emptyList<ModelObjectPort>();
}

namespace {

std::size_t portIndex(const std::vector<ModelObjectPort>& ports, const std::string& objectName,
                      const std::string& name, unsigned line)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name)
            return i;
    throwLocatedAt("Port not found: \"" + objectName + "\":\"" + name + "\"", kModelObjectSource, line);
}

bool hasPort(const std::vector<ModelObjectPort>& ports, const std::string& name)
{
    return std::any_of(ports.begin(), ports.end(), [&](const ModelObjectPort& p) { return p.name == name; });
}

} // namespace

std::size_t ModelObject::getInputPortIndex(const std::string& name) const
{
    return portIndex(getPorts(), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getInputPort(const std::string& name) const
{
    return getPorts()[portIndex(getPorts(), name_, name, __LINE__)];
}

std::size_t ModelObject::getOutputPortIndex(const std::string& name) const
{
    return portIndex(getOutputPorts(), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getOutputPort(const std::string& name) const
{
    return getOutputPorts()[portIndex(getOutputPorts(), name_, name, __LINE__)];
}

ModelObjectPort& ModelObject::editInputPort(const std::string& name)
{
    return portBlock().inputs[portIndex(getPorts(), name_, name, __LINE__)];
}

ModelObjectPort& ModelObject::editOutputPort(const std::string& name)
{
    return portBlock().outputs[portIndex(getOutputPorts(), name_, name, __LINE__)];
}

bool ModelObject::hasInputPort(const std::string& name) const { return hasPort(getPorts(), name); }
bool ModelObject::hasOutputPort(const std::string& name) const { return hasPort(getOutputPorts(), name); }

void ModelObject::addWire(const Wire& wire)
{
    onWireChanged(wire, true);
    portBlock().wires.push_back(wire);
}

void ModelObject::addWires(const std::vector<Wire>& wires)
{
    for (const Wire& w : wires)
        addWire(w);
}

const std::vector<Wire>& ModelObject::getWires() const
{
    return ext_ && ext_->ports ? ext_->ports->wires : emptyList<Wire>();
}

bool ModelObject::findWire(const WireEnd& end, WireEnd& source, WireEnd& target) const
{
    for (const Wire& w : getWires())
        if (w.source == end || w.target == end) {
            source = w.source;
            target = w.target;
            return true;
        }
    return false;
}

void ModelObject::addLayout(const DALayout& layout) { portBlock().layouts.push_back(layout); }

void ModelObject::addLayoutElement(const std::string& path, const LayoutElementDefinition* definition,
                                   DAParameterIndex index)
{
    if (!ext_ || !ext_->ports || ext_->ports->layouts.empty())
        throwLocatedAt("No wire to add to", kModelObjectSource, __LINE__);
    ext_->ports->layouts.back().addElement(path, definition, index);
}

const std::vector<DALayout>& ModelObject::getLayouts() const
{
    return ext_ && ext_->ports ? ext_->ports->layouts : emptyList<DALayout>();
}

bool ModelObject::removeWire(const Wire& wire)
{
    if (!ext_ || !ext_->ports)
        return false;
    auto& wires = ext_->ports->wires;
    const auto found = std::find(wires.begin(), wires.end(), wire);
    if (found == wires.end())
        return false;
    onWireChanged(*found, false);
    // The listener may have changed the list.
    const auto again = std::find(wires.begin(), wires.end(), wire);
    if (again != wires.end())
        wires.erase(again);
    return true;
}

void ModelObject::removeWiresOfChild(const std::string& childName)
{
    std::vector<Wire> touching;
    for (const Wire& w : getWires())
        if (w.source.path == childName || w.target.path == childName)
            touching.push_back(w);
    for (const Wire& w : touching)
        removeWire(w);
}

} // namespace XModel
