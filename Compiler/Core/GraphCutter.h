#pragma once

#include "Compiler/Core/DspFramework.h"
#include "Compiler/Core/LemonDigraph.h"
#include "Compiler/Core/ResourceSet.h"
#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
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

// What a fit reads of a graph before it prices anything: its objects and
// its I/O nodes, each in node order, and the view of the arcs between the
// objects that puts them in run order. A caller that cuts one graph in
// place again and again keeps it from cut to cut, telling it what each cut
// moved out and added, so that a fit of a large graph's remainder does not
// read every node and arc again: the view then stands as one made afresh
// of the remainder would, with the same run order. It describes one graph,
// by address, and only while the graph changes by the cuts it is told of.
class FitView {
public:
    FitView();
    ~FitView();
    FitView(const FitView&) = delete;
    FitView& operator=(const FitView&) = delete;

    // Whether the view stands for this graph as it is (a view that could not
    // be carried, or was never made, stands for none).
    bool describes(const ModelGraph& graph) const;
    // After a cut of the graph in place: the nodes the cut moved out of it,
    // by their exact names, and the link ends it added. A view that does
    // not describe the graph stays as it is; one that no longer can (an
    // added node that is no I/O node) describes nothing from then on.
    void cutInPlace(const ModelGraph& graph, const std::vector<std::string>& moved,
                    const std::vector<std::string>& added);

private:
    friend class GraphCutter;
    struct Object {
        const GraphNode* node = nullptr;
        int id = -1; // in the view
        bool present = false;
        // The node's input ports as read: the search for the widest object
        // at every cut reads these side by side rather than every node.
        std::size_t inputs = 0;
    };
    // The objects and I/O nodes of the graph, without the view.
    void readNodes(const ModelGraph& graph);
    // Builds the view of the objects' arcs; false, with no view, when the
    // objects cannot be put in run order (an object's arc to nothing).
    bool buildView(const ModelGraph& graph);
    // Each present object in run order with its run order from 1; false
    // for a cycle.
    bool runOrder(std::vector<std::pair<long long, const GraphNode*>>& order) const;
    // The view made when there is none yet, then its run order; false when
    // the objects cannot be put in run order, a failure to read them too.
    bool orderObjects(const ModelGraph& graph, std::vector<std::pair<long long, const GraphNode*>>& order);
    // The pricing of parts for this framework and settings, made afresh
    // when the kept one serves others.
    IPartPricing& pricingFor(IDspFramework& framework, const DspSettings& settings);
    std::vector<const GraphNode*> presentObjects() const;
    std::size_t objectCount() const { return objectCount_; }

    const ModelGraph* graph_ = nullptr;
    std::vector<Object> objects_; // every object the view was made with, in node order
    std::size_t objectCount_ = 0;
    std::vector<const GraphNode*> io_;
    // Their names: a cut's moved nodes are gone from the graph before the
    // cut is told.
    std::vector<std::string> ioNames_;
    std::unique_ptr<LemonDigraph> view_;
    std::vector<const GraphNode*> nodeOfId_;
    // The places of the present objects by exact name, for the cuts told.
    std::unordered_map<std::string, std::size_t> placeOf_;
    // Whether a later cut can be carried: every arc between objects named
    // them exactly.
    bool carriable_ = false;
    // The pricing of the fits' parts, kept from cut to cut whatever the
    // view describes: the objects a fit probed past the part it took stay
    // in the graph, and the next fit probes them again. It serves the
    // framework and settings it was made for.
    std::unique_ptr<IPartPricing> pricing_;
    const IDspFramework* pricedBy_ = nullptr;
    DspSettings pricedWith_;
};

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
    // A fit given `carried` reads the graph from it when it describes the
    // graph, and otherwise makes it afresh there for the caller to keep.
    GraphCutter(const ModelGraph& source, const std::vector<std::string>& names, int method,
                const ResourceSet& capacity = {}, IDspFramework* framework = nullptr,
                const DspSettings& settings = {}, Side side = Side::Moving, FitView* carried = nullptr);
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
                                          IDspFramework* framework, const DspSettings& settings, Side side,
                                          FitView* carried);
    std::vector<std::string> fitCandidates(const ModelGraph& source, FitView& view, const ResourceSet& capacity,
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
// `carried`, when given, is the graph's fit view from cut to cut (see
// FitView).
PackingCut packingCutInPlace(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                             const DspSettings& settings, FitView* carried = nullptr);

} // namespace XModel
