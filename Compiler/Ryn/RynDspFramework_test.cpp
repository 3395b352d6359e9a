#include "Compiler/Ryn/RynDspFramework.h"

#include "Compiler/Core/BinPacking.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Ryn/RynDeviceBin.h"
#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Objects priced by their "#PROP/load" (cycles) and "#PROP/state" (bytes).
class PricedFramework : public XModel::RYNDspFramework {
public:
    PricedFramework()
    {
        for (const char* type : {"Source", "Sink", "Gain"})
            registerCreator(type, [](const XModel::GraphNode& node, const XModel::DspSettings&) {
                XModel::DspObjectConfig config;
                config.InstanceName = node.name();
                config.TypeId = "1";
                config.Properties["load"] = node.property("#PROP/load", XModel::Variant(0));
                config.Properties["scratch"] = node.property("#PROP/scratch", XModel::Variant(0));
                return config;
            });
    }
    XModel::DspCostRecord objectCost(const XModel::DspSettings&, const XModel::DspObjectConfig& config) override
    {
        XModel::DspCostRecord cost;
        cost.cycles = static_cast<std::uint64_t>(config.Properties.at("load").get<int>());
        cost.scratchMemory = static_cast<std::uint64_t>(config.Properties.at("scratch").get<int>());
        return cost;
    }
};

class UnpricedAecVoip : public XModel::AecVoipDspFramework {
public:
    XModel::DspCostRecord objectCost(const XModel::DspSettings&, const XModel::DspObjectConfig&) override { return {}; }
};

XModel::CompileTarget::Device deviceOf(const std::string& type, std::initializer_list<const char*> resources)
{
    XModel::CompileTarget::Device device("dsp1", type, 1);
    for (const char* name : resources)
        device.resources[name] = 1000;
    return device;
}

TEST(RynDspFramework, BothSidesAreTheRynFrameworkAndOnlyTheRynSidePacks)
{
    PricedFramework ryn;
    UnpricedAecVoip aec;
    EXPECT_EQ(ryn.name(), "RYN Framework");
    EXPECT_EQ(aec.name(), "RYN Framework");
    auto device = std::make_shared<XModel::CompileTarget::Device>(deviceOf("dsp", {}));
    auto graph = std::make_shared<XModel::ModelGraph>();
    EXPECT_EQ(aec.createGraphItem(graph, XModel::DspSettings{48000, 32}), nullptr);
    EXPECT_EQ(aec.createDeviceBin(device, {}, XModel::DspSettings{48000, 32}), nullptr);
    EXPECT_NE(ryn.createGraphItem(graph, XModel::DspSettings{48000, 32}), nullptr);
    EXPECT_EQ(ryn.cpuResourceName(), "Cycles Per Second");
}

TEST(RynDspFramework, FrameworkCostScalesByTheRealRateRatio)
{
    PricedFramework framework;
    struct Case {
        int rate;
        int block;
        std::uint64_t cycles;
        std::uint64_t external;
    };
    for (const Case c : {Case{96000, 64, 4000, 8000}, Case{48000, 32, 2000, 4000}, Case{44100, 32, 1837, 4000},
                         Case{88200, 32, 3675, 4000}, Case{24000, 6, 1000, 500}}) {
        const XModel::DspCostRecord cost = framework.frameworkCost(XModel::DspSettings{c.rate, c.block});
        EXPECT_EQ(cost.cycles, c.cycles) << c.rate;
        EXPECT_EQ(cost.stateMemory, 2000u);
        EXPECT_EQ(cost.externalMemory, c.external) << c.block;
        EXPECT_EQ(cost.version, XModel::DspCostRecord::kCap);
        EXPECT_EQ(cost.parameterMemory + cost.coefficientMemory + cost.scratchMemory + cost.meterMemory +
                      cost.wiringMemory + cost.inputs + cost.outputs,
                  0u);
    }
}

TEST(RynDspFramework, GraphCostSumsObjectsAndCountsBuffersWhenAsked)
{
    PricedFramework framework;
    XModel::ModelGraph empty;
    EXPECT_EQ(framework.graphCost(empty, XModel::DspSettings{48000, 32}, false), XModel::DspCostRecord{});
    EXPECT_EQ(framework.graphCost(empty, XModel::DspSettings{48000, 32}, true).wiringMemory, 0u);

    XModel::ModelGraph graph;
    auto& a = graph.addNode("a");
    a.setStringProperty("#TYPE", "Gain");
    a.setProperty("#PROP/load", XModel::Variant(5));
    a.addOutputPort(XModel::GraphNodePort("out", 1));
    auto& b = graph.addNode("b");
    b.setStringProperty("#TYPE", "Gain");
    b.setProperty("#PROP/load", XModel::Variant(7));
    b.addInputPort(XModel::GraphNodePort("in", 1));
    graph.connect({"a", "out"}, {"b", "in"});
    EXPECT_EQ(framework.graphCost(graph, XModel::DspSettings{48000, 32}, false).cycles, 12u);
    EXPECT_THROW(framework.graphCost(graph, XModel::DspSettings{48000, 32}, true), std::invalid_argument)
        << "an arc without a buffer number";
    graph.setArcProperty({"b", "in"}, "#BUFFER_ID", XModel::Variant(0));
    EXPECT_EQ(framework.graphCost(graph, XModel::DspSettings{48000, 32}, true).wiringMemory, 32u);
}

TEST(RynDspFramework, NodesWithoutCreatorsAreNamedInTheFailure)
{
    PricedFramework framework;
    for (const auto& [type, expected] : {std::pair<const char*, const char*>{"Mixer", "failed to find creator for Mixer"},
                                         {nullptr, "failed to find creator for unknown"}}) {
        XModel::ModelGraph graph;
        auto& node = graph.addNode("n");
        if (type != nullptr)
            node.setStringProperty("#TYPE", type);
        try {
            framework.graphRequirements(graph, XModel::DspSettings{48000, 32}, false);
            ADD_FAILURE() << "priced a node without a creator";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), expected);
        }
    }
    XModel::GraphNode typed("t");
    typed.setProperty("#TYPE", XModel::Variant(3));
    EXPECT_THROW(framework.canCreateObject(typed), std::invalid_argument);
}

TEST(RynDspFramework, RequirementsSplitPeaksFromSums)
{
    XModel::DspCostRecord cost;
    cost.cycles = 10;
    cost.parameterMemory = 1;
    cost.coefficientMemory = 2;
    cost.stateMemory = 4;
    cost.scratchMemory = 100;
    cost.meterMemory = 8;
    cost.externalMemory = 50;
    cost.wiringMemory = 16;
    cost.inputs = 3;
    cost.outputs = 4;
    const XModel::RequirementsPair pair = XModel::requirementsOf(cost);
    EXPECT_EQ(pair.first.amounts, (std::map<std::string, double>{{"Cycles Per Second", 10}, {"External Ram", 50},
                                                                  {"Internal Ram", 31}, {"inputs", 3},
                                                                  {"outputs", 4}}));
    EXPECT_EQ(pair.second.amounts, (std::map<std::string, double>{{"Internal Ram", 100}}));
    const std::map<std::string, std::string> units{
        {"Cycles Per Second", "cycles"}, {"External Ram", "bytes"}, {"Internal Ram", "bytes"}};
    EXPECT_EQ(pair.first.units, units);
    EXPECT_EQ(pair.second.units, units);
}

TEST(RynDspFramework, DeviceValidationListsEveryFinding)
{
    PricedFramework framework;
    struct Case {
        XModel::CompileTarget::Device device;
        bool valid;
        std::string message;
    };
    const Case cases[] = {
        {deviceOf("dsp", {"Cycles Per Second", "Internal Ram", "External Ram"}), true, "untouched"},
        {deviceOf("io", {"Cycles Per Second"}), false,
         "Type must be 'dsp'; Missing property 'Internal Ram'; Missing property 'External Ram'"},
        {deviceOf("dsp", {"Internal Ram", "External Ram"}), false, "Missing property 'Cycles Per Second'"},
    };
    for (const Case& c : cases) {
        std::string message = "untouched";
        EXPECT_EQ(framework.validateDevice(c.device, message), c.valid);
        EXPECT_EQ(message, c.message);
    }
}

} // namespace

namespace {

// Counts the objects it prices.
class CountingFramework : public PricedFramework {
public:
    XModel::DspObjectConfig createObjectConfig(const XModel::GraphNode& node,
                                               const XModel::DspSettings& settings) override
    {
        ++priced;
        return PricedFramework::createObjectConfig(node, settings);
    }
    int priced = 0;
};

XModel::GraphNode& pricedGain(XModel::ModelGraph& graph, const std::string& name, int load, long long order)
{
    auto& node = graph.addNode(name);
    node.setStringProperty("#TYPE", "Gain");
    node.setNodeClass(2);
    node.setProperty("#PROP/load", XModel::Variant(load));
    node.setProperty("#ORDER", XModel::Variant(order));
    node.addInputPort(XModel::GraphNodePort("in", 1));
    node.addOutputPort(XModel::GraphNodePort("out", 1));
    return node;
}

// Graph "g": gains /G0 .. /G<n-1> in a chain, /Gi of load 10 (i + 1).
std::shared_ptr<XModel::ModelGraph> gainChain(int n)
{
    auto graph = std::make_shared<XModel::ModelGraph>();
    graph->name = "g";
    for (int i = 0; i < n; ++i)
        pricedGain(*graph, "/G" + std::to_string(i), 10 * (i + 1), i + 1);
    for (int i = 1; i < n; ++i)
        graph->connect({"/G" + std::to_string(i - 1), "out"}, {"/G" + std::to_string(i), "in"});
    return graph;
}

} // namespace

// A piece cut from an item costs what a fresh item of it costs; the whole's
// prices stand in for the nodes the cut left as they were but for their
// "#GRAPH" mark, and every other node is priced again. The piece's buffers
// are counted, not numbered: its arcs keep what they had.
TEST(RynDspFramework, ACutItemReusesTheWholesPricesOfUnchangedNodesOnly)
{
    CountingFramework framework;
    const auto whole = gainChain(4);

    const struct Case {
        const char* name;
        const char* changedKey; // on /G2, or none
        int priced;             // objects priced afresh for the piece
    } cases[] = {
        {"only the mark differs", nullptr, 0},
        {"a property the object reads differs", "#PROP/load", 1},
        {"another mark differs", "#LINK", 1},
    };
    for (const Case& c : cases) {
        // The cut ends the whole, whose prices may move into the piece: one
        // whole per cut.
        const auto wholeItem = framework.createGraphItem(whole, {48000, 32});
        auto piece = std::make_shared<XModel::ModelGraph>(*whole);
        piece->name = "g.1";
        for (const auto& [name, node] : piece->nodes())
            piece->setNodeProperty(name, "#GRAPH", XModel::Variant(std::string("g.1")));
        if (c.changedKey != nullptr)
            piece->setNodeProperty("/G2", c.changedKey, XModel::Variant(99));
        piece->forEachArc([](XModel::GraphArc& arc) { arc.removeProperty("#BUFFER_ID"); });
        auto fresh = std::make_shared<XModel::ModelGraph>(*piece);
        framework.priced = 0;
        const auto cut = framework.createCutItem(piece, {48000, 32}, *wholeItem);
        EXPECT_EQ(framework.priced, c.priced) << c.name;
        const auto expected = framework.createGraphItem(fresh, {48000, 32});
        const auto& a = dynamic_cast<const XModel::CompilerRynGraphItem&>(*cut);
        const auto& b = dynamic_cast<const XModel::CompilerRynGraphItem&>(*expected);
        EXPECT_EQ(a.cost(), b.cost()) << c.name;
        for (const auto& [name, node] : piece->nodes()) {
            const XModel::DspCostRecord* mine = a.prices().find(node);
            const XModel::DspCostRecord* theirs = b.prices().find(fresh->node(name));
            ASSERT_NE(mine, nullptr) << c.name << " " << name;
            ASSERT_NE(theirs, nullptr) << c.name << " " << name;
            EXPECT_EQ(*mine, *theirs) << c.name << " " << name;
        }
        ASSERT_TRUE(a.knownRequirements().has_value());
        EXPECT_EQ(a.knownRequirements()->first.text(0),
                  framework.graphRequirements(*fresh, {48000, 32}, true).first.text(0))
            << c.name;
        EXPECT_NE(a.cost().wiringMemory, 0u) << c.name;
        for (const auto& [target, arc] : piece->arcs())
            EXPECT_EQ(arc.properties().count("#BUFFER_ID"), 0u) << c.name << " " << target.text();
    }
}

// The piece that takes all the whole has left keeps only its own prices:
// the node the cut took out is no price of it, and a piece made after it
// prices its nodes afresh. Each costs what a fresh item of it costs.
TEST(RynDspFramework, APieceThatTakesTheWholesPricesKeepsOnlyItsOwn)
{
    CountingFramework framework;
    const auto whole = gainChain(4);
    const auto wholeItem = framework.createGraphItem(whole, {48000, 32});

    // As many nodes as the whole: /G3 gone, /G9 new.
    auto rest = std::make_shared<XModel::ModelGraph>(*whole);
    rest->removeNode("/G3");
    pricedGain(*rest, "/G9", 500, 9);
    rest->connect({"/G2", "out"}, {"/G9", "in"});
    auto last = std::make_shared<XModel::ModelGraph>();
    last->addNode(whole->node("/G3"));
    for (const auto& piece : {rest, last}) {
        SCOPED_TRACE(std::to_string(piece->nodes().size()) + " nodes");
        auto fresh = std::make_shared<XModel::ModelGraph>(*piece);
        framework.priced = 0;
        const auto cut = framework.createCutItem(piece, {48000, 32}, *wholeItem);
        EXPECT_EQ(framework.priced, 1);
        const auto expected = framework.createGraphItem(fresh, {48000, 32});
        const auto& a = dynamic_cast<const XModel::CompilerRynGraphItem&>(*cut);
        const auto& b = dynamic_cast<const XModel::CompilerRynGraphItem&>(*expected);
        EXPECT_EQ(a.cost(), b.cost());
        EXPECT_EQ(a.leastNeed().text(0), b.leastNeed().text(0));
        for (const auto& [name, node] : whole->nodes())
            EXPECT_EQ(a.prices().find(node) != nullptr, piece->nodes().count(name) != 0) << name;
    }
}

// The ends an item keeps, found as its graph's run-order ends are set, are
// the ends a walk of its graph finds: each Source and Sink in node order
// with its path, its target and its need, and the Sources' paths counted.
TEST(RynDspFramework, AnItemsEndsAreTheEndsOfItsGraph)
{
    CountingFramework framework;
    const auto whole = gainChain(3);
    const auto end = [&](const std::string& name, const char* type, const std::string& path, int load) {
        auto& node = whole->addNode(name);
        node.setStringProperty("#TYPE", type);
        node.setNodeClass(2);
        node.setProperty("#PROP/load", XModel::Variant(load));
        if (!path.empty())
            node.setStringProperty("#PROP/path", path);
        if (std::string(type) == "Source")
            node.addOutputPort(XModel::GraphNodePort("o_source", 1));
        else
            node.addInputPort(XModel::GraphNodePort("i_sink", 1));
    };
    end("/#CUT/G9/in", "Source", "#GRAPH/G8", 3);
    end("/in/a", "Source", "IO/source0", 2);
    end("/out/z", "Sink", "IO/sink0", 4);
    end("/#CUT/G0/out", "Sink", "", 5);
    whole->connect({"/#CUT/G9/in", "o_source"}, {"/G0", "in"});
    whole->connect({"/G2", "out"}, {"/out/z", "i_sink"});
    const auto same = [](const XModel::GraphEnds& a, const XModel::GraphEnds& b) {
        ASSERT_EQ(a.ends.size(), b.ends.size());
        for (std::size_t i = 0; i < a.ends.size(); ++i) {
            EXPECT_EQ(a.ends[i].name, b.ends[i].name) << i;
            EXPECT_EQ(a.ends[i].source, b.ends[i].source) << i;
            EXPECT_EQ(a.ends[i].path, b.ends[i].path) << i;
            EXPECT_EQ(a.ends[i].target, b.ends[i].target) << i;
            EXPECT_EQ(a.ends[i].need, b.ends[i].need) << i;
        }
        EXPECT_EQ(a.sourcePaths, b.sourcePaths);
        EXPECT_EQ(a.targets, b.targets);
    };
    const auto wholeItem = framework.createGraphItem(whole, {48000, 32});
    const auto& w = dynamic_cast<const XModel::CompilerRynGraphItem&>(*wholeItem);
    ASSERT_EQ(w.ends().ends.size(), 4u);
    EXPECT_NE(w.ends().ends.front().need, XModel::ResourceSet());
    same(w.ends(), XModel::GraphEnds::of(*w.graph(), w.prices()));

    auto piece = std::make_shared<XModel::ModelGraph>(*whole);
    piece->removeNode("/out/z");
    const auto cut = framework.createCutItem(piece, {48000, 32}, *wholeItem);
    const auto& c = dynamic_cast<const XModel::CompilerRynGraphItem&>(*cut);
    ASSERT_EQ(c.ends().ends.size(), 3u);
    same(c.ends(), XModel::GraphEnds::of(*c.graph(), c.prices()));
}

// A piece with an arc that no buffer can be numbered for is refused as a
// fresh item of it is.
TEST(RynDspFramework, ACutItemWithAnArcIntoNoPortIsRefusedAsAFreshOne)
{
    CountingFramework framework;
    const auto whole = gainChain(2);
    const auto wholeItem = framework.createGraphItem(whole, {48000, 32});
    auto piece = std::make_shared<XModel::ModelGraph>(*whole);
    piece->updateArc(XModel::GraphArc({"/G0", "out"}, {"/G1", "side"}));
    auto fresh = std::make_shared<XModel::ModelGraph>(*piece);
    using XModel::testsupport::thrownText;
    const std::string expected =
        thrownText<std::invalid_argument>([&] { framework.createGraphItem(fresh, {48000, 32}); });
    EXPECT_EQ(expected.rfind("Arc found with missing buffer ID - ", 0), 0u) << expected;
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { framework.createCutItem(piece, {48000, 32}, *wholeItem); }),
              expected);
}

namespace {

// Graph "g": /P feeding gains /C0 .. /C<n-1>, each to a design output.
std::shared_ptr<XModel::ModelGraph> fanOut(int n)
{
    auto graph = std::make_shared<XModel::ModelGraph>();
    graph->name = "g";
    pricedGain(*graph, "/P", 7, 1);
    for (int i = 0; i < n; ++i) {
        const std::string name = "/C" + std::to_string(i);
        pricedGain(*graph, name, 10 * (i + 1), 2);
        graph->connect({"/P", "out"}, {name, "in"});
    }
    return graph;
}

} // namespace

// Packing's cuts of a graph in place, one object off at a time, each piece
// made an item as packing makes it, telling that its objects are the
// whole's: every item costs what a fresh item of its graph costs, with a
// price of every node as the node is now (a link end that a cut extends
// is compared, not trusted).
TEST(RynDspFramework, PiecesOfPackingsCutsCostWhatFreshItemsOfThemCost)
{
    const struct Case {
        const char* name;
        std::shared_ptr<XModel::ModelGraph> graph;
        std::vector<std::string> cuts; // moved off one after another
    } cases[] = {
        {"a chain from its end", gainChain(5), {"/G4", "/G3", "/G2"}},
        {"a chain from its start", gainChain(5), {"/G0", "/G1"}},
        {"a chain from its middle", gainChain(6), {"/G2", "/G4"}},
        {"consumers of one output", fanOut(4), {"/C0", "/C1", "/C2"}},
    };
    const XModel::DspSettings settings{48000, 32};
    for (const Case& c : cases) {
        CountingFramework framework;
        std::shared_ptr<XModel::ModelGraph> rest = c.graph;
        std::shared_ptr<XModel::IGraphItem> whole = framework.createGraphItem(rest, settings);
        for (std::size_t step = 0; step < c.cuts.size(); ++step) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(step));
            auto off = std::make_shared<XModel::ModelGraph>();
            std::vector<std::string> newInRest, newInOff;
            XModel::GraphUtilities::cutGraph(rest, off, {c.cuts[step]}, newInRest, newInOff);
            off->name = "g." + std::to_string(2 * step);
            rest->name = "g." + std::to_string(2 * step + 1);
            XModel::BinPacking::Items items;
            for (const auto& piece : {off, rest})
                XModel::BinPacking::addCutGraph(items, framework, settings, piece, whole.get(),
                                                XModel::CutNodes::ObjectsAsWhole);
            ASSERT_EQ(items.size(), 2u);
            for (const auto& item : items) {
                const auto& mine = dynamic_cast<const XModel::CompilerRynGraphItem&>(*item);
                const auto fresh = std::make_shared<XModel::ModelGraph>(*item->graph());
                const auto expected = framework.createGraphItem(fresh, settings);
                const auto& theirs = dynamic_cast<const XModel::CompilerRynGraphItem&>(*expected);
                EXPECT_EQ(mine.cost(), theirs.cost()) << item->name();
                EXPECT_EQ(mine.leastNeed().text(0), theirs.leastNeed().text(0)) << item->name();
                for (const auto& [name, node] : item->graph()->nodes()) {
                    const XModel::DspCostRecord* price = mine.prices().find(node);
                    ASSERT_NE(price, nullptr) << item->name() << " " << name;
                    EXPECT_EQ(*price, *theirs.prices().find(fresh->node(name))) << item->name() << " " << name;
                }
                EXPECT_EQ(mine.prices().size(), item->graph()->nodes().size()) << item->name();
            }
            whole = items.back();
        }
    }
}

namespace {

// The part of the graph's first `nodes` nodes, copies of them, as a search
// for a fit builds it: each with its run order moved by `moved`, and /G1's
// load changed when asked.
XModel::ModelGraph partOf(const XModel::ModelGraph& graph, std::size_t nodes, bool changed, long long moved)
{
    XModel::ModelGraph part;
    for (const auto& [name, node] : graph.nodes()) {
        if (part.nodes().size() == nodes)
            break;
        XModel::GraphNode& added = part.addNode(node);
        const long long order = node.property("#ORDER", XModel::Variant(0LL)).get<long long>();
        added.setProperty("#ORDER", XModel::Variant(order + moved));
        if (changed && name == "/G1")
            added.setProperty("#PROP/load", XModel::Variant(99));
    }
    return part;
}

} // namespace

// Parts of one graph cost what graphRequirements gives for each, priced by
// one part pricing of the framework's: a node that comes again as it was
// priced costs what it cost, also in another place of the run order, as
// after a cut took the nodes before it; one that changed is priced again.
TEST(RynDspFramework, APartPricingPricesEachUnchangedNodeOnce)
{
    CountingFramework framework;
    PricedFramework reference;
    const auto whole = gainChain(6);
    const auto pricing = framework.partPricing({48000, 32});
    const struct Case {
        const char* name;
        std::size_t nodes;
        bool changed;     // /G1's load differs from the graph's
        long long moved;  // how far the run order moved
        int priced;       // objects priced afresh
    } cases[] = {
        {"the first part", 2, false, 0, 2},
        {"a larger part", 4, false, 0, 2},
        {"a smaller part", 3, false, 0, 0},
        {"a part whose /G1 changed", 4, true, 0, 1},
        {"the same part again", 4, true, 0, 0},
        {"the whole graph", 6, true, 0, 2},
        {"the whole graph later in the run order", 6, true, -3, 0},
    };
    for (const Case& c : cases) {
        const XModel::ModelGraph part = partOf(*whole, c.nodes, c.changed, c.moved);
        framework.priced = 0;
        std::vector<const XModel::GraphNode*> nodes;
        for (const auto& [name, node] : part.nodes())
            nodes.push_back(&node);
        bool built = false;
        const XModel::RequirementsPair need = pricing->requirements(nodes, [&] {
            built = true;
            return part;
        });
        EXPECT_FALSE(built) << c.name << ": the RYN price reads the nodes alone";
        EXPECT_EQ(framework.priced, c.priced) << c.name;
        const XModel::RequirementsPair expected = reference.graphRequirements(part, {48000, 32}, false);
        EXPECT_EQ(need.first.amounts, expected.first.amounts) << c.name;
        EXPECT_EQ(need.second.amounts, expected.second.amounts) << c.name;
    }
}

// A bin made after an earlier bin of the same device has the free amounts
// a fresh bin of it has, whatever changed in the device graph between the
// two: only the nodes the earlier bin priced that are still as they were
// take their prices from it. The earlier bin still tells what it told.
TEST(RynDspFramework, ABinMadeAfterAnotherHasWhatAFreshBinHas)
{
    CountingFramework framework;
    const struct Case {
        const char* name;
        std::function<void(XModel::ModelGraph&)> change;
        int priced; // objects priced afresh
    } cases[] = {
        {"nothing changed", [](XModel::ModelGraph&) {}, 0},
        {"a node's load changed",
         [](XModel::ModelGraph& g) { g.setNodeProperty("/G2", "#PROP/load", XModel::Variant(77)); }, 1},
        {"a node left", [](XModel::ModelGraph& g) { g.removeNode("/G3"); }, 0},
        {"a node joined",
         [](XModel::ModelGraph& g) {
             pricedGain(g, "/G9", 5, 9);
             g.connect({"/G3", "out"}, {"/G9", "in"});
         },
         1},
    };
    XModel::ResourceSet reservation;
    reservation.amounts["Cycles Per Second"] = 123;
    for (const Case& c : cases) {
        auto device = std::make_shared<XModel::CompileTarget::Device>("dsp1", "dsp", 1);
        for (const char* name : {"Cycles Per Second", "Internal Ram", "External Ram"})
            device->resources[name] = 1e6;
        device->graph = *gainChain(4);
        XModel::DelayCompensation::allocateBuffers(device->graph);
        const auto earlier = framework.createDeviceBin(device, {}, {48000, 32});
        const XModel::ResourceSet told = earlier->available();
        c.change(device->graph);
        XModel::DelayCompensation::allocateBuffers(device->graph);
        framework.priced = 0;
        const auto after = framework.createDeviceBinAfter(device, reservation, {48000, 32}, *earlier);
        EXPECT_EQ(framework.priced, c.priced) << c.name;
        const auto fresh = framework.createDeviceBin(device, reservation, {48000, 32});
        EXPECT_EQ(after->available().amounts, fresh->available().amounts) << c.name;
        EXPECT_EQ(earlier->available().amounts, told.amounts) << c.name;
    }
}
