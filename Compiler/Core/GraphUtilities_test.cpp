/*
 * Checks the graph utilities on small ModelGraphs, from the digraph view through ordering,
 * splitting and link lists to cutting a graph in two. Hand-made graphs from graphOf pin exact
 * names, texts and numbers, while graphs from randomGraph are compared with an independent
 * reference: a plain walk, a slower algorithm, or the same work done on a copy. The random tests
 * seed their own generator, so they share no state and can run in any order. Several of them also
 * count how often the interesting case came up and fail when it was too rare, so a change to the
 * generator or the round formulas can break them.
 */
#include "Compiler/Core/GraphUtilities.h"

#include "CompilerSurface/GraphJsonWriter.h"
#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace XModel::GraphUtilities {
namespace {

// Nodes with ports i0..i3 and o0..o3; arcs name them by number.
GraphNode node(const std::string& name, std::int32_t nodeClass = 1)
{
    GraphNode n(name);
    n.setNodeClass(nodeClass);
    // The four input ports limit what graphOf can build: a fifth arc into one node would name i4,
    // which no node made here has, and the arc would dangle.
    for (int i = 0; i < 4; ++i) {
        n.addInputPort({"i" + std::to_string(i), 1});
        n.addOutputPort({"o" + std::to_string(i), 1});
    }
    return n;
}

// An arc always leaves o0 and enters the next unused input of its target, so the order of the list
// decides the ports. With {A,B}, {B,C}, {A,C} the arcs end at B:i0, C:i0 and C:i1, and tests look
// an arc up by that target end.
ModelGraph graphOf(const std::vector<std::string>& names, const std::vector<std::pair<std::string, std::string>>& arcs)
{
    ModelGraph g;
    for (const std::string& name : names)
        g.addNode(node(name));
    // Counts the inputs already taken for each target name; operator[] starts a new name at 0, so
    // the first arc into a node gets i0.
    std::map<std::string, int> used;
    for (const auto& [from, to] : arcs)
        g.connect({from, "o0"}, {to, "i" + std::to_string(used[to]++)});
    return g;
}

// A missing property reads as false, so this cannot tell an arc that was never marked from one
// marked false. Tests that need the difference look at properties() itself.
bool flag(const GraphArc& arc, const char* key) { return arc.property(key, Variant(false)).get<bool>(); }

using testsupport::thrownText;

TEST(NodeTypeTest, IsTheTypePropertyOrEmpty)
{
    const struct Case {
        const char* name;
        std::optional<Variant> type;
        std::string expected;
    } cases[] = {
        {"no type", std::nullopt, ""},
        {"a source", Variant(std::string("Source")), "Source"},
        {"a type longer than a short string", Variant(std::string("KelZorvaCompressorDA")), "KelZorvaCompressorDA"},
        {"an empty type", Variant(std::string()), ""},
    };
    for (const Case& c : cases) {
        GraphNode n = node("/n");
        // A second string property with a plausible type as its value: a lookup under the wrong
        // key would return "Sink" instead of the expected text.
        n.setProperty("#OTHER", Variant(std::string("Sink")));
        if (c.type)
            n.setProperty(kTypeProperty, *c.type);
        EXPECT_EQ(nodeType(n), c.expected) << c.name;
        EXPECT_EQ(nodeType(n), n.stringProperty(kTypeProperty, "")) << c.name;
    }
    GraphNode numbered = node("/n");
    // The property is present but holds a number, which has to throw rather than count as having
    // no type.
    numbered.setProperty(kTypeProperty, Variant(3));
    EXPECT_EQ(testsupport::thrownText<std::invalid_argument>([&] { nodeType(numbered); }), "type mismatch");
}

TEST(DigraphViewTest, OrderClassesFeedbackAndCounts)
{
    ModelGraph g = graphOf({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}});
    g.node("C").setNodeClass(2);
    // C:i1 is the end of the third arc, A to C. Marking it leaves A to B and B to C in a view
    // without feedback, and C stays reachable through B.
    g.arc({"C", "i1"}).setProperty("#FEEDBACK", Variant(true));
    {
        // buildDigraph expects an empty view, so each block makes a new one instead of refilling
        // the last.
        LemonDigraph view;
        buildDigraph(g, view, 0, false);
        std::vector<std::string> names;
        for (int n : view.nodes())
            names.push_back(view.nodeName(n));
        // The view lists its nodes in the reverse of the graph's node order. The index-based
        // checks below rely on this: nodes()[0] is C and nodes()[1] is B.
        EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
        EXPECT_EQ(view.arcs().size(), 2u);
        for (int n : view.nodes())
            EXPECT_EQ(view.inDegree(n), static_cast<std::int32_t>(view.inArcs(n).size()));
        // With the feedback arc left out, B to C is the one arc into C. Erasing it must therefore
        // bring both C's in-degree and B's out-degree down to 0, which shows that the counts
        // follow an erase at both ends.
        const int arc = view.inArcs(view.nodes()[0])[0];
        view.eraseArc(arc);
        EXPECT_EQ(view.inDegree(view.nodes()[0]), 0);
        EXPECT_EQ(view.outDegree(view.nodes()[1]), 0);
    }
    {
        LemonDigraph view;
        buildDigraph(g, view, 0, true);
        EXPECT_EQ(view.arcs().size(), 3u);
    }
    {
        LemonDigraph view;
        buildDigraph(g, view, 1, true);
        // C is of class 2 and drops out, and both arcs into it go with it although their sources
        // stay, so A to B is what remains.
        EXPECT_EQ(view.nodes().size(), 2u);
        EXPECT_EQ(view.arcs().size(), 1u);
    }
}

TEST(DigraphViewTest, DanglingArcsAreListedInArcOrder)
{
    struct Case {
        GraphArcEnd from;
        GraphArcEnd to;
        std::string text;
    };
    // One row for each way an end can be wrong. In the second row the node exists and so does i0,
    // but i0 is an input port, and an arc's source has to be an output port.
    const std::vector<Case> cases = {
        {{"Gone", "o0"}, {"A", "i0"}, "graph has errors:\nSource Node Error: Gone\n"},
        {{"A", "i0"}, {"B", "i0"}, "graph has errors:\nSource Port Error: A:i0\n"},
        {{"A", "o0"}, {"Gone", "i0"}, "graph has errors:\nDestination Node Error: Gone\n"},
        {{"A", "o0"}, {"B", "nope"}, "graph has errors:\nDestination Port Error: B:nope\n"},
    };
    for (const Case& c : cases) {
        ModelGraph g = graphOf({"A", "B"}, {});
        // connect accepts ends that do not exist; the arcs are checked when the view is built.
        // That is why these graphs can be made at all.
        g.connect(c.from, c.to);
        LemonDigraph view;
        EXPECT_EQ(thrownText<GraphException>([&] { buildDigraph(g, view, 0, true); }), c.text);
        EXPECT_TRUE(view.nodes().empty());
    }
    ModelGraph two = graphOf({"A"}, {});
    two.connect({"X", "o0"}, {"A", "i0"});
    two.connect({"A", "o0"}, {"Y", "i0"});
    LemonDigraph view;
    // Both arcs are reported by one throw, under a single heading, so checking does not stop at
    // the first bad arc.
    EXPECT_EQ(thrownText<GraphException>([&] { buildDigraph(two, view, 0, true); }),
              "graph has errors:\nSource Node Error: X\nDestination Node Error: Y\n");
}

TEST(AnalysisTest, ChainIsNumberedAndCyclesAreRefusedUntilFeedbackIsMarked)
{
    ModelGraph chain = graphOf({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}});
    // Numbering starts at the given value and goes up by one along the chain: 1, 2, 3.
    assignRunOrder(chain, "#ORDER", 1, 0);
    EXPECT_EQ(chain.node("A").property("#ORDER", Variant(0)).get<long long>(), 1);
    EXPECT_EQ(chain.node("B").property("#ORDER", Variant(0)).get<long long>(), 2);
    EXPECT_EQ(chain.node("C").property("#ORDER", Variant(0)).get<long long>(), 3);

    // A, B and C form the cycle. D hangs off it, so the arc into D:i0 leaves the cycle and must
    // stay unmarked by the loop marking.
    ModelGraph cycle = graphOf({"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"C", "D"}});
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { assignRunOrder(cycle, "#ORDER", 0, 0); }),
              "this graph is not DAG!");
    // The refusal has to come before anything is written: a caller that catches the exception must
    // not find a half-numbered graph.
    EXPECT_EQ(cycle.node("A").properties().count("#ORDER"), 0u);
    markFeedbackLoopArcs(cycle, 0);
    EXPECT_TRUE(flag(cycle.arc({"B", "i0"}), "#FEEDBACKLOOP"));
    EXPECT_TRUE(flag(cycle.arc({"C", "i0"}), "#FEEDBACKLOOP"));
    EXPECT_TRUE(flag(cycle.arc({"A", "i0"}), "#FEEDBACKLOOP"));
    EXPECT_FALSE(flag(cycle.arc({"D", "i0"}), "#FEEDBACKLOOP"));
    markFeedbackArcs(cycle, 0);
    // Numbering the same graph now works because arcs marked "#FEEDBACK" no longer count as order
    // constraints, which breaks the cycle without removing an arc.
    EXPECT_NO_THROW(assignRunOrder(cycle, "#ORDER", 0, 0));
}

// A to A is a cycle of a single arc and a single node, which a test for components of more than
// one node would miss. A:i0 is the self-loop and B:i0 the ordinary arc out of it.
TEST(AnalysisTest, SelfLoopIsALoopAndFeedback)
{
    ModelGraph g = graphOf({"A", "B"}, {{"A", "A"}, {"A", "B"}});
    markFeedbackLoopArcs(g, 0);
    markFeedbackArcs(g, 0);
    EXPECT_TRUE(flag(g.arc({"A", "i0"}), "#FEEDBACKLOOP"));
    EXPECT_TRUE(flag(g.arc({"A", "i0"}), "#FEEDBACK"));
    EXPECT_FALSE(flag(g.arc({"B", "i0"}), "#FEEDBACKLOOP"));
    EXPECT_FALSE(flag(g.arc({"B", "i0"}), "#FEEDBACK"));
}

TEST(AnalysisTest, AcyclicGraphGetsNoMarks)
{
    // The three arcs close a ring when their direction is ignored, but no directed path leads back
    // to its start. Marking that ignored direction would show up here.
    ModelGraph g = graphOf({"A", "B", "C"}, {{"A", "B"}, {"A", "C"}, {"B", "C"}});
    markFeedbackLoopArcs(g, 0);
    markFeedbackArcs(g, 0);
    // Requires that no property was written at all; flag() would also accept a mark set to false.
    for (const auto& [target, arc] : g.arcs())
        EXPECT_TRUE(arc.properties().empty()) << arc.text();
}

// Reachability by our own walk over the model graph, arcs of `skip` left out.
bool reaches(const ModelGraph& g, const std::string& from, const std::string& to, bool skipFeedback)
{
    // The start counts as seen, so it is not expanded twice, and the walk ends on cyclic graphs
    // because a node enters the stack at most once.
    std::set<std::string> seen{from};
    std::vector<std::string> stack{from};
    while (!stack.empty()) {
        const std::string n = stack.back();
        stack.pop_back();
        for (const GraphArcEnd& t : g.outputArcEnds(n)) {
            if (skipFeedback && flag(g.arcs().at(t), "#FEEDBACK"))
                continue;
            // The goal is tested on the arc's end, before the seen check. Asking whether a node
            // reaches itself is therefore true only when a cycle leads back to it, not merely
            // because the walk starts there.
            if (t.nodeName() == to)
                return true;
            if (seen.insert(t.nodeName()).second)
                stack.push_back(t.nodeName());
        }
    }
    return false;
}

// Builds exactly `arcs` sound arcs, with self-loops and parallel arcs allowed. The caller's
// generator is advanced, so the graphs of later rounds depend on all earlier draws, and an extra
// draw anywhere changes them.
ModelGraph randomGraph(std::mt19937& random, int nodes, int arcs)
{
    ModelGraph g;
    for (int i = 0; i < nodes; ++i) {
        GraphNode n("n-" + std::to_string(i));
        // Every node gets as many inputs as there are arcs, since any node may be drawn as the
        // target of any arc.
        for (int p = 0; p < arcs; ++p)
            n.addInputPort({"i" + std::to_string(p), 1});
        n.addOutputPort({"o", 1});
        g.addNode(n);
    }
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    for (int a = 0; a < arcs; ++a) {
        const std::string from = "n-" + std::to_string(pick(random));
        const std::string to = "n-" + std::to_string(pick(random));
        // Arc number a enters port i<a>, a port number no other arc uses. Arcs are stored by their
        // target end, so a shared port would let one arc replace another and the count would fall
        // short.
        g.updateArc(GraphArc({from, "o"}, {to, "i" + std::to_string(a)}));
    }
    return g;
}

TEST(AnalysisPropertyTest, FeedbackMarkingLeavesAnOrderableGraphAndMarksExactlyTheCycleArcs)
{
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 1 to 12 nodes with 0 to 29 arcs, so graphs of one node, without arcs, and
        // dense with cycles all occur.
        const int nodes = 1 + round % 12;
        ModelGraph g = randomGraph(random, nodes, round % 30);
        markFeedbackLoopArcs(g, 0);
        for (const auto& [target, arc] : g.arcs()) {
            // An arc lies on a cycle exactly when its target can get back to its source. This has
            // to be asked with all arcs included, since the loop marks are made before any
            // feedback arc is chosen.
            const bool onCycle = arc.source().nodeName() == target.nodeName() ||
                                 reaches(g, target.nodeName(), arc.source().nodeName(), false);
            EXPECT_EQ(flag(arc, "#FEEDBACKLOOP"), onCycle) << arc.text() << " round " << round;
        }
        markFeedbackArcs(g, 0);
        ASSERT_NO_THROW(assignRunOrder(g, "#ORDER", 5, 0)) << "round " << round;
        // The range checks and the count of distinct values together prove a permutation: with 3
        // nodes the orders must be 5, 6 and 7, with none repeated or skipped.
        std::set<long long> seen;
        for (const auto& [name, n] : g.nodes()) {
            const long long order = n.property("#ORDER", Variant(-1LL)).get<long long>();
            EXPECT_GE(order, 5);
            EXPECT_LT(order, 5 + nodes);
            seen.insert(order);
        }
        EXPECT_EQ(seen.size(), g.nodes().size());
        for (const auto& [target, arc] : g.arcs()) {
            // A feedback arc may run against the order, so it is left out of the comparison below;
            // for it the test asks instead that it was on a cycle to begin with.
            if (flag(arc, "#FEEDBACK")) {
                EXPECT_TRUE(flag(arc, "#FEEDBACKLOOP")) << "only cycle arcs are chosen: " << arc.text();
                continue;
            }
            EXPECT_LT(g.node(arc.source().nodeName()).property("#ORDER", Variant(0LL)).get<long long>(),
                      g.node(target.nodeName()).property("#ORDER", Variant(0LL)).get<long long>())
                << arc.text();
        }
    }
}

TEST(AnalysisTest, ComponentsAreNumberedInNodeOrderAndSplitByteOrdered)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("n-" + std::to_string(i));
    ModelGraph g = graphOf(names, {});
    GraphMap out;
    // An entry left from earlier use: the split must clear the map, or "stale" would appear among
    // the keys checked below.
    out["stale"] = nullptr;
    splitComponents(g, out, 0);
    std::vector<std::string> keys;
    for (const auto& [key, graph] : out)
        keys.push_back(key);
    // Two orders meet here. Components are numbered in node order, which compares the numbers
    // inside names, so n-2 comes before n-10 and n-10 gets label "10". The map then sorts the
    // labels as plain strings, which puts "10" before "2". Code that walks the map does not meet
    // the parts in numeric order.
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(out.at("10")->nodes().begin()->first, "n-10");
    EXPECT_EQ(out.at("10")->name, "10");
    EXPECT_TRUE(g.node("n-1").properties().empty()) << "the input graph is not changed";

    // Feedback arcs still join components.
    ModelGraph chains = graphOf({"A", "B", "C", "D"}, {{"C", "D"}, {"A", "B"}});
    // The mark would drop this arc from a view without feedback and leave A and B in separate
    // components.
    chains.arc({"B", "i0"}).setProperty("#FEEDBACK", Variant(true));
    labelComponents(chains, 0);
    // A's component is 0 although the arc C to D was listed first: numbering follows the nodes,
    // not the arcs.
    EXPECT_EQ(chains.node("A").property("#GRAPH", Variant("")).get<std::string>(), "0");
    EXPECT_EQ(chains.node("B").property("#GRAPH", Variant("")).get<std::string>(), "0");
    EXPECT_EQ(chains.node("C").property("#GRAPH", Variant("")).get<std::string>(), "1");
    EXPECT_EQ(chains.node("D").property("#GRAPH", Variant("")).get<std::string>(), "1");
}

TEST(SplitTest, ByPropertyStrictAndLoose)
{
    // D gets no "k" and has no arcs. It lands under the empty key instead of being lost, while the
    // integer values 1 and 2 become the keys "1" and "2".
    ModelGraph g = graphOf({"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}});
    g.node("A").setProperty("k", Variant(1));
    g.node("B").setProperty("k", Variant(1));
    g.node("C").setProperty("k", Variant(2));
    GraphMap out;
    splitByProperty(g, out, "k", 0, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at("1")->arcs().size(), 1u);
    // B to C runs between two groups. The loose split drops it from both parts, and the strict one
    // below throws for that same arc.
    EXPECT_EQ(out.at("2")->arcs().size(), 0u);
    EXPECT_EQ(out.at("")->nodes().begin()->first, "D");
    EXPECT_EQ(thrownText<GraphException>([&] { splitByProperty(g, out, "k", 0, true); }),
              "Arc in multiple graphs :- From B to C");

    // A component of classes 1 and 2 keeps only its class-2 nodes.
    ModelGraph mixed = graphOf({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}});
    mixed.node("B").setNodeClass(2);
    mixed.node("C").setNodeClass(2);
    splitComponents(mixed, out, 2);
    // `out` still comes from the property split above, so a size of 1 also shows that its old
    // entries were cleared.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at("0")->nodes().size(), 2u);
    EXPECT_EQ(out.at("0")->arcs().size(), 1u);
}

TEST(BalancedCutTest, TwoTrianglesGiveOneTriangle)
{
    // C to D is the only arc between the triangles, so cutting there costs one arc and leaves
    // three nodes on each side. Either triangle is a correct answer.
    ModelGraph g = graphOf({"A", "B", "C", "D", "E", "F"},
                           {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"D", "E"}, {"E", "F"}, {"F", "D"}, {"C", "D"}});
    const std::vector<std::string> side = balancedCutNodes(g);
    ASSERT_EQ(side.size(), 3u);
    const std::set<std::string> got(side.begin(), side.end());
    EXPECT_TRUE(got == (std::set<std::string>{"A", "B", "C"}) || got == (std::set<std::string>{"D", "E", "F"}));
    // With fewer than two nodes there are no two sides to form, and the result is an empty list
    // rather than an exception.
    EXPECT_TRUE(balancedCutNodes(ModelGraph()).empty());
    EXPECT_TRUE(balancedCutNodes(graphOf({"A"}, {})).empty());
}

// The tree walk picks the pair, the edge and the side that a cut map per
// pair would, tie-breaks included.
TEST(BalancedCutPropertyTest, EqualsTheLoopOverEveryPairsCutMap)
{
    std::mt19937 random(21);
    for (int round = 0; round < 300; ++round) {
        // Starts at 2 nodes, the smallest graph that has a cut, and includes rounds with few or no
        // arcs, where the graph is in several pieces and many cuts tie.
        const ModelGraph g = randomGraph(random, 2 + round % 14, round % 40);
        LemonDigraph view;
        buildDigraph(g, view, 0, false);
        // Compares vectors, not sets, so the order of the names must agree as well as the chosen
        // side.
        EXPECT_EQ(view.balancedCutNodeNames(), view.balancedCutNodeNamesByCutMaps()) << "round " << round;
        EXPECT_EQ(balancedCutNodes(g), view.balancedCutNodeNamesByCutMaps()) << "round " << round;
    }
}

TEST(LinkPathTest, ListsSplitJoinAndRemove)
{
    EXPECT_EQ(splitLinkPaths("#GRAPH/a;#GRAPH/b"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(joinLinkPaths({"/a", "/b"}), "#GRAPH/a;#GRAPH/b");
    // An empty list splits into one empty name, not into no names. A caller that loops over the
    // result has to expect that entry.
    EXPECT_EQ(splitLinkPaths(""), (std::vector<std::string>{""}));
    // The prefix is removed wherever it stands in an entry, not just at the front, so a node name
    // that itself contains "#GRAPH" does not survive the round trip.
    EXPECT_EQ(splitLinkPaths("x#GRAPHy"), (std::vector<std::string>{"xy"}));
    std::string list = "#GRAPH/a;#GRAPH/b;#GRAPH/a";
    // Both entries for /a go, the first and the last, and no separator is left at either end.
    removeLinkPath(list, "/a");
    EXPECT_EQ(list, "#GRAPH/b");
    removeLinkPath(list, "/b");
    EXPECT_EQ(list, "");
    // Appending to an empty list adds no leading ";", so a list that was emptied can be filled
    // again.
    appendLinkPath(list, "/c");
    EXPECT_EQ(list, "#GRAPH/c");
    appendLinkPath(list, "/d");
    EXPECT_EQ(list, "#GRAPH/c;#GRAPH/d");
}

// Uses toString, so a property that is not a string can be read too. A missing one gives "", the
// same as an empty one.
std::string text(const GraphNode& n, const char* key) { return n.property(key, Variant("")).toString(); }

TEST(CutGraphTest, CrossingArcsBecomeLinks)
{
    // Moving /Q and /R cuts all three arcs: two leave the single port /P:o0 for moved nodes, and
    // /Q to /S runs the other way, so one call makes links in both directions.
    auto a = std::make_shared<ModelGraph>(graphOf({"/P", "/Q", "/R", "/S"}, {{"/P", "/Q"}, {"/P", "/R"}, {"/Q", "/S"}}));
    a->node("/P").setProperty("#OBJECT", Variant("p-object"));
    a->node("/Q").setProperty("#DSP", Variant("dsp2"));
    a->arc({"/Q", "i0"}).setProperty("#FEEDBACK", Variant(true));
    auto b = std::make_shared<ModelGraph>();
    std::vector<std::string> newA, newB;
    // /absent names no node of the graph and is passed over without an error or a link.
    cutGraph(a, b, {"/Q", "/R", "/absent"}, newA, newB);
    // One producer port feeding two moved consumers: one Sink, two Sources.
    EXPECT_EQ(newA, (std::vector<std::string>{"/#CUT/P/o0", "/#CUT/S/i0"}));
    // A Sink is named after the producer's end and a Source after the consumer's. /P:o0 therefore
    // gives one Sink however many arcs leave it, while each cut consumer port gets a Source of its
    // own.
    EXPECT_EQ(newB, (std::vector<std::string>{"/#CUT/Q/i0", "/#CUT/R/i0", "/#CUT/Q/o0"}));
    const GraphNode& sink = a->node("/#CUT/P/o0");
    EXPECT_EQ(text(sink, "#TYPE"), "Sink");
    // The link end is of class 2 although /P is of class 1, so a split or search restricted to
    // class 1 would not see it.
    EXPECT_EQ(sink.nodeClass(), 2);
    EXPECT_EQ(text(sink, "#PROP/path"), "#GRAPH/#CUT/Q/i0;#GRAPH/#CUT/R/i0");
    EXPECT_EQ(text(sink, "#OBJECT"), "p-object");
    // /P has no "#DSP", so its Sink has none either; the value set on /Q must turn up only on the
    // Source that feeds /Q.
    EXPECT_EQ(text(sink, "#DSP"), "");
    EXPECT_TRUE(sink.property("#PROP/isArcLink", Variant(false)).get<bool>());
    const GraphNode& source = b->node("/#CUT/Q/i0");
    EXPECT_EQ(text(source, "#TYPE"), "Source");
    EXPECT_EQ(text(source, "#PROP/path"), "#GRAPH/#CUT/P/o0");
    EXPECT_EQ(text(source, "#DSP"), "dsp2");
    EXPECT_EQ(a->arc({"/#CUT/P/o0", "i_sink"}).source().text(), "/P:o0");
    EXPECT_EQ(b->arc({"/Q", "i0"}).source().text(), "/#CUT/Q/i0:o_source");
    EXPECT_TRUE(flag(b->arc({"/Q", "i0"}), "#FEEDBACK")) << "the new arcs keep the cut arc's properties";
    // From a moved node back to one that stays: the Sink in b, the Source in a.
    EXPECT_EQ(b->arc({"/#CUT/Q/o0", "i_sink"}).source().text(), "/Q:o0");
    EXPECT_EQ(a->arc({"/S", "i0"}).source().text(), "/#CUT/S/i0:o_source");
    EXPECT_TRUE(a->checkArcs().empty());
    EXPECT_TRUE(b->checkArcs().empty());
}

TEST(CutGraphTest, NothingOrEverything)
{
    auto a = std::make_shared<ModelGraph>(graphOf({"A", "B"}, {{"A", "B"}}));
    auto b = std::make_shared<ModelGraph>();
    std::vector<std::string> newA, newB;
    cutGraph(a, b, {}, newA, newB);
    EXPECT_EQ(a->nodes().size(), 2u);
    EXPECT_TRUE(b->nodes().empty());
    // When both ends move, the arc moves with them unchanged. No link is made, so the two new
    // lists stay empty after both calls.
    cutGraph(a, b, {"A", "B"}, newA, newB);
    EXPECT_TRUE(a->nodes().empty());
    EXPECT_EQ(b->arcs().size(), 1u);
    EXPECT_TRUE(newA.empty() && newB.empty());
}

// Following every link back to its partner gives the graph before the cut.
TEST(CutGraphPropertyTest, LinksResolveToTheOriginalArcs)
{
    std::mt19937 random(5);
    for (int round = 0; round < 100; ++round) {
        const int nodes = 2 + round % 10;
        ModelGraph original = randomGraph(random, nodes, round % 25);
        // The cut changes its graphs in place; `original` is kept aside as the expected result.
        auto a = std::make_shared<ModelGraph>(original);
        auto b = std::make_shared<ModelGraph>();
        std::vector<std::string> moved;
        for (const auto& [name, n] : original.nodes())
            if (random() % 2)
                moved.push_back(name);
        std::vector<std::string> newA, newB;
        cutGraph(a, b, moved, newA, newB);
        // Resolve: every arc out of a Source is fed by the producer of the
        // Sink that its path names.
        std::set<std::string> resolved;
        // Link partners normally sit in different graphs, so both are searched. The pointer refers
        // into the graph's own map and holds only while the graph is left unchanged.
        const auto find = [&](const std::string& name) -> const GraphNode* {
            for (ModelGraph* g : {a.get(), b.get()})
                if (auto it = g->nodes().find(name); it != g->nodes().end())
                    return &it->second;
            return nullptr;
        };
        const auto producerOf = [&](const std::string& sinkName) {
            for (ModelGraph* g : {a.get(), b.get()})
                if (auto it = g->arcs().find({sinkName, "i_sink"}); it != g->arcs().end())
                    return it->second.source().text();
            // A Sink that nothing feeds gives "?", which matches no original arc, so the final
            // comparison fails and prints it.
            return std::string("?");
        };
        for (ModelGraph* g : {a.get(), b.get()}) {
            for (const auto& [target, arc] : g->arcs()) {
                // An arc into a Sink is only half of a cut arc. It is counted when the matching
                // Source is followed back, so taking it here as well would add arcs the original
                // never had.
                if (target.port() == "i_sink")
                    continue;
                std::string from = arc.source().text();
                if (arc.source().port() == "o_source") {
                    const GraphNode* source = find(arc.source().nodeName());
                    ASSERT_NE(source, nullptr);
                    std::string path = text(*source, "#PROP/path");
                    // A Source has a single producer, so its path is one entry and stripping the
                    // prefix is enough. A Sink may serve several consumers, which is why its path
                    // is split below and searched for this Source.
                    stripLinkPathPrefix(path);
                    const GraphNode* sink = find(path);
                    ASSERT_NE(sink, nullptr) << path;
                    const std::vector<std::string> back = splitLinkPaths(text(*sink, "#PROP/path"));
                    EXPECT_NE(std::find(back.begin(), back.end(), source->name()), back.end());
                    from = producerOf(path);
                }
                // Written in the same form as GraphArc::text(), since the two sets are compared as
                // strings.
                resolved.insert(from + " -> " + target.text());
            }
        }
        std::set<std::string> expected;
        for (const auto& [target, arc] : original.arcs())
            expected.insert(arc.text());
        EXPECT_EQ(resolved, expected) << "round " << round;
        // Each original node must end up in exactly one graph, and the new lists must name every
        // link node added: a loss, a copy or an unlisted link changes the sum.
        EXPECT_EQ(a->nodes().size() + b->nodes().size(), original.nodes().size() + newA.size() + newB.size());
    }
}

// Packing cuts a piece of its own by moving the nodes that stay out of it:
// a cut into an empty graph must give the same two sides whichever side
// moves, link nodes and their path lists included, for every choice.
TEST(CutPropertyTest, EitherSideMovingIntoAnEmptyGraphGivesTheSameSides)
{
    std::mt19937 random(37);
    int linked = 0; // rounds whose cut made link nodes with a path list
    for (int round = 0; round < 150; ++round) {
        const int nodes = 2 + round % 11;
        const ModelGraph g = randomGraph(random, nodes, round % 23);
        std::vector<std::string> moving, staying;
        std::bernoulli_distribution half(0.5);
        for (const auto& [name, node] : g.nodes())
            (half(random) ? moving : staying).push_back(node.name());
        auto a = std::make_shared<ModelGraph>(g);
        auto b = std::make_shared<ModelGraph>();
        auto c = std::make_shared<ModelGraph>(g);
        auto d = std::make_shared<ModelGraph>();
        std::vector<std::string> inA, inB, inC, inD;
        cutGraph(a, b, moving, inA, inB);
        // The roles swap here: a and d both hold the staying nodes, b and c both hold the moving
        // ones. Hence a is compared with d and b with c.
        cutGraph(c, d, staying, inC, inD);
        EXPECT_EQ(designGraphDocument(*a), designGraphDocument(*d)) << "round " << round;
        EXPECT_EQ(designGraphDocument(*b), designGraphDocument(*c)) << "round " << round;
        EXPECT_EQ(inA, inD) << "round " << round;
        EXPECT_EQ(inB, inC) << "round " << round;
        // ";#GRAPH" appears only where a path holds at least two entries, that is, where one Sink
        // serves several consumers. Only then can the order of the entries depend on which side
        // was moved.
        linked += designGraphDocument(*a).find(";#GRAPH") != std::string::npos;
    }
    EXPECT_GT(linked, 10) << "the rounds must share link sinks among several consumers";
}

// Taking a graph of one part as the part itself gives what copying it into
// a part gives; graphs of several parts, with properties, of other classes
// or empty are split as ever.
TEST(SplitPropertyTest, TakingTheGraphGivesTheSplitOfACopy)
{
    std::mt19937 random(41);
    int taken = 0; // rounds whose graph became its own part
    for (int round = 0; round < 150; ++round) {
        // Round 0 is the empty graph, which has no node to form a part from.
        ModelGraph g = round == 0 ? ModelGraph() : randomGraph(random, 1 + round % 9, round % 13);
        if (round % 5 == 1)
            g.setProperty("#DSP", Variant(std::string("dsp1")));
        // In every seventh round the first node is of class 1 and all others of class 2, so the
        // class filter has to drop a node and the graph cannot be taken as it is.
        for (const auto& [name, node] : g.nodes())
            g.node(name).setNodeClass(round % 7 == 3 && name == g.nodes().begin()->first ? 1 : 2);
        GraphMap copied, took;
        splitComponents(g, copied, 2);
        // Taking may turn the graph itself into the part, name and labels included, so it gets a
        // copy and g stays unchanged for the second half of the round.
        const auto own = std::make_shared<ModelGraph>(g);
        splitComponentsTaking(own, took, 2);
        ASSERT_EQ(took.size(), copied.size()) << "round " << round;
        for (const auto& [key, part] : copied) {
            ASSERT_EQ(took.count(key), 1u) << "round " << round;
            EXPECT_EQ(took.at(key)->name, part->name) << "round " << round;
            EXPECT_EQ(designGraphDocument(*took.at(key)), designGraphDocument(*part)) << "round " << round;
            EXPECT_TRUE(took.at(key)->properties().empty()) << "round " << round;
        }
        // Compares pointers, not contents: the part has to be the very object passed in, which a
        // correct but copied part would not be.
        taken += took.size() == 1 && took.begin()->second == own;

        // Unlabelled, the parts are the same but that each node keeps the
        // mark it had: here a mark no label could be, on every other node.
        ModelGraph marked = g;
        std::map<std::string, std::string> marks;
        int n = 0;
        // Changing `marked` while walking g keeps the two apart. Nodes without an entry in `marks`
        // are expected to come out with no "#GRAPH" at all, read below as "none".
        for (const auto& [name, node] : g.nodes())
            if (n++ % 2 == 0) {
                marked.node(name).setProperty("#GRAPH", Variant(std::string("earlier-piece-mark")));
                marks[name] = "earlier-piece-mark";
            }
        GraphMap unlabelled;
        splitComponentsTaking(std::make_shared<ModelGraph>(marked), unlabelled, 2, PartLabels::Unlabelled);
        ASSERT_EQ(unlabelled.size(), copied.size()) << "round " << round;
        for (const auto& [key, part] : copied) {
            ASSERT_EQ(unlabelled.count(key), 1u) << "round " << round;
            ModelGraph relabelled = *unlabelled.at(key);
            EXPECT_EQ(relabelled.name, part->name) << "round " << round;
            for (const auto& [name, node] : relabelled.nodes()) {
                const auto mark = marks.find(name);
                EXPECT_EQ(node.property("#GRAPH", Variant(std::string("none"))).get<std::string>(),
                          mark == marks.end() ? "none" : mark->second)
                    << "round " << round << " node " << name;
                // Giving every node the label its part would have had must make the documents
                // equal, which shows that the labels were the only thing left out.
                relabelled.node(name).setProperty("#GRAPH", Variant(key));
            }
            EXPECT_EQ(designGraphDocument(relabelled), designGraphDocument(*part)) << "round " << round;
        }
    }
    EXPECT_GT(taken, 10) << "the rounds must take some graphs whole";
}

// Unsound arcs: taking the graph throws what splitting a copy throws, and
// an arc naming a node only up to the node order splits as a copy does.
TEST(SplitTest, TakingAGraphWithUnsoundArcsFailsOrSplitsAsACopyDoes)
{
    // `fails` says whether the plain split is expected to throw, so a case that stopped throwing
    // in both ways would not pass unnoticed.
    const struct Case {
        const char* name;
        std::function<void(ModelGraph&)> change;
        bool fails;
    } cases[] = {
        {"a missing node", [](ModelGraph& g) { g.connect({"gone", "out"}, {"/b/1", "in"}); }, true},
        {"a missing port", [](ModelGraph& g) { g.connect({"/a/1", "nope"}, {"/b/1", "in"}); }, true},
        {"a name up to the node order", [](ModelGraph& g) { g.connect({"/a/01", "out"}, {"/b/1", "in"}); }, false},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        // In the last case /a/01 and /a/1 compare as equal in the node order, so the arc finds its
        // node although the spelling differs.
        g.addNode("/a/1").addOutputPort({"out", 1});
        g.addNode("/b/1").addInputPort({"in", 1});
        c.change(g);
        GraphMap copied, took;
        std::string copyFailure, takeFailure;
        try {
            splitComponents(g, copied, 0);
        } catch (const GraphException& e) {
            copyFailure = e.what();
        }
        try {
            splitComponentsTaking(std::make_shared<ModelGraph>(g), took, 0);
        } catch (const GraphException& e) {
            takeFailure = e.what();
        }
        EXPECT_EQ(!copyFailure.empty(), c.fails) << c.name;
        // Both texts are empty when nothing was thrown, so this one line covers equal messages as
        // well as equal success.
        EXPECT_EQ(takeFailure, copyFailure) << c.name;
        ASSERT_EQ(took.size(), copied.size()) << c.name;
        for (const auto& [key, part] : copied) {
            ASSERT_EQ(took.count(key), 1u) << c.name;
            EXPECT_EQ(designGraphDocument(*took.at(key)), designGraphDocument(*part)) << c.name;
        }
    }
}

} // namespace
} // namespace XModel::GraphUtilities

namespace XModel::GraphUtilities {
namespace {

// A whole graph cut in place: the search from the nodes the cut touched
// says whole exactly when the split of the remainder takes it whole, given
// room for every node, and never says whole wrongly with less room.
TEST(StillWholeAfterCutPropertyTest, AgreesWithTheSplitOfTheRemainder)
{
    std::mt19937 random(23);
    int whole = 0, split = 0;
    for (int round = 0; round < 400; ++round) {
        const int nodes = 2 + round % 12;
        ModelGraph g = randomGraph(random, nodes, nodes + round % 5);
        // Link ends are of class 2. Giving the nodes the same class meets the condition of
        // stillWholeAfterCut that all nodes are of the class asked for.
        for (const auto& [name, node] : g.nodes())
            g.node(name).setNodeClass(2);
        GraphMap before;
        auto remainder = std::make_shared<ModelGraph>(g);
        splitComponentsTaking(std::make_shared<ModelGraph>(g), before, 2);
        // Only a graph that was one part before the cut may be asked about; others are skipped,
        // and the counters at the end make sure enough rounds remain.
        if (before.size() != 1)
            continue;
        std::vector<std::string> moved;
        for (const auto& [name, node] : g.nodes())
            if (random() % 3 == 0)
                moved.push_back(name);
        if (moved.empty() || moved.size() == g.nodes().size())
            continue;
        // The boundary is collected from g, before the cut: afterwards the arcs to the moved nodes
        // lead to link ends and no longer show which neighbours were touched.
        std::set<std::string> touched;
        for (const std::string& name : moved) {
            for (const auto& [target, arc] : g.inputArcs(name))
                touched.insert(arc.source().nodeName());
            for (const GraphArcEnd& target : g.outputArcEnds(name))
                touched.insert(target.nodeName());
        }
        // Moved nodes are often neighbours of each other, but the boundary may name only nodes
        // still in the remainder. They are erased at the end, once all arcs have been seen.
        for (const std::string& name : moved)
            touched.erase(name);
        const std::vector<std::string> boundary(touched.begin(), touched.end());
        auto out = std::make_shared<ModelGraph>();
        std::vector<std::string> added, addedOut;
        cutGraph(remainder, out, moved, added, addedOut);
        GraphMap after;
        // The reference works on a copy because taking may rename or relabel the graph, and
        // stillWholeAfterCut has to see the remainder as the cut left it.
        splitComponentsTaking(std::make_shared<ModelGraph>(*remainder), after, 2);
        const bool expected = after.size() == 1;
        // These graphs have at most 13 nodes plus their link ends, far below 1000, so the budget
        // cannot be the reason for a false answer and both directions are checked.
        EXPECT_EQ(stillWholeAfterCut(*remainder, boundary, added, 2, 1000), expected) << "round " << round;
        // With room for a single node, false may just mean that the search gave up. Only a true
        // answer is held against the split.
        if (stillWholeAfterCut(*remainder, boundary, added, 2, 1)) {
            EXPECT_TRUE(expected) << "round " << round;
        }
        (expected ? whole : split) += 1;
    }
    // Both outcomes must come up more than 20 times; otherwise an answer that was always true or
    // always false could pass.
    EXPECT_GT(whole, 20);
    EXPECT_GT(split, 20);
}

TEST(StillWholeAfterCutTest, WhatItCannotVouchForIsNotWhole)
{
    // Each change breaks one condition of the whole-part check after a cut that left the remainder
    // whole, so a true answer in those rows means that the condition is not looked at.
    const struct Case {
        const char* what;
        std::function<void(ModelGraph&, std::vector<std::string>&)> change;
    } cases[] = {
        {"as cut", [](ModelGraph&, std::vector<std::string>&) {}},
        {"graph properties", [](ModelGraph& g, std::vector<std::string>&) {
             g.setProperty("#DSP", Variant(std::string("dsp1")));
         }},
        {"an added end of another class", [](ModelGraph& g, std::vector<std::string>& added) {
             g.node(added.front()).setNodeClass(1);
         }},
        {"an added end of no arc", [](ModelGraph& g, std::vector<std::string>& added) {
             // A node without arcs is a component of its own, so the remainder now has two parts
             // although every node reached from b looks fine.
             g.addNode(node("loose", 2));
             added.push_back("loose");
         }},
        {"an added end's arc into a port its node lacks", [](ModelGraph& g, std::vector<std::string>& added) {
             // c has inputs i0 to i3, so i9 makes the arc dangle. A split would throw on this
             // graph, so it must not be reported as whole.
             g.updateArc(GraphArc({added.front(), "o_source"}, {"c", "i9"}));
         }},
    };
    for (const Case& c : cases) {
        // a -> b -> c; moving a leaves b -> c fed by a link source.
        ModelGraph g = graphOf({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}});
        for (const auto& [name, n] : g.nodes())
            g.node(name).setNodeClass(2);
        auto remainder = std::make_shared<ModelGraph>(g);
        auto out = std::make_shared<ModelGraph>();
        std::vector<std::string> added, addedOut;
        // Moving a cuts only the arc into b:i0, so `added` holds exactly one link source, the
        // front() that the changes above work on, and b is the whole boundary.
        cutGraph(remainder, out, {"a"}, added, addedOut);
        ASSERT_EQ(added.size(), 1u);
        c.change(*remainder, added);
        // The row's name decides the expected answer: only "as cut" may be true, so renaming that
        // row turns its expectation around.
        EXPECT_EQ(stillWholeAfterCut(*remainder, {"b"}, added, 2, 100), std::string(c.what) == "as cut") << c.what;
    }
}

} // namespace
} // namespace XModel::GraphUtilities
