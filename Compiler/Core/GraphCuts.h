#pragma once

// The cuts the compiler makes before packing: graphs split at the nodes
// pinned to a DSP ("#DSP"), graphs cut around their large matrix mixers and
// delays, feedback marked, every node numbered in run order across all
// graphs, and the "Graphs" section of the debug report written.

#include "Compiler/Core/CompileTarget.h"
#include "Graph/ModelGraph.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

using GraphList = std::vector<std::shared_ptr<ModelGraph>>;

// Renders a graph for the report (image name, graph, node class, cluster
// key) and returns the image's path relative to the report's folder; empty
// when the report is off.
using GraphImageRenderer =
    std::function<std::string(const std::string&, const ModelGraph&, std::int32_t, const std::string&)>;

// Pinned nodes leave their graph for graphs of their own named graph.1,
// graph.2, ... (with "#DSP"), the rest becomes graph.0 and is split again;
// then graphs holding a node named like a large object are cut around their
// matrix mixers and delays into pieces marked "#LARGE" "YES". New graphs go
// to the end of the list with "#GRAPH" set on their nodes.
void applyManualCuts(GraphList& graphs, const std::vector<std::string>& largeObjectNames,
                     const std::shared_ptr<Log::Writer>& log);

// Marks the feedback loops and the arcs that close them; logs each closing
// arc (Warning, "Feedback") and keeps the container inputs they pass in
// `feedbackEnds`. A graph with feedback gets "#FEEDBACK" 1.
void detectFeedback(ModelGraph& graph, std::set<GraphArcEnd>& feedbackEnds, const std::shared_ptr<Log::Writer>& log);

// Manual cuts, then feedback and "#ORDER" numbers running on across the
// graphs, then those of the graphs of the target's AEC DSPs and CPUs, with
// the report's "Graphs" section. "this graph is not DAG!" when a graph keeps
// a cycle.
void splitAndCut(GraphList& graphs, const std::vector<std::string>& largeObjectNames,
                 std::set<GraphArcEnd>& feedbackEnds, CompileTarget::Target& target, std::ostream& report,
                 const GraphImageRenderer& render, const std::shared_ptr<Log::Writer>& log);

} // namespace XModel
