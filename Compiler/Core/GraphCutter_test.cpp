#include "Compiler/Core/GraphCutter.h"

#include "Compiler/Core/GraphUtilities.h"

#include "Compiler/Core/testsupport/StubDspFramework.h"
#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <optional>
#include <stdexcept>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::thrownText;
using Names = std::vector<std::string>;

// Prices a graph at its nodes' "#PROP/cost" (1 when absent, I/O nodes 0)
// in "Cycles Per Second"; counts how often it was asked.
class CountingCostFramework : public testsupport::StubDspFramework {
public:
    std::atomic<int> asked{0};
    std::string name() const override { return "counting"; }
    RequirementsPair graphRequirements(const ModelGraph& graph, DspSettings, bool) override
    {
        ++asked;
        double cycles = 0;
        for (const auto& [name, node] : graph.nodes()) {
            const std::string type = node.stringProperty("#TYPE", "");
            if (type == "Source" || type == "Sink")
                continue;
            cycles += node.property("#PROP/cost", Variant(1.0)).get<double>();
        }
        RequirementsPair pair;
        pair.first.amounts["Cycles Per Second"] = cycles;
        return pair;
    }
};

GraphNode cutterObject(const std::string& name, int inputs = 1, int outputs = 1)
{
    GraphNode n(name);
    n.setNodeClass(GraphNode::DeviceAbstraction);
    for (int i = 0; i < inputs; ++i)
        n.addInputPort({"i" + std::to_string(i), GraphNodePort::kAudio});
    for (int i = 0; i < outputs; ++i)
        n.addOutputPort({"o" + std::to_string(i), GraphNodePort::kAudio});
    return n;
}

GraphNode cutterIONode(const std::string& name, const char* type)
{
    GraphNode n(name);
    n.setNodeClass(GraphNode::DeviceAbstraction);
    n.setProperty("#TYPE", Variant(std::string(type)));
    if (std::string(type) == "Source")
        n.addOutputPort({"o_source", GraphNodePort::kAudio});
    else
        n.addInputPort({"i_sink", GraphNodePort::kAudio});
    return n;
}

// in -> a -> b -> c -> d -> out, each object costing 10.
ModelGraph cutterChain()
{
    ModelGraph g;
    g.addNode(cutterIONode("in", "Source"));
    for (const char* n : {"a", "b", "c", "d"}) {
        g.addNode(cutterObject(n)).setProperty("#PROP/cost", Variant(10.0));
    }
    g.addNode(cutterIONode("out", "Sink"));
    g.connect({"in", "o_source"}, {"a", "i0"});
    g.connect({"a", "o0"}, {"b", "i0"});
    g.connect({"b", "o0"}, {"c", "i0"});
    g.connect({"c", "o0"}, {"d", "i0"});
    g.connect({"d", "o0"}, {"out", "i_sink"});
    return g;
}

ResourceSet cyclesOf(double amount)
{
    ResourceSet set;
    set.amounts["Cycles Per Second"] = amount;
    return set;
}

Names sortedNames(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GraphCutterTest, FitCutsWhereTheDeviceIsFullWithTheIONodesOfTheRest)
{
    CountingCostFramework framework;
    struct Case {
        double capacity;
        Names expected;
    };
    const std::vector<Case> cases = {
        {25, {"c", "d", "out"}},      // a and b fit, c overflows
        {35, {"d", "out"}},           // a, b, c fit
        {15, {"b", "c", "d", "out"}}, // only a fits
        {5, {}},                      // not even a fits: everything would go
        {100, {}},                    // everything fits: nothing left over
    };
    for (const Case& c : cases) {
        const GraphCutter cutter(cutterChain(), {}, GraphCutter::Fit, cyclesOf(c.capacity), &framework, {48000, 32});
        EXPECT_EQ(sortedNames(cutter.selection()), c.expected) << "capacity " << c.capacity;
    }
    EXPECT_GT(framework.asked, 0);
}

// in -> n000 -> ... -> n099 -> out, each object costing 1.
ModelGraph longCutterChain()
{
    ModelGraph g;
    g.addNode(cutterIONode("in", "Source"));
    GraphArcEnd last{"in", "o_source"};
    for (int i = 0; i < 100; ++i) {
        const std::string name = "n" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
        g.addNode(cutterObject(name));
        g.connect(last, {name, "i0"});
        last = {name, "o0"};
    }
    g.addNode(cutterIONode("out", "Sink"));
    g.connect(last, {"out", "i_sink"});
    return g;
}

// A fit of a long graph asks for a number of prices that grows with the
// logarithm of its nodes, not with the nodes that fit, and cuts where
// pricing every prefix in turn would.
TEST(GraphCutterTest, FitOfALongChainCutsAtTheFirstOverflowWithFewPrices)
{
    for (const double capacity : {0.5, 1.5, 2.5, 37.5, 63.5, 64.5, 99.5, 100.5}) {
        CountingCostFramework framework;
        const GraphCutter cutter(longCutterChain(), {}, GraphCutter::Fit, cyclesOf(capacity), &framework, {48000, 32});
        Names expected;
        const int fitting = static_cast<int>(capacity);
        if (fitting >= 1 && fitting < 100) {
            for (int i = fitting; i < 100; ++i)
                expected.push_back("n" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
            expected.push_back("out");
        }
        EXPECT_EQ(sortedNames(cutter.selection()), expected) << "capacity " << capacity;
        EXPECT_LE(framework.asked, 16) << "capacity " << capacity;
    }
}

// The fit orders the objects by the arcs between them: an object's arc to
// a missing node or port leaves them unordered and cuts nothing, while an
// arc of an I/O node is no arc of the objects' order; an arc naming an
// object only up to the node order is sound but orders nothing.
TEST(GraphCutterTest, FitCutsNothingWhenAnObjectsArcIsUnsound)
{
    const struct Case {
        const char* name;
        std::function<void(ModelGraph&)> change;
        Names expected;
    } cases[] = {
        {"sound", [](ModelGraph&) {}, {"c", "d", "out"}},
        {"an object fed from a missing node", [](ModelGraph& g) { g.connect({"gone", "o0"}, {"c", "i1"}); }, {}},
        {"an object feeding a missing port", [](ModelGraph& g) { g.connect({"a", "o0"}, {"d", "i7"}); }, {}},
        {"an I/O node fed from a missing port",
         [](ModelGraph& g) {
             g.addNode(cutterIONode("spare", "Sink"));
             g.connect({"a", "o9"}, {"spare", "i_sink"});
         },
         {"c", "d", "out"}},
        {"an arc naming an object up to the node order",
         [](ModelGraph& g) {
             g.addNode(cutterObject("x/1")).setProperty("#PROP/cost", Variant(30.0));
             g.connect({"x/01", "o0"}, {"a", "i1"});
         },
         {"c", "d", "out", "x/1"}},
    };
    for (const Case& c : cases) {
        CountingCostFramework framework;
        ModelGraph graph = cutterChain();
        graph.node("a").addInputPort({"i1", GraphNodePort::kAudio});
        graph.node("c").addInputPort({"i1", GraphNodePort::kAudio});
        c.change(graph);
        const GraphCutter cutter(graph, {}, GraphCutter::Fit, cyclesOf(25), &framework, {48000, 32});
        EXPECT_EQ(sortedNames(cutter.selection()), c.expected) << c.name;
    }
}

TEST(GraphCutterTest, FitWithoutTheCapacitysResourceCutsNothingAndWithoutFrameworkThrows)
{
    CountingCostFramework framework;
    ResourceSet ram;
    ram.amounts["Internal Ram"] = 1e9;
    EXPECT_TRUE(GraphCutter(cutterChain(), {}, GraphCutter::Fit, ram, &framework).selection().empty());
    EXPECT_NE(thrownText<std::invalid_argument>([] { GraphCutter(cutterChain(), {}, GraphCutter::Fit, cyclesOf(25)); }),
              "(nothing thrown)");
}

TEST(GraphCutterTest, BalancedCutTakesSomeButNotAllWithTheirIONodes)
{
    const GraphCutter cutter(cutterChain(), {}, GraphCutter::Balanced);
    const Names chosen = cutter.selection();
    ASSERT_FALSE(chosen.empty());
    const auto has = [&](const char* n) { return std::find(chosen.begin(), chosen.end(), n) != chosen.end(); };
    int objects = 0;
    for (const char* n : {"a", "b", "c", "d"})
        objects += has(n) ? 1 : 0;
    EXPECT_GT(objects, 0);
    EXPECT_LT(objects, 4);
    // The I/O nodes go with their neighbours, after the objects.
    EXPECT_EQ(has("in"), has("a"));
    EXPECT_EQ(has("out"), has("d"));
    if (has("out")) {
        EXPECT_EQ(chosen.back(), "out");
    }
}

TEST(GraphCutterTest, ANodeOf128InputsIsCutAloneAnd127FollowsTheMethod)
{
    CountingCostFramework framework;
    for (int inputs : {127, 128, 200}) {
        ModelGraph g;
        g.addNode(cutterObject("a"));
        g.addNode(cutterObject("wide", inputs, 1));
        g.addNode(cutterObject("z"));
        g.connect({"a", "o0"}, {"wide", "i0"});
        g.connect({"wide", "o0"}, {"z", "i0"});
        g.addNode(cutterIONode("w_in", "Source"));
        g.connect({"w_in", "o_source"}, {"wide", "i1"});
        const Names fit = GraphCutter(g, {}, GraphCutter::Fit, cyclesOf(2), &framework).selection();
        const Names balanced = GraphCutter(g, {}, GraphCutter::Balanced).selection();
        if (inputs >= 128) {
            EXPECT_EQ(fit, Names{"wide"}) << inputs;
            // The other methods attach its I/O nodes.
            EXPECT_EQ(balanced, (Names{"wide", "w_in"})) << inputs;
        } else {
            // a and wide fit in 2 cycles, z does not.
            EXPECT_EQ(fit, Names{"z"});
            EXPECT_NE(balanced, (Names{"wide", "w_in"}));
        }
    }
}

TEST(GraphCutterTest, ManualTakesNamedMatrixMixersAndDelaysOnly)
{
    ModelGraph g;
    g.addNode(cutterObject("room/big_da_MatrixMixer"));
    g.addNode(cutterObject("room/big_da_Delay"));
    g.addNode(cutterObject("room/big_da_Gain"));
    g.addNode(cutterObject("hall/da_MatrixMixer"));
    g.addNode(cutterIONode("src", "Source"));
    g.connect({"src", "o_source"}, {"room/big_da_MatrixMixer", "i0"});
    g.connect({"room/big_da_MatrixMixer", "o0"}, {"room/big_da_Delay", "i0"});
    g.connect({"room/big_da_Delay", "o0"}, {"room/big_da_Gain", "i0"});
    g.connect({"room/big_da_Gain", "o0"}, {"hall/da_MatrixMixer", "i0"});
    struct Case {
        Names texts;
        Names expected;
    };
    const std::vector<Case> cases = {
        {{"room/big"}, {"room/big_da_Delay", "room/big_da_MatrixMixer", "src"}},
        {{"hall"}, {"hall/da_MatrixMixer"}},
        {{"room/big_da_Gain"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const GraphCutter cutter(g, c.texts, GraphCutter::Manual);
        EXPECT_EQ(sortedNames(cutter.selection()), sortedNames(c.expected)) << (c.texts.empty() ? "" : c.texts.front());
    }
    // Every object named: the cut would take the whole graph.
    ModelGraph pair;
    pair.addNode(cutterObject("x_da_Delay"));
    pair.addNode(cutterObject("y_da_MatrixMixer"));
    pair.connect({"x_da_Delay", "o0"}, {"y_da_MatrixMixer", "i0"});
    EXPECT_TRUE(GraphCutter(pair, {"_da_"}, GraphCutter::Manual).selection().empty());
    EXPECT_EQ(GraphCutter(pair, {"x_"}, GraphCutter::Manual).selection(), Names{"x_da_Delay"});
}

TEST(GraphCutterTest, FewerThanTwoObjectsGiveNoCut)
{
    ModelGraph g;
    g.addNode(cutterIONode("in", "Source"));
    g.addNode(cutterObject("only_da_Delay"));
    g.addNode(cutterIONode("out", "Sink"));
    g.connect({"in", "o_source"}, {"only_da_Delay", "i0"});
    g.connect({"only_da_Delay", "o0"}, {"out", "i_sink"});
    CountingCostFramework framework;
    for (int method : {0, 1, 2})
        EXPECT_TRUE(GraphCutter(g, {"only"}, method, cyclesOf(0), &framework).selection().empty()) << method;
    EXPECT_EQ(framework.asked, 0);
}

TEST(GraphCutterTest, BadIONodesAndTypesThrow)
{
    struct Case {
        const char* what;
        std::function<void(ModelGraph&)> spoil;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"source feeds two", [](ModelGraph& g) { g.connect({"in", "o_source"}, {"c", "i1"}); },
         "in source objects need to be 1-to-1 with their consumers at this stage of compilation"},
        {"source feeds none", [](ModelGraph& g) { g.removeArc(g.arc({"a", "i0"})); },
         "in source objects need to be 1-to-1 with their consumers at this stage of compilation"},
        {"sink unfed", [](ModelGraph& g) { g.removeArc(g.arc({"out", "i_sink"})); }, "Arc not found"},
        {"type not text", [](ModelGraph& g) { g.setNodeProperty("b", "#TYPE", Variant(3)); }, "type mismatch"},
    };
    for (const Case& c : cases) {
        ModelGraph g = cutterChain();
        g.node("c").addInputPort({"i1", GraphNodePort::kAudio});
        c.spoil(g);
        std::string text;
        try {
            GraphCutter cutter(g, {}, GraphCutter::Balanced);
            text = "(nothing thrown)";
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.what;
    }
}

TEST(GraphCutterTest, OnlyYesMarksALargeGraph)
{
    struct Case {
        std::optional<Variant> mark;
        bool large;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false}, {Variant(std::string()), false}, {Variant(std::string("YES")), true},
        {Variant(std::string("yes")), false}, {Variant(std::string("NO")), false},
        {Variant(std::string("YES ")), false},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        if (c.mark)
            g.setProperty("#LARGE", *c.mark);
        EXPECT_EQ(isLargeGraph(g), c.large) << (c.mark ? c.mark->toString() : "absent");
    }
    ModelGraph g;
    g.setProperty("#LARGE", Variant(1));
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { (void)isLargeGraph(g); }), "type mismatch");
}

TEST(GraphCutterTest, PackingCutFallsBackToBalancedWhenNothingFits)
{
    CountingCostFramework framework;
    EXPECT_EQ(sortedNames(packingCut(cutterChain(), cyclesOf(25), framework, {48000, 32})), (Names{"c", "d", "out"}));
    const Names fallback = packingCut(cutterChain(), cyclesOf(1), framework, {48000, 32});
    EXPECT_EQ(fallback, GraphCutter(cutterChain(), {}, GraphCutter::Balanced).selection());
    EXPECT_FALSE(fallback.empty());
}

// Cut in place, the fit names the nodes that stay: every node the cut
// does not move, in node order; a node cut alone, a balanced fallback and
// no cut at all come as the moving side does.
TEST(GraphCutterTest, ACutInPlaceNamesWhatTheMovingSideLeaves)
{
    CountingCostFramework framework;
    const auto withLooseEnds = [] {
        // Two Sinks without inputs, which serve no object: when all fits,
        // they alone move.
        ModelGraph g = cutterChain();
        for (const char* name : {"loose1", "loose2"}) {
            GraphNode sink(name);
            sink.setNodeClass(GraphNode::DeviceAbstraction);
            sink.setProperty("#TYPE", Variant(std::string("Sink")));
            g.addNode(sink);
        }
        return g;
    };
    const auto wide = [] {
        ModelGraph g;
        g.addNode(cutterObject("a"));
        g.addNode(cutterObject("wide", 128, 1));
        g.connect({"a", "o0"}, {"wide", "i0"});
        return g;
    };
    const auto single = [] {
        ModelGraph g;
        g.addNode(cutterIONode("in", "Source"));
        g.addNode(cutterObject("a")).setProperty("#PROP/cost", Variant(10.0));
        g.connect({"in", "o_source"}, {"a", "i0"});
        return g;
    };
    const struct Case {
        const char* name;
        std::function<ModelGraph()> graph;
    } cases[] = {
        {"chain", cutterChain}, {"chain and loose ends", withLooseEnds}, {"wide", wide}, {"single", single}};
    int staying = 0;
    for (const Case& c : cases)
        for (double capacity : {0.0, 1.0, 10.0, 25.0, 30.0, 40.0, 1000.0}) {
            SCOPED_TRACE(std::string(c.name) + " capacity " + std::to_string(capacity));
            const ModelGraph g = c.graph();
            const Names moving = packingCut(g, cyclesOf(capacity), framework, {48000, 32});
            const PackingCut inPlace = packingCutInPlace(g, cyclesOf(capacity), framework, {48000, 32});
            if (!inPlace.stays) {
                EXPECT_EQ(inPlace.names, moving);
                continue;
            }
            ++staying;
            ASSERT_FALSE(moving.empty());
            Names rest;
            for (const auto& [name, node] : g.nodes())
                if (std::find(moving.begin(), moving.end(), node.name()) == moving.end())
                    rest.push_back(node.name());
            EXPECT_EQ(inPlace.names, rest);
        }
    EXPECT_GE(staying, 6) << "the fit must name what stays for most cases";
}

// Objects n0..n<count-1> joined by the arcs (producer, consumer), each arc
// into an input of its own and out of the producer's one output; a Source
// feeds n0 and a Sink drains the last object. Arcs listed in `feedback`
// are marked so.
ModelGraph cutterGraphOf(int count, const std::vector<std::pair<int, int>>& arcs,
                         const std::vector<std::pair<int, int>>& feedback = {})
{
    const auto name = [](int i) { return "n" + std::to_string(i); };
    std::vector<int> inputs(static_cast<std::size_t>(count), 0);
    for (const auto& [from, to] : arcs)
        ++inputs[static_cast<std::size_t>(to)];
    ++inputs[0];
    ModelGraph g;
    g.addNode(cutterIONode("in", "Source"));
    for (int i = 0; i < count; ++i)
        g.addNode(cutterObject(name(i), std::max(1, inputs[static_cast<std::size_t>(i)]), 1));
    g.addNode(cutterIONode("out", "Sink"));
    std::vector<int> used(static_cast<std::size_t>(count), 0);
    const auto input = [&](int to) { return "i" + std::to_string(used[static_cast<std::size_t>(to)]++); };
    g.connect({"in", "o_source"}, {name(0), input(0)});
    for (const auto& [from, to] : arcs) {
        GraphArc& arc = g.connect({name(from), "o0"}, {name(to), input(to)});
        if (std::find(feedback.begin(), feedback.end(), std::make_pair(from, to)) != feedback.end())
            arc.setProperty("#FEEDBACK", Variant(true));
    }
    g.connect({name(count - 1), "o0"}, {"out", "i_sink"});
    return g;
}

// A remainder cut in place again and again, as bin packing cuts a large
// graph: the fit reading the view carried from cut to cut chooses what a
// fit reading the remainder afresh chooses, at every cut, and the view
// still describes the remainder after each cut it was told of.
TEST(GraphCutterTest, AFitViewCarriedFromCutToCutChoosesAsAFreshOne)
{
    CountingCostFramework framework;
    std::vector<std::pair<int, int>> chain, ladder, fan, crossed;
    for (int i = 0; i + 1 < 12; ++i)
        chain.emplace_back(i, i + 1);
    // Two rows 0..5 and 6..11 with rungs from the upper row to the next of
    // the lower, the lower row's end feeding the last object.
    for (int i = 0; i + 1 < 6; ++i) {
        ladder.emplace_back(i, i + 1);
        ladder.emplace_back(i + 6, i + 7);
        ladder.emplace_back(i, i + 7);
    }
    ladder.emplace_back(0, 6);
    ladder.emplace_back(5, 11);
    // One object fanning out to eight that join again, twice.
    for (int i = 1; i <= 4; ++i) {
        fan.emplace_back(0, i);
        fan.emplace_back(i, 5);
        fan.emplace_back(5, 5 + i);
        fan.emplace_back(5 + i, 10);
    }
    fan.emplace_back(10, 11);
    // Arcs that skip ahead, in an order other than the names'.
    crossed = chain;
    for (const auto& arc : {std::make_pair(0, 9), std::make_pair(2, 11), std::make_pair(3, 7),
                            std::make_pair(1, 10)})
        crossed.push_back(arc);
    std::vector<std::pair<int, int>> looped = chain;
    looped.emplace_back(9, 2);
    const struct Case {
        const char* name;
        ModelGraph graph;
    } cases[] = {
        {"chain", cutterGraphOf(12, chain)},
        {"ladder", cutterGraphOf(12, ladder)},
        {"fan", cutterGraphOf(12, fan)},
        {"crossed", cutterGraphOf(12, crossed)},
        {"feedback", cutterGraphOf(12, looped, {{9, 2}})},
    };
    int carried = 0;
    for (const Case& c : cases)
        for (double capacity : {1.0, 2.0, 3.0, 5.0}) {
            SCOPED_TRACE(std::string(c.name) + " capacity " + std::to_string(capacity));
            auto remainder = std::make_shared<ModelGraph>(c.graph);
            FitView view;
            for (int step = 0; step < 20; ++step) {
                SCOPED_TRACE("cut " + std::to_string(step));
                const bool wasDescribed = view.describes(*remainder);
                const PackingCut fresh = packingCutInPlace(*remainder, cyclesOf(capacity), framework, {48000, 32});
                const PackingCut cut =
                    packingCutInPlace(*remainder, cyclesOf(capacity), framework, {48000, 32}, &view);
                ASSERT_EQ(cut.names, fresh.names);
                ASSERT_EQ(cut.stays, fresh.stays);
                if (cut.names.empty())
                    break;
                if (wasDescribed)
                    ++carried;
                // The cut as bin packing makes it: what stays moves out of
                // the remainder, which gets link ends for the crossing arcs.
                Names staying;
                if (cut.stays) {
                    staying = cut.names;
                } else {
                    for (const auto& [name, node] : remainder->nodes())
                        if (std::find(cut.names.begin(), cut.names.end(), node.name()) == cut.names.end())
                            staying.push_back(node.name());
                }
                auto kept = std::make_shared<ModelGraph>();
                Names added, addedToKept;
                GraphUtilities::cutGraph(remainder, kept, staying, added, addedToKept);
                view.cutInPlace(*remainder, staying, added);
                EXPECT_TRUE(view.describes(*remainder));
            }
        }
    EXPECT_GE(carried, 40) << "most fits must read the carried view";
}

TEST(GraphCutterTest, AFitViewToldOfANodeItCannotHoldDescribesNothing)
{
    CountingCostFramework framework;
    ModelGraph g = cutterChain();
    FitView view;
    EXPECT_FALSE(view.describes(g));
    ASSERT_FALSE(packingCutInPlace(g, cyclesOf(25), framework, {48000, 32}, &view).names.empty());
    EXPECT_TRUE(view.describes(g));
    // A cut of another graph is not this view's.
    ModelGraph other = cutterChain();
    view.cutInPlace(other, {"a"}, {});
    EXPECT_TRUE(view.describes(g));
    // An object added by a "cut" is no link end: the view cannot follow.
    g.addNode(cutterObject("e"));
    view.cutInPlace(g, {}, {"e"});
    EXPECT_FALSE(view.describes(g));
    // A moved name the view never held.
    ModelGraph h = cutterChain();
    FitView second;
    ASSERT_FALSE(packingCutInPlace(h, cyclesOf(25), framework, {48000, 32}, &second).names.empty());
    h.addNode(cutterObject("e"));
    h.removeNode("e");
    second.cutInPlace(h, {"nothing"}, {});
    EXPECT_FALSE(second.describes(h));
}

TEST(GraphCutterTest, FourThreadsCutOneGraphWithOneFrameworkAlike)
{
    CountingCostFramework framework;
    const ModelGraph shared = cutterChain();
    std::vector<Names> found(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                found[t] = sortedNames(packingCut(shared, cyclesOf(25), framework, {48000, 32}));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const Names& names : found)
        EXPECT_EQ(names, (Names{"c", "d", "out"}));
}

} // namespace
} // namespace XModel
