#include "Compiler/RYN/NodePrices.h"

#include "Compiler/RYN/testsupport/LoadFramework.h"

#include <gtest/gtest.h>

#include <functional>

namespace XModel {
namespace {

using testsupport::kSettings;

GraphNode pricedGain(const std::string& name, int load)
{
    GraphNode node(name);
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setStringProperty("#TYPE", "Gain");
    node.setProperty("#PROP/load", Variant(load));
    node.addInputPort({"in0", GraphNodePort::kAudio});
    node.addOutputPort({"out0", GraphNodePort::kAudio});
    return node;
}

TEST(NodePricesTest, APriceIsKeptOnlyForTheNodeAsItWasPriced)
{
    // Each change a node can have since it was priced makes its price
    // unknown; only the node as it was keeps it.
    const struct {
        const char* name;
        std::function<void(GraphNode&)> change;
        bool kept;
    } cases[] = {
        {"unchanged", [](GraphNode&) {}, true},
        {"a property's value", [](GraphNode& n) { n.setProperty("#PROP/load", Variant(7)); }, false},
        {"a property more", [](GraphNode& n) { n.setProperty("#PROP/state", Variant(1)); }, false},
        {"the class", [](GraphNode& n) { n.setNodeClass(GraphNode::DeviceAbstraction + 1); }, false},
        {"an input more", [](GraphNode& n) { n.addInputPort({"in1", GraphNodePort::kAudio}); }, false},
        {"an output more", [](GraphNode& n) { n.addOutputPort({"out1", GraphNodePort::kAudio}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePrices prices;
        const GraphNode priced = pricedGain("g", 5);
        DspCostRecord cost;
        cost.cycles = 5;
        prices.store(priced, cost);
        GraphNode asked = priced;
        c.change(asked);
        const DspCostRecord* found = prices.find(asked);
        EXPECT_EQ(found != nullptr, c.kept);
        if (found != nullptr)
            EXPECT_EQ(found->cycles, 5u);
        EXPECT_EQ(prices.find(pricedGain("other", 5)), nullptr);
    }
}

TEST(NodePricesTest, AGraphRepricedAfterAPropertyChangeCostsItsNewPrice)
{
    // The road a bin's fit test takes: the graph priced once with its
    // prices kept, a node's load changed, the graph priced again with the
    // kept prices. The changed node is priced anew; the others are reused.
    testsupport::LoadFramework framework;
    ModelGraph graph;
    graph.addNode(pricedGain("a", 100));
    graph.addNode(pricedGain("b", 20));
    NodePrices kept;
    EXPECT_EQ(priceGraph(graph, framework, kSettings, false, {}, &kept).cycles, 120u);
    EXPECT_EQ(priceGraph(graph, framework, kSettings, false, {&kept}).cycles, 120u);
    graph.setNodeProperty("a", "#PROP/load", Variant(3000));
    NodePrices again;
    EXPECT_EQ(priceGraph(graph, framework, kSettings, false, {&kept}, &again).cycles, 3020u);
    // The new prices are the ones kept from then on.
    EXPECT_EQ(again.sum([](const GraphNode& node) { return node.name() == "a"; }).cycles, 3000u);
}

} // namespace
} // namespace XModel
