/*
 * Checks the carried buffer count against DelayCompensation::countBuffers, which serves as the
 * reference. Random graphs are cut in place again and again, and after each cut the counter's ends
 * and count are compared with a walk of the graph. Small fixed graphs cover the cases in which
 * count must give nothing, and the tie between a counter and the one graph it was built on.
 */
#include "Compiler/Core/BufferCounter.h"

#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace XModel {
namespace {

// Run order for sinks. The counter places ends by their type alone, and addNode refuses an object
// that carries this value.
constexpr long long kLast = std::numeric_limits<long long>::max();

// Sets no "#TYPE", so the counter takes the node as an object. Two inputs and two outputs let one
// node read several buffers and leave one output unread while the other is read.
GraphNode object(const std::string& name, long long order)
{
    GraphNode n(name);
    n.setNodeClass(2);
    n.addInputPort({"i0", 1});
    n.addInputPort({"i1", 1});
    n.addOutputPort({"o0", 1});
    n.addOutputPort({"o1", 1});
    n.setProperty("#ORDER", Variant(order));
    return n;
}

// The order is 0 for a source and kLast for a sink, which puts them around objects numbered from
// 1.
GraphNode end(const std::string& name, bool source)
{
    GraphNode n(name);
    n.setProperty("#TYPE", Variant(std::string(source ? "Source" : "Sink")));
    if (source)
        n.addOutputPort({"o_source", 1});
    else
        n.addInputPort({"i_sink", 1});
    n.setProperty("#ORDER", Variant(source ? 0LL : kLast));
    return n;
}

std::string name(int i) { return "n-" + std::to_string(i); }

// Objects in a run order with ties, fed by earlier objects, by sources and
// now and then by a later object (read before it runs), with outputs left
// unread, read twice and drained by sinks.
std::shared_ptr<ModelGraph> randomGraph(std::mt19937& random, int objects)
{
    auto g = std::make_shared<ModelGraph>();
    // Orders run 1, 1, 2, 2 and so on, so neighbours in pairs tie and the counter has to break
    // ties by node order.
    for (int i = 0; i < objects; ++i)
        g->addNode(object(name(i), 1 + i / 2));
    int ends = 0;
    for (int i = 0; i < objects; ++i)
        for (const char* port : {"i0", "i1"}) {
            // Picks 0 to 4 read an earlier object, 5 and 6 a new source, 7 a later object, and 8
            // and 9 leave the port without an arc. Object 0 has no earlier one, so its picks 0 to
            // 6 all give a source.
            const unsigned pick = random() % 10;
            const std::string out = random() % 2 ? "o0" : "o1";
            if (pick < 5 && i > 0) {
                g->updateArc(GraphArc({name(static_cast<int>(random() % static_cast<unsigned>(i))), out},
                                      {name(i), port}));
            } else if (pick < 7) {
                const std::string source = "s-" + std::to_string(ends++);
                g->addNode(end(source, true));
                g->updateArc(GraphArc({source, "o_source"}, {name(i), port}));
            } else if (pick < 8 && i + 1 < objects) {
                // With 6 objects and i at 3 this gives 4 or 5. The check on i + 1 keeps the
                // divisor above zero for the last object.
                const int later = i + 1 + static_cast<int>(random() % static_cast<unsigned>(objects - i - 1));
                g->updateArc(GraphArc({name(later), out}, {name(i), port}));
            }
        }
    // Several sinks may draw the same output, which then has more than one arc to count.
    for (int k = 0; k < objects / 3; ++k) {
        const std::string sink = "t-" + std::to_string(k);
        g->addNode(end(sink, false));
        g->updateArc(GraphArc({name(static_cast<int>(random() % static_cast<unsigned>(objects))), "o0"},
                              {sink, "i_sink"}));
    }
    return g;
}

// The counter carried over cut after cut of a graph in place tells what
// countBuffers finds in the graph each time, the cut's new link ends in
// their run places as an item's maker sets them.
TEST(BufferCounterTest, CarriedCountMatchesACountAfreshAfterEveryCut)
{
    // The fixed seed repeats the same graphs and cuts on every run, so a failing round and cut can
    // be found again.
    std::mt19937 random(17);
    int carried = 0;
    for (int round = 0; round < 60; ++round) {
        // Sizes run from 6 to 45 objects and then start over at 6.
        const std::shared_ptr<ModelGraph> g = randomGraph(random, 6 + round % 40);
        BufferCounter counter;
        counter.build(*g);
        ASSERT_EQ(counter.count(*g), DelayCompensation::countBuffers(*g)) << "round " << round;
        for (int cut = 0; cut < 8; ++cut) {
            // Any few nodes move out, objects and ends alike.
            std::vector<std::string> moving;
            // The names are gathered first because the cut changes the node map this loop walks.
            for (const auto& [nodeName, node] : g->nodes())
                if (random() % 5 == 0)
                    moving.push_back(nodeName);
            if (moving.empty())
                continue;
            auto out = std::make_shared<ModelGraph>();
            std::vector<std::string> added, addedOut;
            GraphUtilities::cutGraph(g, out, moving, added, addedOut);
            // The counter can follow the cut before the new links get their run order, because it
            // never reads the order of an end. countBuffers runs only after the orders are set.
            counter.cutInPlace(*g, moving, added);
            for (const std::string& link : added)
                g->setNodeProperty(link, "#ORDER",
                                   Variant(GraphUtilities::nodeType(g->nodes().at(link)) == "Source" ? 0LL : kLast));
            const bool anyObject = std::any_of(g->nodes().begin(), g->nodes().end(), [](const auto& entry) {
                const std::string& type = GraphUtilities::nodeType(entry.second);
                return type != "Source" && type != "Sink";
            });
            // Once only ends are left the counter gives no value, so the round stops before the
            // check that it has one.
            if (!anyObject)
                break;
            std::vector<const GraphNode*> ends;
            for (const auto& [nodeName, node] : g->nodes()) {
                const std::string& type = GraphUtilities::nodeType(node);
                if (type == "Source" || type == "Sink")
                    ends.push_back(&node);
            }
            // Compares addresses in order, so the counter must hold the graph's own nodes and not
            // merely equal names.
            ASSERT_EQ(counter.ends(), ends) << "round " << round << " cut " << cut;
            const std::optional<std::int32_t> counted = counter.count(*g);
            // Asked separately so that an empty result fails here with a message of its own.
            ASSERT_TRUE(counted.has_value()) << "round " << round << " cut " << cut;
            ASSERT_EQ(counted, DelayCompensation::countBuffers(*g)) << "round " << round << " cut " << cut;
            ++carried;
        }
    }
    // Empty cuts and rounds that run out of objects skip the comparison. Of at most 60 * 8 = 480
    // comparisons, more than 200 must really have taken place for the test to mean anything.
    EXPECT_GT(carried, 200);
}

// What the counter cannot follow it leaves to countBuffers, which refuses
// or throws as before.
TEST(BufferCounterTest, GraphsItCannotFollowAreLeftToACountAfresh)
{
    // Most changes make build give up. An arc into a port its reader lacks is caught later, in
    // count, where the arcs taken by readers fall short of the graph's arcs.
    const struct Case {
        const char* what;
        std::function<void(ModelGraph&)> change;
    } cases[] = {
        {"an object without a run order", [](ModelGraph& g) { g.removeNodeProperty("n-1", "#ORDER"); }},
        {"an object ordered with the sources", [](ModelGraph& g) { g.setNodeProperty("n-1", "#ORDER", Variant(0LL)); }},
        {"an arc from a port its producer lacks",
         [](ModelGraph& g) { g.updateArc(GraphArc({"n-0", "o7"}, {"n-2", "i1"})); }},
        {"an arc from no node", [](ModelGraph& g) { g.updateArc(GraphArc({"gone", "o0"}, {"n-2", "i1"})); }},
        {"an arc into a port its reader lacks",
         [](ModelGraph& g) { g.updateArc(GraphArc({"n-0", "o1"}, {"n-2", "i9"})); }},
        {"a source that reads", [](ModelGraph& g) {
             // An end with a port on the wrong side is refused by addNode even though no arc uses
             // that port.
             GraphNode source = end("s-x", true);
             source.addInputPort({"i0", 1});
             g.addNode(source);
         }},
        {"a sink that feeds", [](ModelGraph& g) {
             GraphNode sink = end("t-x", false);
             sink.addOutputPort({"o0", 1});
             g.addNode(sink);
         }},
        {"no objects", [](ModelGraph& g) {
             for (const char* n : {"n-0", "n-1", "n-2"})
                 g.removeNode(n);
         }},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        for (int i = 0; i < 3; ++i)
            g.addNode(object(name(i), i + 1));
        g.updateArc(GraphArc({"n-0", "o0"}, {"n-1", "i0"}));
        g.updateArc(GraphArc({"n-1", "o0"}, {"n-2", "i0"}));
        BufferCounter counter;
        counter.build(g);
        // The two buffers live over positions 0-1 and 1-2 and meet at position 1, hence 2. This
        // shows that the graph could be followed before the change.
        EXPECT_EQ(counter.count(g), 2) << c.what;
        c.change(g);
        // Building again with the same counter also shows that nothing of the earlier answer
        // survives.
        counter.build(g);
        EXPECT_EQ(counter.count(g), std::nullopt) << c.what;
    }
}

// A counter tells only the graph it was built on.
TEST(BufferCounterTest, DescribesOnlyItsOwnGraph)
{
    ModelGraph g;
    g.addNode(object("n-0", 1));
    g.addNode(object("n-1", 2));
    g.updateArc(GraphArc({"n-0", "o0"}, {"n-1", "i0"}));
    // Equal in content but at another address, and the address is what describes compares.
    const ModelGraph copy = g;
    BufferCounter counter;
    EXPECT_FALSE(counter.describes(g));
    counter.build(g);
    EXPECT_TRUE(counter.describes(g));
    EXPECT_FALSE(counter.describes(copy));
    EXPECT_EQ(counter.count(copy), std::nullopt);
    // A cut reported for another graph must change nothing, although "n-0" is a name the counter
    // knows. The count stays 1, from the single buffer alive at positions 0 and 1.
    counter.cutInPlace(copy, {"n-0"}, {});
    EXPECT_EQ(counter.count(g), 1);
    counter.clear();
    EXPECT_FALSE(counter.describes(g));
}

} // namespace
} // namespace XModel
