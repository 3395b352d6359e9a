#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

// The digraph view of a processing graph that the graph algorithms run on:
// a LEMON list digraph with the maps that lead back to the model graph.
// This face names no LEMON type: LEMON's headers compile only as C++17, so
// they stay in the units behind it (the *_lemon.cpp files).
//
// Nodes and arcs are LEMON ids. A list digraph puts each new node and arc
// first in its lists, so every walk yields the newest element first.
//
// Thread contract: none; a view belongs to the algorithm that built it.
class LemonDigraph {
public:
    // A model arc is named by its target end: (node name, port name).
    using ArcEnd = std::pair<std::string, std::string>;

    LemonDigraph();
    ~LemonDigraph();
    LemonDigraph(const LemonDigraph&) = delete;
    LemonDigraph& operator=(const LemonDigraph&) = delete;

    int addNode(const std::string& name);
    // Counts the arc into the target's in-degree and the source's out-degree.
    int addArc(int source, int target, ArcEnd end);
    // Erases the arc and lowers the two counts it was counted in.
    void eraseArc(int arc);
    // Plain erase of a node and its arcs: the counts are left as they are.
    void eraseNode(int node);

    bool validNode(int node) const;
    bool validArc(int arc) const;
    std::vector<int> nodes() const;
    // Node by node in node order, each node's outgoing arcs.
    std::vector<int> arcs() const;
    std::vector<int> outArcs(int node) const;
    std::vector<int> inArcs(int node) const;
    int source(int arc) const;
    int target(int arc) const;
    const std::string& nodeName(int node) const;
    const ArcEnd& arcEnd(int arc) const;
    std::int32_t inDegree(int node) const;
    std::int32_t outDegree(int node) const;

    // Algorithm kernels, run on the view as it stands.

    // (node, position) in node order with every arc going from a lower to a
    // higher position, or false when the view holds a cycle.
    bool topologicalPositions(std::vector<std::pair<int, int>>& positions) const;
    // Erases every node that is not both reachable from a cycle and reaching
    // one.
    void pruneAcyclicNodes();
    // Nodes that a depth-first search from the node reaches, itself included.
    std::vector<bool> reachedFrom(int node) const;
    // The number of each node's strong component, by node id (-1 for ids
    // of no node): two nodes share a number when each reaches the other.
    std::vector<int> strongComponentNumbers() const;
    // Chooses arcs whose removal leaves the view acyclic and erases each
    // (through eraseArc) after passing it to `chosen`.
    template <class F>
    void selectFeedbackArcs(F&& chosen)
    {
        selectFeedbackArcsInto(
            [](void* context, int arc) { (*static_cast<std::remove_reference_t<F>*>(context))(arc); }, &chosen);
    }
    // (node, number of its component) over the arcs taken as undirected
    // edges, numbered from 0 in the model graph's node order (the reverse
    // of the view's).
    std::vector<std::pair<int, int>> componentNumbers() const;
    // The names of one side of the most even cut with the fewest arcs, by
    // the Gomory-Hu tree of the view taken as undirected with capacity 1
    // per arc; empty for fewer than two nodes.
    std::vector<std::string> balancedCutNodeNames() const;
    // The same choice made the long way, with a cut map of the tree per pair
    // of nodes: the reference that the one above is checked against.
    std::vector<std::string> balancedCutNodeNamesByCutMaps() const;
    // Builds the Gomory-Hu tree alone (for comparison in measurements).
    void buildGomoryHuTree() const;

private:
    void selectFeedbackArcsInto(void (*call)(void*, int), void* context);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace XModel
