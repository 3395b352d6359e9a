#pragma once

#include "Graph/ModelGraph.h"

#include <functional>

namespace XModel {

// Gives every extra arc of a fanned-out output port of a selected source
// node (no inputs, some outputs) a copy of that node of its own, named
// node_port_k, so that each output port feeds at most one arc. Running it
// again changes nothing.
void splitSourceFanOut(ModelGraph& graph, const std::function<bool(const GraphNode&)>& selection);

} // namespace XModel
