// C++17, as LEMON's headers need.
#include "Compiler/Core/LemonDigraph.h"

#include <lemon/dfs.h>
#include <lemon/list_graph.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The feedback search erases arcs under a running depth-first search, whose
// stack then holds erased arcs: it relies on an erased arc keeping its link
// to the next outgoing arc of its source while no arc is added.
TEST(LemonListDigraphTest, AnErasedArcKeepsItsNextOutgoingLink)
{
    lemon::ListDigraph g;
    const auto s = g.addNode();
    const auto t = g.addNode();
    const auto first = g.addArc(s, t);
    const auto second = g.addArc(s, t);
    const auto third = g.addArc(s, t);
    // Newest first: third, second, first.
    lemon::ListDigraph::OutArcIt it(g, s);
    ASSERT_EQ(lemon::ListDigraph::Arc(it), third);
    ++it;
    ASSERT_EQ(lemon::ListDigraph::Arc(it), second);
    g.erase(second);
    ++it;
    EXPECT_EQ(lemon::ListDigraph::Arc(it), first);
    EXPECT_EQ(g.target(second), t) << "the erased arc's ends stay readable";
}

using Arcs = std::vector<std::pair<int, int>>;

// The feedback choice the long way: at every arc the search takes, a whole
// new search from the arc's source for the arcs back into it. The arcs it
// erases, in the order it erases them.
std::vector<int> feedbackTheLongWay(int nodes, const Arcs& arcs)
{
    using lemon::ListDigraph;
    ListDigraph g;
    ListDigraph::NodeMap<int> inDegree(g, 0);
    for (int i = 0; i < nodes; ++i)
        g.addNode();
    for (const auto& [from, to] : arcs) {
        g.addArc(ListDigraph::nodeFromId(from), ListDigraph::nodeFromId(to));
        ++inDegree[ListDigraph::nodeFromId(to)];
    }
    lemon::Dfs<ListDigraph> d1(g);
    d1.init();
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n) {
        if (inDegree[n] != 0 || d1.reached(n))
            continue;
        d1.addSource(n);
        d1.start();
    }
    std::vector<ListDigraph::Node> order;
    for (ListDigraph::NodeIt n(g); n != lemon::INVALID; ++n)
        order.push_back(n);
    std::vector<int> chosen;
    lemon::Dfs<ListDigraph> d2(g);
    d2.init();
    for (const ListDigraph::Node c : order) {
        if (d2.reached(c) || (inDegree[c] != 0 && d1.reached(c)))
            continue;
        d2.addSource(c);
        while (!d2.emptyQueue()) {
            const ListDigraph::Node h = g.source(d2.processNextArc());
            std::vector<ListDigraph::Arc> back;
            lemon::Dfs<ListDigraph> search(g);
            search.init();
            search.addSource(h);
            while (!search.emptyQueue()) {
                const ListDigraph::Arc a = search.processNextArc();
                if (g.target(a) == h)
                    back.push_back(a);
            }
            for (const ListDigraph::Arc a : back) {
                chosen.push_back(ListDigraph::id(a));
                --inDegree[g.target(a)];
                g.erase(a);
            }
        }
    }
    return chosen;
}

std::vector<int> feedbackOfTheView(int nodes, const Arcs& arcs)
{
    XModel::LemonDigraph view;
    for (int i = 0; i < nodes; ++i)
        view.addNode("n" + std::to_string(i));
    for (const auto& [from, to] : arcs)
        view.addArc(from, to, {"n" + std::to_string(to), "i"});
    std::vector<int> chosen;
    view.selectFeedbackArcs([&](int arc) { chosen.push_back(arc); });
    return chosen;
}

// The view walks only strong components, and each node once: it must choose
// the arcs the whole walks choose, in their order, loops in loops, rings,
// self-loops and acyclic parts alike.
TEST(LemonDigraphTest, FeedbackChoiceIsTheOneOfWalkingEverythingAtEveryArc)
{
    const struct Case {
        const char* name;
        int nodes;
        Arcs arcs;
    } cases[] = {
        {"ring of four", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {"ring fed from outside", 5, {{4, 0}, {0, 1}, {1, 2}, {2, 0}, {2, 3}}},
        {"self-loop beside a chain", 3, {{0, 0}, {0, 1}, {1, 2}}},
        {"two rings sharing a node", 5, {{0, 1}, {1, 0}, {1, 2}, {2, 3}, {3, 1}, {3, 4}}},
        {"nested loops", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 1}, {3, 2}}},
        {"acyclic", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedbackOfTheView(c.nodes, c.arcs), feedbackTheLongWay(c.nodes, c.arcs)) << c.name;
    std::mt19937 random(29);
    for (int round = 0; round < 300; ++round) {
        const int nodes = 1 + round % 17;
        std::uniform_int_distribution<int> pick(0, nodes - 1);
        Arcs arcs;
        for (int a = 0; a < round % 41; ++a)
            arcs.emplace_back(pick(random), pick(random));
        const std::vector<int> expected = feedbackTheLongWay(nodes, arcs);
        ASSERT_EQ(feedbackOfTheView(nodes, arcs), expected) << "round " << round;
    }
}

TEST(LemonDigraphTest, StrongComponentsJoinExactlyTheNodesThatReachEachOther)
{
    std::mt19937 random(31);
    for (int round = 0; round < 200; ++round) {
        const int nodes = 1 + round % 13;
        std::uniform_int_distribution<int> pick(0, nodes - 1);
        XModel::LemonDigraph view;
        for (int i = 0; i < nodes; ++i)
            view.addNode("n" + std::to_string(i));
        for (int a = 0; a < round % 25; ++a)
            view.addArc(pick(random), pick(random), {"x", "i"});
        const std::vector<int> component = view.strongComponentNumbers();
        std::vector<std::vector<bool>> reached;
        for (int i = 0; i < nodes; ++i)
            reached.push_back(view.reachedFrom(i));
        for (int i = 0; i < nodes; ++i)
            for (int j = 0; j < nodes; ++j)
                ASSERT_EQ(component[static_cast<std::size_t>(i)] == component[static_cast<std::size_t>(j)],
                          reached[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] &&
                              reached[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)])
                    << "round " << round << ": " << i << " and " << j;
    }
}

} // namespace
