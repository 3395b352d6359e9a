#pragma once

#include "Compiler/Core/LemonDigraph.h"
#include "Graph/ModelGraph.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel::GraphUtilities {

// The node property that names what a node is ("Source", "Sink", "Gain", ...).
inline const std::string kTypeProperty = "#TYPE";
// The node's type, empty when it has none: stringProperty(kTypeProperty, "")
// without the copy, for the checks that run over every node of a graph.
// Throws std::invalid_argument "type mismatch" when the type is no string.
const std::string& nodeType(const GraphNode& node);

// Digraph views. Fills the empty view with the nodes of `nodeClass` (0: all)
// in node order and the arcs between them in arc order, leaving out arcs
// marked "#FEEDBACK" unless `includeFeedback`. A graph with dangling arcs
// throws GraphException "graph has errors:\n" with one record per arc and
// leaves the view empty.
void buildDigraph(const ModelGraph& graph, LemonDigraph& view, std::int32_t nodeClass, bool includeFeedback);
std::string arcErrorText(const ModelGraph::ArcError& error);
GraphArcEnd arcEnd(const LemonDigraph& view, int arc);

// Analysis; each builds its own view and leaves its result in properties.
// The numbering throws std::invalid_argument "this graph is not DAG!" on a
// cycle, before it writes anything.
void assignRunOrder(ModelGraph& graph, const std::string& key, std::int64_t start, std::int32_t nodeClass);
void markFeedbackLoopArcs(ModelGraph& graph, std::int32_t nodeClass);
void pruneAcyclicNodes(LemonDigraph& view);
void markFeedbackArcs(ModelGraph& graph, std::int32_t nodeClass);
void labelComponents(ModelGraph& graph, std::int32_t nodeClass);
std::vector<std::string> balancedCutNodes(const ModelGraph& graph);

// Link path lists: entries "#GRAPH" + node name joined by ";".
std::string linkPath(const std::string& name);
void appendLinkPath(std::string& list, const std::string& name);
std::vector<std::string> splitLinkPaths(const std::string& list);
std::string joinLinkPaths(const std::vector<std::string>& names);
void removeLinkPath(std::string& list, const std::string& name);
void stripLinkPathPrefix(std::string& text);

// Splitting into new graphs named by the text of a node property.
using GraphMap = std::map<std::string, std::shared_ptr<ModelGraph>>;
void splitByProperty(const ModelGraph& graph, GraphMap& out, const std::string& key, std::int32_t nodeClass,
                     bool strict);
void splitComponents(const ModelGraph& graph, GraphMap& out, std::int32_t nodeClass);
// The same for a graph that nothing else needs afterwards: a graph of one
// part, of nodes of the class alone and without properties, becomes that
// part itself instead of being copied into it. With `Unlabelled` the parts'
// nodes keep the "#GRAPH" they had, for a caller that marks every node of
// every part afterwards: only the parts' names tell the components.
// `knownWhole`: the caller knows the graph to be such a part (see
// stillWholeAfterCut), and it is not checked again.
enum class PartLabels { Labelled, Unlabelled };
void splitComponentsTaking(const std::shared_ptr<ModelGraph>& graph, GraphMap& out, std::int32_t nodeClass,
                           PartLabels labels = PartLabels::Labelled, bool knownWhole = false);
// For a graph that was one part of sound arcs, of nodes of the class alone
// and without properties, before cutGraph moved nodes out of it and added
// the link ends `added` (its newIn list): whether it still is, told from
// `boundary`, the nodes left in it that the moved nodes touched, which a
// search from one of them must reach through at most `budget` nodes. False
// when it is not, or when the search cannot tell within its budget.
bool stillWholeAfterCut(const ModelGraph& graph, const std::vector<std::string>& boundary,
                        const std::vector<std::string>& added, std::int32_t nodeClass, std::size_t budget);

// Cutting: moves the named nodes from a into b and replaces every arc
// between the two by an arc link, a "Sink" in the producer's graph and a
// "Source" in the consumer's, each naming the other in "#PROP/path".
void cutGraph(const std::shared_ptr<ModelGraph>& a, const std::shared_ptr<ModelGraph>& b,
              const std::vector<std::string>& names, std::vector<std::string>& newInA,
              std::vector<std::string>& newInB);
GraphNode makeLinkSink(const GraphArcEnd& end);
GraphNode makeLinkSource(const GraphArcEnd& end);

// Rendering: starts `dot` on base + ".dot" to make base + ".svg" and
// base + ".map", without waiting for it, and returns base + ".svg". At most
// eight renders run at once in the process; a further one waits for a free
// slot. `done` gets dot's exit code on the runner's thread; a dot still
// running after the time-out (two minutes unless given) is killed and `done`
// gets 137. Throws XModelException "Failed to invoke dot: " with the
// runner's log when dot cannot be started, and std::invalid_argument when
// the base name holds a character outside [A-Za-z0-9_.-] (folders are
// separated by '/').
std::string writeDotAndRender(const std::string& base, const std::function<void(int)>& done);
std::string writeDotAndRender(const std::string& base, const std::function<void(int)>& done,
                              std::chrono::milliseconds timeout);
// How many renders wait for a free slot now.
std::size_t renderWaiters();

} // namespace XModel::GraphUtilities
