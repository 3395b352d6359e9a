// C++17, as LEMON's headers need.
#include <lemon/list_graph.h>

#include <gtest/gtest.h>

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

} // namespace
