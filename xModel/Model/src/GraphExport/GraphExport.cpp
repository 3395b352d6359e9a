/*
 * Turns a tree of model objects into nodes and arcs of a graph by depth-first recursion. For each
 * object it adds the model node and its two port nodes, then the ports, the owned abstractions,
 * the layouts' paths and the wires, and then descends into the children. Node names are built from
 * the object's path, which lets a wire name a child's node before that node has been added.
 * Nothing is rolled back when a step throws.
 */
#include "GraphExport/GraphExport.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Structure/Object/ModelObject.h"

#include <string>

namespace XModel {

namespace {

std::string modelNodeName(const ModelObject& object) { return "/#MDL" + object.getPath(); }

void setDsp(GraphNode& node, std::int32_t dspIndex)
{
    // With -1 the property is left off altogether, so a reader tells "no DSP" by its absence and
    // never meets "DSP-1".
    if (dspIndex != -1)
        node.setProperty("#DSP", Variant("DSP" + std::to_string(dspIndex)));
}

GraphNode& addPortNode(ModelGraph& graph, const char* prefix, const std::string& model, const char* colour,
                       std::int32_t dspIndex)
{
    GraphNode& node = graph.addNode(prefix + model);
    node.setNodeClass(GraphNode::Ports);
    node.setProperty("#OBJECT", Variant(model));
    node.setProperty("#COLOR", Variant(colour));
    setDsp(node, dspIndex);
    return node;
}

void addAbstractionNode(ModelGraph& graph, const std::string& model, const DeviceAbstraction& da,
                        std::int32_t dspIndex)
{
    GraphNode& node = graph.addNode(model + "/" + da.getName());
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setProperty("#TYPE", Variant(da.getTypeName()));
    node.setProperty("#OBJECT", Variant(model));
    setDsp(node, dspIndex);
    for (const auto& [name, value] : da.getProperties())
        node.setProperty("#PROP/" + name, Variant(value));
    const auto addElements = [&](std::uint32_t flag, bool input) {
        for (const DAParameterBase* p : da.getParameters(0)) {
            // A parameter with neither flag gives no port, and one with both flags gives ports on
            // both sides.
            if ((p->getFlags() & flag) == 0)
                continue;
            // Each element of a parameter becomes a port of its own: "Gain" with width 3 gives
            // "Gain/0", "Gain/1" and "Gain/2".
            for (std::uint32_t i = 0; i < p->getWidth(); ++i) {
                GraphNodePort port(p->getName() + "/" + std::to_string(i), GraphNodePort::kAny);
                input ? node.addInputPort(port) : node.addOutputPort(port);
            }
        }
    };
    addElements(DAParameterBase::kInputPort, true);
    addElements(DAParameterBase::kOutputPort, false);
}

const ModelObject& wireObject(const ModelObject& holder, const std::string& name)
{
    // Only direct children are searched, and the first match wins. A name that matches none stands
    // for the holder itself, so a mistyped name surfaces later as a missing port on the holder.
    for (const ModelObject* child : holder.getChildren())
        if (child->getName() == name)
            return *child;
    return holder;
}

GraphArcEnd wireEnd(const ModelObject& holder, const WireEnd& end)
{
    const ModelObject& object = wireObject(holder, end.path);
    const ModelObjectPort& port =
        end.kind == WireEnd::OutputPort ? object.getOutputPort(end.name) : object.getInputPort(end.name);
    return GraphArcEnd(modelNodeName(object), port.name);
}

std::int32_t childDspIndex(const ModelObject& child)
{
    const ValueMap& properties = child.getOwnProperties();
    auto it = properties.find("XWire.GroupNumber");
    if (it == properties.end())
        return -1;
    // Group numbers count from one and DSP indices from zero: 1 gives 0 and so "DSP0", while 0
    // gives -1, which means none. The cast drops any fraction.
    return static_cast<std::int32_t>(it->second.toDouble() - 1.0);
}

} // namespace

void exportToGraph(const ModelObject& object, ModelGraph& graph, bool includeWires, std::int32_t dspIndex)
{
    const std::string model = modelNodeName(object);
    GraphNode& node = graph.addNode(model);
    node.setNodeClass(GraphNode::Object);
    node.setProperty("#TYPE", Variant(object.getClassId()));
    node.setProperty("#COLOR", Variant("cadetblue1"));
    setDsp(node, dspIndex);
    GraphNode& in = addPortNode(graph, "/#IN", model, "palegreen", dspIndex);
    GraphNode& out = addPortNode(graph, "/#OUT", model, "gold", dspIndex);
    // Map references stay valid while other nodes are added.
    for (const ModelObjectPort& port : object.getPorts()) {
        node.addInputPort({port.name, static_cast<std::int32_t>(port.types)});
        // The directions are swapped on the port nodes: what the model node takes in, its input
        // node gives out, and the reverse holds for outputs.
        in.addOutputPort({port.name, static_cast<std::int32_t>(port.types)});
    }
    for (const ModelObjectPort& port : object.getOutputPorts()) {
        node.addOutputPort({port.name, static_cast<std::int32_t>(port.types)});
        out.addInputPort({port.name, static_cast<std::int32_t>(port.types)});
    }
    for (const auto& bound : object.deviceAbstractions().bindings())
        if (bound.owned && bound.da != nullptr)
            addAbstractionNode(graph, model, *bound.da, dspIndex);
    // The object's signal paths through its abstractions, now that their
    // nodes are there.
    for (const DALayout& layout : object.wiring().layouts())
        layout.apply(object, graph);
    // The children named by these wires get their nodes only in the loop below. That works because
    // connect() does not require its nodes to exist.
    if (includeWires)
        for (const Wire& wire : object.getWires())
            graph.connect(wireEnd(object, wire.source), wireEnd(object, wire.target));
    for (const ModelObject* child : object.getChildren())
        exportToGraph(*child, graph, true, childDspIndex(*child));
}

} // namespace XModel
