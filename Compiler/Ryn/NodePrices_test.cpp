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
        if (found != nullptr) {
            EXPECT_EQ(found->cycles, 5u);
        }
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


// The filters of the kept sums below: by the node's type, and by a key
// that a remark may change.
bool isGain(const GraphNode& node) { return node.stringProperty("#TYPE", "") == "Gain"; }
bool isOrdered(const GraphNode& node) { return node.properties().count("#ORDER") != 0; }

DspCostRecord pricedAt(std::uint64_t cycles, std::uint64_t inputs = 0)
{
    DspCostRecord cost;
    cost.cycles = cycles;
    cost.stateMemory = cycles * 3;
    cost.inputs = inputs;
    return cost;
}

GraphNode summer(const std::string& name)
{
    GraphNode node = pricedGain(name, 1);
    node.setStringProperty("#TYPE", "Summer");
    return node;
}

DspCostRecord pricedWithScratch(std::uint64_t cycles, std::uint64_t scratch)
{
    DspCostRecord cost = pricedAt(cycles);
    cost.scratchMemory = scratch;
    return cost;
}

TEST(NodePricesTest, AKeptSumIsTheSumOfThePricesAsTheyStandAfterEveryChange)
{
    // Two prices, the whole's and a piece's, each kept summed from the
    // start; after every step of a case the kept sums must be what summing
    // every price afresh gives, in each field that adds up, and the total
    // of every price what summing them all gives, scratch memory and all.
    struct Pair {
        NodePrices whole;
        NodePrices piece;
    };
    using Step = std::function<void(Pair&)>;
    const auto graphOf = [](std::initializer_list<GraphNode> nodes) {
        ModelGraph graph;
        for (const GraphNode& node : nodes)
            graph.addNode(node);
        return graph;
    };
    GraphNode ordered = pricedGain("o", 1);
    ordered.setStringProperty("#ORDER", "2");
    const struct {
        const char* name;
        NodePrices::Accept accept;
        std::vector<Step> steps;
    } cases[] = {
        {"stored, some not taken",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(10, 1)); },
          [](Pair& p) { p.whole.store(summer("s"), pricedAt(100)); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedAt(7)); }}},
        {"a price stored again for a changed node",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(10)); },
          [](Pair& p) { p.whole.store(pricedGain("a", 2), pricedAt(4)); },
          // The same name, now a node the filter does not take.
          [](Pair& p) { p.whole.store(summer("a"), pricedAt(50)); }}},
        {"moved to the piece, one onto a price it held",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(10)); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedAt(20)); },
          [](Pair& p) { p.piece.store(pricedGain("b", 1), pricedAt(99)); },
          [](Pair& p) { p.piece.moveExcept(p.whole, pricedGain("a", 1), "#GRAPH"); },
          [](Pair& p) { p.piece.moveExcept(p.whole, pricedGain("b", 1), "#GRAPH"); },
          // A changed node moves nothing.
          [](Pair& p) { p.piece.moveExcept(p.whole, pricedGain("c", 5), "#GRAPH"); }}},
        {"all taken, then dropped by name",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(10)); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedAt(20)); },
          [](Pair& p) { p.whole.store(summer("s"), pricedAt(5)); },
          [](Pair& p) { p.piece.store(pricedGain("x", 1), pricedAt(1000)); },
          [](Pair& p) { p.piece.takeAll(p.whole); },
          [&](Pair& p) { p.piece.keepOnly(graphOf({pricedGain("a", 1), summer("s")})); },
          [](Pair& p) { p.whole.store(pricedGain("c", 1), pricedAt(3)); }}},
        {"remarked under a key the filter reads",
         isOrdered,
         {[&](Pair& p) { p.whole.store(ordered, pricedAt(10)); },
          [](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(20)); },
          [](Pair& p) { p.piece.takeAll(p.whole); },
          [](Pair& p) { p.piece.remarkExcept(pricedGain("o", 1), "#ORDER"); },
          [](Pair& p) {
              GraphNode now = pricedGain("a", 1);
              now.setStringProperty("#ORDER", "1");
              p.piece.remarkExcept(now, "#ORDER");
          },
          [](Pair& p) {
              GraphNode now = pricedGain("a", 1);
              now.setStringProperty("#ORDER", "1");
              now.setStringProperty("#GRAPH", "g.3");
              p.piece.remarkExcept(now, "#GRAPH");
          }}},
        {"the largest scratch amount dropped, then taken over",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedWithScratch(1, 5)); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedWithScratch(2, 9)); },
          [](Pair& p) { p.whole.store(pricedGain("c", 1), pricedWithScratch(3, 9)); },
          [&](Pair& p) { p.whole.keepOnly(graphOf({pricedGain("a", 1), pricedGain("b", 1)})); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedWithScratch(2, 4)); },
          [](Pair& p) { p.piece.moveExcept(p.whole, pricedGain("a", 1), "#GRAPH"); },
          [](Pair& p) { p.piece.store(pricedGain("d", 1), pricedWithScratch(8, DspCostRecord::kCap + 1)); },
          [](Pair& p) { p.whole.takeAll(p.piece); }}},
        {"a sum at the cap, then below it",
         isGain,
         {[](Pair& p) { p.whole.store(pricedGain("a", 1), pricedAt(5)); },
          [](Pair& p) { p.whole.store(pricedGain("big", 1), pricedAt(DspCostRecord::kCap - 2)); },
          [](Pair& p) { p.whole.store(pricedGain("b", 1), pricedAt(6)); },
          [&](Pair& p) { p.whole.keepOnly(graphOf({pricedGain("a", 1), pricedGain("b", 1)})); },
          [](Pair& p) { p.whole.store(pricedGain("c", 1), pricedAt(1)); }}},
    };
    const auto expectKept = [](NodePrices& prices, NodePrices::Accept accept) {
        const DspCostRecord afresh = prices.sum(accept);
        const DspCostRecord kept = prices.keptSum(accept);
        EXPECT_EQ(kept.cycles, afresh.cycles);
        EXPECT_EQ(kept.stateMemory, afresh.stateMemory);
        EXPECT_EQ(kept.inputs, afresh.inputs);
        EXPECT_EQ(kept.parameterMemory, afresh.parameterMemory);
        EXPECT_EQ(kept.externalMemory, afresh.externalMemory);
        EXPECT_EQ(prices.total(), prices.sum([](const GraphNode&) { return true; }));
    };
    // Asked after every step, and only once all are done (asking sums a
    // capped sum afresh).
    for (const auto& c : cases)
        for (const bool everyStep : {true, false}) {
            Pair pair;
            pair.whole.keptSum(c.accept);
            pair.piece.keptSum(c.accept);
            pair.whole.total();
            pair.piece.total();
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(std::string(c.name) + ", after step " + std::to_string(i) +
                             (everyStep ? "" : " (asked at the end)"));
                c.steps[i](pair);
                if (everyStep || i + 1 == c.steps.size()) {
                    expectKept(pair.whole, c.accept);
                    expectKept(pair.piece, c.accept);
                }
            }
        }
}

} // namespace
} // namespace XModel
