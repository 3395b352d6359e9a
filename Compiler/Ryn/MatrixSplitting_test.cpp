/*
 * Checks splitMatrices with a limit of 32 inputs and 32 outputs on graphs that hold one matrix
 * between one-port sources and sinks. matrixGraph builds the graph, splitMatrices changes it in
 * place, and the tests then read the piece names, the window properties, the summers and the arcs
 * that reach the sinks. The sizes lie at the limit, one past it, and past it in both directions.
 * Names and offsets are spelled out in the expectations, so a change to how pieces are named or
 * numbered fails here.
 */
#include "Compiler/Ryn/MatrixSplitting.h"

#include "Compiler/Ryn/SummerSplitting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

unsigned int uintProperty(const GraphNode& node, const std::string& key)
{
    return node.property(key, Variant()).get<unsigned int>();
}

// M with `inputs` inputs fed by s0.. and `outputs` outputs feeding d0..
ModelGraph matrixGraph(int inputs, int outputs, const std::string& type = kMixerMatrixType)
{
    ModelGraph g;
    GraphNode m("M");
    m.setNodeClass(GraphNode::DeviceAbstraction);
    m.setProperty("#TYPE", Variant(type));
    // A property that has no part in the splitting, there to show that a piece inherits what the
    // matrix carried.
    m.setProperty("#PROP/gain", Variant(0.5));
    for (int i = 0; i < inputs; ++i)
        m.addInputPort({"in" + std::to_string(i), GraphNodePort::kAudio});
    for (int o = 0; o < outputs; ++o)
        m.addOutputPort({"out" + std::to_string(o), GraphNodePort::kAudio});
    g.addNode(m);
    for (int i = 0; i < inputs; ++i) {
        GraphNode s("s" + std::to_string(i));
        s.addOutputPort({"o", GraphNodePort::kAudio});
        g.addNode(s);
        // The tag holds the input's index, so a test can tell that an arc rebuilt to a piece still
        // has the properties of the arc it came from.
        g.connect({s.name(), "o"}, {"M", "in" + std::to_string(i)}).setProperty("#TAG", Variant(i));
    }
    for (int o = 0; o < outputs; ++o) {
        GraphNode d("d" + std::to_string(o));
        d.addInputPort({"i", GraphNodePort::kAudio});
        g.addNode(d);
        g.connect({"M", "out" + std::to_string(o)}, {d.name(), "i"});
    }
    return g;
}

std::size_t countOfType(const ModelGraph& g, const std::string& type)
{
    std::size_t n = 0;
    for (const auto& [name, node] : g.nodes())
        n += node.stringProperty("#TYPE", "") == type ? 1 : 0;
    return n;
}

TEST(MatrixSplitTest, ThirtyTwoByThirtyTwoStays)
{
    ModelGraph g = matrixGraph(32, 32);
    splitMatrices(g, 32, 32, kMixerMatrixType);
    EXPECT_NE(g.findNode("M"), g.nodes().end());
    // One matrix, 32 sources and 32 sinks: a matrix exactly at the limit is left whole.
    EXPECT_EQ(g.nodes().size(), 65u);
}

TEST(MatrixSplitTest, ThirtyThreeOutputsMakeTwoPiecesAndNoSummer)
{
    ModelGraph g = matrixGraph(10, 33);
    splitMatrices(g, 32, 32, kMixerMatrixType);
    EXPECT_EQ(g.findNode("M"), g.nodes().end());
    const GraphNode& first = g.node("M/1");
    const GraphNode& second = g.node("M/2");
    EXPECT_EQ(first.outputs().size(), 32u);
    EXPECT_EQ(second.outputs().size(), 1u);
    EXPECT_EQ(uintProperty(first, "#PROP/output_offset"), 0u);
    // Outputs 0 to 31 fill the first window, so the second starts at 32 and holds the one output
    // left.
    EXPECT_EQ(uintProperty(second, "#PROP/output_offset"), 32u);
    EXPECT_EQ(uintProperty(second, "#PROP/outputs"), 1u);
    EXPECT_EQ(second.inputs().size(), 10u);
    EXPECT_EQ(second.property("#PROP/gain", Variant()).get<double>(), 0.5);
    // Ten inputs fit one window, so each output is computed whole by a single piece and nothing
    // has to be added up.
    EXPECT_EQ(countOfType(g, kSummerType), 0u);
    // Both pieces are fed like M, arc properties and all.
    EXPECT_EQ(g.arc({"M/2", "in9"}).property("#TAG", Variant()).get<int>(), 9);
    EXPECT_EQ(g.sourceOf({"M/1", "in9"}).nodeName(), "s9");
    // Ports keep the names they had on the whole matrix: the only output of M/2 is still out32,
    // not out0.
    EXPECT_EQ(g.sourceOf({"d32", "i"}), GraphArcEnd("M/2", "out32"));
    EXPECT_EQ(g.sourceOf({"d31", "i"}), GraphArcEnd("M/1", "out31"));
    EXPECT_TRUE(g.checkArcs().empty());
}

TEST(MatrixSplitTest, ThirtyThreeInputsMakeTwoPiecesAndTenSummers)
{
    ModelGraph g = matrixGraph(33, 10);
    splitMatrices(g, 32, 32, kMixerMatrixType);
    EXPECT_EQ(g.node("M/1").inputs().size(), 32u);
    EXPECT_EQ(g.node("M/2").inputs().size(), 1u);
    EXPECT_EQ(uintProperty(g.node("M/2"), "#PROP/input_offset"), 32u);
    EXPECT_EQ(uintProperty(g.node("M/2"), "#PROP/inputs"), 1u);
    EXPECT_EQ(g.node("M/2").outputs().size(), 10u);
    // Both pieces compute all ten outputs, each from its own inputs, so every output needs one
    // summer.
    EXPECT_EQ(countOfType(g, kSummerType), 10u);
    const GraphNode& summer = g.node("M/out3/Summer");
    EXPECT_EQ(summer.inputs().size(), 2u);
    EXPECT_EQ(uintProperty(summer, "#PROP/channels"), 2u);
    EXPECT_EQ(summer.stringProperty("#OBJECT", ""), "M"); // M has no "#OBJECT" of its own
    // A summer's input port is named after the piece that feeds it, and its output port after the
    // matrix output it stands for.
    EXPECT_EQ(g.sourceOf({"M/out3/Summer", "M/2"}), GraphArcEnd("M/2", "out3"));
    EXPECT_EQ(g.sourceOf({"d3", "i"}), GraphArcEnd("M/out3/Summer", "out3"));
    EXPECT_EQ(g.sourceOf({"M/2", "in32"}).nodeName(), "s32");
    EXPECT_EQ(g.arc({"M/2", "in32"}).property("#TAG", Variant()).get<int>(), 32);
    EXPECT_TRUE(g.checkArcs().empty());
}

TEST(MatrixSplitTest, FortyBySeventyIsCutBothWays)
{
    ModelGraph g = matrixGraph(40, 70);
    g.setNodeProperty("M", "#OBJECT", Variant(std::string("room")));
    splitMatrices(g, 32, 32, kMixerMatrixType);
    for (const char* piece : {"M/1/1", "M/1/2", "M/2/1", "M/2/2", "M/3/1", "M/3/2"})
        EXPECT_NE(g.findNode(piece), g.nodes().end()) << piece;
    // The 70 outputs are cut into 32, 32 and 6, so the third window starts at 64; the 40 inputs
    // are cut into 32 and 8, so the second starts at 32.
    EXPECT_EQ(uintProperty(g.node("M/3/2"), "#PROP/output_offset"), 64u);
    EXPECT_EQ(uintProperty(g.node("M/3/2"), "#PROP/outputs"), 6u);
    EXPECT_EQ(uintProperty(g.node("M/3/2"), "#PROP/input_offset"), 32u);
    EXPECT_EQ(uintProperty(g.node("M/3/2"), "#PROP/inputs"), 8u);
    // Outputs are cut first, so an output belongs to just one of M/1, M/2 and M/3 and gets one
    // summer there: 32 + 32 + 6 = 70.
    EXPECT_EQ(countOfType(g, kSummerType), 70u);
    EXPECT_EQ(g.node("M/1/out5/Summer").stringProperty("#OBJECT", ""), "room");
    EXPECT_EQ(g.sourceOf({"d69", "i"}), GraphArcEnd("M/3/out69/Summer", "out69"));
    EXPECT_TRUE(g.checkArcs().empty());
}

TEST(MatrixSplitTest, EachMemberSplitsOnlyItsType)
{
    ModelGraph source = matrixGraph(10, 33, kSourceMatrixType);
    // The matrix is over the output limit, yet a call for the other type must leave it alone.
    splitMatrices(source, 32, 32, kMixerMatrixType);
    EXPECT_NE(source.findNode("M"), source.nodes().end());
    splitMatrices(source, 32, 32, kSourceMatrixType);
    EXPECT_EQ(source.findNode("M"), source.nodes().end());
    EXPECT_NE(source.findNode("M/2"), source.nodes().end());
}

} // namespace
} // namespace XModel
