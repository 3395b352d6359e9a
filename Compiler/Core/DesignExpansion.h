#pragma once

// The steps that turn a hierarchical design graph into the independent DSP
// graphs that cutting and packing work on: the large-object rules, wiring
// resolution through containers and their ports nodes, the removal of the
// containers, the source fan-out split, the split into connected graphs and
// the extraction of the objects of one type with their I/O nodes. Each is a
// function of the graphs it is given, for the compile pipeline to call.

#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/GraphOutput.h"
#include "Graph/ModelGraph.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

// The large-object port limit: the smaller of the sink and source counts of
// the first device, in the target's order, whose name holds "DSP"; `current`
// when none does.
std::uint32_t largeObjectPortLimit(const CompileTarget::Target& target, std::uint32_t current);
// The container ("matrix" in the name, class 1) nodes with more outputs than
// the limit, in node order.
std::vector<std::string> largeObjectNodes(const ModelGraph& model, std::uint32_t limit);

// The model graph's nodes that the preparation log shows, for graphText: the
// first five asked, in the order asked, whose name has at least 8
// characters and no "#", that have a port and no "#PROP/path". Each filter
// counts for itself.
NodeFilter modelPreviewFilter();

// Adds every design node to `result`, and every design arc that ends at a
// DSP object with its source walked back through ports nodes, containers
// and pass-through nodes to the end that really produces the signal. An arc
// through a container input carries that input in "#PARENT_NODE" and
// "#PARENT_PORT". An input whose walk finds no arc is left unwired; the
// first of a run is logged ("Unwired input", Info, "Wiring"). A walk that
// comes back to an end it passed (a loop of pass-through nodes) stops with a
// Warning on "Wiring", and the input is left unwired.
void resolveWiring(const ModelGraph& design, ModelGraph& result, const std::shared_ptr<Log::Writer>& log);

// Container name -> its audio output port -> the DSP output end feeding it.
using ContainerOutputs = std::map<std::string, std::map<std::string, GraphArcEnd>>;

// The device types by device name.
std::map<std::string, std::string> deviceTypes(const CompileTarget::Target& target);

// Resolves the wiring of `model` into the empty `expanded`, records what
// feeds each container's audio outputs, and removes the containers, their
// ports nodes and the arcs into container outputs, whose signals now reach
// their consumers directly. Logs "Design name: " and "Expanding design...".
// XModelException "Arc source end not found for destination end '<end>'"
// for a container audio output that nothing feeds.
void expandDesign(const ModelGraph& model, ModelGraph& expanded, ContainerOutputs& outputs,
                  const std::shared_ptr<Log::Writer>& log);

// Gives each fanned-out output of a "Source" node a copy of its own.
void pruneSourceFanOut(ModelGraph& expanded);

// Appends the connected parts of the DSP objects, named by the split, to
// `graphs`. A part that cannot be made (an arc naming a missing node or
// port) throws and appends nothing, so no part of a design is compiled on
// its own.
void buildDaGraphs(const ModelGraph& expanded, std::vector<std::shared_ptr<ModelGraph>>& graphs);

void stripObjectProperties(ModelGraph& expanded);

// Appends the I/O nodes ("#TYPE" "Source" or "Sink") joined to the node by
// one arc, in arc order; GraphException "Source node not found" or "Target
// node not found" for an arc naming a missing node.
void adjacentIONodes(ModelGraph& graph, const std::string& node, std::vector<std::string>& names);

// Moves the DSP objects whose "#TYPE" is `typeId`, with their I/O nodes,
// out of `expanded` into a new graph, arcs between the two cut into links.
std::shared_ptr<ModelGraph> extractTypeGraph(const std::shared_ptr<ModelGraph>& expanded, const std::string& typeId);

} // namespace XModel
