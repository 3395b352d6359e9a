#pragma once

#include "Graph/ModelGraph.h"
#include "Types/Export.h"

#include <map>
#include <string>
#include <vector>

// The design graph as a JSON document: {"graph": {"name", "properties",
// "nodes", "arcs"}}, members in that order, pretty-printed with four blanks
// per level. Graph and node property values are "<type>:<text>"; arc
// property values are the plain text. The compiler reads exactly these
// members, and its own output writers use the same save functions, so every
// graph written by the library has one form.
//
// Each save function writes at the archive's current position, after the
// caller has named the member. The archive is the cereal archive of
// Stream/JsonStringArchive.h, which writes the bytes of cereal's JSON
// archive into a string.
namespace XModel {

class JsonStringArchive;

// "ANY" for -1, "NONE" for 0, else the names of the set bits joined by "|".
XMODEL_API std::string portTypeText(std::int32_t type);

XMODEL_API void saveGraph(JsonStringArchive& archive, const ModelGraph& graph);
// The "nodes" array, then the "arcs" member.
XMODEL_API void saveNodes(JsonStringArchive& archive, const ModelGraph::Nodes& nodes, const ModelGraph::Arcs& arcs);
XMODEL_API void saveArcs(JsonStringArchive& archive, const ModelGraph::Arcs& arcs);
XMODEL_API void saveNode(JsonStringArchive& archive, const GraphNode& node);
XMODEL_API void savePorts(JsonStringArchive& archive, const std::vector<GraphNodePort>& ports);
XMODEL_API void savePort(JsonStringArchive& archive, const GraphNodePort& port);
XMODEL_API void saveArc(JsonStringArchive& archive, const GraphArc& arc);
XMODEL_API void saveArcEnd(JsonStringArchive& archive, const GraphArcEnd& end);
XMODEL_API void saveProperties(JsonStringArchive& archive, const GraphProperties& properties);
XMODEL_API void saveArcProperties(JsonStringArchive& archive, const std::map<std::string, std::string>& texts);

// The whole document of one graph.
XMODEL_API std::string designGraphDocument(const ModelGraph& graph);

} // namespace XModel
