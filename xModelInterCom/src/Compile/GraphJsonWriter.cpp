/*
 * Turns a model graph into JSON text by walking it from the top: graph, then nodes with their
 * ports, then arcs with their two ends. Each save function opens and closes its own JSON value,
 * while its caller sets the name for it just before the call, so the two must stay paired. The
 * entry point at the end owns the stream and the archive that the others write to in turn.
 */
#include "Compile/GraphJsonWriter.h"

#include <cereal/archives/json.hpp>

#include <sstream>

namespace XModelInterCom {

using namespace XModel;

// Puts the type name before the value, as "type:value", so a reader can tell apart values whose
// texts are equal.
std::string propertyValueText(const Variant& value) { return std::string(value.typeName()) + ":" + value.toString(); }

std::string portTypeText(std::int32_t type)
{
    // This must come before the bit tests: -1 has all bits set and would otherwise list every
    // kind.
    if (type == -1)
        return "ANY";
    if (type == 0)
        return "NONE";
    static const std::pair<std::int32_t, const char*> kinds[] = {
        {GraphNodePort::kAudio, "AUDIO"},
        {GraphNodePort::kLogic, "LOGIC"},
        {GraphNodePort::kSignalName, "SIGNAL_NAME"},
        {GraphNodePort::kResponse, "RESPONSE"},
    };
    std::string text;
    // Names follow the table's order, so audio and logic together give "AUDIO|LOGIC". Bits outside
    // the table are ignored, and a type with no other bits gives an empty string.
    for (const auto& [bit, name] : kinds) {
        if ((type & bit) == 0)
            continue;
        if (!text.empty())
            text += '|';
        text += name;
    }
    return text;
}

namespace {

void member(Archive& archive, const char* name, const std::string& value)
{
    // A bare value does not name itself; startNode does.
    archive.setNextName(name);
    archive.writeName();
    archive.saveValue(value);
}

} // namespace

void saveGraph(Archive& archive, const ModelGraph& graph)
{
    archive.startNode();
    member(archive, "name", graph.name);
    archive.setNextName("properties");
    saveProperties(archive, graph.properties());
    archive.setNextName("nodes");
    saveNodes(archive, graph.nodes(), graph.arcs());
    archive.finishNode();
}

// Writes two values: the array under the name the caller set, then "arcs" beside it in the
// caller's still open object.
void saveNodes(Archive& archive, const ModelGraph::Nodes& nodes, const ModelGraph::Arcs& arcs)
{
    archive.startNode();
    // Has to precede the first element, since the archive opens the bracket on the first write.
    // With no nodes, finishNode still writes an empty array.
    archive.makeArray();
    for (const auto& entry : nodes)
        saveNode(archive, entry.second);
    archive.finishNode();
    archive.setNextName("arcs");
    saveArcs(archive, arcs);
}

void saveArcs(Archive& archive, const ModelGraph::Arcs& arcs)
{
    archive.startNode();
    archive.makeArray();
    for (const auto& entry : arcs)
        saveArc(archive, entry.second);
    archive.finishNode();
}

void saveNode(Archive& archive, const GraphNode& node)
{
    archive.startNode();
    member(archive, "name", node.name());
    archive.setNextName("nodeclass");
    archive.writeName();
    // The class goes out as a number, unlike port types, which become text.
    archive.saveValue(static_cast<std::uint32_t>(node.nodeClass()));
    archive.setNextName("properties");
    saveProperties(archive, node.properties());
    archive.setNextName("inputs");
    savePorts(archive, node.inputs());
    archive.setNextName("outputs");
    savePorts(archive, node.outputs());
    archive.finishNode();
}

void savePorts(Archive& archive, const std::vector<GraphNodePort>& ports)
{
    archive.startNode();
    archive.makeArray();
    for (const GraphNodePort& port : ports)
        savePort(archive, port);
    archive.finishNode();
}

void savePort(Archive& archive, const GraphNodePort& port)
{
    archive.startNode();
    member(archive, "port", port.name());
    member(archive, "type", portTypeText(port.type()));
    archive.finishNode();
}

void saveArc(Archive& archive, const GraphArc& arc)
{
    archive.startNode();
    archive.setNextName("source");
    saveArcEnd(archive, arc.source());
    archive.setNextName("target");
    saveArcEnd(archive, arc.target());
    std::map<std::string, std::string> texts;
    // Arc values carry no type prefix, unlike graph and node properties.
    for (const auto& [name, value] : arc.properties())
        texts.emplace(name, value.toString());
    archive.setNextName("properties");
    saveArcProperties(archive, texts);
    archive.finishNode();
}

void saveArcEnd(Archive& archive, const GraphArcEnd& end)
{
    archive.startNode();
    member(archive, "port", end.port());
    member(archive, "node", end.nodeName());
    archive.finishNode();
}

void saveProperties(Archive& archive, const GraphProperties& properties)
{
    // With no properties this still yields an empty object, so the key stays present.
    archive.startNode();
    for (const auto& [name, value] : properties)
        member(archive, name.c_str(), propertyValueText(value));
    archive.finishNode();
}

void saveArcProperties(Archive& archive, const std::map<std::string, std::string>& texts)
{
    archive.startNode();
    for (const auto& [name, text] : texts)
        member(archive, name.c_str(), text);
    archive.finishNode();
}

std::string designGraphDocument(const ModelGraph& graph)
{
    std::ostringstream out;
    {
        // The archive closes the outermost object in its destructor, so this scope must end before
        // the text is read; otherwise the last brace is missing.
        Archive archive(out);
        archive.setNextName("graph");
        saveGraph(archive, graph);
    }
    return out.str();
}

} // namespace XModelInterCom
