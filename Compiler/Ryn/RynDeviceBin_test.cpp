/*
 * Exercises bins, items and the two merge steps on small graphs whose expected amounts can be
 * worked out by hand. The test framework takes 2000 cycles off a device under these settings, so a
 * bin on an empty device graph starts with its capacity less 2000. A bin merges into the graph its
 * device holds, so tests keep the device and look at its graph after add, close or finish. Asking
 * fits for the remaining amounts runs the whole merge, while a plain fits or an add may refuse
 * early; several tests require one answer from all three, with add last because it changes the
 * bin.
 */
#include "Compiler/Ryn/RynDeviceBin.h"

#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Ryn/RynDspFramework.h"
#include "Compiler/Ryn/testsupport/LoadFramework.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "Exceptions/XModelException.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using XModel::GraphNodePort;
using XModel::ModelGraph;
using XModel::ResourceSet;
using XModel::Variant;
using XModel::testsupport::cutChain;
using XModel::testsupport::dspDevice;
using XModel::testsupport::gain;
using XModel::testsupport::kSettings;
using XModel::testsupport::LoadFramework;

// Gives the message of the exception the action throws, or an empty string when it returns
// normally, so a missing failure shows up as a failed comparison. Exceptions not derived from
// std::exception pass through to the test runner.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(RynDeviceBin, ConstructionRefusesADeviceTooSmallForFrameworkOrReservation)
{
    LoadFramework framework;
    // The framework needs 2000 cycles and the device has 1000, so the reported deficit is the
    // difference, 1000, not the whole need.
    const std::string tooSmall =
        failureOf([&] { framework.createDeviceBin(dspDevice("dsp1", 1000), {}, kSettings); });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The message goes on after the prefix with the place of the throw, checked separately
    // below.
    EXPECT_EQ(tooSmall.rfind("Device dsp1 cannot accomodate framework requirements--that requires additional: "
                             "{\"Cycles Per Second\":1000, ...}",
                             0),
              0u)
        << tooSmall;
    EXPECT_NE(tooSmall.find("\n[ Compiler/RYN/RynDeviceBin:"), std::string::npos) << tooSmall;

    // The framework's share comes off first: 4000 less 2000 leaves 2000, and a reservation of 5000
    // then lacks 3000. The framework itself fits here, so the failure must name the reservation.
    ResourceSet reservation;
    reservation.amounts["Cycles Per Second"] = 5000;
    const std::string reserved =
        failureOf([&] { framework.createDeviceBin(dspDevice("dsp1", 4000), reservation, kSettings); });
    EXPECT_EQ(reserved.rfind("Device dsp1 cannot accomodate resource reservation--that requires additional: "
                             "{\"Cycles Per Second\":3000, ...}",
                             0),
              0u)
        << reserved;
}

// Construction throws for a framework or reservation that does not fit, but not for what the
// device's graph already holds: that only drives the free amount below zero, here to -4000 cycles.
TEST(RynDeviceBin, AnOverfullDeviceGraphGivesNegativeAvailableAmounts)
{
    LoadFramework framework;
    auto device = dspDevice("dsp1", 3000);
    gain(device->graph, "/X", 5000, 1);
    const auto bin = framework.createDeviceBin(device, {}, kSettings);
    EXPECT_EQ(bin->available().amounts.at("Cycles Per Second"), 3000 - 2000 - 5000);
    // The gain uses cycles and no device inputs, so this amount stays at its full value while the
    // cycles go negative.
    EXPECT_EQ(bin->available().amounts.at("inputs"), 4);
}

TEST(RynDeviceBin, NullDevicesAndGraphsAreRefused)
{
    LoadFramework framework;
    EXPECT_THROW(framework.createDeviceBin(nullptr, {}, kSettings), std::invalid_argument);
    EXPECT_THROW(XModel::CompilerRynGraphItem(nullptr, {}), std::invalid_argument);
}

// Adds the two halves of a cut chain one after the other. The halves know each other only by the
// paths on their link ends, so the join can happen only once both are in the device's graph.
TEST(RynDeviceBin, LinkEndsMeetingOnOneDeviceBecomeOneArc)
{
    LoadFramework framework;
    auto device = dspDevice("dsp1", 1e6);
    auto bin = framework.createDeviceBin(device, {}, kSettings);
    auto [first, second] = cutChain(100, 200);
    ASSERT_TRUE(bin->add(*framework.createGraphItem(first, kSettings)));
    // Nothing on the device reads this Sink yet, so it has to survive the first add; were it
    // dropped here, the second half would find nothing to join.
    ASSERT_TRUE(device->graph.nodes().count("/#CUT/A/out"));
    ASSERT_TRUE(bin->add(*framework.createGraphItem(second, kSettings)));

    const ModelGraph& merged = device->graph;
    EXPECT_EQ(merged.nodes().size(), 2u) << "both link ends are gone";
    EXPECT_EQ(merged.sourceOf({"/B", "in"}), XModel::GraphArcEnd("/A", "out"));
    EXPECT_EQ(merged.arcs().size(), 1u);
    // Names come from the items' graphs and stand in the order of the adds.
    EXPECT_EQ(bin->itemNames(), (std::vector<std::string>{"g.0", "g.1"}));
    // The loads of both gains, 100 and 200, stay charged after the merge; only the link ends are
    // gone.
    EXPECT_EQ(bin->available().amounts.at("Cycles Per Second"), 1e6 - 2000 - 300 - 0);
}

// Calls the merge step directly, without a bin. Both Sources read one path that names no node of
// this graph, so only the joining of equal paths is at work and no link can be resolved.
TEST(RynDeviceBin, SourcesReadingOnePathBecomeOneNode)
{
    ModelGraph graph;
    for (const char* name : {"/#CUT/P/in", "/#CUT/Q/in"}) {
        auto& source = graph.addNode(name);
        source.setStringProperty("#TYPE", "Source");
        source.setStringProperty("#PROP/path", "#GRAPH/#CUT/X/out");
        source.addOutputPort(GraphNodePort("o_source", 1));
    }
    gain(graph, "/P", 1, 1);
    gain(graph, "/Q", 1, 1);
    graph.connect({"/#CUT/P/in", "o_source"}, {"/P", "in"});
    graph.connect({"/#CUT/Q/in", "o_source"}, {"/Q", "in"});
    XModel::mergeLinkSources(graph);
    EXPECT_EQ(graph.nodes().count("/#CUT/Q/in"), 0u);
    EXPECT_EQ(graph.sourceOf({"/P", "in"}).nodeName(), "/#CUT/P/in");
    // /Q has lost its own Source, so its arc must have moved to the one that was kept; removing
    // the node alone would leave /Q without a feed.
    EXPECT_EQ(graph.sourceOf({"/Q", "in"}).nodeName(), "/#CUT/P/in");
}

TEST(RynDeviceBin, ASinkFeedingTwoSourcesStaysUntilBothHaveJoined)
{
    ModelGraph graph;
    gain(graph, "/A", 1, 1);
    auto& sink = graph.addNode("/#CUT/A/out");
    sink.setStringProperty("#TYPE", "Sink");
    // A Sink lists its readers in one property, separated by semicolons. Only the first of the two
    // named here is in the graph, as if /C had gone to another device.
    sink.setStringProperty("#PROP/path", "#GRAPH/#CUT/B/in;#GRAPH/#CUT/C/in");
    sink.addInputPort(GraphNodePort("i_sink", 1));
    graph.connect({"/A", "out"}, {"/#CUT/A/out", "i_sink"});
    auto& source = graph.addNode("/#CUT/B/in");
    source.setStringProperty("#TYPE", "Source");
    source.setStringProperty("#PROP/path", "#GRAPH/#CUT/A/out");
    source.addOutputPort(GraphNodePort("o_source", 1));
    gain(graph, "/B", 1, 2);
    graph.connect({"/#CUT/B/in", "o_source"}, {"/B", "in"});

    XModel::resolveLinks(graph);
    EXPECT_EQ(graph.sourceOf({"/B", "in"}), XModel::GraphArcEnd("/A", "out"));
    EXPECT_EQ(graph.nodes().count("/#CUT/B/in"), 0u);
    ASSERT_EQ(graph.nodes().count("/#CUT/A/out"), 1u) << "/#CUT/C/in still reads it";
    // The joined reader is taken off the list together with its separator, so the Sink names just
    // the reader still to come.
    EXPECT_EQ(graph.node("/#CUT/A/out").stringProperty("#PROP/path", ""), "#GRAPH/#CUT/C/in");
}

TEST(RynDeviceBin, AClosedBinStillAnswersFitsButRefusesAdd)
{
    LoadFramework framework;
    auto device = dspDevice("dsp1", 1e6);
    auto bin = framework.createDeviceBin(device, {}, kSettings);
    auto [first, second] = cutChain(100, 200);
    // The item would fit easily, with 100 cycles against 998000 free, so the refusal of add below
    // can come only from the closed flag.
    const auto item = framework.createGraphItem(first, kSettings);
    bin->close();
    // Closing writes to the device's graph itself, so the mark stays readable there without the
    // bin.
    EXPECT_EQ(device->graph.property("#LARGE", Variant("")).get<std::string>(), "YES");
    EXPECT_TRUE(bin->fits(*item));
    EXPECT_FALSE(bin->add(*item));
    EXPECT_TRUE(bin->itemNames().empty());
}

// The early refusal of add must never turn away an item the whole test
// takes: for loads around the free amount, add agrees with fits told to
// report what remains (which always runs the whole test).
TEST(RynDeviceBin, EarlyRefusalAgreesWithTheWholeTest)
{
    LoadFramework framework;
    // After the framework and the first gain 1000 cycles are left, and the first item's link end
    // takes 3 of them, leaving 997. Loads of 998 to 1000 are more than that and fit only because
    // the join frees the 3, so a refusal that went by the free amount alone would turn them away.
    for (const int loadB : {500, 997, 998, 999, 1000, 1001, 1500}) {
        auto device = dspDevice("dsp1", 3000 + 1000);
        auto bin = framework.createDeviceBin(device, {}, kSettings);
        auto [first, second] = cutChain(1000, loadB);
        // The device's link end costs load too, and the merge gives it back.
        first->node("/#CUT/A/out").setProperty("#PROP/load", Variant(3));
        ASSERT_TRUE(bin->add(*framework.createGraphItem(first, kSettings)));
        const auto item = framework.createGraphItem(second, kSettings);
        ResourceSet remaining;
        const bool whole = bin->fits(*item, &remaining);
        EXPECT_EQ(bin->fits(*item), whole) << loadB;
        EXPECT_EQ(bin->add(*item), whole) << loadB;
        EXPECT_EQ(whole, loadB <= 1000) << loadB;
        // The amount is filled in for refused items too and then goes negative: a load of 1500
        // gives -500.
        EXPECT_EQ(remaining.amounts.at("Cycles Per Second"), 1000 - loadB) << loadB;
    }
}

// An item whose own link ends meet (a Sink and the Source reading it, both
// in the item's graph) gives their load back in the merge wherever it goes:
// the early refusal must not count it, on a device graph of no ends.
TEST(RynDeviceBin, EarlyRefusalCountsNoLinkEndsThatMeetWithinTheItem)
{
    LoadFramework framework;
    // Counted with both link ends, the item needs 1000 + 900 + 600 = 2500 cycles even at the
    // smallest load, more than the 2000 free. Once its ends have met it needs 1900, so the first
    // two loads must be taken and 1001 must be refused by a single cycle.
    for (const int loadB : {900, 1000, 1001}) {
        auto [first, second] = cutChain(1000, loadB);
        first->node("/#CUT/A/out").setProperty("#PROP/load", Variant(300));
        second->node("/#CUT/B/in").setProperty("#PROP/load", Variant(300));
        // Puts both halves into one graph before the item is made, so the item carries the Sink
        // and its reader together and the join needs nothing from the device.
        first->merge(*second);
        // 2000 free: both gains fit up to a load of 1000, the ends never.
        auto device = dspDevice("dsp1", 2000 + 2000);
        auto bin = framework.createDeviceBin(device, {}, kSettings);
        const auto item = framework.createGraphItem(first, kSettings);
        ResourceSet remaining;
        const bool whole = bin->fits(*item, &remaining);
        EXPECT_EQ(whole, loadB <= 1000) << loadB;
        EXPECT_EQ(bin->fits(*item), whole) << loadB;
        EXPECT_EQ(bin->add(*item), whole) << loadB;
    }
}

// Two graphs reading one device input share its "Source": the second one's
// input costs nothing on a device that already reads it, and the early
// refusal must not count it.
TEST(RynDeviceBin, EarlyRefusalCountsNoSharedDeviceInput)
{
    LoadFramework framework;
    // Builds a graph of one Source on the device input and the gain it feeds. Node names carry the
    // graph's name, so two such graphs have only the path in common, and the Sources can become
    // one only through it.
    const auto reading = [](const std::string& name, int load) {
        auto graph = std::make_shared<ModelGraph>();
        graph->name = name;
        auto& in = graph->addNode("/" + name + "/in");
        in.setStringProperty("#TYPE", "Source");
        in.setStringProperty("#PROP/path", "dsp1:in1");
        in.setProperty("#PROP/load", Variant(40));
        in.addOutputPort(GraphNodePort("o_source", 1));
        gain(*graph, "/" + name, load, 1);
        graph->connect({"/" + name + "/in", "o_source"}, {"/" + name, "in"});
        return graph;
    };
    // The first item leaves 1000 - 40 = 960 cycles. Counted with its own Source, a gain of 960
    // would need 1000, but the Source is already paid for, so it fits exactly and 961 is the first
    // load refused.
    for (const int load : {900, 960, 961}) {
        auto device = dspDevice("dsp1", 2000 + 1000);
        auto bin = framework.createDeviceBin(device, {}, kSettings);
        ASSERT_TRUE(bin->add(*framework.createGraphItem(reading("a", 0), kSettings)));
        const auto item = framework.createGraphItem(reading("b", load), kSettings);
        ResourceSet remaining;
        const bool whole = bin->fits(*item, &remaining);
        EXPECT_EQ(whole, load <= 960) << load;
        EXPECT_EQ(bin->add(*item), whole) << load;
    }
}

TEST(RynDeviceBin, BinsCompareByAvailableAmountsThenByCapacity)
{
    LoadFramework framework;
    const auto small = framework.createDeviceBin(dspDevice("a", 10000), {}, kSettings);
    const auto large = framework.createDeviceBin(dspDevice("b", 20000), {}, kSettings);
    const auto same = framework.createDeviceBin(dspDevice("c", 10000), {}, kSettings);
    EXPECT_EQ(small->compare(*same), XModel::kEqual);
    // Here the free amounts alone decide: 8000 cycles against 18000, with the other amounts equal.
    EXPECT_EQ(small->compare(*large), XModel::kSmaller);
    EXPECT_EQ(large->compare(*small), XModel::kLarger);
    // More cycles but less memory: neither covers the other, and the first
    // of inputs, outputs, cycles... where the capacity and the other's free
    // amount differ decides.
    const auto memoryPoor = framework.createDeviceBin(dspDevice("d", 20000, 10000), {}, kSettings);
    // The capacity of one bin is held against the free amount of the other: 10000 cycles against
    // 18000 free.
    EXPECT_EQ(small->compare(*memoryPoor), XModel::kSmaller) << "d has more cycles free than a's capacity";
    // A bin with an amount the other lacks is covered by no bin without
    // it, whatever its other amounts: the names count, not their places.
    auto withAux = dspDevice("e", 10000);
    withAux->resources["Aux"] = 1e9;
    const auto aux = framework.createDeviceBin(withAux, {}, kSettings);
    // Cycles are equal at 8000 free and only one bin has the extra amount, so it covers the other
    // and counts as larger.
    EXPECT_EQ(aux->compare(*small), XModel::kLarger);
    EXPECT_EQ(small->compare(*aux), XModel::kSmaller) << "a's amounts are all within e's";
    EXPECT_EQ(aux->compare(*large), XModel::kSmaller) << "b has more cycles free than e's capacity";
}

TEST(RynDeviceBin, ItemsCompareByTheFirstDifferingCriterionWhenTheyDisagree)
{
    auto graph = std::make_shared<ModelGraph>();
    XModel::DspCostRecord moreInputs, moreLoad;
    moreInputs.inputs = 2;
    moreInputs.cycles = 10;
    moreLoad.inputs = 1;
    moreLoad.cycles = 100;
    // The items share one empty graph, so only their cost records can tell them apart.
    const XModel::CompilerRynGraphItem a(graph, moreInputs), b(graph, moreLoad), c(graph, moreInputs);
    // Inputs say 2 against 1 and cycles say 10 against 100. Inputs come first in the order of
    // criteria, so they outweigh the much larger load.
    EXPECT_EQ(a.compare(b), XModel::kLarger);
    EXPECT_EQ(b.compare(a), XModel::kSmaller);
    EXPECT_EQ(a.compare(c), XModel::kEqual);
    XModel::DspCostRecord all = moreInputs;
    all.externalMemory = 1;
    // The records differ in external memory alone, the last criterion, which must still count when
    // the earlier ones tie.
    EXPECT_EQ(a.compare(XModel::CompilerRynGraphItem(graph, all)), XModel::kSmaller);
}

TEST(RynDeviceBin, FinishingRunsSourcesFirstAndSinksLast)
{
    LoadFramework framework;
    auto device = dspDevice("dsp1", 1e6);
    auto bin = framework.createDeviceBin(device, {}, kSettings);
    bin->finish();
    EXPECT_TRUE(device->graph.nodes().empty()) << "an empty graph finishes";

    auto [first, second] = cutChain(1, 1);
    auto& in = first->addNode("/in");
    in.setStringProperty("#TYPE", "Source");
    in.addOutputPort(GraphNodePort("o_source", 1));
    first->connect({"/in", "o_source"}, {"/A", "in"});
    ASSERT_TRUE(bin->add(*framework.createGraphItem(first, kSettings)));
    bin->finish();
    const auto order = [&](const std::string& name) {
        // A node that was never numbered reads as -1, which none of the expected orders can match.
        return device->graph.node(name).property("#ORDER", Variant(-1LL)).get<long long>();
    };
    EXPECT_EQ(order("/in"), 0);
    // The numbers have gaps, so code that reads them may rely on their order but not on their
    // being consecutive.
    EXPECT_EQ(order("/A"), 2);
    EXPECT_EQ(order("/#CUT/A/out"), 4) << "one past the largest order, its own numbering included";
    EXPECT_NE(device->graph.arc({"/A", "in"}).property("#BUFFER_ID", Variant(-1)).get<int>(), -1);

    // A cycle fails the finish, which packing turns into a failed attempt.
    device->graph.connect({"/A", "out"}, {"/A", "in2"});
    // The test edits the device's graph behind the bin's back: /A now feeds its own second input,
    // a cycle of one node. The finish works on the graph as it stands, so it meets the cycle
    // though no add brought it in.
    device->graph.addInputPort("/A", GraphNodePort("in2", 1));
    EXPECT_EQ(failureOf([&] { bin->finish(); }), "this graph is not DAG!");
}

} // namespace

// The reservation is held back in every fit test, the whole one included:
// an item that fits the device less its framework but not less the
// reservation too is refused, and the amounts left count the reservation.
TEST(RynDeviceBin, TheFitTestHoldsTheReservationBack)
{
    LoadFramework framework;
    ResourceSet reservation;
    reservation.amounts["Cycles Per Second"] = 3000;
    // Comes to 10000 - 2000 = 8000 cycles, and the reservation brings that down to 5000. A load of
    // 5000 therefore fits with nothing left, 5001 is over by one, and 6500 would fit if the
    // reservation were forgotten.
    const double framed = 10000 - framework.frameworkRequirements(kSettings).first.amount("Cycles Per Second");
    const struct {
        int load;
        bool fits;
    } cases[] = {{4000, true}, {5000, true}, {5001, false}, {6500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        // Every load here fits the device less its framework alone.
        ASSERT_LE(c.load, framed);
        auto bin = framework.createDeviceBin(dspDevice("dsp1", 10000), reservation, kSettings);
        ASSERT_EQ(bin->available().amount("Cycles Per Second"), framed - 3000);
        auto graph = std::make_shared<ModelGraph>();
        graph->name = "g";
        gain(*graph, "/A", c.load, 1);
        const auto item = framework.createGraphItem(graph, kSettings);
        ResourceSet remaining;
        EXPECT_EQ(bin->fits(*item, &remaining), c.fits);
        // Holds for refused loads as well, where it goes negative: -1 for 5001 and -1500 for 6500.
        EXPECT_EQ(remaining.amount("Cycles Per Second"), framed - 3000 - c.load);
        EXPECT_EQ(bin->fits(*item), c.fits);
        EXPECT_EQ(bin->add(*item), c.fits);
        EXPECT_EQ(bin->itemNames().size(), c.fits ? 1u : 0u);
    }
}

namespace {

// Two graphs, each with a link Source reading the same path: on one device
// they become one node.
std::pair<std::shared_ptr<ModelGraph>, std::shared_ptr<ModelGraph>> sharedPathSources()
{
    std::pair<std::shared_ptr<ModelGraph>, std::shared_ptr<ModelGraph>> graphs;
    // The pointers let one loop body fill both members of the pair; the graphs differ only in
    // their names and those of their nodes.
    for (auto [graph, object] : {std::pair{&graphs.first, "P"}, std::pair{&graphs.second, "Q"}}) {
        *graph = std::make_shared<ModelGraph>();
        (*graph)->name = std::string("g.") + object;
        const std::string source = std::string("/#CUT/") + object + "/in";
        auto& node = (*graph)->addNode(source);
        node.setStringProperty("#TYPE", "Source");
        node.setStringProperty("#PROP/path", "#GRAPH/#CUT/X/out");
        node.addOutputPort(GraphNodePort("o_source", 1));
        gain(**graph, std::string("/") + object, 1, 1);
        (*graph)->connect({source, "o_source"}, {std::string("/") + object, "in"});
    }
    return graphs;
}

// Sets the mark on every node, link ends included, as a bin must do for an item that took its
// mark.
void markAll(ModelGraph& graph, const std::string& mark)
{
    graph.forEachNode([](const XModel::GraphNode&) { return true; },
                      [&mark](XModel::GraphNode& node) { node.setStringProperty("#GRAPH", mark); });
}

bool anyMarked(const ModelGraph& graph)
{
    for (const auto& [name, node] : graph.nodes())
        if (node.properties().count("#GRAPH") != 0)
            return true;
    return false;
}

} // namespace

// Builds the same device graph in two ways, once from graphs marked beforehand and once from items
// that carry the mark, and requires equal documents. A difference would mean that the moment of
// marking changes the merge.
TEST(RynDeviceBin, AnItemThatTookItsGraphMarkIsMarkedAsTheBinTakesIt)
{
    struct Case {
        const char* what;
        std::function<std::pair<std::shared_ptr<ModelGraph>, std::shared_ptr<ModelGraph>>()> make;
        // A node of the device graph and the mark it ends with.
        std::string node;
        std::string mark;
    };
    const std::vector<Case> cases = {
        {"link ends that join", [] { return cutChain(100, 200); }, "/B", "g.1"},
        // The Source kept of the two takes the later one's mark.
        {"sources of one path", sharedPathSources, "/#CUT/P/in", "g.Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marked before the items are made, as packing marks graphs whose
        // items do not take the mark.
        LoadFramework framework;
        // Both devices have the same name and size, so a difference between the documents can come
        // only from the marking.
        auto marked = dspDevice("dsp1", 1e6);
        {
            auto bin = framework.createDeviceBin(marked, {}, kSettings);
            auto [first, second] = c.make();
            for (const auto& graph : {first, second}) {
                markAll(*graph, graph->name);
                ASSERT_TRUE(bin->add(*framework.createGraphItem(graph, kSettings)));
            }
        }
        auto taking = dspDevice("dsp1", 1e6);
        auto bin = framework.createDeviceBin(taking, {}, kSettings);
        auto [first, second] = c.make();
        for (const auto& graph : {first, second}) {
            auto item = framework.createGraphItem(graph, kSettings);
            ASSERT_TRUE(item->takeGraphMark(graph->name));
            EXPECT_TRUE(bin->fits(*item));
            // A tested item may still go to another bin or to none, so its nodes must stay
            // unmarked until an add succeeds.
            EXPECT_FALSE(anyMarked(*graph)) << "a fit test marks nothing";
            ASSERT_TRUE(bin->add(*item));
            for (const auto& [name, node] : graph->nodes())
                EXPECT_EQ(node.stringProperty("#GRAPH", ""), graph->name) << name;
        }
        // Compares the whole written graphs, which also catches a mark that is wrong on a node the
        // case does not name.
        EXPECT_EQ(XModel::designGraphDocument(taking->graph), XModel::designGraphDocument(marked->graph));
        ASSERT_EQ(taking->graph.nodes().count(c.node), 1u);
        EXPECT_EQ(taking->graph.node(c.node).stringProperty("#GRAPH", ""), c.mark);
    }
}
