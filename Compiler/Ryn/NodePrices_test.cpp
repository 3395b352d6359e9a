#include "Compiler/Ryn/NodePrices.h"

#include "Compiler/Ryn/testsupport/LoadFramework.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
        // The graph mark is no part of a price.
        {"the graph mark", [](GraphNode& n) { n.setStringProperty("#GRAPH", "g.1"); }, true},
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

TEST(NodePricesTest, APriceMovesOnlyForTheNodeAsItWasPricedButForTheKey)
{
    // A piece's item takes the whole's price of a node that differs only
    // under the key or in its graph mark: the price leaves the whole, and
    // the piece holds it for the node as it is now, key and all (the graph
    // mark is no part of a price either way). Any other change moves
    // nothing. A piece that took all of the whole's prices remarks them the
    // same.
    const struct {
        const char* name;
        std::function<void(GraphNode&, const std::string&)> change;
        bool moved;
    } cases[] = {
        {"unchanged", [](GraphNode&, const std::string&) {}, true},
        {"the key's value", [](GraphNode& n, const std::string& key) { n.setStringProperty(key, "g.1"); }, true},
        {"the key gone", [](GraphNode& n, const std::string& key) { n.removeProperty(key); }, true},
        {"the graph mark", [](GraphNode& n, const std::string&) { n.setStringProperty("#GRAPH", "g.2"); }, true},
        {"another property's value",
         [](GraphNode& n, const std::string&) { n.setProperty("#PROP/load", Variant(7)); }, false},
        {"an input more",
         [](GraphNode& n, const std::string&) { n.addInputPort({"in1", GraphNodePort::kAudio}); }, false},
    };
    for (const std::string key : {"#GRAPH", "#ORDER"})
        for (const auto& c : cases)
            for (const bool taking : {false, true}) {
                SCOPED_TRACE(key + ": " + c.name + (taking ? ", all taken" : ", moved"));
                NodePrices whole;
                GraphNode priced = pricedGain("g", 5);
                priced.setStringProperty("#GRAPH", "g");
                priced.setStringProperty("#ORDER", "3");
                DspCostRecord cost;
                cost.cycles = 5;
                whole.store(priced, cost);
                GraphNode asked = priced;
                c.change(asked, key);
                NodePrices piece;
                if (taking) {
                    piece.takeAll(whole);
                    EXPECT_EQ(whole.size(), 0u);
                    EXPECT_EQ(piece.size(), 1u);
                }
                const DspCostRecord* moved =
                    taking ? piece.remarkExcept(asked, key) : piece.moveExcept(whole, asked, key);
                EXPECT_EQ(moved != nullptr, c.moved);
                EXPECT_EQ(piece.find(asked), moved);
                EXPECT_EQ(piece.holds(asked, moved), c.moved);
                if (taking && !c.moved) {
                    EXPECT_NE(piece.find(priced), nullptr) << "left as it was priced";
                } else if (!taking) {
                    EXPECT_EQ(whole.find(priced) == nullptr, c.moved);
                }
                if (moved != nullptr) {
                    EXPECT_EQ(moved->cycles, 5u);
                }
            }
}

TEST(NodePricesTest, KeepingAGraphsPricesDropsEveryOtherName)
{
    NodePrices prices;
    for (const char* name : {"a", "b", "c"})
        prices.store(pricedGain(name, 1), DspCostRecord{});
    // The graph priced: "d" new, "c" changed.
    ModelGraph graph;
    graph.addNode(pricedGain("a", 1));
    graph.addNode(pricedGain("c", 2));
    graph.addNode(pricedGain("d", 1));
    prices.store(graph.node("d"), DspCostRecord{});
    prices.keepOnly(graph);
    EXPECT_EQ(prices.size(), 3u);
    EXPECT_NE(prices.find(graph.node("d")), nullptr);
    EXPECT_NE(prices.find(pricedGain("a", 1)), nullptr);
    EXPECT_EQ(prices.find(pricedGain("b", 1)), nullptr);
    // Kept by name, as it was priced: the graph's changed "c" finds none.
    EXPECT_NE(prices.find(pricedGain("c", 1)), nullptr);
    EXPECT_EQ(prices.find(graph.node("c")), nullptr);
}

TEST(NodePricesTest, AGraphPricedWithMovedPricesStoresEachNodeOnce)
{
    // Pricing a piece with the whole's prices moved into its own: the
    // piece's prices are the graph's, each as the node is now, and the
    // whole keeps the price of the node the piece does not hold.
    testsupport::LoadFramework framework;
    ModelGraph graph;
    graph.addNode(pricedGain("a", 100));
    graph.addNode(pricedGain("b", 20));
    graph.addNode(pricedGain("c", 3));
    NodePrices whole;
    EXPECT_EQ(priceGraph(graph, framework, kSettings, false, {}, &whole).cycles, 123u);
    ModelGraph piece;
    piece.addNode(graph.node("a"));
    piece.addNode(graph.node("b"));
    piece.setNodeProperty("a", "#GRAPH", Variant(std::string("g.0")));
    piece.setNodeProperty("b", "#PROP/load", Variant(40));
    NodePrices mine;
    const DspCostRecord cost = priceGraphKnowing(
        piece, framework, kSettings, false,
        [&](const GraphNode& node) { return mine.moveExcept(whole, node, "#GRAPH"); }, &mine);
    EXPECT_EQ(cost.cycles, 140u);
    EXPECT_EQ(mine.sum([](const GraphNode&) { return true; }).cycles, 140u);
    for (const auto& [name, node] : piece.nodes())
        EXPECT_NE(mine.find(node), nullptr) << name;
    EXPECT_EQ(whole.sum([](const GraphNode&) { return true; }).cycles, 23u);
    EXPECT_NE(whole.find(graph.node("c")), nullptr);
}

} // namespace
} // namespace XModel
