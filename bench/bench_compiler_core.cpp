// The compiler core's graph algorithms beside baselines of the same run:
//  - balancedCutNodes at most 3x building the Gomory-Hu tree of the graph;
//  - delays and buffers on a 50,000-node chain at most 5x one walk in run
//    order that finds each node's input arcs by a range of the arc map and
//    sets one int32 arc property;
//  - dotText of 10,000 nodes at most 3x streaming the same bytes.
// Run by hand: build with -DQNTL_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphUtilities.h"

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

namespace {

using namespace XModel;

// Clusters of eight nodes, each a ring with chords, joined in a ring by
// single arcs: sparse, like a design's processing graph.
ModelGraph clustered(int n)
{
    ModelGraph g;
    for (int i = 0; i < n; ++i) {
        GraphNode node("n-" + std::to_string(i));
        for (int p = 0; p < 4; ++p) {
            node.addInputPort({"i" + std::to_string(p), 1});
            node.addOutputPort({"o" + std::to_string(p), 1});
        }
        g.addNode(node);
    }
    // The seed is fixed, so BM_BalancedCutNodes and BM_GomoryHuTreeBaseline get the same graph for
    // the same n and their times can be compared.
    std::mt19937 random(1);
    // Counts the arcs that already enter each node. The count is also the number of the next free
    // input port, so no two arcs share an input; a fifth arc to a node is dropped without notice.
    std::vector<int> used(static_cast<std::size_t>(n), 0);
    const auto connect = [&](int from, int to) {
        if (used[static_cast<std::size_t>(to)] >= 4)
            return;
        g.connect({"n-" + std::to_string(from), "o0"},
                  {"n-" + std::to_string(to), "i" + std::to_string(used[static_cast<std::size_t>(to)]++)});
    };
    for (int i = 0; i < n; ++i) {
        const int base = i - i % 8;
        // Ring arc to the next node of the cluster. Node 7 wraps to 0, since (7 + 1) % 8 is 0. A
        // short last cluster closes early: with n = 100, node 99 would lead to 100, which does not
        // exist, so it goes back to base 96.
        connect(i, base + (i % 8 + 1) % 8 < n ? base + (i % 8 + 1) % 8 : base);
        connect(i, base + static_cast<int>(random() % 8) < n ? base + static_cast<int>(random() % 8) : base);
    }
    // Links the first node of each cluster to the first of the next. With n = 100 the last such
    // arc runs from 88 to 96, and none leads back to node 0. It comes after the ring and chord
    // arcs, so it is dropped if those have filled the target's four inputs.
    for (int c = 0; c + 8 < n; c += 8)
        connect(c, c + 8);
    return g;
}

void BM_BalancedCutNodes(benchmark::State& state)
{
    const ModelGraph g = clustered(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GraphUtilities::balancedCutNodes(g));
}
BENCHMARK(BM_BalancedCutNodes)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GomoryHuTreeBaseline(benchmark::State& state)
{
    const ModelGraph g = clustered(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The view is new in every pass, so the baseline's time covers filling it from the graph
        // as well as building the tree.
        LemonDigraph view;
        GraphUtilities::buildDigraph(g, view, 0, false);
        view.buildGomoryHuTree();
    }
}
BENCHMARK(BM_GomoryHuTreeBaseline)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

std::shared_ptr<ModelGraph> chain(int n)
{
    auto g = std::make_shared<ModelGraph>();
    for (int i = 0; i < n; ++i) {
        GraphNode node("n-" + std::to_string(i));
        // The ends of the chain differ from the rest: node 0 gets no input port and node n - 1 no
        // output port.
        if (i > 0)
            node.addInputPort({"in", 1});
        if (i + 1 < n)
            node.addOutputPort({"out", 1});
        // Stored as a long long, the type in which BM_RunOrderWalkBaseline reads it back.
        node.setProperty("#ORDER", Variant(static_cast<long long>(i)));
        g->addNode(node);
    }
    for (int i = 1; i < n; ++i)
        g->connect({"n-" + std::to_string(i - 1), "out"}, {"n-" + std::to_string(i), "in"});
    return g;
}

void BM_DelaysAndBuffersOnAChain(benchmark::State& state)
{
    const auto original = chain(50000);
    for (auto _ : state) {
        state.PauseTiming();
        // The steps below write into the graph, so each pass works on its own copy, made while the
        // timer is paused. The copy is freed at the end of the pass with the timer running, here
        // and in the baseline alike.
        auto g = std::make_shared<ModelGraph>(*original);
        state.ResumeTiming();
        DelayCompensation::computeArcDelays({g});
        DelayCompensation::computeCompensation({g});
        DelayCompensation::insertDelays(*g, 32);
        benchmark::DoNotOptimize(DelayCompensation::allocateBuffers(*g));
    }
}
BENCHMARK(BM_DelaysAndBuffersOnAChain)->Unit(benchmark::kMillisecond);

// The steps one by one, to see where the time goes.
void BM_ChainStep(benchmark::State& state)
{
    const auto original = chain(50000);
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_shared<ModelGraph>(*original);
        // Steps 1 to 3 get their arc delays before the timer resumes, so a pass times just the
        // chosen step. Steps 2 and 3 run without the compensation step before them, so the four
        // figures need not add up to BM_DelaysAndBuffersOnAChain.
        if (step > 0)
            DelayCompensation::computeArcDelays({g});
        state.ResumeTiming();
        if (step == 0)
            DelayCompensation::computeArcDelays({g});
        else if (step == 1)
            DelayCompensation::computeCompensation({g});
        else if (step == 2)
            DelayCompensation::insertDelays(*g, 32);
        else
            benchmark::DoNotOptimize(DelayCompensation::allocateBuffers(*g));
    }
}
BENCHMARK(BM_ChainStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RunOrderWalkBaseline(benchmark::State& state)
{
    const auto original = chain(50000);
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_shared<ModelGraph>(*original);
        state.ResumeTiming();
        // Sorts the nodes by their order number, because by name "n-10" would come before "n-2". A
        // multimap keeps nodes with equal numbers, and a node without the property would come
        // first, at -1.
        std::multimap<long long, std::string> runList;
        for (const auto& [name, node] : g->nodes())
            runList.emplace(node.property("#ORDER", Variant(-1LL)).get<long long>(), name);
        // The arc ends are collected before any property is set, so the range of input arcs is not
        // being walked while its arcs change. The vector is reused to spare an allocation per
        // node.
        std::vector<GraphArcEnd> ends;
        for (const auto& [order, name] : runList) {
            ends.clear();
            for (const auto& [target, arc] : g->inputArcs(name))
                ends.push_back(target);
            for (const GraphArcEnd& end : ends)
                g->setArcProperty(end, "#BUFFER_ID", Variant(static_cast<int>(order)));
        }
    }
}
BENCHMARK(BM_RunOrderWalkBaseline)->Unit(benchmark::kMillisecond);

ModelGraph wide(int n)
{
    ModelGraph g = clustered(n);
    int i = 0;
    // Deals the nodes out to dsp0 to dsp3 in turn, so the fifth one gets dsp0 again.
    for (const auto& [name, node] : g.nodes())
        g.setNodeProperty(name, "#DSP", Variant("dsp" + std::to_string(i++ % 4)));
    return g;
}

void BM_DotText(benchmark::State& state)
{
    const ModelGraph g = wide(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(dotText(g, 0, "#DSP", false));
}
BENCHMARK(BM_DotText)->Unit(benchmark::kMillisecond);

void BM_StreamSameBytesBaseline(benchmark::State& state)
{
    const ModelGraph g = wide(10000);
    // Made with the same graph and arguments as in BM_DotText, so both write the same text.
    // Producing it and splitting it into lines stays outside the timed loop.
    const std::string text = dotText(g, 0, "#DSP", false);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (auto _ : state) {
        std::ostringstream out;
        for (const std::string& line : lines)
            out << line << '\n';
        benchmark::DoNotOptimize(out.str());
    }
}
BENCHMARK(BM_StreamSameBytesBaseline)->Unit(benchmark::kMillisecond);

} // namespace
