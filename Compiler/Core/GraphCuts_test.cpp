/*
 * Runs the cuts, the feedback marking and the numbering on small hand-made graphs and compares
 * names, marks, log lines and the report text. pinnedGraph and largeGraph supply the two kinds of
 * cut, feedbackLoop a cycle, and orderedChain graphs of a chosen size for numbering. The expected
 * name lists matter in their order too: they show how a graph was cut and in which order its
 * pieces were appended.
 */
#include "Compiler/Core/GraphCuts.h"

#include "Log/testsupport/RecordingLog.h"
#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::RecordingLog;
using Names = std::vector<std::string>;

GraphNode cutNode(const std::string& name, int ports = 2)
{
    GraphNode n(name);
    n.setNodeClass(GraphNode::DeviceAbstraction);
    for (int i = 0; i < ports; ++i) {
        n.addInputPort({"i" + std::to_string(i), GraphNodePort::kAudio});
        n.addOutputPort({"o" + std::to_string(i), GraphNodePort::kAudio});
    }
    return n;
}

Names namesOf(const GraphList& graphs)
{
    Names names;
    for (const auto& g : graphs)
        names.push_back(g->name);
    return names;
}

std::shared_ptr<ModelGraph> byName(const GraphList& graphs, const std::string& name)
{
    for (const auto& g : graphs)
        if (g->name == name)
            return g;
    return nullptr;
}

std::string graphProperty(const ModelGraph& g, const char* key)
{
    // The default tells an absent property from an empty one.
    return g.property(key, Variant(std::string("(none)"))).toString();
}

// Fails when the mark was written before the piece got its last name.
void expectNodesNamedAfter(const ModelGraph& g)
{
    for (const auto& [name, node] : g.nodes())
        EXPECT_EQ(node.stringProperty("#GRAPH", ""), g.name) << name;
}

// r feeds a1 and a2, both pinned to DSP "A"; a1 and a2 are not joined.
std::shared_ptr<ModelGraph> pinnedGraph()
{
    auto g = std::make_shared<ModelGraph>();
    g->name = "g";
    g->addNode(cutNode("r"));
    g->addNode(cutNode("a1")).setStringProperty("#DSP", "A");
    g->addNode(cutNode("a2")).setStringProperty("#DSP", "A");
    // r alone joins the two pinned nodes, so without it they are separate components and one pin
    // yields two pieces.
    g->connect({"r", "o0"}, {"a1", "i0"});
    g->connect({"r", "o1"}, {"a2", "i0"});
    return g;
}

TEST(ManualCutsTest, GraphsWithoutPinsOrLargeObjectsStay)
{
    auto g = std::make_shared<ModelGraph>();
    g->name = "plain";
    g->addNode(cutNode("x"));
    GraphList graphs{g};
    applyManualCuts(graphs, {"room/matrix"}, {});
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0], g);
    EXPECT_EQ(g->name, "plain");
}

TEST(ManualCutsTest, OnePinGroupOfTwoComponentsMakesG1G2AndTheRemainderG00)
{
    GraphList graphs{pinnedGraph()};
    applyManualCuts(graphs, {}, {});
    // Pinned pieces are collected while the graph is cut and the split remainder after them. The
    // remainder is g.0 from the cut and takes another ".0" from its own split.
    EXPECT_EQ(namesOf(graphs), (Names{"g.1", "g.2", "g.0.0"}));
    for (const char* pinned : {"g.1", "g.2"}) {
        EXPECT_EQ(graphProperty(*byName(graphs, pinned), "#DSP"), "A") << pinned;
    }
    EXPECT_NE(byName(graphs, "g.1")->findNode("a1"), byName(graphs, "g.1")->nodes().end());
    EXPECT_NE(byName(graphs, "g.0.0")->findNode("r"), byName(graphs, "g.0.0")->nodes().end());
    EXPECT_EQ(graphProperty(*byName(graphs, "g.0.0"), "#DSP"), "(none)");
    for (const auto& g : graphs) {
        expectNodesNamedAfter(*g);
        EXPECT_TRUE(g->checkArcs().empty());
    }
}

TEST(ManualCutsTest, TwoPinGroupsRenameTwiceAndALinkFollowsItsPinnedNeighbour)
{
    auto g = pinnedGraph();
    // Replacing a2 by b1 gives two groups of one node each, with b1 fed both by the pinned a1 and
    // by the unpinned r.
    g->removeNode("a2");
    g->addNode(cutNode("b1")).setStringProperty("#DSP", "B");
    g->connect({"a1", "o0"}, {"b1", "i0"});
    g->connect({"r", "o1"}, {"b1", "i1"});
    GraphList graphs{g};
    applyManualCuts(graphs, {}, {});
    // A is cut first and gives g.1 with remainder g.0. B is cut from that and gives g.0.1 with
    // remainder g.0.0, whose single component gets one more ".0".
    EXPECT_EQ(namesOf(graphs), (Names{"g.1", "g.0.1", "g.0.0.0"}));
    const auto b = byName(graphs, "g.0.1");
    EXPECT_EQ(graphProperty(*b, "#DSP"), "B");
    // The link that a's cut left in front of b1 carries b1's pin and moved
    // with it, so b's graph is fed by links only.
    EXPECT_EQ(b->sourceNodeOf({"b1", "i0"}).stringProperty("#TYPE", ""), "Source");
    EXPECT_EQ(b->sourceNodeOf({"b1", "i1"}).stringProperty("#TYPE", ""), "Source");
    EXPECT_EQ(graphProperty(*byName(graphs, "g.1"), "#DSP"), "A");
}

// pre -> room/matrix/da_MatrixMixer -> room/matrix
std::shared_ptr<ModelGraph> largeGraph(const std::string& mixerName)
{
    auto g = std::make_shared<ModelGraph>();
    g->name = "g";
    g->addNode(cutNode("pre"));
    g->addNode(cutNode(mixerName));
    g->addNode(cutNode("room/matrix"));
    // The mixer is the only connection between the other two nodes, so taking it out leaves them
    // as separate components.
    g->connect({"pre", "o0"}, {mixerName, "i0"});
    g->connect({mixerName, "o0"}, {"room/matrix", "i0"});
    return g;
}

TEST(ManualCutsTest, ALargeObjectIsCutAroundItsMixerIntoLargePieces)
{
    GraphList graphs{largeGraph("room/matrix/da_MatrixMixer")};
    auto log = std::make_shared<RecordingLog>();
    applyManualCuts(graphs, {"room/matrix"}, log);
    // pre and room/matrix become g.0 and g.1 and the mixer g.2, as cut-out parts are numbered
    // after those of the remainder.
    EXPECT_EQ(namesOf(graphs), (Names{"g.0", "g.1", "g.2"}));
    for (const auto& g : graphs) {
        EXPECT_EQ(graphProperty(*g, "#LARGE"), "YES") << g->name;
        expectNodesNamedAfter(*g);
    }
    EXPECT_NE(byName(graphs, "g.2")->findNode("room/matrix/da_MatrixMixer"), byName(graphs, "g.2")->nodes().end());
    // The prefix would also match a cut of g.0 or another piece, so a count of one shows that no
    // piece was cut again.
    ASSERT_EQ(log->starting("Need to do manual cut g").size(), 1u);
    EXPECT_EQ(log->starting("Need to do manual cut g")[0].level, Log::Debug);

    // No mixer or delay among the named nodes: nothing is cut.
    GraphList plain{largeGraph("room/matrix/gain")};
    // room/matrix is present, so the graph gets as far as the cutter, whose empty selection then
    // leaves it alone.
    applyManualCuts(plain, {"room/matrix"}, {});
    EXPECT_EQ(namesOf(plain), Names{"g"});
    EXPECT_EQ(graphProperty(*plain[0], "#LARGE"), "(none)");
}

// Two nodes that feed each other. Either arc may be taken as the closing one, so both get the same
// parent when one is wanted and the expected result doesn't depend on the choice.
ModelGraph feedbackLoop(bool withParent)
{
    ModelGraph g;
    g.addNode(cutNode("a"));
    g.addNode(cutNode("b"));
    g.connect({"a", "o0"}, {"b", "i0"});
    g.connect({"b", "o0"}, {"a", "i0"});
    if (withParent)
        g.forEachArc([](GraphArc& arc) {
            arc.setProperty("#PARENT_NODE", Variant(std::string("C")));
            arc.setProperty("#PARENT_PORT", Variant(std::string("p")));
        });
    return g;
}

TEST(FeedbackTest, AClosingArcIsMarkedLoggedAndItsParentKeptOnce)
{
    std::set<GraphArcEnd> ends;
    auto log = std::make_shared<RecordingLog>();
    // The set lives across both rounds while the graph is new in each, so the log gets one line
    // per round and the set keeps one entry.
    for (int round = 0; round < 2; ++round) {
        ModelGraph g = feedbackLoop(true);
        detectFeedback(g, ends, log);
        EXPECT_EQ(g.property("#FEEDBACK", Variant()).get<int>(), 1);
    }
    EXPECT_EQ(ends, (std::set<GraphArcEnd>{{"C", "p"}}));
    const auto lines = log->starting("Feedback detected ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Feedback detected C (p)");
    EXPECT_EQ(lines[0].channel, "Feedback");
    EXPECT_EQ(lines[0].level, Log::Warning);

    std::set<GraphArcEnd> none;
    auto plainLog = std::make_shared<RecordingLog>();
    ModelGraph g = feedbackLoop(false);
    detectFeedback(g, none, plainLog);
    EXPECT_TRUE(none.empty());
    const auto plain = plainLog->starting("Feedback detected ");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].text == "Feedback detected a (i0)" || plain[0].text == "Feedback detected b (i0)")
        << plain[0].text;

    // A node without arcs has no feedback, and the property must then be absent rather than 0.
    ModelGraph dag;
    dag.addNode(cutNode("x"));
    detectFeedback(dag, none, plainLog);
    EXPECT_EQ(dag.properties().count("#FEEDBACK"), 0u);
}

std::shared_ptr<ModelGraph> orderedChain(const std::string& name, int count)
{
    auto g = std::make_shared<ModelGraph>();
    g->name = name;
    for (int i = 0; i < count; ++i) {
        g->addNode(cutNode(name + "n" + std::to_string(i)));
        if (i > 0)
            g->connect({name + "n" + std::to_string(i - 1), "o0"}, {name + "n" + std::to_string(i), "i0"});
    }
    return g;
}

std::vector<long long> ordersOf(const ModelGraph& g)
{
    std::vector<long long> orders;
    for (const auto& [name, node] : g.nodes())
        orders.push_back(node.property("#ORDER", Variant()).get<long long>());
    // The nodes come in the container's order, not in run order. Sorting limits the check to which
    // numbers were given, not which node got which.
    std::sort(orders.begin(), orders.end());
    return orders;
}

TEST(SplitAndCutTest, OrdersRunOnAcrossGraphsAndTheReportShowsEachGraph)
{
    // Five graphs are one more than a report row holds, which forces a row break; the last name
    // needs escaping both in the text and in the image name.
    GraphList graphs{orderedChain("s", 3), orderedChain("t", 5)};
    for (const char* n : {"u", "v", "<w>&"})
        graphs.push_back(orderedChain(n, 1));
    CompileTarget::Target target;
    auto cpu = std::make_shared<CompileTarget::Device>("CPU 1", "cpu", 1);
    cpu->graph = *orderedChain("c", 2);
    auto aec = std::make_shared<CompileTarget::Device>("DSP 1", "dsp", 2);
    aec->resources["AEC Instances"] = 1;
    aec->graph = *orderedChain("e", 1);
    auto plainDsp = std::make_shared<CompileTarget::Device>("DSP 2", "dsp", 3);
    plainDsp->graph = *orderedChain("p", 1);
    target.devices = {{"CPU 1", cpu}, {"DSP 1", aec}, {"DSP 2", plainDsp}};

    std::vector<std::string> rendered;
    const GraphImageRenderer render = [&](const std::string& image, const ModelGraph&, std::int32_t nodeClass,
                                          const std::string& cluster) {
        rendered.push_back(image + "|" + std::to_string(nodeClass) + "|" + cluster);
        return image + ".svg";
    };
    std::set<GraphArcEnd> ends;
    std::ostringstream report;
    auto log = std::make_shared<RecordingLog>();
    splitAndCut(graphs, {}, ends, target, report, render, log);

    EXPECT_EQ(ordersOf(*graphs[0]), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(ordersOf(*graphs[1]), (std::vector<long long>{4, 5, 6, 7, 8}));
    // 3 + 5 + 1 + 1 = 10 nodes come before the fifth graph, so it gets 11.
    EXPECT_EQ(ordersOf(*graphs[4]), (std::vector<long long>{11}));
    // The devices share one count from 1: the CPU takes 1 and 2, the DSP with an AEC instance
    // takes 3, and the plain DSP gets no number.
    EXPECT_EQ(ordersOf(cpu->graph), (std::vector<long long>{1, 2}));
    EXPECT_EQ(ordersOf(aec->graph), (std::vector<long long>{3}));
    EXPECT_EQ(plainDsp->graph.node("pn0").properties().count("#ORDER"), 0u);
    EXPECT_EQ(rendered.front(), "da_graph_s|2|");
    EXPECT_EQ(rendered.size(), 5u);
    EXPECT_EQ(log->starting("Manual cuts done").size(), 1u);

    const std::string column = "<div class='column' style='width:25%'>";
    std::string expected = std::string("<h2><font face='Verdana' size='3'>Graphs</font></h2>\n<div  class='row'>");
    // Each title is paired with its image name: the title uses HTML entities, the image name an
    // underscore and the character's hexadecimal code.
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"s", "s"}, {"t", "t"}, {"u", "u"}, {"v", "v"}, {"&lt;w&gt;&amp;", "_3Cw_3E_26"}};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        expected += column + shown[i].first + "\n<img src='da_graph_" + shown[i].second +
                    ".svg' style='max-width:100%;'/>\n</div>";
        if (i == 3)
            expected += "</div><div  class='row'>";
    }
    // The two numbered devices don't reach a row break, so their section is a single empty row.
    expected += "</div><div  class='row'></div>";
    EXPECT_EQ(report.str(), expected);
}

TEST(SplitAndCutTest, AFeedbackLoopIsCutForTheOrderAndMarked)
{
    auto g = std::make_shared<ModelGraph>(feedbackLoop(false));
    g->name = "loop";
    GraphList graphs{g};
    CompileTarget::Target target;
    std::set<GraphArcEnd> ends;
    std::ostringstream report;
    splitAndCut(graphs, {}, ends, target, report, {}, {});
    // Both nodes can be numbered only because the loop's closing arc was marked beforehand.
    EXPECT_EQ(ordersOf(*g), (std::vector<long long>{1, 2}));
    EXPECT_EQ(g->property("#FEEDBACK", Variant()).get<int>(), 1);
}

} // namespace
} // namespace XModel
