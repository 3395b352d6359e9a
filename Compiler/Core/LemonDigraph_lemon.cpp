// Compiled as C++17: LEMON's headers use allocator members that C++20 took
// away.
#include "Compiler/Core/LemonDigraph.h"

#include <lemon/adaptors.h>
#include <lemon/bfs.h>
#include <lemon/connectivity.h>
#include <lemon/dfs.h>
#include <lemon/gomory_hu.h>
#include <lemon/list_graph.h>
#include <lemon/maps.h>

#include <algorithm>
#include <limits>
#include <set>

namespace XModel {

using lemon::ListDigraph;

struct LemonDigraph::Impl {
    ListDigraph graph;
    // Attached in this order, so that they follow every node and arc added.
    ListDigraph::ArcMap<ArcEnd> arcEnds{graph};
    ListDigraph::NodeMap<std::string> nodeNames{graph};
    ListDigraph::NodeMap<std::int32_t> inDegree{graph, 0};
    ListDigraph::NodeMap<std::int32_t> outDegree{graph, 0};

    ListDigraph::Node node(int id) const { return ListDigraph::nodeFromId(id); }
    ListDigraph::Arc arc(int id) const { return ListDigraph::arcFromId(id); }
};

LemonDigraph::LemonDigraph() : impl_(std::make_unique<Impl>()) {}
LemonDigraph::~LemonDigraph() = default;

int LemonDigraph::addNode(const std::string& name)
{
    const ListDigraph::Node n = impl_->graph.addNode();
    impl_->nodeNames[n] = name;
    return ListDigraph::id(n);
}

int LemonDigraph::addArc(int source, int target, ArcEnd end)
{
    const ListDigraph::Arc a = impl_->graph.addArc(impl_->node(source), impl_->node(target));
    impl_->arcEnds[a] = std::move(end);
    ++impl_->inDegree[impl_->node(target)];
    ++impl_->outDegree[impl_->node(source)];
    return ListDigraph::id(a);
}

void LemonDigraph::eraseArc(int arc)
{
    const ListDigraph::Arc a = impl_->arc(arc);
    const ListDigraph::Node s = impl_->graph.source(a);
    const ListDigraph::Node t = impl_->graph.target(a);
    impl_->graph.erase(a);
    --impl_->inDegree[t];
    --impl_->outDegree[s];
}

void LemonDigraph::eraseNode(int node) { impl_->graph.erase(impl_->node(node)); }

bool LemonDigraph::validNode(int node) const { return impl_->graph.valid(impl_->node(node)); }
bool LemonDigraph::validArc(int arc) const { return impl_->graph.valid(impl_->arc(arc)); }

std::vector<int> LemonDigraph::nodes() const
{
    std::vector<int> out;
    for (ListDigraph::NodeIt n(impl_->graph); n != lemon::INVALID; ++n)
        out.push_back(ListDigraph::id(n));
    return out;
}

std::vector<int> LemonDigraph::arcs() const
{
    std::vector<int> out;
    for (ListDigraph::ArcIt a(impl_->graph); a != lemon::INVALID; ++a)
        out.push_back(ListDigraph::id(a));
    return out;
}

std::vector<int> LemonDigraph::outArcs(int node) const
{
    std::vector<int> out;
    for (ListDigraph::OutArcIt a(impl_->graph, impl_->node(node)); a != lemon::INVALID; ++a)
        out.push_back(ListDigraph::id(a));
    return out;
}

std::vector<int> LemonDigraph::inArcs(int node) const
{
    std::vector<int> out;
    for (ListDigraph::InArcIt a(impl_->graph, impl_->node(node)); a != lemon::INVALID; ++a)
        out.push_back(ListDigraph::id(a));
    return out;
}

int LemonDigraph::source(int arc) const { return ListDigraph::id(impl_->graph.source(impl_->arc(arc))); }
int LemonDigraph::target(int arc) const { return ListDigraph::id(impl_->graph.target(impl_->arc(arc))); }
const std::string& LemonDigraph::nodeName(int node) const { return impl_->nodeNames[impl_->node(node)]; }
const LemonDigraph::ArcEnd& LemonDigraph::arcEnd(int arc) const { return impl_->arcEnds[impl_->arc(arc)]; }
std::int32_t LemonDigraph::inDegree(int node) const { return impl_->inDegree[impl_->node(node)]; }
std::int32_t LemonDigraph::outDegree(int node) const { return impl_->outDegree[impl_->node(node)]; }

bool LemonDigraph::topologicalPositions(std::vector<std::pair<int, int>>& positions) const
{
    ListDigraph::NodeMap<int> order(impl_->graph);
    if (!lemon::checkedTopologicalSort(impl_->graph, order))
        return false;
    positions.clear();
    for (ListDigraph::NodeIt n(impl_->graph); n != lemon::INVALID; ++n)
        positions.emplace_back(ListDigraph::id(n), order[n]);
    return true;
}

void LemonDigraph::pruneAcyclicNodes()
{
    ListDigraph& g = impl_->graph;
    std::set<int> s;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        if (ListDigraph::InArcIt(g, n) == lemon::INVALID || ListDigraph::OutArcIt(g, n) == lemon::INVALID)
            s.insert(ListDigraph::id(n));
    std::set<int> t = s;
    // Erases, from the nodes in the set on, every node with no arc on the
    // `Before` side, and puts the nodes on its `After` side in the set.
    // Erased ids are never handed out again here: no node is added.
    const auto sweep = [&g](std::set<int>& set, auto before, auto after, auto far) {
        using Before = decltype(before);
        using After = decltype(after);
        while (!set.empty()) {
            const ListDigraph::Node n = ListDigraph::nodeFromId(*set.begin());
            set.erase(set.begin());
            if (!g.valid(n) || Before(g, n) != lemon::INVALID)
                continue;
            for (After a(g, n); a != lemon::INVALID; ++a)
                if (far(a) != n)
                    set.insert(ListDigraph::id(far(a)));
            g.erase(n);
        }
    };
    // Downstream of a cycle, then upstream of one.
    sweep(s, ListDigraph::InArcIt(), ListDigraph::OutArcIt(), [&g](ListDigraph::Arc a) { return g.target(a); });
    sweep(t, ListDigraph::OutArcIt(), ListDigraph::InArcIt(), [&g](ListDigraph::Arc a) { return g.source(a); });
}

namespace {

// The strong components of a set of nodes over the arcs the graph has now
// (arcs leaving the set are passed over), by Tarjan's method with a stack
// of our own: numbers by node id, the members of each number, and whether
// a component holds a cycle. A set can be numbered again once arcs are
// gone, its nodes taking new numbers.
class StrongComponents {
public:
    explicit StrongComponents(const ListDigraph& g)
        : g_(g), size_(static_cast<std::size_t>(g.maxNodeId() + 1)), number_(size_, -1), index_(size_, -1),
          low_(size_, 0), onStack_(size_, 0), member_(size_, 0)
    {
    }

    int of(ListDigraph::Node n) const { return number_[id(n)]; }
    const std::vector<ListDigraph::Node>& members(int number) const { return members_[static_cast<std::size_t>(number)]; }
    // More than one node, or one with an arc to itself.
    bool cyclic(ListDigraph::Node n) const
    {
        if (members(of(n)).size() > 1)
            return true;
        for (ListDigraph::OutArcIt a(g_, n); a != lemon::INVALID; ++a)
            if (g_.target(a) == n)
                return true;
        return false;
    }

    void number(const std::vector<ListDigraph::Node>& nodes)
    {
        ++stamp_;
        for (const ListDigraph::Node n : nodes) {
            member_[id(n)] = stamp_;
            index_[id(n)] = -1;
        }
        int counter = 0;
        std::vector<ListDigraph::Node> stack;
        std::vector<std::pair<ListDigraph::Node, ListDigraph::Arc>> frames;
        const auto enter = [&](ListDigraph::Node n) {
            index_[id(n)] = low_[id(n)] = counter++;
            stack.push_back(n);
            onStack_[id(n)] = 1;
            ListDigraph::Arc first;
            g_.firstOut(first, n);
            frames.emplace_back(n, first);
        };
        for (const ListDigraph::Node root : nodes) {
            if (index_[id(root)] != -1)
                continue;
            enter(root);
            while (!frames.empty()) {
                const ListDigraph::Node v = frames.back().first;
                ListDigraph::Arc& a = frames.back().second;
                if (a != lemon::INVALID) {
                    const ListDigraph::Node w = g_.target(a);
                    g_.nextOut(a);
                    if (member_[id(w)] != stamp_)
                        continue;
                    if (index_[id(w)] == -1)
                        enter(w);
                    else if (onStack_[id(w)] != 0)
                        low_[id(v)] = std::min(low_[id(v)], index_[id(w)]);
                    continue;
                }
                frames.pop_back();
                if (!frames.empty()) {
                    const std::size_t parent = id(frames.back().first);
                    low_[parent] = std::min(low_[parent], low_[id(v)]);
                }
                if (low_[id(v)] != index_[id(v)])
                    continue;
                const int fresh = static_cast<int>(members_.size());
                members_.emplace_back();
                ListDigraph::Node w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack_[id(w)] = 0;
                    number_[id(w)] = fresh;
                    members_.back().push_back(w);
                } while (w != v);
            }
        }
    }

private:
    static std::size_t id(ListDigraph::Node n) { return static_cast<std::size_t>(ListDigraph::id(n)); }

    const ListDigraph& g_;
    std::size_t size_;
    std::vector<int> number_;
    std::vector<int> index_;
    std::vector<int> low_;
    std::vector<char> onStack_;
    std::vector<int> member_;
    int stamp_ = 0;
    std::vector<std::vector<ListDigraph::Node>> members_;
};

} // namespace

std::vector<int> LemonDigraph::strongComponentNumbers() const
{
    const ListDigraph& g = impl_->graph;
    std::vector<ListDigraph::Node> nodes;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        nodes.push_back(n);
    StrongComponents strong(g);
    strong.number(nodes);
    std::vector<int> numbers(static_cast<std::size_t>(g.maxNodeId() + 1), -1);
    for (const ListDigraph::Node n : nodes)
        numbers[static_cast<std::size_t>(ListDigraph::id(n))] = strong.of(n);
    return numbers;
}

std::vector<bool> LemonDigraph::reachedFrom(int node) const
{
    const ListDigraph& g = impl_->graph;
    lemon::Dfs<ListDigraph> dfs(g);
    dfs.run(impl_->node(node));
    std::vector<bool> reached(static_cast<std::size_t>(g.maxNodeId() + 1), false);
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        reached[static_cast<std::size_t>(ListDigraph::id(n))] = dfs.reached(n);
    return reached;
}

void LemonDigraph::selectFeedbackArcsInto(void (*call)(void*, int), void* context)
{
    ListDigraph& g = impl_->graph;
    // Reachability from the nodes that nothing feeds.
    lemon::Dfs<ListDigraph> d1(g);
    d1.init();
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n) {
        if (impl_->inDegree[n] != 0 || d1.reached(n))
            continue;
        d1.addSource(n);
        d1.start();
    }
    ListDigraph::NodeMap<bool> fromSources(g, false);
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        fromSources[n] = d1.reached(n);

    // The second search walks the view while arcs leave it: an erased arc
    // keeps its link to the next arc of its source, so the search's stack
    // stays walkable as long as no arc is added (none is).
    lemon::Dfs<ListDigraph> d2(g);
    d2.init();
    std::vector<ListDigraph::Node> order;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        order.push_back(n);
    // At the first arc the search takes out of a node, every arc into the
    // node from a node it reaches is chosen: after that nothing reached from
    // the node leads back to it, and as arcs only go, nothing ever will, so
    // later arcs out of it choose nothing. A node reaches back to itself
    // only within its strong component, so the walk for the arcs back stays
    // in it (nothing it leaves for reaches the node again, so the arcs back
    // come in the order a walk of everything finds them), and a node
    // outside every cycle walks nowhere. Components are numbered again
    // when their arcs go.
    StrongComponents strong(g);
    strong.number(order);
    std::vector<char> walked(static_cast<std::size_t>(g.maxNodeId() + 1), 0);
    std::vector<int> reached(walked.size(), 0);
    int walk = 0;
    std::vector<std::pair<ListDigraph::Node, ListDigraph::Arc>> frames;
    for (const ListDigraph::Node c : order) {
        if (d2.reached(c) || (impl_->inDegree[c] != 0 && fromSources[c]))
            continue;
        d2.addSource(c);
        while (!d2.emptyQueue()) {
            const ListDigraph::Arc e = d2.processNextArc();
            const ListDigraph::Node h = g.source(e);
            const auto hid = static_cast<std::size_t>(ListDigraph::id(h));
            if (walked[hid] != 0)
                continue;
            walked[hid] = 1;
            if (!strong.cyclic(h))
                continue;
            const int component = strong.of(h);
            std::vector<ListDigraph::Arc> back;
            ++walk;
            reached[hid] = walk;
            ListDigraph::Arc first;
            g.firstOut(first, h);
            frames.assign(1, {h, first});
            while (!frames.empty()) {
                ListDigraph::Arc& a = frames.back().second;
                if (a == lemon::INVALID) {
                    frames.pop_back();
                    continue;
                }
                const ListDigraph::Arc taken = a;
                g.nextOut(a);
                const ListDigraph::Node w = g.target(taken);
                const auto wid = static_cast<std::size_t>(ListDigraph::id(w));
                if (w == h)
                    back.push_back(taken);
                if (reached[wid] == walk || strong.of(w) != component)
                    continue;
                reached[wid] = walk;
                ListDigraph::Arc next;
                g.firstOut(next, w);
                frames.emplace_back(w, next);
            }
            for (const ListDigraph::Arc a : back) {
                call(context, ListDigraph::id(a));
                eraseArc(ListDigraph::id(a));
            }
            if (!back.empty()) {
                const std::vector<ListDigraph::Node> members = strong.members(component);
                strong.number(members);
            }
        }
    }
}

std::vector<std::pair<int, int>> LemonDigraph::componentNumbers() const
{
    const ListDigraph& g = impl_->graph;
    lemon::ListGraph u;
    lemon::ListGraph::NodeMap<int> back(u);
    // Added in the view's order, so that the undirected graph, newest first
    // as well, walks its nodes in the model graph's node order.
    ListDigraph::NodeMap<lemon::ListGraph::Node> of(g);
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n) {
        of[n] = u.addNode();
        back[of[n]] = ListDigraph::id(n);
    }
    for (ListDigraph::ArcIt a(g); a != lemon::INVALID; ++a)
        u.addEdge(of[g.source(a)], of[g.target(a)]);
    std::vector<std::pair<int, int>> numbers;
    lemon::Bfs<lemon::ListGraph> bfs(u);
    bfs.init();
    int k = 0;
    for (lemon::ListGraph::NodeIt n(u); n != lemon::INVALID; ++n) {
        if (bfs.reached(n))
            continue;
        bfs.addSource(n);
        while (!bfs.emptyQueue())
            numbers.emplace_back(back[bfs.processNextNode()], k);
        ++k;
    }
    return numbers;
}

namespace {

using Undirected = lemon::Undirector<const ListDigraph>;

struct Tree {
    explicit Tree(const ListDigraph& g) : u(g), capacity(u, 1), tree(u, capacity) { tree.run(); }
    Undirected u;
    Undirected::EdgeMap<int> capacity;
    lemon::GomoryHu<Undirected, Undirected::EdgeMap<int>> tree;
};

} // namespace

void LemonDigraph::buildGomoryHuTree() const { Tree tree(impl_->graph); }

// Every pair's cut is read off the tree: the lightest tree edge on the
// pair's path (the one LEMON's minCutMap picks, ties included) splits the
// tree into the subtree below it and the rest.
std::vector<std::string> LemonDigraph::balancedCutNodeNames() const
{
    const ListDigraph& g = impl_->graph;
    std::vector<ListDigraph::Node> order;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        order.push_back(n);
    const std::size_t n = order.size();
    if (n < 2)
        return {};
    Tree tree(g);
    ListDigraph::NodeMap<int> index(g);
    for (std::size_t i = 0; i < n; ++i)
        index[order[i]] = static_cast<int>(i);
    std::vector<int> pred(n, -1);
    std::vector<int> weight(n, 0);
    std::vector<int> rank(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const ListDigraph::Node p = tree.tree.predNode(order[i]);
        pred[i] = p == lemon::INVALID ? -1 : index[p];
        weight[i] = p == lemon::INVALID ? std::numeric_limits<int>::max() : tree.tree.predValue(order[i]);
        rank[i] = tree.tree.rootDist(order[i]);
    }
    // A parent ranks before its children: sizes add up from the highest rank.
    std::vector<std::size_t> byRank(n);
    for (std::size_t i = 0; i < n; ++i)
        byRank[i] = i;
    std::sort(byRank.begin(), byRank.end(), [&](std::size_t a, std::size_t b) { return rank[a] > rank[b]; });
    std::vector<std::size_t> below(n, 1);
    for (std::size_t i : byRank)
        if (pred[i] >= 0)
            below[static_cast<std::size_t>(pred[i])] += below[i];

    std::size_t bestSize = 0;
    int bestValue = 0;
    int bestEdge = -1;
    bool bestOnS = false;
    for (std::size_t s = 0; s < n; ++s) {
        for (std::size_t t = s + 1; t < n; ++t) {
            int sn = static_cast<int>(s);
            int tn = static_cast<int>(t);
            int value = std::numeric_limits<int>::max();
            int edge = -1;
            bool onS = false;
            while (sn != tn) {
                if (rank[static_cast<std::size_t>(sn)] < rank[static_cast<std::size_t>(tn)]) {
                    if (weight[static_cast<std::size_t>(tn)] <= value) {
                        edge = tn;
                        onS = false;
                        value = weight[static_cast<std::size_t>(tn)];
                    }
                    tn = pred[static_cast<std::size_t>(tn)];
                } else {
                    if (weight[static_cast<std::size_t>(sn)] <= value) {
                        edge = sn;
                        onS = true;
                        value = weight[static_cast<std::size_t>(sn)];
                    }
                    sn = pred[static_cast<std::size_t>(sn)];
                }
            }
            const std::size_t sub = below[static_cast<std::size_t>(edge)];
            const std::size_t size = std::max(sub, n - sub);
            if (bestEdge < 0 || size < bestSize || (size == bestSize && value < bestValue)) {
                bestSize = size;
                bestValue = value;
                bestEdge = edge;
                bestOnS = onS;
            }
        }
    }
    // The subtree below the edge is marked as the side of s when the edge
    // was met on s's way up; the names of the other side are returned.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        int at = static_cast<int>(i);
        while (at != bestEdge && pred[static_cast<std::size_t>(at)] >= 0)
            at = pred[static_cast<std::size_t>(at)];
        const bool inSubtree = at == bestEdge;
        if (inSubtree != bestOnS)
            names.push_back(impl_->nodeNames[order[i]]);
    }
    return names;
}

std::vector<std::string> LemonDigraph::balancedCutNodeNamesByCutMaps() const
{
    const ListDigraph& g = impl_->graph;
    std::vector<ListDigraph::Node> order;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        order.push_back(n);
    if (order.size() < 2)
        return {};
    Tree tree(g);
    Undirected::NodeMap<bool> cut(tree.u);
    std::size_t bestSize = 0;
    int bestValue = 0;
    std::size_t bestS = 0;
    std::size_t bestT = 0;
    bool found = false;
    for (std::size_t s = 0; s < order.size(); ++s) {
        for (std::size_t t = s + 1; t < order.size(); ++t) {
            const int value = tree.tree.minCutMap(order[s], order[t], cut);
            std::size_t marked = 0;
            for (const ListDigraph::Node n : order)
                marked += cut[n] ? 1 : 0;
            const std::size_t size = std::max(marked, order.size() - marked);
            if (!found || size < bestSize || (size == bestSize && value < bestValue)) {
                found = true;
                bestSize = size;
                bestValue = value;
                bestS = s;
                bestT = t;
            }
        }
    }
    tree.tree.minCutMap(order[bestS], order[bestT], cut);
    std::vector<std::string> names;
    for (const ListDigraph::Node n : order)
        if (!cut[n])
            names.push_back(impl_->nodeNames[n]);
    return names;
}

} // namespace XModel
