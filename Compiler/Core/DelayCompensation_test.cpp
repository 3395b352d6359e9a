/*
 * Builds small graphs by hand and at random, runs the delay and buffer passes over them and checks
 * the properties left on arcs and nodes. The passes share no state but the graphs:
 * computeArcDelays writes "#DELAY", computeCompensation turns that into "#DELAYCOMP" across all
 * graphs at once, and insertDelays then changes one graph at a time and needs a run order too. The
 * buffer tests set "#ORDER" themselves and compare countBuffers, allocateBuffers and
 * checkBufferIds with each other. The two random tests work out arrival times and buffer lifetimes
 * on their own, so that they don't repeat the passes' reasoning. The last test covers
 * splitSourceFanOut.
 */
#include "Compiler/Core/DelayCompensation.h"

#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Core/SourceFanOut.h"
#include "Compiler/Core/testsupport/OneHopDesign.h"

#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

namespace XModel::DelayCompensation {
namespace {

using GraphUtilities::assignRunOrder;
using GraphUtilities::cutGraph;

// Ports are named by position, i0, i1 and on for inputs, o0, o1 and on for outputs. The arc ends
// written out in the tests rely on these names.
GraphNode delayNode(const std::string& name, int inputs, int outputs)
{
    GraphNode n(name);
    n.setNodeClass(2);
    for (int i = 0; i < inputs; ++i)
        n.addInputPort({"i" + std::to_string(i), 1});
    for (int i = 0; i < outputs; ++i)
        n.addOutputPort({"o" + std::to_string(i), 1});
    return n;
}

// Arcs are looked up by their target, as an input has one arc at most. The default of -1 keeps an
// arc whose delay was never written apart from one at 0 hops.
int delayAt(const ModelGraph& g, const GraphArcEnd& target)
{
    return g.arcs().at(target).property("#DELAY", Variant(-1)).get<int>();
}

// A missing "#DELAYCOMP" and a value of 0 look the same here. A test that must tell them apart
// counts the property instead.
int compAt(const ModelGraph& g, const GraphArcEnd& target)
{
    return g.arcs().at(target).property("#DELAYCOMP", Variant(0)).get<int>();
}

using testsupport::thrownText;

TEST(DelayCompensationTest, OneGraphHasNoDelay)
{
    auto g = std::make_shared<ModelGraph>();
    g->addNode(delayNode("A", 0, 1));
    g->addNode(delayNode("B", 1, 1));
    g->addNode(delayNode("C", 1, 0));
    g->connect({"A", "o0"}, {"B", "i0"});
    g->connect({"B", "o0"}, {"C", "i0"});
    assignRunOrder(*g, "#ORDER", 0, 0);
    computeArcDelays({g});
    EXPECT_EQ(delayAt(*g, {"B", "i0"}), 0);
    EXPECT_EQ(delayAt(*g, {"C", "i0"}), 0);
    // Without an arc link no path is late, so the latency is 0 hops and insertDelays has nothing
    // to do and returns false.
    EXPECT_EQ(computeCompensation({g}), 0);
    EXPECT_FALSE(insertDelays(*g, 128));
    EXPECT_EQ(g->node("B").properties().count("#FEEDBACKLOOP"), 0u);
}

// S2 -> B -> J with S2 and B cut into another graph, and A -> J: the link
// makes one input of J a hop late, and its local input is delayed to match.
TEST(DelayCompensationTest, LocalPathIsDelayedToMatchTheLinkedOne)
{
    const auto [a, b] = testsupport::oneHopDesign();
    assignRunOrder(*a, "#ORDER", 0, 0);
    // The second graph is numbered from 100, which keeps its run order apart from that of the
    // first.
    assignRunOrder(*b, "#ORDER", 100, 0);
    // Read before insertDelays, which moves J's run order.
    const long long orderOfJ = a->node("J").property("#ORDER", Variant(0LL)).get<long long>();
    computeArcDelays({a, b});
    EXPECT_EQ(delayAt(*a, {"J", "i0"}), 1);
    EXPECT_EQ(delayAt(*a, {"J", "i1"}), 0);
    // J's inputs arrive at 1 and 0 hops, so the latency is 1 and the local input i1 has to wait 1
    // - 0 = 1 hop.
    EXPECT_EQ(computeCompensation({a, b}), 1);
    EXPECT_EQ(compAt(*a, {"J", "i1"}), 1);
    EXPECT_TRUE(insertDelays(*a, 128));
    // The node's name is made from the arc it splits: source node and port, then target node and
    // port, here A, o0, J and i1.
    const GraphNode& delay = a->node("/#Delay-Ao0Ji1");
    EXPECT_EQ(delay.property("#TYPE", Variant("")).get<std::string>(), "DelayCompDA");
    // 1 hop times 128 samples per hop.
    EXPECT_EQ(delay.property("#PROP/samples", Variant(0u)).get<unsigned int>(), 128u);
    // The delay takes over J's place in the run order and J moves up by one, so the delay has run
    // by the time J reads it.
    EXPECT_EQ(delay.property("#ORDER", Variant(0LL)).get<long long>(), orderOfJ);
    EXPECT_EQ(a->node("J").property("#ORDER", Variant(0LL)).get<long long>(), orderOfJ + 1);
    // The arc into J now starts at the delay node and carries the delay after compensation, so
    // both inputs of J stand at 1 hop.
    EXPECT_EQ(delayAt(*a, {"J", "i1"}), 1);
    EXPECT_EQ(a->arcs().at({"J", "i1"}).source().text(), "/#Delay-Ao0Ji1:o_out");
    EXPECT_EQ(a->arcs().at({"/#Delay-Ao0Ji1", "i_in"}).source().text(), "A:o0");
}

// A link's far end is found by name as a graph's nodes are: a Source whose
// path writes the number of its Sink's name with a leading zero still finds
// it.
TEST(DelayCompensationTest, TheLinkedSinkIsFoundAsTheNodeMapFindsNames)
{
    auto a = std::make_shared<ModelGraph>();
    a->addNode(testsupport::dspNode("A", 0, 1));
    a->addNode(testsupport::dspNode("S2", 0, 1));
    a->addNode(testsupport::dspNode("B-7", 1, 1));
    a->addNode(testsupport::dspNode("J", 2, 0));
    a->connect({"S2", "o0"}, {"B-7", "i0"});
    a->connect({"B-7", "o0"}, {"J", "i0"});
    a->connect({"A", "o0"}, {"J", "i1"});
    auto b = std::make_shared<ModelGraph>();
    std::vector<std::string> newA, newB;
    cutGraph(a, b, {"S2", "B-7"}, newA, newB);
    GraphNode& source = a->node("/#CUTJ/i0");
    // Checks what cutGraph wrote before it is replaced, so that the next line really changes just
    // the spelling of the number, from B-7 to B-07.
    ASSERT_EQ(source.property("#PROP/path", Variant("")).get<std::string>(), "#GRAPH/#CUTB-7/o0");
    source.setProperty("#PROP/path", Variant("#GRAPH/#CUTB-07/o0"));
    assignRunOrder(*a, "#ORDER", 0, 0);
    assignRunOrder(*b, "#ORDER", 100, 0);
    computeArcDelays({a, b});
    // A Source whose Sink wasn't found would count as an ordinary node without inputs, and this
    // delay would be 0 instead of 1.
    EXPECT_EQ(delayAt(*a, {"J", "i0"}), 1);
    EXPECT_EQ(delayAt(*a, {"J", "i1"}), 0);
}

// Sinks in three graphs at 0, 1 and 2 hops.
TEST(DelayCompensationTest, SinksOfTheDesignLineUp)
{
    auto a = std::make_shared<ModelGraph>();
    a->addNode(delayNode("S", 0, 1));
    a->addNode(delayNode("K0", 1, 0));
    a->addNode(delayNode("M1", 1, 1));
    a->addNode(delayNode("K1", 1, 0));
    a->addNode(delayNode("M2", 1, 1));
    a->addNode(delayNode("K2", 1, 0));
    // F is joined to nothing and stays in the first graph. The expected figures must come out as
    // if it weren't there.
    a->addNode(delayNode("F", 0, 3));
    a->connect({"S", "o0"}, {"K0", "i0"});
    a->connect({"S", "o0"}, {"M1", "i0"});
    a->connect({"M1", "o0"}, {"K1", "i0"});
    a->connect({"M1", "o0"}, {"M2", "i0"});
    a->connect({"M2", "o0"}, {"K2", "i0"});
    auto b = std::make_shared<ModelGraph>();
    auto c = std::make_shared<ModelGraph>();
    std::vector<std::string> na, nb;
    // The first cut moves all four nodes out of the first graph, the second takes M2 and K2 on
    // from there. That leaves one link from S to M1 and another from M1 to M2, so K2 lies behind
    // two links.
    cutGraph(a, b, {"M1", "K1", "M2", "K2"}, na, nb);
    cutGraph(b, c, {"M2", "K2"}, na, nb);
    computeArcDelays({a, b, c});
    EXPECT_EQ(computeCompensation({a, b, c}), 2);
    // Each sink waits for the latest one, at 2 hops: K0 by 2 - 0 = 2, K1 by 2 - 1 = 1 and K2 by 2
    // - 2 = 0.
    EXPECT_EQ(compAt(*a, {"K0", "i0"}), 2);
    EXPECT_EQ(compAt(*b, {"K1", "i0"}), 1);
    EXPECT_EQ(compAt(*c, {"K2", "i0"}), 0);
}

TEST(DelayCompensationTest, FailuresNameTheirCause)
{
    // Output arcs with known delays 1 and 2.
    ModelGraph g;
    g.addNode(delayNode("N", 0, 2));
    g.addNode(delayNode("X", 1, 0));
    g.addNode(delayNode("Y", 1, 0));
    // The delays are set by hand, without computeArcDelays, to give one node outputs at 1 and 2
    // hops. computeCompensation expects the known delays on a node's output arcs to agree.
    g.connect({"N", "o0"}, {"X", "i0"}).setProperty("#DELAY", Variant(1));
    g.connect({"N", "o1"}, {"Y", "i0"}).setProperty("#DELAY", Variant(2));
    auto shared = std::make_shared<ModelGraph>(g);
    const std::string text = thrownText<XModelException>([&] { computeCompensation({shared}); });
    // rfind with position 0 tests for a prefix, so the place in the source that follows the colon
    // is left open.
    EXPECT_EQ(text.rfind("Output delays are inconsistent. Node 'N'\narc1: N:o0 -> X:i0\narc2: N:o1 -> Y:i0\n[ "
                         "Compiler/Core/DelayCompensation:",
                         0),
              0u)
        << text;

    // A cycle without loop marks lists the path, last node first.
    auto cycle = std::make_shared<ModelGraph>();
    cycle->addNode(delayNode("A", 1, 1));
    cycle->addNode(delayNode("B", 1, 2));
    cycle->addNode(delayNode("K", 1, 0));
    cycle->connect({"A", "o0"}, {"B", "i0"});
    cycle->connect({"B", "o0"}, {"A", "i0"});
    // K gives the walk an end to start from. Going backwards, K reads B, B reads A and A reads B
    // again, which yields the printed order B, A, B, K.
    cycle->connect({"B", "o1"}, {"K", "i0"});
    const std::string loop = thrownText<XModelException>([&] { computeArcDelays({cycle}); });
    EXPECT_NE(loop.find("Detected feedback loop in graph, but it was not marked as feedback. Aborting delay "
                        "calculation.\nNodes in feedback loop: \n   ---> [B] --->\n   ---> [A] --->\n   ---> [B] "
                        "--->\n   ---> [K] --->\n"),
              std::string::npos)
        << loop;

    // Marked, the same cycle completes with the loop arcs at their sources' delay.
    cycle->arc({"B", "i0"}).setProperty("#FEEDBACKLOOP", Variant(true));
    cycle->arc({"A", "i0"}).setProperty("#FEEDBACKLOOP", Variant(true));
    computeArcDelays({cycle});
    EXPECT_EQ(delayAt(*cycle, {"B", "i0"}), 0);
    EXPECT_EQ(delayAt(*cycle, {"A", "i0"}), 0);
    computeCompensation({cycle});
    // Counts the property, since compAt would give 0 for a missing value as well: a loop arc gets
    // no "#DELAYCOMP" at all.
    EXPECT_EQ(cycle->arcs().at({"A", "i0"}).properties().count("#DELAYCOMP"), 0u);

    // The target of an arc to be delayed has no run order.
    ModelGraph unordered;
    unordered.addNode(delayNode("P", 0, 1));
    unordered.addNode(delayNode("Q", 1, 0));
    // "#DELAYCOMP" is set by hand so that insertDelays has work to do, while Q has no "#ORDER" for
    // the new node to take over.
    unordered.connect({"P", "o0"}, {"Q", "i0"}).setProperty("#DELAYCOMP", Variant(1));
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { insertDelays(unordered, 64); }), "graph has invalid run order");
    // Splitting the arc would have left two. One arc shows that the failure came before the graph
    // was changed.
    EXPECT_EQ(unordered.arcs().size(), 1u);
}

TEST(DelayCompensationTest, ShortLinkPathIsAnOrdinaryNode)
{
    GraphNode source = delayNode("L", 0, 1);
    source.setProperty("#PROP/isArcLink", Variant(true));
    source.setProperty("#TYPE", Variant("Source"));
    // The name of the far end is what follows the first six characters of the path. Four
    // characters leave nothing to name, so the result is empty and the walks treat the node as one
    // without a link.
    source.setProperty("#PROP/path", Variant("#GRA"));
    EXPECT_EQ(linkedSourceName(source), "");
    // The six characters are skipped without being compared, so other text of the same length
    // gives the same result.
    source.setProperty("#PROP/path", Variant("xxxxxx/S"));
    EXPECT_EQ(linkedSourceName(source), "/S");
}

// Runs on a thread with a small stack: a walk that recursed per node would
// overflow it long before 20,000 nodes.
TEST(DelayCompensationTest, ADeepChainRunsOnASmallStack)
{
    auto g = std::make_shared<ModelGraph>();
    const int n = 20000;
    // The first node has no input and the last no output, so the chain has one start and one sink.
    for (int i = 0; i < n; ++i)
        g->addNode(delayNode("n-" + std::to_string(i), i == 0 ? 0 : 1, i == n - 1 ? 0 : 1));
    for (int i = 1; i < n; ++i)
        g->connect({"n-" + std::to_string(i - 1), "o0"}, {"n-" + std::to_string(i), "i0"});
    // Carries the graph in and the error text out. It lives on the test's own stack, so the thread
    // has to be joined before the test returns.
    struct Job {
        std::shared_ptr<ModelGraph> graph;
        std::string error;
    } job{g, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 512 * 1024 bytes over 20,000 nodes leaves about 26 bytes a node, too little for a call frame
    // each.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // ASSERT rather than EXPECT: if no thread was started the test returns here, as there is no
    // valid handle to join.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* j = static_cast<Job*>(p);
                      // An exception that left the thread's start function would end the whole
                      // process, so its text is passed back instead.
                      try {
                          // No run order has been assigned: these two passes do without one,
                          // unlike insertDelays.
                          computeArcDelays({j->graph});
                          computeCompensation({j->graph});
                      } catch (const std::exception& e) {
                          j->error = e.what();
                      }
                      return nullptr;
                  },
                  &job),
              0);
    // After the join the thread's write to job.error is complete and can be read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.error, "");
    EXPECT_EQ(delayAt(*g, {"n-" + std::to_string(n - 1), "i0"}), 0);
}

// Our own account of arrival in hops after insertion: one per link, a delay
// object's samples over the samples per hop.
struct Arrival {
    // Held by reference, so the vector must outlive this object.
    const std::vector<std::shared_ptr<ModelGraph>>& graphs;
    int samplesPerHop;
    // Keyed by graph as well as name, since link nodes of the same name can stand in two graphs.
    // Values are kept for good, so the graphs must not change after the first call of at().
    std::map<std::pair<const ModelGraph*, std::string>, int> memo;

    // The Sink that a Source names, told apart from others of its name by
    // its own path naming the Source back.
    std::pair<ModelGraph*, const GraphNode*> partner(const std::string& sink, const std::string& source)
    {
        for (const auto& g : graphs) {
            auto it = g->nodes().find(sink);
            if (it == g->nodes().end())
                continue;
            // One Sink can feed several Sources, so its path is split into a list and any entry
            // that names the Source will do.
            const std::vector<std::string> back =
                GraphUtilities::splitLinkPaths(it->second.property("#PROP/path", Variant("")).toString());
            if (std::find(back.begin(), back.end(), source) != back.end())
                return {g.get(), &it->second};
        }
        return {nullptr, nullptr};
    }

    // The arrival time at a node's output, found by recursion over its inputs. It needs graphs
    // without cycles, because the memo is filled after the inputs are done; the test's graphs are
    // small enough for recursion.
    int at(ModelGraph& g, const GraphNode& n)
    {
        const auto key = std::make_pair(static_cast<const ModelGraph*>(&g), n.name());
        if (auto it = memo.find(key); it != memo.end())
            return it->second;
        int value = 0;
        const std::string linked = linkedSourceName(n);
        if (!linked.empty()) {
            auto [lg, ln] = partner(linked, n.name());
            // Crossing the link costs one hop: a Sink reached at 2 gives 3 at its Source.
            value = at(*lg, *ln) + 1;
        } else {
            // The latest input decides. A node without inputs stays at 0.
            for (const auto& [target, arc] : g.inputArcs(n.name()))
                value = std::max(value, at(g, g.node(arc.source().nodeName())));
            // Samples are turned back into hops: 128 samples at 64 per hop add 2.
            if (n.property("#TYPE", Variant("")).toString() == "DelayCompDA")
                value += static_cast<int>(n.property("#PROP/samples", Variant(0u)).get<unsigned int>()) / samplesPerHop;
        }
        memo[key] = value;
        return value;
    }
};

// Text for failure messages: each arc with its delay (d, -1 when missing) and its compensation (c,
// 0 when missing), graph by graph.
std::string dump(const std::vector<std::shared_ptr<ModelGraph>>& graphs)
{
    std::string out;
    for (const auto& g : graphs) {
        out += "\n--\n";
        for (const auto& [t, arc] : g->arcs())
            out += arc.text() + " d=" + arc.property("#DELAY", Variant(-1)).toString() + " c=" +
                   arc.property("#DELAYCOMP", Variant(0)).toString() + "\n";
    }
    return out;
}

TEST(DelayCompensationPropertyTest, AfterInsertionEveryJoinAndEverySinkLineUp)
{
    // The fixed seed gives the same graphs in each run, so a failing round can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 60; ++round) {
        // A random DAG: arcs only from lower to higher numbers. Nodes that
        // feed nothing have no output ports: they are the design's sinks.
        auto whole = std::make_shared<ModelGraph>();
        // Between 4 and 15 nodes.
        const int n = 4 + round % 12;
        std::vector<GraphArc> arcs;
        std::set<int> feeding;
        // Starts at 1 because node 0 has no lower number to read from. Every other node gets one
        // to three inputs, so n-0 is the one node without any.
        for (int i = 1; i < n; ++i) {
            const int inputs = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < inputs; ++k) {
                const int from = static_cast<int>(random() % static_cast<unsigned>(i));
                arcs.emplace_back(GraphArcEnd{"n-" + std::to_string(from), "o0"},
                                  GraphArcEnd{"n-" + std::to_string(i), "i" + std::to_string(k)});
                // Arcs are collected before the nodes exist, since whether a node gets an output
                // port depends on having a reader.
                feeding.insert(from);
            }
        }
        for (int i = 0; i < n; ++i)
            whole->addNode(delayNode("n-" + std::to_string(i), 4, feeding.count(i) ? 1 : 0));
        for (const GraphArc& arc : arcs)
            whole->updateArc(arc);
        // Cut into three graphs, the second cut from the first's result, so
        // that link nodes of the same name stand in two graphs.
        auto b = std::make_shared<ModelGraph>();
        auto c = std::make_shared<ModelGraph>();
        std::vector<std::string> toB, toC, na, nb;
        for (int i = 0; i < n; ++i) {
            // 0 stays in the first graph and 1 goes to the second. 2 goes to the second as well
            // and from there on to the third, which is why it is put in both lists.
            const unsigned side = random() % 3;
            if (side > 0)
                toB.push_back("n-" + std::to_string(i));
            if (side == 2)
                toC.push_back("n-" + std::to_string(i));
        }
        cutGraph(whole, b, toB, na, nb);
        cutGraph(b, c, toC, na, nb);
        std::vector<std::shared_ptr<ModelGraph>> graphs = {whole, b, c};
        long long start = 0;
        for (const auto& g : graphs) {
            assignRunOrder(*g, "#ORDER", start, 0);
            // Steps of 1000 keep the run orders of the three graphs apart.
            start += 1000;
        }
        // Both passes must have seen all three graphs before the first insertion, since how long
        // an arc waits depends on the latest path in the whole design.
        computeArcDelays(graphs);
        computeCompensation(graphs);
        for (const auto& g : graphs)
            insertDelays(*g, 64);
        // Made after the insertions, so that the memo holds no times from before them.
        Arrival arrival{graphs, 64, {}};
        std::set<int> sinks;
        for (const auto& g : graphs) {
            for (const auto& [name, nd] : g->nodes()) {
                // A set of arrival times: more than one value means that the node's inputs don't
                // line up.
                std::set<int> inputs;
                for (const auto& [target, arc] : std::as_const(*g).inputArcs(nd.name()))
                    inputs.insert(arrival.at(*g, g->node(arc.source().nodeName())));
                const bool sink = nd.outputs().empty() || g->outputArcEnds(nd.name()).empty();
                const bool link = nd.property("#PROP/isArcLink", Variant(false)).get<bool>();
                if (!g->outputArcEnds(nd.name()).empty()) {
                    EXPECT_LE(inputs.size(), 1u) << name << " round " << round << dump(graphs);
                }
                // Only real ends of the design are gathered, not the Sinks of links, whose data
                // travels on. All their input times go into one set, so uneven inputs at a single
                // end fail the check below too.
                if (sink && !link && nd.outputs().empty())
                    sinks.insert(inputs.begin(), inputs.end());
            }
        }
        EXPECT_LE(sinks.size(), 1u) << "round " << round;
        for (const auto& g : graphs)
            EXPECT_TRUE(g->checkArcs().empty());
    }
}

TEST(BufferTest, ChainReusesBuffersAndTheCountFollows)
{
    ModelGraph g;
    for (const char* name : {"A", "B", "C", "D"})
        g.addNode(delayNode(name, 1, 1));
    g.connect({"A", "o0"}, {"B", "i0"});
    g.connect({"B", "o0"}, {"C", "i0"});
    g.connect({"C", "o0"}, {"D", "i0"});
    long long order = 0;
    for (const char* name : {"A", "B", "C", "D"})
        g.setNodeProperty(name, "#ORDER", Variant(order++));
    // A writes buffer 0. B still reads it while writing, so B needs buffer 1. Once B has run, 0 is
    // free again and C takes it. D's output has no reader and adds nothing.
    EXPECT_EQ(allocateBuffers(g), 2u);
    EXPECT_EQ(g.arcs().at({"B", "i0"}).property("#BUFFER_ID", Variant(-1)).get<int>(), 0);
    EXPECT_EQ(g.arcs().at({"C", "i0"}).property("#BUFFER_ID", Variant(-1)).get<int>(), 1);
    EXPECT_EQ(g.arcs().at({"D", "i0"}).property("#BUFFER_ID", Variant(-1)).get<int>(), 0);
    EXPECT_EQ(checkBufferIds(g), 2);
    EXPECT_EQ(checkBufferIds(ModelGraph()), 0);
    EXPECT_EQ(countBuffers(g), 2);
    EXPECT_EQ(countBuffers(ModelGraph()), 0);

    // An arc into a port its target lacks gets no number: the count says
    // so, and writes nothing.
    ModelGraph unsound = g;
    unsound.forEachArc([](GraphArc& arc) { arc.removeProperty("#BUFFER_ID"); });
    // D has the single input i0, so i7 is a port it lacks.
    unsound.updateArc(GraphArc({"A", "o0"}, {"D", "i7"}));
    EXPECT_EQ(countBuffers(unsound), std::nullopt);
    for (const auto& [target, arc] : unsound.arcs())
        EXPECT_EQ(arc.properties().count("#BUFFER_ID"), 0u) << target.text();

    g.removeNodeProperty("C", "#ORDER");
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { allocateBuffers(g); }),
              "Run order must be fully set before allocating buffers");
    for (const auto& [target, arc] : g.arcs())
        EXPECT_EQ(arc.properties().count("#BUFFER_ID"), 0u);
    // With every number missing, the first arc in target order is the one named.
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { checkBufferIds(g); }),
              "Arc found with missing buffer ID - A:o0 -> B:i0");
}

// An input read before its producer runs, or from an end that is no
// node's output, gets a number of its own that is never freed and that
// every arc from that end shares; the rest reuse freed numbers.
TEST(BufferTest, EndsReadBeforeTheyAreWrittenKeepANumberOfTheirOwn)
{
    // Each case wires the same three nodes A, B and C, which run in that order and have two inputs
    // and one output each, and gives the number of buffers expected.
    const struct Case {
        const char* name;
        std::function<void(ModelGraph&)> build;
        std::int32_t buffers;
    } cases[] = {
        {"a chain", [](ModelGraph& g) {
             g.connect({"A", "o0"}, {"B", "i0"});
             g.connect({"B", "o0"}, {"C", "i0"});
         }, 2},
        {"a producer that runs after its reader", [](ModelGraph& g) {
             g.connect({"C", "o0"}, {"A", "i0"});
             g.connect({"A", "o0"}, {"B", "i0"});
             g.connect({"B", "o0"}, {"C", "i1"});
         }, 3},
        {"two reads of an end that is no node's", [](ModelGraph& g) {
             g.updateArc(GraphArc({"ghost", "o0"}, {"C", "i0"}));
             g.updateArc(GraphArc({"ghost", "o0"}, {"C", "i1"}));
             g.connect({"A", "o0"}, {"B", "i0"});
         }, 2},
        {"a port the producer lacks", [](ModelGraph& g) {
             g.updateArc(GraphArc({"A", "o9"}, {"B", "i0"}));
             g.updateArc(GraphArc({"A", "o9"}, {"C", "i0"}));
             g.connect({"A", "o0"}, {"C", "i1"});
         }, 2},
        {"an output read by two nodes", [](ModelGraph& g) {
             g.connect({"A", "o0"}, {"B", "i0"});
             g.connect({"A", "o0"}, {"C", "i0"});
             g.connect({"B", "o0"}, {"C", "i1"});
         }, 2},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        long long order = 0;
        for (const char* name : {"A", "B", "C"}) {
            g.addNode(delayNode(name, 2, 1));
            g.setNodeProperty(name, "#ORDER", Variant(order++));
        }
        c.build(g);
        // Counted first, while the arcs have no numbers, so it must foresee what the next two
        // calls give.
        EXPECT_EQ(countBuffers(g), c.buffers) << c.name;
        EXPECT_EQ(allocateBuffers(g), static_cast<std::uint32_t>(c.buffers)) << c.name;
        EXPECT_EQ(checkBufferIds(g), c.buffers) << c.name;
    }
}

// Liveness by our own account: between a buffer's write and its last read
// in run order, no other output writes into it.
TEST(BufferPropertyTest, NoBufferIsOverwrittenWhileItsContentIsStillRead)
{
    std::mt19937 random(9);
    for (int round = 0; round < 200; ++round) {
        ModelGraph g;
        const int n = 2 + round % 15;
        for (int i = 0; i < n; ++i) {
            g.addNode(delayNode("n-" + std::to_string(i), 3, 2));
            // The run order equals the number in the node's name, which lets the check below read
            // run positions from names.
            g.setNodeProperty("n-" + std::to_string(i), "#ORDER", Variant(static_cast<long long>(i)));
        }
        for (int i = 1; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                // Each input is connected about half the time, so some graphs can end up with no
                // arcs at all.
                if (random() % 2) {
                    const int from = static_cast<int>(random() % static_cast<unsigned>(i));
                    g.updateArc(GraphArc({"n-" + std::to_string(from), "o" + std::to_string(random() % 2)},
                                         {"n-" + std::to_string(i), "i" + std::to_string(k)}));
                }
            }
        // Counted before the numbering, and without writing a number.
        const std::optional<std::int32_t> counted = countBuffers(g);
        for (const auto& [target, arc] : g.arcs())
            ASSERT_EQ(arc.properties().count("#BUFFER_ID"), 0u);
        const std::uint32_t count = allocateBuffers(g);
        // An empty optional never equals a number, so this fails too when countBuffers finds the
        // graph can't be numbered.
        EXPECT_EQ(counted, checkBufferIds(g)) << "round " << round;
        std::map<GraphArcEnd, int> bufferOfOutput;
        std::map<GraphArcEnd, std::pair<int, int>> span;  // output -> (write, last read)
        for (const auto& [target, arc] : g.arcs()) {
            const int id = arc.property("#BUFFER_ID", Variant(-1)).get<int>();
            ASSERT_GE(id, 0);
            ASSERT_LT(static_cast<std::uint32_t>(id), count);
            // emplace keeps the entry of the first arc from an output. Later arcs from it are
            // compared with that number.
            auto [it, added] = bufferOfOutput.emplace(arc.source(), id);
            EXPECT_EQ(it->second, id) << "one buffer per output";
            // Skips the two characters "n-" to get the run position.
            const int writer = std::stoi(arc.source().nodeName().substr(2));
            const int reader = std::stoi(target.nodeName().substr(2));
            // The first arc sets the span, later ones can only push the last read back: an output
            // of node 1 read by 3 and 6 spans (1, 6).
            auto& s = span.try_emplace(arc.source(), writer, reader).first->second;
            s.second = std::max(s.second, reader);
        }
        for (const auto& [out, s] : span)
            for (const auto& [other, t] : span) {
                if (out == other || bufferOfOutput[out] != bufferOfOutput[other])
                    continue;
                // Another write into the same buffer lies outside (write, last read).
                EXPECT_FALSE(t.first > s.first && t.first < s.second) << out.text() << " / " << other.text();
                // Two outputs with the same write position belong to one node and are written in
                // the same run, so they can't share a buffer.
                EXPECT_FALSE(t.first == s.first) << out.text() << " / " << other.text();
            }
        // The count is one above the largest number in use, so no number was handed out in vain.
        // Without arcs both are 0.
        EXPECT_EQ(checkBufferIds(g), g.arcs().empty() ? 0 : static_cast<std::int32_t>(count));
    }
}

TEST(SourceFanOutTest, ExtraArcsMoveOntoCopies)
{
    ModelGraph g;
    GraphNode in("In1");
    in.addOutputPort({"out", 1});
    in.addOutputPort({"aux", 1});
    in.setProperty("#TYPE", Variant("Source"));
    g.addNode(in);
    for (const char* name : {"A", "B", "C", "D", "E"})
        g.addNode(delayNode(name, 2, 1));
    g.connect({"In1", "out"}, {"A", "i0"});
    g.connect({"In1", "out"}, {"B", "i0"});
    g.connect({"In1", "out"}, {"C", "i0"});
    g.connect({"In1", "aux"}, {"D", "i0"});
    g.connect({"In1", "aux"}, {"E", "i0"});
    g.connect({"A", "o0"}, {"B", "i1"});
    // The caller decides which nodes may be copied. Here it goes by "#TYPE", which the delayNode
    // nodes don't have.
    const auto isSource = [](const GraphNode& n) {
        return n.property("#TYPE", Variant("")).toString() == "Source";
    };
    splitSourceFanOut(g, isSource);
    // The first arc of each output, in target order, stays on the original. Each further one gets
    // a copy named after node, port and a count that starts at 1 for each port, hence In1_out_2
    // but In1_aux_1.
    EXPECT_EQ(g.arcs().at({"A", "i0"}).source().text(), "In1:out");
    EXPECT_EQ(g.arcs().at({"B", "i0"}).source().text(), "In1_out_1:out");
    EXPECT_EQ(g.arcs().at({"C", "i0"}).source().text(), "In1_out_2:out");
    EXPECT_EQ(g.arcs().at({"D", "i0"}).source().text(), "In1:aux");
    EXPECT_EQ(g.arcs().at({"E", "i0"}).source().text(), "In1_aux_1:aux");
    // A copy keeps both output ports although just one of them is read.
    EXPECT_EQ(g.node("In1_aux_1").outputs().size(), 2u);
    EXPECT_EQ(g.arcs().at({"B", "i1"}).source().text(), "A:o0") << "a node with inputs is left alone";
    // A copy by value to compare with: after the first run each source output has one arc, so a
    // second run must change neither nodes nor arcs.
    const ModelGraph before = g;
    splitSourceFanOut(g, isSource);
    EXPECT_EQ(g.nodes().size(), before.nodes().size());
    for (const auto& [target, arc] : g.arcs())
        EXPECT_EQ(arc.text(), before.arcs().at(target).text());
}

} // namespace
} // namespace XModel::DelayCompensation
