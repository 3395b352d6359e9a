/*
 * Exercises the model graph from the naming order up to random edits of whole graphs. The first
 * tests pin how node names compare, because the node map is sorted and searched by that order and
 * "amp-01" and "amp-1" therefore reach the same node. The next ones cover adding nodes, connecting
 * arcs, ports, properties and the errors thrown on bad input. The merge tests start from the small
 * two-node graph that pair() builds. The index tests compare the graph's per-node arc lookups with
 * a plain scan of the arc map after every edit, since the two must agree whatever the order of
 * changes.
 */
#include "Graph/ModelGraph.h"

#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace {

// Returns the names in the node map's own iteration order, so comparing the result with a literal
// list checks the sorting as well as the contents.
std::vector<std::string> nodeNames(const ModelGraph& graph)
{
    std::vector<std::string> names;
    for (const auto& [name, node] : graph.nodes())
        names.push_back(name);
    return names;
}

using testsupport::thrownText;

TEST(NodeNameLessTest, OrdersNamesPieceByPieceWithNumbersAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
        bool greater;
    };
    // A row with both flags false says that the two names are equivalent, not that they are
    // unordered by mistake. "a-01" and "a-1" are such a pair because 01 and 1 are the same number,
    // and "bus/" equals "bus" because a trailing separator adds no piece. A leading separator does
    // count: "/a" sorts before "a", as if it began with an empty piece.
    const Case cases[] = {
        {"n-2", "n-10", true, false},  {"n-10", "nA", true, false},   {"a-01", "a-1", false, false},
        {"a", "a-0", true, false},     {"x:9", "x:10", true, false},  {"A", "a", true, false},
        {"bus/", "bus", false, false}, {"/a", "a", true, false},      {"", "a", true, false},
        {"dsp/Mixer-12:in", "dsp/Mixer-12:out", true, false},        {"007", "7", false, false},
        // Names that open alike and part inside a number, or just after a
        // separator, or where one runs out.
        {"n-19", "n-100", true, false},                              {"dsp/ch-9/gain", "dsp/ch-10/gain", true, false},
        {"dsp/ch-01/a", "dsp/ch-1/b", true, false},                  {"dsp/ch-12", "dsp/ch-12-0", true, false},
        {"dsp/ch-12/", "dsp/ch-12", false, false},                   {"dsp/ch-12", "dsp/ch-12", false, false},
    };
    NodeNameLess less;
    for (const Case& c : cases) {
        // Each pair is compared in both directions, because a map needs a strict order: at most
        // one direction may be true, and both being false makes two keys one.
        EXPECT_EQ(less(c.a, c.b), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(less(c.b, c.a), c.greater) << c.b << " < " << c.a;
    }
}

TEST(NodeNameLessTest, APieceTooLargeForThirtyTwoBitsThrows)
{
    NodeNameLess less;
    // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. The
    // largest accepted piece is 4294967295, which the next check uses.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { less("n-4294967296", "n-1"); }), "stoul argument out of range");
    EXPECT_TRUE(less("n-4294967294", "n-4294967295"));
    // Both names hold the piece alike before they part.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { less("n-4294967296-a", "n-4294967296-b"); }),
              "stoul argument out of range");
    // Even a name compared with itself throws, so a shortcut for identical text would change the
    // behaviour this test fixes.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { less("n-4294967296", "n-4294967296"); }),
              "stoul argument out of range");
    // The limit is on the value and not on the digit count: leading zeros are accepted, both
    // numbers are equal, and "a" against "b" decides.
    EXPECT_TRUE(less("n-0004294967295-a", "n-0004294967295-b"));
}

TEST(ModelGraphTest, NodesComeOutInNodeNameOrder)
{
    ModelGraph graph;
    for (const char* name : {"ch-10", "ch-9", "ch-A", "ch"})
        graph.addNode(name);
    // Plain text order would put "ch-10" before "ch-9". Here 9 comes before 10, the bare "ch"
    // comes first because it runs out of pieces, and the number pieces precede the word "A".
    EXPECT_EQ(nodeNames(graph), (std::vector<std::string>{"ch", "ch-9", "ch-10", "ch-A"}));
}

TEST(ModelGraphTest, EquivalentNamesAreOneNode)
{
    ModelGraph graph;
    graph.addNode("amp-01").setNodeClass(GraphNode::Object);
    // The message carries the refused spelling "amp-1", while the lookup below returns the node
    // under its first spelling, "amp-01".
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { graph.addNode("amp-1"); }),
              "attempt to insert duplicate node: amp-1");
    EXPECT_EQ(graph.node("amp-1").name(), "amp-01");
    // The same missing node is reported with different exception types: node() throws
    // std::out_of_range and nodeOf() throws GraphException. Callers that catch one will not catch
    // the other.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { graph.node("amp-2"); }), "invalid map<K, T> key");
    EXPECT_EQ(thrownText<GraphException>([&] { graph.nodeOf(GraphArcEnd("amp-2", "in")); }), "Node not found");
}

TEST(ModelGraphTest, AnInputEndTakesOneArcAndAnOutputEndMany)
{
    ModelGraph graph;
    // Nodes A and B are never added. An arc may name nodes the graph does not hold, and
    // checkArcs() is what reports them.
    graph.connect({"A", "out"}, {"B", "in"});
    // Arcs are keyed by their target end, so B:in has room for one arc only. A:out is merely the
    // source of an arc and can occur in several, as the second successful connect shows.
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { graph.connect({"C", "out"}, {"B", "in"}); }),
              "duplicate connection to same input port: B:in");
    EXPECT_EQ(graph.sourceOf({"B", "in"}).nodeName(), "A");
    graph.connect({"A", "out"}, {"C", "in"});
    EXPECT_EQ(graph.arcs().size(), 2u);
    EXPECT_EQ(graph.arc({"C", "in"}).text(), "A:out -> C:in");
    EXPECT_EQ(thrownText<XModelException>([&] { graph.arc({"D", "in"}); }), "Cannot find arc target end 'D:in'");
    EXPECT_EQ(thrownText<XModelException>([&] { graph.sourceOf({"D", "in"}); }),
              "Arc source end not found for destination end 'D:in'");
}

TEST(ModelGraphTest, ArcsOrderByPlainTextWhileNodesOrderByNumber)
{
    ModelGraph graph;
    graph.addNode("n-9");
    graph.addNode("n-10");
    graph.connect({"s", "o"}, {"n-9", "in"});
    graph.connect({"s", "o"}, {"n-10", "in"});
    EXPECT_EQ(nodeNames(graph), (std::vector<std::string>{"n-9", "n-10"}));
    // In plain text "n-10" precedes "n-9", because the character 1 is less than 9. The arc map
    // thus begins with the node that comes last in the node map, and code that walks both maps
    // side by side can't assume one order.
    EXPECT_EQ(graph.arcs().begin()->first.nodeName(), "n-10");
}

TEST(ModelGraphTest, PortTypesAreCheckedAndDuplicatesRefused)
{
    EXPECT_EQ(thrownText<std::invalid_argument>([] { GraphNodePort("p", 16); }),
              "attempting to create a port with invalid type: 16");
    EXPECT_EQ(thrownText<std::invalid_argument>([] { GraphNodePort("p", -2); }),
              "attempting to create a port with invalid type: -2");
    // The type -1 is accepted although -2 is not, and 0 is accepted too. The constructor and
    // setType() both check the value but word their errors differently.
    GraphNodePort any("p", -1);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { any.setType(99); }), "attempting to set invalid type: 99");
    EXPECT_EQ(GraphNodePort("p", 0).type(), 0);

    GraphNode node("N");
    node.addInputPort({"in", 1});
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { node.addInputPort({"in", 1}); }),
              "attempting to add duplicate input port to node: N:in");
    // A duplicate is a port with the same name and the same type, so {"in", 2} is taken beside
    // {"in", 1}. Looking up by name alone then returns the first one added, of type 1.
    node.addInputPort({"in", 2});
    EXPECT_EQ(node.inputs().size(), 2u);
    EXPECT_EQ(node.inputPort("in").type(), 1);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { node.outputPort("x"); }), "N: Output port not found: x");
}

TEST(ModelGraphTest, CheckArcsFlagsMissingNodesAndPorts)
{
    ModelGraph graph;
    graph.addNode("B").addInputPort({"other", 1});
    GraphNode& a = graph.addNode("A");
    a.addOutputPort({"out", 1});
    // The flags add up per arc: 1 for a missing source node, 2 for a missing source port, 4 for a
    // missing target node and 8 for a missing target port. This arc has no source node and B has
    // no port "in", giving 1 + 8 = 9. The port of a missing node is not flagged as well, or the
    // sum would include 2.
    graph.connect({"missing", "out"}, {"B", "in"});
    // This arc is sound and must not appear in the result, which is why three arcs give two
    // errors.
    graph.connect({"A", "out"}, {"B", "other"});
    graph.connect({"A", "nope"}, {"Z", "in"});
    const auto errors = graph.checkArcs();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].arc.target().port(), "in");
    EXPECT_EQ(errors[0].flags, 9);
    EXPECT_EQ(errors[1].flags, 2 | 4);
}

TEST(ModelGraphTest, CheckArcsFindsNodesThatArcsNameOnlyUpToTheNodeOrder)
{
    // "/c/01" and "/c/1" are one name in the node order: arcs naming a node
    // so are sound, and their ports are still checked.
    ModelGraph graph;
    graph.addNode("/c/1").addOutputPort({"out", 1});
    graph.addNode("/d/2").addInputPort({"in", 1});
    graph.connect({"/c/01", "out"}, {"/d/02", "in"});
    // Both nodes are found in spite of the extra zeros, so neither 1 nor 4 is set. Only the ports
    // are wrong, giving 2 + 8.
    graph.connect({"/c/001", "wrong"}, {"/d/2", "other"});
    const auto errors = graph.checkArcs();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].arc.target().port(), "other");
    EXPECT_EQ(errors[0].flags, 2 | 8);
}

TEST(ModelGraphTest, RemovingANodeTakesItsArcsEvenWhenTheNodeIsAbsent)
{
    ModelGraph graph;
    graph.addNode("A");
    graph.connect({"A", "out"}, {"B", "in"});
    graph.connect({"B", "out"}, {"C", "in"});
    graph.connect({"X", "out"}, {"C", "x"});
    // B was only ever named by arcs, yet removing it drops A:out -> B:in and B:out -> C:in. The
    // arc from X survives because it does not touch B, although it shares the node C with a
    // removed one.
    graph.removeNode("B");
    ASSERT_EQ(graph.arcs().size(), 1u);
    EXPECT_EQ(graph.arcs().begin()->second.source().nodeName(), "X");
    graph.removeNode("A");
    EXPECT_TRUE(graph.nodes().empty());
}

TEST(ModelGraphTest, PropertiesReplaceTheirTypeAndFeedbackReadsAsBool)
{
    ModelGraph graph;
    graph.addNode("A");
    graph.setNodeProperty("A", "k", Variant(5));
    // Setting a property again replaces the value together with its type: the integer 5 becomes a
    // string.
    graph.setNodeProperty("A", "k", Variant(std::string("five")));
    const Variant none;
    EXPECT_STREQ(graph.node("A").property("k", none).typeName(), "string");
    EXPECT_EQ(thrownText<GraphException>([&] { graph.setNodeProperty("Q", "k", Variant(1)); }), "Node not found");

    GraphArc& arc = graph.connect({"A", "o"}, {"B", "i"});
    // An arc without the "#FEEDBACK" property reads as false and does not throw.
    EXPECT_FALSE(arc.isFeedback());
    graph.setArcProperty({"B", "i"}, "#FEEDBACK", Variant(true));
    EXPECT_TRUE(graph.arc({"B", "i"}).isFeedback());
    graph.setArcProperty({"B", "i"}, "#FEEDBACKLOOP", Variant(1));
    // The integer 1 is not converted to true. A property that is present with another type throws,
    // unlike one that is absent.
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { graph.arc({"B", "i"}).isFeedbackLoop(); }), "type mismatch");
    EXPECT_EQ(thrownText<GraphException>([&] { graph.setArcProperty({"Z", "i"}, "k", Variant(1)); }),
              "Arc not found");
}

TEST(ModelGraphTest, SourceNodeOfFindsTheArcThenItsSourceNode)
{
    ModelGraph graph;
    graph.addNode("src-01").setProperty("k", Variant(7));
    graph.connect({"src-1", "o"}, {"B", "i"});
    graph.connect({"gone", "o"}, {"B", "j"});
    // Two lookups are chained here: the target end finds the arc, then the arc's source name finds
    // the node. The second goes by the node order, so the arc's "src-1" reaches the node "src-01".
    EXPECT_EQ(graph.sourceNodeOf({"B", "i"}).name(), "src-01");
    EXPECT_EQ(thrownText<GraphException>([&] { graph.sourceNodeOf({"B", "x"}); }), "Arc not found");
    // The arc into B:j exists but its source node "gone" does not, so the message differs from the
    // one for a missing arc.
    EXPECT_EQ(thrownText<GraphException>([&] { graph.sourceNodeOf({"B", "j"}); }), "Source node not found");
}

TEST(ModelGraphTest, StringPropertyIsTheTextOrTheFallback)
{
    GraphNode node("n");
    node.setStringProperty("t", "text");
    node.setProperty("i", Variant(1));
    EXPECT_EQ(node.stringProperty("t", "none"), "text");
    EXPECT_EQ(node.stringProperty("absent", "none"), "none");
    // The fallback stands in for an absent property only. One that holds an integer throws instead
    // of giving "none".
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { node.stringProperty("i", "none"); }), "type mismatch");
}

TEST(ModelGraphTest, NodesAndArcsMoveInWithTheSameRules)
{
    ModelGraph graph;
    GraphNode first("amp-1");
    first.addInputPort({"in", 1});
    graph.addNode(std::move(first));
    GraphNode same("amp-01");
    same.setProperty("k", Variant(1));
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { graph.addNode(std::move(same)); }),
              "attempt to insert duplicate node: amp-01");
    // A refused node stays with the caller.
    EXPECT_EQ(same.name(), "amp-01");
    EXPECT_EQ(same.properties().size(), 1u);
    EXPECT_EQ(graph.node("amp-01").inputs().size(), 1u);

    GraphArc arc({"a", "o"}, {"b", "i"});
    arc.setProperty("w", Variant(1));
    graph.updateArc(std::move(arc));
    GraphArc replacing({"c", "o"}, {"b", "i"});
    // Where connect() refuses a second arc into an input, updateArc() replaces the one already
    // there. The arc's source changes from a to c, so the lookup by source has to drop the entry
    // under a and gain one under c, as the last two checks confirm.
    graph.updateArc(std::move(replacing));
    ASSERT_EQ(graph.arcs().size(), 1u);
    EXPECT_EQ(graph.arcs().begin()->second.source().nodeName(), "c");
    EXPECT_TRUE(graph.outputArcEnds("a").empty());
    EXPECT_EQ(graph.outputArcEnds("c").size(), 1u);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// The merge tests fold R into K. Both nodes have a property "p" with different values, and only R
// is given a class, so a test can tell which node's value survived.
ModelGraph pair()
{
    ModelGraph graph;
    GraphNode& k = graph.addNode("K");
    k.addInputPort({"a", 1});
    k.setProperty("p", Variant(1));
    GraphNode& r = graph.addNode("R");
    r.addInputPort({"b", 1});
    r.addOutputPort({"o", 1});
    r.setNodeClass(GraphNode::Object);
    r.setProperty("p", Variant(2));
    return graph;
}

TEST(ModelGraphMergeTest, MergingNodesMovesPortsPropertiesAndArcs)
{
    ModelGraph graph = pair();
    graph.connect({"X", "o"}, {"R", "b"});
    graph.connect({"R", "o"}, {"Y", "in"});
    // The first argument names the node that stays. R's port "b" is appended after K's "a", and
    // R's value 2 for "p" replaces K's 1.
    graph.mergeNodes("K", "R");
    EXPECT_EQ(graph.findNode("R"), graph.nodes().end());
    const GraphNode& k = graph.node("K");
    ASSERT_EQ(k.inputs().size(), 2u);
    EXPECT_EQ(k.inputs()[1].name(), "b");
    EXPECT_EQ(k.nodeClass(), GraphNode::Object);
    EXPECT_EQ(k.property("p", Variant(0)).get<int>(), 2);
    // The arc into R:b has to move to a new key, K:b, because arcs are keyed by target. The arc
    // from R:o to Y:in keeps its key and only its source changes.
    EXPECT_EQ(graph.sourceOf({"K", "b"}).nodeName(), "X");
    EXPECT_EQ(graph.arc({"Y", "in"}).source().nodeName(), "K");
    EXPECT_EQ(graph.arcs().size(), 2u);
}

TEST(ModelGraphMergeTest, AMergeThatCannotBeMadeChangesNothing)
{
    ModelGraph arcs = pair();
    arcs.node("R").addInputPort({"a", 1});
    arcs.connect({"X", "o"}, {"K", "a"});
    // After a merge both arcs would end at K:a, and an input holds one arc. The two "a" ports have
    // the same type, so the arcs alone are the reason for the refusal.
    arcs.connect({"X", "o"}, {"R", "a"});
    EXPECT_EQ(thrownText<GraphException>([&] { arcs.mergeNodes("K", "R"); }), "Can't merge arcs at node input");
    EXPECT_NE(arcs.findNode("R"), arcs.nodes().end());
    // One input shows that nothing was copied before the refusal: R's port "b" would have made it
    // two.
    EXPECT_EQ(arcs.node("K").inputs().size(), 1u);

    ModelGraph ports = pair();
    // Here the two ports share the name "a" but have types 1 and 2, which can't become one port.
    ports.node("R").addInputPort({"a", 2});
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { ports.mergeNodes("K", "R"); }),
              "Can't merge ports with different type");
    EXPECT_EQ(ports.node("K").inputs().size(), 1u);
    EXPECT_EQ(thrownText<GraphException>([&] { ports.mergeNodes("K", "Q"); }), "Node doesn't exist");
}

TEST(ModelGraphMergeTest, MovingANodeTakesEveryArcTouchingIt)
{
    ModelGraph from = pair();
    from.connect({"K", "o"}, {"R", "b"});
    from.connect({"X", "o"}, {"K", "a"});
    from.connect({"X", "o"}, {"Z", "in"});
    ModelGraph to;
    // Two of the three arcs touch K, one as source and one as target, and both move. The
    // destination receives them without having R or X as nodes.
    from.moveNode("K", to);
    EXPECT_EQ(from.findNode("K"), from.nodes().end());
    EXPECT_EQ(from.arcs().size(), 1u);
    EXPECT_EQ(to.nodes().size(), 1u);
    EXPECT_EQ(to.arcs().size(), 2u);
    // A name the destination holds leaves the source as it was.
    ModelGraph again = pair();
    // Using the graph as its own destination is the shortest way to have the name already taken
    // there.
    EXPECT_THROW(again.moveNode("R", again), std::invalid_argument);
    // Moving a node that is not there does nothing and does not throw.
    from.moveNode("absent", to);
    EXPECT_EQ(to.nodes().size(), 1u);
}

TEST(ModelGraphMergeTest, MergingGraphsAddsNodesThenArcs)
{
    ModelGraph graph;
    graph.addNode("A");
    ModelGraph other = pair();
    other.connect({"K", "o"}, {"R", "b"});
    graph.merge(other);
    EXPECT_EQ(graph.nodes().size(), 3u);
    EXPECT_EQ(graph.arcs().size(), 1u);
    // The second merge throws because K and R are now in the graph and still in the other one:
    // merging copies the nodes and does not empty its argument.
    EXPECT_THROW(graph.merge(other), std::invalid_argument);
}


// The arcs into and out of every node, found by scanning the whole arc map:
// what the index must answer.
void expectIndexMatchesScan(ModelGraph& graph, const std::vector<std::string>& names, int step)
{
    for (const std::string& name : names) {
        std::vector<GraphArcEnd> in;
        std::vector<GraphArcEnd> out;
        // The scan visits targets in map order, so the comparisons below demand the same order
        // from the index and not just the same set.
        for (const auto& [target, arc] : graph.arcs()) {
            if (target.nodeName() == name)
                in.push_back(target);
            if (arc.source().nodeName() == name)
                out.push_back(target);
        }
        std::vector<GraphArcEnd> ranged;
        for (const auto& [target, arc] : graph.inputArcs(name))
            ranged.push_back(target);
        EXPECT_EQ(ranged, in) << name << " at step " << step;
        // The lookups go by the node's name, so a free-standing node will do. This also checks
        // names whose node is gone from the graph while arcs still mention them.
        GraphNode probe(name);
        EXPECT_EQ(graph.outputTargets(probe), out) << name << " at step " << step;
        std::vector<GraphArcEnd> visitedIn;
        graph.forEachInputArc(probe, [&](GraphArc& arc) { visitedIn.push_back(arc.target()); });
        EXPECT_EQ(visitedIn, in) << name << " at step " << step;
        std::vector<GraphArcEnd> visitedOut;
        graph.forEachOutputArc(probe, [&](GraphArc& arc) { visitedOut.push_back(arc.target()); });
        EXPECT_EQ(visitedOut, out) << name << " at step " << step;
    }
}

TEST(ModelGraphIndexTest, InputRangesAndSourceIndexFollowEveryChange)
{
    // Names that share prefixes probe the edges of the input ranges.
    const std::vector<std::string> names = {"n", "n-1", "n-2", "n-10", "n-1x", "m"};
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        ModelGraph graph;
        ModelGraph other;
        // Gives a number from 0 to n - 1. The argument must be at least 1, as 0 would wrap round
        // to the largest std::size_t.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        for (const std::string& name : names) {
            GraphNode node(name);
            // Every node gets the same ports with the same types, so a merge can't fail on port
            // types. That error is a std::invalid_argument, which the handler below does not
            // catch.
            for (const char* port : {"a", "b", ""})
                node.addInputPort({port, 1});
            node.addOutputPort({"o", 1});
            node.addOutputPort({"p", 1});
            graph.addNode(node);
        }
        for (int step = 0; step < 60; ++step) {
            const std::string& from = names[pick(names.size())];
            const std::string& to = names[pick(names.size())];
            const GraphArcEnd target(to, pick(2) ? "a" : "b");
            const GraphArcEnd source(from, pick(2) ? "o" : "p");
            switch (pick(7)) {
            case 0:
            case 1:
                // connect() throws for an occupied input, so the target is tested first. The
                // updateArc() case covers replacement.
                if (graph.arcs().count(target) == 0)
                    graph.connect(source, target);
                break;
            case 2:
            case 3:
                graph.updateArc(GraphArc(source, target));
                break;
            case 4:
                // The arc drawn may not be in the graph, or its target may be fed by another
                // source. The call is made without a check, so both situations get exercised.
                graph.removeArc(GraphArc(source, target));
                break;
            case 5:
                // Both nodes must exist and differ before a merge. Nodes are not added again
                // within a round, so later steps run more and more on names that only arcs
                // mention.
                if (graph.findNode(from) != graph.nodes().end() && graph.findNode(to) != graph.nodes().end() &&
                    from != to) {
                    try {
                        graph.mergeNodes(to, from);
                    } catch (const GraphException&) {
                        // Two arcs into one input: refused before any change.
                    }
                }
                break;
            default:
                // A name can move to the other graph once per round, since a second move would
                // find it taken there. After that the node and its arcs are simply removed.
                if (graph.findNode(from) != graph.nodes().end() && other.findNode(from) == other.nodes().end())
                    graph.moveNode(from, other);
                else
                    graph.removeNode(from);
                break;
            }
            expectIndexMatchesScan(graph, names, step);
            expectIndexMatchesScan(other, names, step);
            // A copy must answer from its own arcs, so its index is checked just like the one it
            // was copied from.
            ModelGraph copy = graph;
            expectIndexMatchesScan(copy, names, step);
        }
    }
}

TEST(ModelGraphIndexTest, AnActionMayRemoveAndRestoreArcsWhileItWalks)
{
    ModelGraph graph = pair();
    graph.connect({"K", "o"}, {"R", "b"});
    graph.connect({"K", "o"}, {"X", "i"});
    graph.connect({"X", "o"}, {"K", "a"});
    std::vector<std::string> seen;
    graph.forEachOutputArc(graph.node("K"), [&](GraphArc& arc) {
        // The text is saved first, because the action removes this very arc before it returns.
        seen.push_back(arc.text());
        // Moving the other arc away from K: it is passed over.
        GraphArc moved = graph.arc({"X", "i"});
        moved.setSource({"X", "o"});
        graph.updateArc(moved);
        graph.removeArc(arc);
    });
    EXPECT_EQ(seen, std::vector<std::string>{"K:o -> R:b"});
    EXPECT_TRUE(graph.outputTargets(graph.node("K")).empty());
    // X now feeds K:a, as it did before, and X:i, which the action took over from K. They are
    // listed in target order.
    EXPECT_EQ(graph.outputTargets(GraphNode("X")), (std::vector<GraphArcEnd>{{"K", "a"}, {"X", "i"}}));
}

} // namespace
} // namespace XModel
