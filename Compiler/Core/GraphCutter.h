#pragma once

#include "Compiler/Core/DspFramework.h"
#include "Compiler/Core/ResourceSet.h"
#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace XModel {

// The graph property "#LARGE" holds this text on the pieces of a cut around
// a large object; no other text marks a graph large.
inline constexpr const char* kLargeGraphMark = "YES";
// Whether the graph's "#LARGE" is exactly "YES". Any other text, empty or
// not, is an ordinary graph, so a mistyped mark still gets packed instead
// of falling between the large and the ordinary graphs. A value that is not
// text throws std::invalid_argument "type mismatch".
bool isLargeGraph(const ModelGraph& graph);

// Chooses, once at construction, the nodes to cut off a graph. It works on
// a copy from which the I/O nodes ("#TYPE" "Source" or "Sink") are taken
// out, and attaches to the choice the I/O nodes that feed or drain chosen
// nodes. A copy of fewer than two nodes gives no names, and a choice that
// would take every node gives no names: an empty selection means no cut.
//
// The source graph is only read; nothing of it is kept. The framework is
// only asked to price graphs, so packing threads may share one.
class GraphCutter {
public:
    enum Method : int {
        // A balanced cut of the graph's undirected form.
        Balanced = 0,
        // The matrix-mixer and delay objects named by the given texts.
        Manual = 1,
        // The nodes past the point in run order where the device is full.
        Fit = 2,
    };
    // A node with this many input ports or more is cut out on its own.
    static constexpr std::size_t kPortLimit = 128;

    // `names` is used by Manual only; `capacity`, `framework` and `settings`
    // by Fit only, which throws std::invalid_argument without a framework.
    // "type mismatch" when a "#TYPE" is not text; std::invalid_argument
    // "<name> source objects need to be 1-to-1 with their consumers at this
    // stage of compilation" for a Source feeding no input or several, and
    // GraphException "Arc not found" for a Sink whose first input is not
    // fed, when their neighbours are looked for.
    // Which side of a fit the selection names: the nodes cut off, or, for
    // a caller that cuts the graph in place, the few that stay.
    enum class Side { Moving, Staying };
    GraphCutter(const ModelGraph& source, const std::vector<std::string>& names, int method,
                const ResourceSet& capacity = {}, IDspFramework* framework = nullptr,
                const DspSettings& settings = {}, Side side = Side::Moving);
    const std::vector<std::string>& selection() const { return selection_; }
    // Whether the selection names the nodes that stay: only a fit asked for
    // them gives them, and only when it cut at the point the device is
    // full (a node too wide for any device is named as the one to move).
    bool selectionStays() const { return selectionStays_; }

private:
    std::vector<std::string> candidates(const ModelGraph& source, const std::vector<std::string>& names, int method,
                                        const ResourceSet& capacity, IDspFramework* framework,
                                        const DspSettings& settings) const;
    // The fit's choice, read from the source itself: the fit walks every
    // node of a large graph at every cut, so it copies none of them.
    std::vector<std::string> fitSelection(const ModelGraph& source, const ResourceSet& capacity,
                                          IDspFramework* framework, const DspSettings& settings, Side side);
    std::vector<std::string> fitCandidates(const ModelGraph& source, const std::vector<const GraphNode*>& work,
                                           const std::vector<const GraphNode*>& io, const ResourceSet& capacity,
                                           IDspFramework& framework, const DspSettings& settings, Side side) const;
    // The node an I/O node hangs on: a Source's single consumer, a Sink's
    // first input's producer; empty for a Sink without inputs.
    std::string neighbourOf(const ModelGraph& source, const GraphNode& io) const;

    ModelGraph working_;
    ModelGraph io_;
    std::vector<std::string> selection_;
    bool selectionStays_ = false;
};

// The cut bin packing makes of a graph that fits no device: what fits the
// least constrained device's available amounts, and a balanced cut when
// that names nothing. Empty when neither finds a cut.
std::vector<std::string> packingCut(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                                    const DspSettings& settings);
// The same cut for a caller that cuts the graph in place: when the fit
// finds it, the nodes that stay (`stays`), else the nodes to move. A large
// graph's remainder is cut at every step, and naming every node but the
// few that stay made each cut copy every name of the graph.
struct PackingCut {
    std::vector<std::string> names;
    bool stays = false;
};
PackingCut packingCutInPlace(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                             const DspSettings& settings);

} // namespace XModel
