// The JSON archive header comes first: it sets up RapidJSON for the program.
#include "Stream/JsonStringArchive.h"

#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/JsonArchiveArrays.h"
#include "Variant/TypedText.h"

namespace XModel {

// -1 has all bits set and 0 has none, so both are answered before the table is scanned; the scan
// would give four names for the first and an empty string for the second. A bit without a table
// entry adds nothing to the text.
std::string portTypeText(std::int32_t type)
{
    if (type == -1)
        return "ANY";
    if (type == 0)
        return "NONE";
    // The table's order fixes the order of the names: 1 | 4 gives "AUDIO|SIGNAL_NAME" because
    // kAudio stands before kSignalName.
    static const std::pair<std::int32_t, const char*> kinds[] = {
        {GraphNodePort::kAudio, "AUDIO"},
        {GraphNodePort::kLogic, "LOGIC"},
        {GraphNodePort::kSignalName, "SIGNAL_NAME"},
        {GraphNodePort::kResponse, "RESPONSE"},
    };
    std::string text;
    for (const auto& [bit, name] : kinds) {
        if ((type & bit) == 0)
            continue;
        if (!text.empty())
            text += '|';
        text += name;
    }
    return text;
}

void saveGraph(JsonStringArchive& archive, const ModelGraph& graph)
{
    archive.startNode();
    archive(cereal::make_nvp("name", graph.name));
    archive.setNextName("properties");
    saveProperties(archive, graph.properties());
    archive.setNextName("nodes");
    saveNodes(archive, graph.nodes(), graph.arcs());
    archive.finishNode();
}

// The caller must have opened the enclosing object and set the name "nodes", as saveGraph does.
// The array is closed before "arcs" is named, so the two become siblings in that object.
void saveNodes(JsonStringArchive& archive, const ModelGraph::Nodes& nodes, const ModelGraph::Arcs& arcs)
{
    saveArray(archive, nodes, [&](const auto& entry) { saveNode(archive, entry.second); });
    archive.setNextName("arcs");
    saveArcs(archive, arcs);
}

void saveArcs(JsonStringArchive& archive, const ModelGraph::Arcs& arcs)
{
    saveArray(archive, arcs, [&](const auto& entry) { saveArc(archive, entry.second); });
}

void saveNode(JsonStringArchive& archive, const GraphNode& node)
{
    archive.startNode();
    archive(cereal::make_nvp("name", node.name()),
            cereal::make_nvp("nodeclass", static_cast<std::uint32_t>(node.nodeClass())));
    archive.setNextName("properties");
    saveProperties(archive, node.properties());
    archive.setNextName("inputs");
    savePorts(archive, node.inputs());
    archive.setNextName("outputs");
    savePorts(archive, node.outputs());
    archive.finishNode();
}

void savePorts(JsonStringArchive& archive, const std::vector<GraphNodePort>& ports)
{
    saveArray(archive, ports, [&](const GraphNodePort& port) { savePort(archive, port); });
}

void savePort(JsonStringArchive& archive, const GraphNodePort& port)
{
    archive.startNode();
    archive(cereal::make_nvp("port", port.name()), cereal::make_nvp("type", portTypeText(port.type())));
    archive.finishNode();
}

void saveArc(JsonStringArchive& archive, const GraphArc& arc)
{
    archive.startNode();
    archive.setNextName("source");
    saveArcEnd(archive, arc.source());
    archive.setNextName("target");
    saveArcEnd(archive, arc.target());
    // Values go through toString without a type prefix, so an integer 5 becomes "5" here but
    // "int32:5" in saveProperties. The map puts the texts in name order.
    std::map<std::string, std::string> texts;
    for (const auto& [name, value] : arc.properties())
        texts.emplace(name, value.toString());
    archive.setNextName("properties");
    saveArcProperties(archive, texts);
    archive.finishNode();
}

void saveArcEnd(JsonStringArchive& archive, const GraphArcEnd& end)
{
    archive.startNode();
    archive(cereal::make_nvp("port", end.port()), cereal::make_nvp("node", end.nodeName()));
    archive.finishNode();
}

// The node is opened and closed even when there are no properties, so the member is still present,
// as {}.
void saveProperties(JsonStringArchive& archive, const GraphProperties& properties)
{
    archive.startNode();
    for (const auto& [name, value] : properties)
        archive(cereal::make_nvp(name.c_str(), typedText(value)));
    archive.finishNode();
}

void saveArcProperties(JsonStringArchive& archive, const std::map<std::string, std::string>& texts)
{
    archive.startNode();
    for (const auto& [name, text] : texts)
        archive(cereal::make_nvp(name.c_str(), text));
    archive.finishNode();
}

std::string designGraphDocument(const ModelGraph& graph)
{
    std::string text;
    {
        // Nothing below closes the outermost object; the archive completes it when it is
        // destroyed. The inner block makes that happen before the text is returned.
        JsonStringArchive archive(text);
        // Without this name the graph would be stored under the archive's default "value0", as
        // writeOutputGraphBlock does.
        archive.setNextName("graph");
        saveGraph(archive, graph);
    }
    return text;
}

} // namespace XModel
