#pragma once

// The buffer count of a graph that bin packing cuts in place again and
// again, carried from cut to cut: what DelayCompensation::countBuffers
// would give for the graph as its cut item prices it ("Source" ends first
// and "Sink" ends last in run order, the other nodes by their "#ORDER"),
// found from the buffers a cut touches instead of a walk of every node and
// arc of a large graph's remainder.
//
// The count is the largest number of buffers alive at once in run order,
// kept over the run positions of the graph's objects in a RangeMaxTree, and
// the numbers that are never freed (an output read before its producer
// runs). A graph the carried count cannot follow exactly (an arc from no
// output, a node without a run order, an end that reads or feeds on the
// wrong side, a buffer read more often than it is fed) is described by
// none, and its count is taken afresh.

#include "Compiler/Core/RangeMaxTree.h"
#include "Graph/ModelGraph.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace XModel {

class BufferCounter {
public:
    // Whether the counter follows this graph as it is.
    bool describes(const ModelGraph& graph) const { return graph_ == &graph; }
    // Reads the whole graph, which it then describes unless it cannot
    // follow it.
    void build(const ModelGraph& graph);
    // After a cut of the described graph in place: the nodes the cut moved
    // out of it, by their exact names, and the link ends it added. A
    // counter that does not describe the graph stays as it is; one that can
    // no longer follow it describes nothing from then on.
    void cutInPlace(const ModelGraph& graph, const std::vector<std::string>& moved,
                    const std::vector<std::string>& added);
    // countBuffers of the described graph, when the counter can tell it: a
    // graph with an arc that would get no number, or without objects, is
    // left to countBuffers.
    std::optional<std::int32_t> count(const ModelGraph& graph) const;
    // The described graph's "Source" and "Sink" nodes in node order, which
    // the counter follows anyway: what a walk of every node would find.
    std::vector<const GraphNode*> ends() const;
    // Describes nothing.
    void clear();

private:
    enum class Kind { Source, Object, Sink };
    enum class Use { None, Interval, NeverFreed };
    struct Node {
        const GraphNode* node = nullptr;
        Kind kind = Kind::Object;
        std::size_t position = 0; // objects only
        bool present = false;
        bool frees = true; // reads free buffers: no outputs, or some output read
        std::size_t numbered = 0;
        std::vector<int> outputs; // slots, one per distinct output port name
        std::vector<int> inputs;  // the slots the node's input arcs leave
    };
    struct Slot {
        int producer = -1;
        std::string port;
        bool present = false;
        Use use = Use::None;
        std::size_t first = 0;
        std::size_t last = 0;
        std::vector<int> readers;
    };

    bool addNode(const GraphNode& node, long long order);
    // Reads the node's arcs again; false when the counter cannot follow them.
    bool refresh(int id, std::vector<int>& dirty);
    // The slot's buffer again from its arcs; false when it cannot be followed.
    bool recount(int slot);
    void setUse(Slot& slot, Use use, std::size_t first, std::size_t last);
    // Whether `reader` runs before `producer`.
    bool before(const Node& reader, const Node& producer) const;
    int idOf(const std::string& name) const;
    int slotOf(const Node& node, const std::string& port) const;
    void fail() { clear(); }

    const ModelGraph* graph_ = nullptr;
    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, int> ids_;
    std::map<std::string, const GraphNode*, NodeNameLess> ends_;
    std::size_t objects_ = 0;        // run positions
    std::size_t presentObjects_ = 0; // still in the graph
    std::size_t numbered_ = 0;       // arcs a reader takes
    std::size_t neverFreed_ = 0;
    RangeMaxTree alive_;
};

} // namespace XModel
