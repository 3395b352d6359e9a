/*
 * Checks splitting and consolidation on small graphs built by hand. plainNode makes nodes whose
 * port names follow the scheme splitSummer uses, summerGraph builds one summer with a chosen
 * number of ports and fed inputs, and summerChain builds three summers in a row. The split tests
 * look at the shape of the tree, the order of its sources and the properties that survive; the
 * consolidation tests look at a single fold, a full run and the arrangements that must be left
 * alone.
 */
#include "Compiler/Ryn/SummerSplitting.h"

#include "Exceptions/testsupport/ThrownText.h"
#include "Log/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::thrownText;

// Keeps level and text of each message, so a test can check both the wording and how many were
// written.
class SummerLogRecorder : public Log::Writer {
public:
    void write(const Log::Message& message) override { lines.emplace_back(message.level(), message.body()); }
    std::vector<std::pair<int, std::string>> lines;
};

GraphNode plainNode(const std::string& name, int inputs, int outputs, const std::string& type = "GainDA")
{
    GraphNode n(name);
    n.setNodeClass(GraphNode::DeviceAbstraction);
    n.setProperty("#TYPE", Variant(type));
    // Inputs count from 1 and outputs from 0, as in the parts that splitSummer creates, so tests
    // can address ports of both kinds of node alike.
    for (int i = 1; i <= inputs; ++i)
        n.addInputPort({"i_in/" + std::to_string(i), GraphNodePort::kAudio});
    for (int i = 0; i < outputs; ++i)
        n.addOutputPort({"o_out/" + std::to_string(i), GraphNodePort::kAudio});
    return n;
}

// A summer S of `ports` inputs, the first `fed` of them fed by g1, g2, ...,
// feeding the node "dest".
ModelGraph summerGraph(int ports, int fed)
{
    ModelGraph g;
    // #OBJECT on the summer and #BUFFER_ID on its outgoing arc are markers: the first must turn up
    // on each part, the second must survive the change of source.
    g.addNode(plainNode("S", ports, 1, kSummerType)).setProperty("#OBJECT", Variant(std::string("mix")));
    for (int i = 1; i <= fed; ++i) {
        g.addNode(plainNode("g" + std::to_string(i), 0, 1));
        g.connect({"g" + std::to_string(i), "o_out/0"}, {"S", "i_in/" + std::to_string(i)});
    }
    g.addNode(plainNode("dest", 1, 0));
    g.connect({"S", "o_out/0"}, {"dest", "i_in/1"}).setProperty("#BUFFER_ID", Variant(7));
    return g;
}

TEST(SummerSplitTest, SeventyInputsBecomeATreeOfThree)
{
    ModelGraph g = summerGraph(70, 70);
    splitSummers(g, 32);
    EXPECT_EQ(g.findNode("S"), g.nodes().end());
    // S/1 and S/2 take 32 sources each and leave 6; together with the outputs of these two parts
    // that makes 8 for S/3.
    for (const auto& [name, inputs] : std::vector<std::pair<std::string, std::size_t>>{{"S/1", 32}, {"S/2", 32},
                                                                                        {"S/3", 8}}) {
        const GraphNode& part = g.node(name);
        EXPECT_EQ(part.inputs().size(), inputs) << name;
        EXPECT_EQ(part.property("#PROP/channels", Variant()).get<unsigned int>(), inputs) << name;
        EXPECT_EQ(part.stringProperty("#OBJECT", ""), "mix");
        EXPECT_EQ(part.stringProperty("#TYPE", ""), kSummerType);
    }
    // The queue follows the byte order of S's ports: i_in/1, i_in/10, ...
    EXPECT_EQ(g.sourceOf({"S/1", "i_in/1"}).nodeName(), "g1");
    EXPECT_EQ(g.sourceOf({"S/1", "i_in/2"}).nodeName(), "g10");
    // The 6 remaining gains fill i_in/1 to i_in/6, so the outputs of the earlier parts follow at 7
    // and 8, in the order they were queued.
    EXPECT_EQ(g.sourceOf({"S/3", "i_in/7"}), GraphArcEnd("S/1", "o_out/0"));
    EXPECT_EQ(g.sourceOf({"S/3", "i_in/8"}), GraphArcEnd("S/2", "o_out/0"));
    const GraphArc& out = g.arc({"dest", "i_in/1"});
    EXPECT_EQ(out.source(), GraphArcEnd("S/3", "o_out/0"));
    EXPECT_EQ(out.property("#BUFFER_ID", Variant()).get<int>(), 7);
    // Arcs inside the tree are new and start without properties; the arc to dest is the old one
    // with another source.
    EXPECT_TRUE(g.arc({"S/1", "i_in/1"}).properties().empty());
    EXPECT_TRUE(g.checkArcs().empty());
}

TEST(SummerSplitTest, SmallSummersStayAndOneFedInputFeedsTheDestinationDirectly)
{
    // Exactly at the limit, so this pins the comparison: 32 ports are allowed at a limit of 32.
    ModelGraph same = summerGraph(32, 32);
    const std::size_t before = same.nodes().size();
    splitSummers(same, 32);
    EXPECT_EQ(same.nodes().size(), before);
    EXPECT_NE(same.findNode("S"), same.nodes().end());

    // The 40 ports exceed the limit, but with a single source in the queue no part is built. g1
    // and dest are the two nodes left.
    ModelGraph one = summerGraph(40, 1);
    splitSummers(one, 32);
    EXPECT_EQ(one.findNode("S"), one.nodes().end());
    EXPECT_EQ(one.sourceOf({"dest", "i_in/1"}), GraphArcEnd("g1", "o_out/0"));
    EXPECT_EQ(one.nodes().size(), 2u);
}

TEST(SummerSplitTest, ASummerWithoutFedInputsLosesItsArcsWithAWarning)
{
    // 40 ports are needed here too: a summer within the limit would be returned untouched, with
    // its outgoing arc and without a warning.
    ModelGraph g = summerGraph(40, 0);
    auto log = std::make_shared<SummerLogRecorder>();
    splitSummers(g, 32, log);
    EXPECT_EQ(g.findNode("S"), g.nodes().end());
    EXPECT_TRUE(g.arcs().empty());
    EXPECT_TRUE(g.checkArcs().empty());
    // Asserted rather than expected, because the next lines index the first entry.
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].first, Log::Warning);
    EXPECT_EQ(log->lines[0].second, "Summer S has no connected input: its 1 outgoing arcs are dropped");
}

TEST(SummerSplitTest, ALimitBelowTwoIsRefused)
{
    ModelGraph g = summerGraph(3, 3);
    // 0 and 1 are the two values below the smallest limit; 2 is the first at which a part reduces
    // the number of sources.
    for (std::uint32_t limit : {0u, 1u})
        EXPECT_NE(thrownText<std::invalid_argument>([&] { splitSummers(g, limit); }), "(nothing thrown)");
    // The limit is checked before anything is changed, so the summer still has its three ports.
    EXPECT_EQ(g.node("S").inputs().size(), 3u);
}

// in1, in2 -> A -> B (i_in/2); b1 -> B (i_in/1); B -> C (i_in/1); c2 -> C.
ModelGraph summerChain()
{
    // A feeds the second input of B, not the first, so a fold that always reused i_in/1 would be
    // noticed.
    ModelGraph g;
    g.addNode(plainNode("A", 2, 1, kSummerType));
    g.addNode(plainNode("B", 2, 1, kSummerType));
    g.addNode(plainNode("C", 2, 1, kSummerType));
    for (const char* n : {"in1", "in2", "b1", "c2"})
        g.addNode(plainNode(n, 0, 1));
    g.addNode(plainNode("out", 1, 0));
    g.connect({"in1", "o_out/0"}, {"A", "i_in/1"});
    g.connect({"in2", "o_out/0"}, {"A", "i_in/2"});
    g.connect({"b1", "o_out/0"}, {"B", "i_in/1"});
    g.connect({"A", "o_out/0"}, {"B", "i_in/2"});
    g.connect({"B", "o_out/0"}, {"C", "i_in/1"});
    g.connect({"c2", "o_out/0"}, {"C", "i_in/2"});
    g.connect({"C", "o_out/0"}, {"out", "i_in/1"});
    return g;
}

TEST(SummerConsolidationTest, OneFoldMovesTheUpstreamInputsOnto)
{
    ModelGraph g = summerChain();
    // B also feeds just one summer, C, but A is found first because nodes are visited in name
    // order.
    const SummerPair pair = findSummerPair(g, kSummerType);
    ASSERT_TRUE(pair.found);
    EXPECT_EQ(pair.upstream, "A");
    EXPECT_EQ(pair.target, GraphArcEnd("B", "i_in/2"));
    mergeSummerInto(g, pair);
    EXPECT_EQ(g.findNode("A"), g.nodes().end());
    // The first input of A takes over the port that A itself used to feed.
    EXPECT_EQ(g.sourceOf({"B", "i_in/2"}).nodeName(), "in1");
    // The trailing 2 is the number of inputs B had before the fold, and A-i_in/2 names the port
    // the signal came from.
    EXPECT_EQ(g.sourceOf({"B", "A-i_in/2_2"}).nodeName(), "in2");
    EXPECT_EQ(g.node("B").property("#PROP/channels", Variant()).get<unsigned int>(), 3u);
}

TEST(SummerConsolidationTest, ThreeSummersFoldIntoC)
{
    // A into B gives 2 + 2 - 1 = 3 inputs, then B into C gives 2 + 3 - 1 = 4. C stays because its
    // destination is not a summer.
    ModelGraph g = summerChain();
    consolidateSummers(g);
    EXPECT_EQ(g.findNode("A"), g.nodes().end());
    EXPECT_EQ(g.findNode("B"), g.nodes().end());
    const GraphNode& c = g.node("C");
    EXPECT_EQ(c.inputs().size(), 4u);
    EXPECT_EQ(c.property("#PROP/channels", Variant()).get<unsigned int>(), 4u);
    std::vector<std::string> sources;
    for (const auto& [target, arc] : g.inputArcs("C"))
        sources.push_back(arc.source().nodeName());
    // Arcs come in the order of the port names made up by the folds; sorting leaves only the set
    // of sources to compare.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{"b1", "c2", "in1", "in2"}));
    EXPECT_TRUE(g.checkArcs().empty());
}

// Each case breaks one condition of downstreamSummer for A: no feedback, a single destination, a
// summer at the far end, and not itself.
TEST(SummerConsolidationTest, ChainsThatMayNotFoldStay)
{
    struct Case {
        const char* what;
        std::function<void(ModelGraph&)> change;
    };
    const std::vector<Case> cases = {
        {"feedback arc", [](ModelGraph& g) { g.setArcProperty({"B", "i_in/2"}, "#FEEDBACK", Variant(true)); }},
        {"two destinations",
         [](ModelGraph& g) {
             g.addNode(plainNode("x", 1, 0));
             g.connect({"A", "o_out/0"}, {"x", "i_in/1"});
         }},
        {"not a summer downstream", [](ModelGraph& g) { g.setNodeProperty("B", "#TYPE", Variant("GainDA")); }},
        {"loop to itself",
         [](ModelGraph& g) {
             // The old arc has to go first; otherwise A would have two destinations and be turned
             // down for that reason, not for the loop.
             g.removeArc(g.arc({"B", "i_in/2"}));
             g.addInputPort("A", {"i_in/3", GraphNodePort::kAudio});
             g.connect({"A", "o_out/0"}, {"A", "i_in/3"});
         }},
    };
    for (const Case& c : cases) {
        ModelGraph g = summerChain();
        // Done before the change so that a pair found for B cannot hide what happens to A.
        g.removeArc(g.arc({"C", "i_in/1"})); // B alone is no longer foldable into C
        c.change(g);
        const SummerPair pair = findSummerPair(g, kSummerType);
        EXPECT_FALSE(pair.found && pair.upstream == "A") << c.what;
    }
    // A graph without summers: the loop in consolidateSummers must end at once and leave the node
    // and arc counts as they were.
    ModelGraph none;
    none.addNode(plainNode("p", 0, 1));
    none.addNode(plainNode("q", 1, 0));
    none.connect({"p", "o_out/0"}, {"q", "i_in/1"});
    const ModelGraph before = none;
    consolidateSummers(none);
    EXPECT_EQ(none.nodes().size(), before.nodes().size());
    EXPECT_EQ(none.arcs().size(), before.arcs().size());
}

TEST(SummerConsolidationTest, ATypeThatIsNotTextIsRefused)
{
    ModelGraph g = summerChain();
    // A number in place of the text. The error comes from reading the property during the search,
    // before any fold, and consolidateSummers lets it through.
    g.setNodeProperty("A", "#TYPE", Variant(5));
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { consolidateSummers(g); }), "type mismatch");
}

} // namespace
} // namespace XModel
