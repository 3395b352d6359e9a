/*
 * Checks both graph rewrites on small hand-built graphs. One test cuts a 35-channel adder and
 * compares the pieces' ports, properties and arcs; the other turns summers with zero to four
 * sources into adder trees and walks back from the destination to see which sources arrive. The
 * helpers build nodes with named ports and read the port names back in order, so a comparison
 * fails on a wrong order as well as on a missing port.
 */
#include "Compiler/ZorvaPlatform/AdderSplitting.h"

#include "Compiler/Ryn/SummerSplitting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using XModel::GraphArcEnd;
using XModel::GraphNode;
using XModel::GraphNodePort;
using XModel::ModelGraph;
using XModel::Variant;

// Adds a node with audio ports in the order given and returns the graph's own node, so a test can
// chain further properties onto it.
GraphNode& plain(ModelGraph& graph, const std::string& name, const std::string& type,
                 const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    GraphNode& node = graph.addNode(name);
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setStringProperty("#TYPE", type);
    for (const std::string& port : inputs)
        node.addInputPort({port, GraphNodePort::kAudio});
    for (const std::string& port : outputs)
        node.addOutputPort({port, GraphNodePort::kAudio});
    return node;
}

// Builds the port names of one channel group: ("ia_in", 3) gives "ia_in/0", "ia_in/1", "ia_in/2".
std::vector<std::string> group(const std::string& name, int width)
{
    std::vector<std::string> ports;
    for (int i = 0; i < width; ++i)
        ports.push_back(name + "/" + std::to_string(i));
    return ports;
}

std::vector<std::string> portNames(const std::vector<GraphNodePort>& ports)
{
    std::vector<std::string> names;
    for (const GraphNodePort& port : ports)
        names.push_back(port.name());
    return names;
}

// With a limit of 32 inputs the window is 16 channels, so 35 channels become pieces of 16, 16 and
// 3. The port names keep their original numbers: S/2 starts at "ia_in/16", not at 0.
TEST(AdderSplittingTest, AnAdderPastTheLimitIsCutIntoWindowsOfChannelsWithTheirArcs)
{
    ModelGraph g;
    std::vector<std::string> inputs = group("ia_in", 35);
    const std::vector<std::string> second = group("ib_in", 35);
    // The whole "ia_in" group comes before the "ib_in" group, the order in which the pieces are
    // expected to keep their ports.
    inputs.insert(inputs.end(), second.begin(), second.end());
    plain(g, "S", zorva::kAdderType, inputs, group("o_out", 35))
        .setProperty("#PROP/channels", Variant(35u));
    plain(g, "X", "KelZorvaVolumeDA", {"i_in/0"}, {"o_out/0"});
    plain(g, "Y", "KelZorvaVolumeDA", {"i_in/0"}, {"o_out/0"});
    // The arcs touch an input and an output of channel 20 (20 / 16 = 1, so S/2) and an output of
    // channel 34 (34 / 16 = 2, so S/3).
    g.connect({"X", "o_out/0"}, {"S", "ib_in/20"});
    g.connect({"S", "o_out/20"}, {"Y", "i_in/0"});
    g.connect({"S", "o_out/34"}, {"X", "i_in/0"});
    zorva::splitAdders(g, 32);

    EXPECT_EQ(g.nodes().count("S"), 0u);
    const struct {
        const char* name;
        int first;
        unsigned channels;
    } pieces[] = {{"S/1", 0, 16}, {"S/2", 16, 16}, {"S/3", 32, 3}};
    for (const auto& p : pieces) {
        SCOPED_TRACE(p.name);
        const GraphNode& piece = g.node(p.name);
        EXPECT_EQ(piece.property("#PROP/channels", Variant()).get<std::uint32_t>(), p.channels);
        EXPECT_EQ(piece.stringProperty("#TYPE", ""), zorva::kAdderType);
        std::vector<std::string> ins;
        std::vector<std::string> outs;
        for (unsigned c = 0; c < p.channels; ++c)
            ins.push_back("ia_in/" + std::to_string(p.first + static_cast<int>(c)));
        for (unsigned c = 0; c < p.channels; ++c)
            ins.push_back("ib_in/" + std::to_string(p.first + static_cast<int>(c)));
        for (unsigned c = 0; c < p.channels; ++c)
            outs.push_back("o_out/" + std::to_string(p.first + static_cast<int>(c)));
        EXPECT_EQ(portNames(piece.inputs()), ins);
        EXPECT_EQ(portNames(piece.outputs()), outs);
    }
    EXPECT_EQ(g.sourceOf({"S/2", "ib_in/20"}), GraphArcEnd("X", "o_out/0"));
    EXPECT_EQ(g.sourceOf({"Y", "i_in/0"}), GraphArcEnd("S/2", "o_out/20"));
    EXPECT_EQ(g.sourceOf({"X", "i_in/0"}), GraphArcEnd("S/3", "o_out/34"));
    // The three arcs were moved to the pieces, with none dropped or doubled.
    EXPECT_EQ(g.arcs().size(), 3u);

    // An adder within the limit is left alone; a limit of one input is none.
    ModelGraph small;
    // Two inputs at a limit of 2 is the boundary: the split starts only above the limit.
    plain(small, "T", zorva::kAdderType, {"ia_in/0", "ib_in/0"}, {"o_out/0"});
    zorva::splitAdders(small, 2);
    EXPECT_EQ(small.nodes().count("T"), 1u);
    EXPECT_THROW(zorva::splitAdders(small, 1), std::invalid_argument);
}

TEST(AdderSplittingTest, ASummerBecomesATreeOfOneChannelAdders)
{
    // Adding n sources in pairs takes n - 1 adders; one source or none takes no adder.
    const struct {
        const char* name;
        int sources;
        std::size_t adders;
    } cases[] = {{"three inputs", 3, 2}, {"four inputs", 4, 3}, {"one input", 1, 0}, {"none", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelGraph g;
        std::vector<std::string> ports;
        for (int i = 0; i < c.sources; ++i)
            ports.push_back("piece" + std::to_string(i));
        // The summer's ports carry no channel number, as the tree is built from the arcs alone.
        // "#OBJECT" is there to show that the adders inherit the summer's properties.
        plain(g, "M/o/Summer", XModel::kSummerType, ports, {"o"}).setProperty("#OBJECT", Variant(std::string("M")));
        for (int i = 0; i < c.sources; ++i) {
            plain(g, "p" + std::to_string(i), "KelZorvaMatrixMixerDA", {}, {"o"});
            g.connect({"p" + std::to_string(i), "o"}, {"M/o/Summer", ports[static_cast<std::size_t>(i)]});
        }
        plain(g, "Z", "KelZorvaVolumeDA", {"i_in/0"}, {});
        g.connect({"M/o/Summer", "o"}, {"Z", "i_in/0"});
        zorva::summersToAdders(g, XModel::kSummerType);

        EXPECT_EQ(g.nodes().count("M/o/Summer"), 0u);
        std::size_t adders = 0;
        for (const auto& [name, node] : g.nodes()) {
            if (node.stringProperty("#TYPE", "") != zorva::kAdderType)
                continue;
            ++adders;
            EXPECT_EQ(node.property("#PROP/channels", Variant()).get<std::uint32_t>(), 1u);
            EXPECT_EQ(node.stringProperty("#OBJECT", ""), "M");
            EXPECT_EQ(portNames(node.inputs()), (std::vector<std::string>{"ia_in/0", "ib_in/0"}));
            EXPECT_EQ(portNames(node.outputs()), (std::vector<std::string>{"o_out/0"}));
        }
        EXPECT_EQ(adders, c.adders);
        // Every source reaches Z through the adders, each once.
        const auto z = g.findArc({"Z", "i_in/0"});
        // A summer without sources must leave Z's input with no arc at all, so there is nothing to
        // walk.
        if (c.sources == 0) {
            EXPECT_EQ(z, g.arcsEnd());
            continue;
        }
        ASSERT_NE(z, g.arcsEnd());
        std::vector<std::string> reached;
        // Walks back from Z: an adder is replaced by the sources of its two inputs, and a node of
        // another type counts as reached. A source wired in twice would be listed twice and fail
        // the comparison below.
        std::vector<GraphArcEnd> open{z->second.source()};
        while (!open.empty()) {
            const GraphArcEnd end = open.back();
            open.pop_back();
            const GraphNode& node = g.node(end.nodeName());
            if (node.stringProperty("#TYPE", "") != zorva::kAdderType) {
                reached.push_back(node.name());
                continue;
            }
            for (const char* input : {"ia_in/0", "ib_in/0"})
                open.push_back(g.sourceOf({node.name(), input}));
        }
        // The order of the walk depends on the tree's shape, so it is sorted away; with at most
        // four sources the names sort as their numbers do.
        std::sort(reached.begin(), reached.end());
        std::vector<std::string> all;
        for (int i = 0; i < c.sources; ++i)
            all.push_back("p" + std::to_string(i));
        EXPECT_EQ(reached, all);
    }
}

} // namespace
