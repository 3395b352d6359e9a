#pragma once

#include "Graph/ModelGraph.h"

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
} // namespace XModel

namespace XModelInterCom {

using Archive = XModel::JsonStringArchive;

// "int32:5": the value's type name, ":" and its text.
std::string propertyValueText(const XModel::Variant& value);
// "ANY" for -1, "NONE" for 0, else the names of the set bits joined by "|".
std::string portTypeText(std::int32_t type);

void saveGraph(Archive& archive, const XModel::ModelGraph& graph);
// The "nodes" array, then the "arcs" member.
void saveNodes(Archive& archive, const XModel::ModelGraph::Nodes& nodes, const XModel::ModelGraph::Arcs& arcs);
void saveArcs(Archive& archive, const XModel::ModelGraph::Arcs& arcs);
void saveNode(Archive& archive, const XModel::GraphNode& node);
void savePorts(Archive& archive, const std::vector<XModel::GraphNodePort>& ports);
void savePort(Archive& archive, const XModel::GraphNodePort& port);
void saveArc(Archive& archive, const XModel::GraphArc& arc);
void saveArcEnd(Archive& archive, const XModel::GraphArcEnd& end);
void saveProperties(Archive& archive, const XModel::GraphProperties& properties);
void saveArcProperties(Archive& archive, const std::map<std::string, std::string>& texts);

// The whole document of one graph.
std::string designGraphDocument(const XModel::ModelGraph& graph);

} // namespace XModelInterCom
