#pragma once

#include "Graph/ModelGraph.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XModel::DelayCompensation {

// Delays across the graphs of one packing attempt, counted in hops (one per
// arc link crossed; -1 when not known), and the delay objects that line
// every node's inputs and every sink of the design up with the latest.
// Results are arc properties: "#DELAY" (hops at the arc), "#DELAYCOMP"
// (hops to insert). The walks keep their own stack, so chains of any depth
// run on threads with small stacks.
using Graphs = std::vector<std::shared_ptr<ModelGraph>>;

void computeArcDelays(const Graphs& graphs);
// The latency of the design in hops (at least 0).
std::int32_t computeCompensation(const Graphs& graphs);
// Inserts a "DelayCompDA" node into every arc with a positive "#DELAYCOMP";
// true when it inserted one.
bool insertDelays(ModelGraph& graph, std::int32_t samplesPerHop);

// The name of the "Sink" end that feeds an arc-link "Source", or empty.
std::string linkedSourceName(const GraphNode& node);
GraphNode makeDelayNode(const GraphArc& arc);
std::string stripNameCharacters(const std::string& text);

// Buffer numbers ("#BUFFER_ID") for every arc in run order ("#ORDER"), shared
// by the arcs of one output and reused once every reader has run; returns
// how many were handed out.
std::uint32_t allocateBuffers(ModelGraph& graph);
// What checkBufferIds would give once allocateBuffers had numbered the
// graph, without writing a number: nullopt when some arc would get none.
std::optional<std::int32_t> countBuffers(const ModelGraph& graph);
// The largest "#BUFFER_ID" plus 1; std::invalid_argument for an arc without.
std::int32_t checkBufferIds(const ModelGraph& graph);

} // namespace XModel::DelayCompensation
