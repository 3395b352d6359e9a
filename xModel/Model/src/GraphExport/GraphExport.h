#pragma once

#include "Graph/ModelGraph.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

class ModelObject;

// Adds one object and its subtree to a design graph: per object a model
// node "/#MDL<path>" with an input node "/#IN/#MDL<path>" and an output node
// "/#OUT/#MDL<path>", a node per device abstraction the object owns, and an
// arc per wire (the top object's own wires only when includeWires is set;
// its descendants' always). dspIndex -1 means none; otherwise the nodes get
// "#DSP" = "DSP<index>". A child's index comes from its "XWire.GroupNumber"
// property minus one, never from its parent.
//
// Failures (a node name twice, a wire end naming a missing port) propagate
// and leave the graph as far as it was built.
XMODEL_API void exportToGraph(const ModelObject& object, ModelGraph& graph, bool includeWires, std::int32_t dspIndex);

} // namespace XModel
