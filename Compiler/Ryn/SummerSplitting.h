#pragma once

// Summers ("SummerDA" nodes, one output adding all inputs) kept to a size a
// DSP can run: split into trees of smaller summers before packing, and
// chains of summers folded into the last one when graphs are merged onto a
// device. Each call changes only the graph it is given.

#include "Graph/ModelGraph.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

namespace Log {
class Writer;
}

extern const std::string kSummerType;

// Splits every summer with more input ports than maxInputs (at least 2, else
// std::invalid_argument) into a tree of summers named summer/1, summer/2, ...
// whose last one feeds the summer's destinations. A summer with no connected
// input has nothing to feed them with: its outgoing arcs are dropped and a
// warning goes to the log.
void splitSummers(ModelGraph& graph, std::uint32_t maxInputs, const std::shared_ptr<Log::Writer>& log = {});
void splitSummer(ModelGraph& graph, const std::string& summer, std::uint32_t maxInputs,
                 const std::shared_ptr<Log::Writer>& log = {});

// The next summer whose only outgoing arc feeds another summer: its name and
// that arc's target end.
struct SummerPair {
    bool found = false;
    std::string upstream;
    GraphArcEnd target;
};

// Folds every summer that feeds exactly one other summer, over a plain arc,
// into that summer, until none is left.
void consolidateSummers(ModelGraph& graph);
SummerPair findSummerPair(const ModelGraph& graph, const std::string& typeName);
// The target end of the node's only outgoing arc when that arc reaches
// another summer and closes no feedback loop; an empty end otherwise.
GraphArcEnd downstreamSummer(const ModelGraph& graph, const GraphNode& node);
// std::invalid_argument "consolidation of summers failed" when the fold
// leaves an arc with a missing end.
void mergeSummerInto(ModelGraph& graph, const SummerPair& pair);

} // namespace XModel
