// The whole compile of generated designs through the platform's compiler, as
// the compile job drives it (debug report off, the real framework), each
// figure beside its floor from the same run:
//
// - a compile with one block size beside one binPack of the graphs that
//   compile expanded and cut, onto as many fresh DSPs of the platform's
//   kind ("ratio" = compile / binPack; "limit" = 2 + the compile's packing
//   iterations);
// - the DSPs the compile used beside a lower bound from the same cost model
//   ("dsp_limit" = 1.25 x bound + 1);
// - delay exactness of the packed DSP graphs: the nodes whose inputs arrive
//   after different numbers of samples, and the design outputs that leave
//   at another sample than the latest (both must be 0); hops count the
//   latency per hop, delay objects their samples;
// - the peak of heap bytes live during the compile beside 20 x the design's
//   JSON document;
// - a compile whose block sizes are packed as parallel trials beside each
//   block size compiled alone: wall time against the larger of the longest
//   trial alone and the trials' sum over the cores ("par_limit" = 1.3 x
//   that).
//
// Every figure is the median over the rounds.
//
//   bench_compile_pipeline [rounds] [largest objects]
//
// e.g. bench_compile_pipeline 5 10000.
//
// The scale run compiles designs of chains of dynamics objects (Compressor,
// Gate, Limiter and Volume), four abreast, every layer of chains joined to
// the next through a router object, from design inputs to design outputs:
// one graph that many DSPs share, every DSP joined to the others through
// the platform's FPGA router. One block size, debug report off. Beside each
// compile stands its floor from the same round: reading and expanding the
// design into its graphs, plus one binPack of the graphs that compile
// expanded and cut onto the DSPs the compile was offered.
// Sizes run in the order given, interleaved over the rounds; the growth
// exponent is taken from the smallest to the largest size. Run one size
// per process for its peak RSS.
//
//   bench_compile_pipeline scale [rounds] [objects...]
//
// e.g. bench_compile_pipeline scale 5 1000 3000 10000.
//
// The ring run compiles a ring of Volume objects through a mixer on half
// the DSPs it needs at least, and takes the time the compile needs to
// refuse it:
//
//   bench_compile_pipeline ring [rounds] [volumes...]

#include "Composition/BuiltInClasses.h"
#include "AllocationCounter.h"
#include "CpuTime.h"
#include "Percentiles.h"
#include "ZorvaPackingFigures.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/BinPacking.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"
#include "Compiler/Core/DesignExpansion.h"
#include "CompilerSurface/GraphJsonReader.h"
#include "Compiler/ZorvaPlatform/testsupport/ZorvaDesigns.h"
#include "Log/Log.h"
#include "Storage/MemDataBlockProvider.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kBlockSize = 32;
constexpr std::array<std::int32_t, 4> kTrialSizes{16, 32, 64, 128};
constexpr std::int32_t kFpgaLatency = 2;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The generated design as one design graph whose inputs and outputs are the
// channels of the platform's I/O device.
struct DesignInput {
    XModel::ModelGraph graph;
    std::size_t sources = 0;
    std::size_t sinks = 0;
    std::size_t dsps = 0;
};

// The graphs as one design whose Sources and Sinks are the I/O device's
// channels, offered `dsps(bound)` DSPs for the lower bound of DSPs they
// need.
template <class Offer>
DesignInput designInputOf(const std::vector<std::shared_ptr<XModel::ModelGraph>>& graphs, std::size_t objects,
                          Offer&& dsps)
{
    DesignInput in;
    in.graph.name = "design" + std::to_string(objects);
    for (const auto& graph : graphs) {
        for (const auto& [name, node] : graph->nodes()) {
            XModel::GraphNode copy = node;
            const std::string type = node.stringProperty("#TYPE", "");
            if (type == "Source")
                copy.setStringProperty("#PROP/path", "IO/source" + std::to_string(in.sources++));
            else if (type == "Sink")
                copy.setStringProperty("#PROP/path", "IO/sink" + std::to_string(in.sinks++));
            in.graph.addNode(std::move(copy));
        }
        for (const auto& [target, arc] : graph->arcs())
            in.graph.updateArc(arc);
    }
    zorva::ZorvaDspFramework framework;
    const std::size_t bound = benchpack::lowerBound(framework.ryn(), {48000, kBlockSize}, graphs,
                                                    zorva::testsupport::designDsp(1)->capacity());
    in.dsps = dsps(bound);
    return in;
}

DesignInput designInput(std::size_t objects)
{
    return designInputOf(zorva::testsupport::generatedDesign(objects, 20261220), objects,
                         [](std::size_t bound) { return 2 * bound + 4; });
}

// Layers of four chains of 8 to 16 dynamics objects, each layer's chains
// joined to the next layer's by a 4 x 4 router; the first layer's chains
// start at design inputs, the last layer's end at design outputs. One
// graph of `objects` objects in all (routers counted); offered a fifth
// more DSPs than it needs at least, and two.
DesignInput dynamicsInput(std::size_t objects)
{
    static const std::array<const char*, 4> types{"KelZorvaCompressorDA", "KelZorvaGateDA", "KelZorvaLimiterDA",
                                                  "KelZorvaVolumeDA"};
    constexpr int kWidth = 4;
    std::mt19937 random(20261229);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto graph = std::make_shared<XModel::ModelGraph>();
    graph->name = "layers";
    std::vector<XModel::GraphArcEnd> feeds;
    for (int c = 0; c < kWidth; ++c) {
        const std::string name = "/in" + std::to_string(c);
        zorva::testsupport::designNode(*graph, name, "Source", 0, 0, 1);
        feeds.emplace_back(name, "out0");
    }
    std::size_t made = 0;
    long long order = 1;
    for (int layer = 0; made < objects; ++layer) {
        const std::string base = "/l" + std::to_string(layer) + "/";
        if (layer > 0) {
            const std::string router = base + "router";
            auto& node = zorva::testsupport::designNode(*graph, router, "KelZorvaRouterDA", order++, kWidth, kWidth);
            node.setProperty("#PROP/inputs", XModel::Variant(static_cast<std::uint32_t>(kWidth)));
            node.setProperty("#PROP/outputs", XModel::Variant(static_cast<std::uint32_t>(kWidth)));
            for (int c = 0; c < kWidth; ++c) {
                graph->connect(feeds[static_cast<std::size_t>(c)], {router, "in" + std::to_string(c)});
                feeds[static_cast<std::size_t>(c)] = {router, "out" + std::to_string(c)};
            }
            ++made;
        }
        for (int c = 0; c < kWidth && made < objects; ++c) {
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(pick(8, 16)), objects - made);
            for (std::size_t i = 0; i < length; ++i) {
                const std::string name = base + "c" + std::to_string(c) + "/" + std::to_string(i);
                zorva::testsupport::designNode(*graph, name, types[static_cast<std::size_t>(pick(0, 3))], order++, 1,
                                               1);
                graph->connect(feeds[static_cast<std::size_t>(c)], {name, "in0"});
                feeds[static_cast<std::size_t>(c)] = {name, "out0"};
            }
            made += length;
        }
    }
    for (int c = 0; c < kWidth; ++c) {
        const std::string name = "/out" + std::to_string(c);
        zorva::testsupport::designNode(*graph, name, "Sink", order, 1, 0);
        graph->connect(feeds[static_cast<std::size_t>(c)], {name, "in0"});
    }
    const std::vector<std::shared_ptr<XModel::ModelGraph>> graphs{graph};
    return designInputOf(graphs, objects, [](std::size_t bound) {
        return static_cast<std::size_t>(std::ceil(1.2 * static_cast<double>(bound))) + 2;
    });
}

std::string fpgaPort(const std::string& name, const char* direction, std::size_t address, std::size_t size)
{
    return R"({"Port Name": ")" + name + R"(", "Direction": ")" + direction + R"(", "Address": )" +
           std::to_string(address) + R"(, "Port Resources": [{"Sample Rate": 48000, "Size": )" + std::to_string(size) +
           "}]}";
}

// DSPs of the kind zorva::testsupport::designDsp makes, each with 64
// channels each way through the FPGA, and one I/O device with the design's
// channels.
std::string platformText(const DesignInput& in, const std::vector<std::int32_t>& blockSizes)
{
    std::string ports, devices;
    std::size_t inputs = 0, outputs = 0;
    const auto device = [&](const std::string& name, const char* type, std::size_t id, std::size_t sinks,
                            std::size_t sources, const std::string& properties) {
        // The device's sinks are fed by an FPGA output, its sources feed an
        // FPGA input.
        ports += (ports.empty() ? "" : ",") + fpgaPort("to_" + name, "Output", outputs, std::max<std::size_t>(sinks, 1));
        ports += "," + fpgaPort("from_" + name, "Input", inputs, std::max<std::size_t>(sources, 1));
        outputs += std::max<std::size_t>(sinks, 1);
        inputs += std::max<std::size_t>(sources, 1);
        devices += std::string(devices.empty() ? "" : ",") + R"({"Instance Name": ")" + name + R"(", "Model": "M", "Type": ")" +
                   type + R"(", "Device Id": )" + std::to_string(id) + R"(, "Input Port": "to_)" + name +
                   R"(", "Output Port": "from_)" + name + R"(", "Properties": {)" + properties + "}}";
    };
    device("IO", "io", 0, in.sinks, in.sources, "");
    for (std::size_t i = 1; i <= in.dsps; ++i)
        device("DSP" + std::to_string(i), "dsp", i, 64, 64,
               R"("Cycles Per Second": "double:400000000", "Internal Ram": "double:65536", "External Ram": "double:16777216")");
    std::string sizes;
    for (const std::int32_t size : blockSizes)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
    return R"({"Platform": {"Name": "Bench", "Version": {"Major": 1, "Minor": 0, "Patch": 0}, "Supported Block Sizes": [)" +
           sizes + R"(], "FPGA": {"Instance Name": "Router", "Num Inputs": )" + std::to_string(inputs) +
           R"(, "Num Outputs": )" + std::to_string(outputs) + R"(, "Latency": )" + std::to_string(kFpgaLatency) +
           R"(, "Supported Sample Rates": [48000], "IO ports": [)" + ports + R"(]}, "Devices": [)" + devices + "]}}";
}

// The platform's compiler pins the block size to 32 once the design is
// expanded; for the trials the size is put back to the one asked for (0:
// every supported size, packed at once).
class TrialCompiler : public zorva::ZorvaCompiler {
public:
    TrialCompiler(std::shared_ptr<XModel::Log::Writer> log, std::shared_ptr<XModel::DataBlockProvider> package,
                  std::int32_t blockSize)
        : PipelineCompiler(log, package), DspBackEnd(log, package), ZorvaCompiler(log, package), size_(blockSize)
    {
    }

protected:
    void expandDesign() override
    {
        ZorvaCompiler::expandDesign();
        setBlockSize(size_);
    }

private:
    std::int32_t size_;
};

struct CompileRun {
    std::unique_ptr<zorva::ZorvaCompiler> compiler;
    std::shared_ptr<XModel::MemDataBlockProvider> package;
    bool ok = false;
    double seconds = 0;
    std::int64_t peakBytes = 0;
};

// The platform's compiler as the compile job sets it up, or with a trial
// size through TrialCompiler.
CompileRun compile(const std::string& platform, const std::string& document,
                   std::optional<std::int32_t> trialSize = std::nullopt)
{
    CompileRun run;
    run.package = std::make_shared<XModel::MemDataBlockProvider>();
    run.package->writeBlockFromString(XModel::dataBlockKeyPlatformFile(), platform);
    run.package->writeBlockFromString(XModel::dataBlockKeyExpandedDesignGraph(), document);
    const auto log = std::make_shared<XModel::Log::NullLogWriter>();
    if (trialSize)
        run.compiler = std::make_unique<TrialCompiler>(log, run.package, *trialSize);
    else
        run.compiler = std::make_unique<zorva::ZorvaCompiler>(log, run.package);
    run.compiler->setBlockSize(kBlockSize);
    const std::int64_t base = benchcount::liveBytes.load();
    benchcount::resetPeak();
    const auto start = Clock::now();
    run.ok = run.compiler->compileExpandedGraph();
    run.seconds = secondsSince(start);
    run.peakBytes = benchcount::peakAbove(base);
    if (!run.ok)
        std::fprintf(stderr, "compile failed: %s\n", run.compiler->reason().c_str());
    return run;
}

std::int64_t packingIterations(XModel::DataBlockProvider& package)
{
    std::string text;
    package.readBlockToString(XModel::dataBlockKeyCompilerStatistics(), text);
    Json::Value root;
    std::istringstream in(text);
    std::string errors;
    Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors);
    return root["Iterations"].asInt64();
}

// Samples from the design's inputs to every point of the packed DSP graphs,
// worked out on their own from the arcs, the links between graphs (one hop
// each) and the delay objects' samples.
class DelayAudit {
public:
    DelayAudit(std::vector<const XModel::ModelGraph*> graphs, std::int64_t samplesPerHop)
        : graphs_(std::move(graphs)), perHop_(samplesPerHop)
    {
    }

    struct Result {
        std::size_t unevenNodes = 0; // inputs arriving after different samples
        std::size_t lateSinks = 0;   // design outputs off the latest one
        std::int64_t latest = 0;
        std::size_t links = 0;       // arcs between graphs, a hop each
        std::size_t delayObjects = 0;
    };

    Result run()
    {
        Result result;
        std::vector<std::int64_t> sinks;
        for (const XModel::ModelGraph* graph : graphs_)
            for (const auto& [name, node] : graph->nodes()) {
                outputDelay(*graph, node);
                const bool link = node.property("#PROP/isArcLink", XModel::Variant(false)).get<bool>();
                if (node.outputs().empty() && !link && node.stringProperty("#TYPE", "") == "Sink")
                    sinks.push_back(inputDelay(*graph, node));
            }
        result.unevenNodes = uneven_.size();
        for (const XModel::ModelGraph* graph : graphs_)
            for (const auto& [name, node] : graph->nodes()) {
                result.links += !XModel::DelayCompensation::linkedSourceName(node).empty();
                result.delayObjects += node.stringProperty("#TYPE", "") == "DelayCompDA";
            }
        for (const std::int64_t d : sinks)
            result.latest = std::max(result.latest, d);
        result.lateSinks = static_cast<std::size_t>(
            std::count_if(sinks.begin(), sinks.end(), [&](std::int64_t d) { return d != result.latest; }));
        return result;
    }

private:
    using Key = std::pair<const XModel::ModelGraph*, std::string>;

    // The latest of the node's inputs; a node whose inputs differ is noted.
    std::int64_t inputDelay(const XModel::ModelGraph& graph, const XModel::GraphNode& node)
    {
        std::set<std::int64_t> seen;
        for (const auto& [target, arc] : graph.inputArcs(node.name())) {
            if (arc.isFeedbackLoop())
                continue;
            seen.insert(outputDelay(graph, graph.nodes().at(arc.source().nodeName())));
        }
        if (seen.size() > 1)
            uneven_.insert({&graph, node.name()});
        return seen.empty() ? 0 : *seen.rbegin();
    }

    std::int64_t outputDelay(const XModel::ModelGraph& graph, const XModel::GraphNode& node)
    {
        const Key key{&graph, node.name()};
        if (const auto it = known_.find(key); it != known_.end())
            return it->second;
        std::int64_t delay = 0;
        const std::string linked = XModel::DelayCompensation::linkedSourceName(node);
        if (!linked.empty()) {
            const auto [other, sink] = linkedSink(linked, node.name());
            delay = inputDelay(*other, *sink) + perHop_;
        } else if (node.stringProperty("#TYPE", "") != "Source") {
            delay = inputDelay(graph, node);
            if (node.stringProperty("#TYPE", "") == "DelayCompDA")
                delay += node.property("#PROP/samples", XModel::Variant(0u)).get<unsigned int>();
        }
        known_[key] = delay;
        return delay;
    }

    std::pair<const XModel::ModelGraph*, const XModel::GraphNode*> linkedSink(const std::string& sink,
                                                                            const std::string& source) const
    {
        for (const XModel::ModelGraph* graph : graphs_) {
            const auto it = graph->nodes().find(sink);
            if (it == graph->nodes().end())
                continue;
            const auto names =
                XModel::GraphUtilities::splitLinkPaths(it->second.stringProperty("#PROP/path", ""));
            if (std::find(names.begin(), names.end(), source) != names.end())
                return {graph, &it->second};
        }
        throw std::runtime_error("no graph holds the sink " + sink + " that feeds " + source);
    }

    std::vector<const XModel::ModelGraph*> graphs_;
    std::int64_t perHop_;
    std::map<Key, std::int64_t> known_;
    std::set<Key> uneven_;
};

struct Figures {
    double compileMs = 0;
    double binPackMs = 0;
    double iterations = 0;
    double ratio = 0;
    double dspsUsed = 0;
    double bound = 0;
    double unevenNodes = 0;
    double lateSinks = 0;
    double latencyOff = 0; // the audit's latest output against the compile's latency
    double latency = 0;
    double links = 0;
    double delayObjects = 0;
    double peakBytes = 0;
    double jsonBytes = 0;
    double parallelMs = 0;
    double parallelCpuMs = 0;
    double chosenBlockSize = 0;
    std::array<double, kTrialSizes.size()> trialMs{};
    std::array<double, kTrialSizes.size()> trialIterations{};
    double longestTrialMs = 0;
    double trialSumMs = 0;
};

Figures oneRound(std::size_t objects, const DesignInput& design, const std::string& document)
{
    Figures f;
    f.jsonBytes = static_cast<double>(document.size());
    const std::string platform = platformText(design, {kBlockSize});
    CompileRun run = compile(platform, document);
    if (!run.ok)
        std::exit(1);
    f.compileMs = run.seconds * 1e3;
    f.peakBytes = static_cast<double>(run.peakBytes);
    f.iterations = static_cast<double>(packingIterations(*run.package));

    // The same run's graphs, packed once onto fresh DSPs.
    zorva::ZorvaDspFramework framework;
    auto graphs = zorva::testsupport::copies(run.compiler->graphs());
    auto devices = zorva::testsupport::designDsps(design.dsps);
    const auto start = Clock::now();
    const bool packed = XModel::binPack(graphs, devices, std::vector<XModel::ResourceSet>(devices.size()),
                                        framework.ryn(), {48000, kBlockSize}, {},
                                        std::make_shared<XModel::Log::NullLogWriter>(), "bench");
    f.binPackMs = secondsSince(start) * 1e3;
    if (!packed) {
        std::fprintf(stderr, "binPack of %zu objects failed\n", objects);
        std::exit(1);
    }
    f.ratio = f.compileMs / f.binPackMs;

    std::vector<const XModel::ModelGraph*> packedGraphs;
    std::vector<std::shared_ptr<XModel::CompileTarget::Device>> dsps;
    for (const auto& [name, device] : run.compiler->target().devices)
        if (device->type == "dsp") {
            dsps.push_back(device);
            if (!device->graph.nodes().empty())
                packedGraphs.push_back(&device->graph);
        }
    f.dspsUsed = static_cast<double>(benchpack::usedDsps(dsps));
    f.bound = static_cast<double>(benchpack::lowerBound(framework.ryn(), {48000, kBlockSize},
                                                        run.compiler->graphs(), dsps.front()->capacity()));
    DelayAudit audit(packedGraphs, kFpgaLatency + 3 * run.compiler->chosenBlockSize());
    const DelayAudit::Result delays = audit.run();
    f.unevenNodes = static_cast<double>(delays.unevenNodes);
    f.lateSinks = static_cast<double>(delays.lateSinks);
    f.latencyOff = static_cast<double>(delays.latest - run.compiler->latency());
    f.latency = run.compiler->latency();
    f.links = static_cast<double>(delays.links);
    f.delayObjects = static_cast<double>(delays.delayObjects);
    run = {};

    // Parallel trials: every block size at once, beside each alone.
    const std::string trialPlatform = platformText(design, {kTrialSizes.begin(), kTrialSizes.end()});
    // The trials' threads would share the counters' cache line.
    benchcount::counting = false;
    for (std::size_t t = 0; t < kTrialSizes.size(); ++t) {
        const CompileRun alone = compile(trialPlatform, document, kTrialSizes[t]);
        f.trialMs[t] = alone.seconds * 1e3;
        f.trialIterations[t] = static_cast<double>(packingIterations(*alone.package));

        f.longestTrialMs = std::max(f.longestTrialMs, alone.seconds * 1e3);
        f.trialSumMs += alone.seconds * 1e3;
    }
    const double cpu = bench::processCpuSeconds();
    const CompileRun parallel = compile(trialPlatform, document, 0);
    f.chosenBlockSize = parallel.compiler->chosenBlockSize();
    f.parallelCpuMs = (bench::processCpuSeconds() - cpu) * 1e3;
    if (!parallel.ok)
        std::exit(1);
    f.parallelMs = parallel.seconds * 1e3;
    benchcount::counting = true;

    return f;
}

std::string loadText()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct ScaleFigures {
    double compileMs = 0;
    double readExpandMs = 0;
    double binPackMs = 0;
    double floorMs = 0;
    double ratio = 0;
    double dspsUsed = 0;
    double bound = 0;
    // The same as CPU time: the compile of one block size runs on one
    // thread, so on a shared machine these vary less.
    double compileCpuMs = 0;
    double floorCpuMs = 0;
    std::size_t placement = 0;
};

// One compile of the design beside its floor.
ScaleFigures scaleRound(const DesignInput& design, const std::string& document, const std::string& platform)
{
    ScaleFigures f;
    const auto log = std::make_shared<XModel::Log::NullLogWriter>();
    const auto read = Clock::now();
    double cpu = bench::processCpuSeconds();
    {
        XModel::ModelGraph model;
        XModel::loadGraphDocument(document, "graph", model);
        XModel::ModelGraph expanded;
        XModel::ContainerOutputs outputs;
        XModel::expandDesign(model, expanded, outputs, log);
        XModel::pruneSourceFanOut(expanded);
        std::vector<std::shared_ptr<XModel::ModelGraph>> graphs;
        XModel::buildDaGraphs(expanded, graphs);
    }
    f.readExpandMs = secondsSince(read) * 1e3;
    f.floorCpuMs = (bench::processCpuSeconds() - cpu) * 1e3;

    cpu = bench::processCpuSeconds();
    CompileRun run = compile(platform, document);
    if (!run.ok)
        std::exit(1);
    f.compileMs = run.seconds * 1e3;
    f.compileCpuMs = (bench::processCpuSeconds() - cpu) * 1e3;

    zorva::ZorvaDspFramework framework;
    auto graphs = zorva::testsupport::copies(run.compiler->graphs());
    auto devices = zorva::testsupport::designDsps(design.dsps);
    const auto start = Clock::now();
    cpu = bench::processCpuSeconds();
    if (!XModel::binPack(graphs, devices, std::vector<XModel::ResourceSet>(devices.size()), framework.ryn(),
                         {48000, kBlockSize}, {}, log, "bench")) {
        std::fprintf(stderr, "binPack of %s failed\n", design.graph.name.c_str());
        std::exit(1);
    }
    f.binPackMs = secondsSince(start) * 1e3;
    f.floorCpuMs += (bench::processCpuSeconds() - cpu) * 1e3;
    f.floorMs = f.readExpandMs + f.binPackMs;
    f.ratio = f.compileMs / f.floorMs;

    std::vector<std::shared_ptr<XModel::CompileTarget::Device>> dsps;
    for (const auto& [name, device] : run.compiler->target().devices)
        if (device->type == "dsp")
            dsps.push_back(device);
    f.dspsUsed = static_cast<double>(benchpack::usedDsps(dsps));
    f.bound = static_cast<double>(benchpack::lowerBound(framework.ryn(), {48000, kBlockSize},
                                                        run.compiler->graphs(), dsps.front()->capacity()));
    // The placement, so that runs of different builds compare: every DSP's
    // nodes and arcs, and the floor's.
    std::string placement;
    for (const auto& device : dsps)
        placement += device->name + ":" + XModel::designGraphDocument(device->graph) + "\n";
    for (const auto& device : devices)
        placement += device->name + ":" + XModel::designGraphDocument(device->graph) + "\n";
    f.placement = std::hash<std::string>()(placement);
    return f;
}

// The rounds and the sizes of a scale or ring run: `name [rounds]
// [sizes...]`. The counters' atomics would weigh on every allocation of
// the compile and of its floor alike, so they stop: the peak RSS stands
// for them.
std::pair<int, std::vector<std::size_t>> runArguments(int argc, char** argv, std::vector<std::size_t> sizes)
{
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (argc > 3)
        sizes.clear();
    for (int i = 3; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atoll(argv[i])));
    benchcount::counting = false;
    return {rounds, sizes};
}

// A ring of volumes through a mixer offered half the DSPs it needs at
// least: the compile refuses it, and the time to the refusal is taken.
int runRing(int argc, char** argv)
{
    const auto [rounds, sizes] = runArguments(argc, argv, {8000, 16000, 32000});
    std::printf("ring: load average before: %s, rounds %d\n", loadText().c_str(), rounds);
    std::vector<double> medians;
    for (const std::size_t volumes : sizes) {
        const auto ring = std::make_shared<XModel::ModelGraph>(zorva::testsupport::volumeRing(volumes));
        const DesignInput design = designInputOf({ring}, volumes, [](std::size_t bound) {
            return std::max<std::size_t>(1, bound / 2);
        });
        const std::string document = XModel::designGraphDocument(design.graph);
        const std::string platform = platformText(design, {kBlockSize});
        std::vector<double> seconds;
        std::string reason;
        for (int r = 0; r < rounds; ++r) {
            CompileRun run = compile(platform, document);
            if (run.ok) {
                std::fprintf(stderr, "a ring of %zu volumes on %zu DSPs compiled\n", volumes, design.dsps);
                return 1;
            }
            seconds.push_back(run.seconds);
            reason = run.compiler->reason();
        }
        medians.push_back(benchfig::Percentile(seconds, 0.5));
        std::printf("%8zu volumes on %4zu DSPs: refused in %.3f s (\"%s\")\n", volumes, design.dsps,
                    medians.back(), reason.c_str());
        std::fflush(stdout);
    }
    if (sizes.size() > 1)
        std::printf("exponent %zu -> %zu: %.2f\n", sizes.front(), sizes.back(),
                    std::log(medians.back() / medians.front()) /
                        std::log(static_cast<double>(sizes.back()) / static_cast<double>(sizes.front())));
    return 0;
}

// Kilobytes of the process's peak resident set.
long peakRssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

int runScale(int argc, char** argv)
{
    const auto [rounds, sizes] = runArguments(argc, argv, {1000, 3000, 10000});
    std::printf("scale: load average before: %s, rounds %d\n", loadText().c_str(), rounds);
    struct Size {
        DesignInput design;
        std::string document;
        std::string platform;
        std::vector<ScaleFigures> rounds;
    };
    std::vector<Size> all;
    for (const std::size_t objects : sizes) {
        Size size{dynamicsInput(objects), {}, {}, {}};
        size.document = XModel::designGraphDocument(size.design.graph);
        size.platform = platformText(size.design, {kBlockSize});
        all.push_back(std::move(size));
    }
    for (int r = 0; r < rounds; ++r)
        for (Size& size : all)
            size.rounds.push_back(scaleRound(size.design, size.document, size.platform));
    std::printf("\n%8s %6s %6s %6s %12s %12s %12s %12s %8s %12s %12s %8s\n", "objects", "DSPs", "used", "bound",
                "compile ms", "read+exp ms", "binPack ms", "floor ms", "/floor", "compile cpu", "floor cpu", "/floor");
    std::vector<ScaleFigures> medians;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ScaleFigures m;
        for (auto field : {&ScaleFigures::compileMs, &ScaleFigures::readExpandMs, &ScaleFigures::binPackMs,
                           &ScaleFigures::floorMs, &ScaleFigures::ratio, &ScaleFigures::dspsUsed,
                           &ScaleFigures::bound, &ScaleFigures::compileCpuMs, &ScaleFigures::floorCpuMs})
            m.*field = benchfig::MiddleOf(all[i].rounds, field);
        medians.push_back(m);
        std::printf("%8zu %6zu %6.0f %6.0f %12.1f %12.1f %12.1f %12.1f %8.2f %12.1f %12.1f %8.2f  %s  placement "
                    "%016zx\n",
                    sizes[i], all[i].design.dsps, m.dspsUsed, m.bound, m.compileMs, m.readExpandMs, m.binPackMs,
                    m.floorMs, m.ratio, m.compileCpuMs, m.floorCpuMs, m.compileCpuMs / m.floorCpuMs,
                    m.ratio <= 5 ? "ok" : "MISS", all[i].rounds.front().placement);
    }
    if (sizes.size() > 1) {
        const double growth = medians.back().compileMs / medians.front().compileMs;
        const double exponent =
            std::log(growth) / std::log(static_cast<double>(sizes.back()) / static_cast<double>(sizes.front()));
        std::printf("\ngrowth %zu -> %zu objects: compile x%.2f, exponent %.2f (floor x%.2f)  limit x12  %s\n",
                    sizes.front(), sizes.back(), growth, exponent, medians.back().floorMs / medians.front().floorMs,
                    growth <= 12 ? "ok" : "MISS");
        const double cpuGrowth = medians.back().compileCpuMs / medians.front().compileCpuMs;
        std::printf("by CPU time: compile x%.2f, exponent %.2f\n", cpuGrowth,
                    std::log(cpuGrowth) /
                        std::log(static_cast<double>(sizes.back()) / static_cast<double>(sizes.front())));
    }
    std::printf("peak RSS %.1f MB\nload average after: %s\n", static_cast<double>(peakRssKb()) / 1024.0,
                loadText().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    XModel::setUpModelLibrary();
    if (argc > 1 && std::strcmp(argv[1], "scale") == 0)
        return runScale(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "ring") == 0)
        return runRing(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t largest = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 10000;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("cores %u, load average before: %s, rounds %d\n", cores, loadText().c_str(), rounds);
    std::map<std::size_t, Figures> medians;
    for (std::size_t objects = 100; objects <= largest; objects *= 10) {
        const DesignInput design = designInput(objects);
        const std::string document = XModel::designGraphDocument(design.graph);
        std::vector<Figures> all;
        for (int r = 0; r < rounds; ++r)
            all.push_back(oneRound(objects, design, document));
        Figures m;
        for (auto field : {&Figures::compileMs, &Figures::binPackMs, &Figures::iterations, &Figures::ratio,
                           &Figures::dspsUsed, &Figures::bound, &Figures::unevenNodes, &Figures::lateSinks,
                           &Figures::latencyOff, &Figures::latency, &Figures::links, &Figures::delayObjects, &Figures::peakBytes, &Figures::jsonBytes, &Figures::parallelMs, &Figures::parallelCpuMs, &Figures::chosenBlockSize,
                           &Figures::longestTrialMs, &Figures::trialSumMs})
            m.*field = benchfig::MiddleOf(all, field);
        medians[objects] = m;
        const double parallelFloor = std::max(m.longestTrialMs, m.trialSumMs / cores);
        std::printf("\n%zu objects (%zu DSPs offered), load %s\n", objects, design.dsps, loadText().c_str());
        std::printf("  compile %.1f ms  binPack %.1f ms  ratio %.2f  limit (2 + %.0f iterations) %.0f  %s\n",
                    m.compileMs, m.binPackMs, m.ratio, m.iterations, 2 + m.iterations,
                    m.ratio <= 2 + m.iterations ? "ok" : "MISS");
        std::printf("  DSPs %.0f  bound %.0f  limit %.2f  %s\n", m.dspsUsed, m.bound, 1.25 * m.bound + 1,
                    m.dspsUsed <= 1.25 * m.bound + 1 ? "ok" : "MISS");
        std::printf("  delays (%.0f links, %.0f delay objects, latency %.0f samples): uneven nodes %.0f  outputs off "
                    "the latest %.0f  latest - latency %.0f  %s\n",
                    m.links, m.delayObjects, m.latency, m.unevenNodes, m.lateSinks, m.latencyOff,
                    m.unevenNodes == 0 && m.lateSinks == 0 ? "ok" : "MISS");
        std::printf("  peak heap %.2f MB  design JSON %.2f MB  ratio %.2f  limit 20  %s\n", m.peakBytes / 1e6,
                    m.jsonBytes / 1e6, m.peakBytes / m.jsonBytes, m.peakBytes <= 20 * m.jsonBytes ? "ok" : "MISS");
        std::printf("  parallel trials %.1f ms  longest alone %.1f ms  sum %.1f ms / %u cores  limit %.1f ms  %s\n",
                    m.parallelMs, m.longestTrialMs, m.trialSumMs, cores, 1.3 * parallelFloor,
                    m.parallelMs <= 1.3 * parallelFloor ? "ok" : "MISS");
        std::printf("    (parallel compile's CPU %.1f ms, chose block size %.0f; alone by block size:", m.parallelCpuMs,
                    m.chosenBlockSize);
        for (std::size_t t = 0; t < kTrialSizes.size(); ++t) {
            std::vector<double> trial, iterations;
            for (const Figures& round : all) {
                trial.push_back(round.trialMs[t]);
                iterations.push_back(round.trialIterations[t]);
            }
            std::printf(" %d: %.1f ms, %.0f iterations;", kTrialSizes[t], benchfig::Percentile(trial, 0.5),
                        benchfig::Percentile(iterations, 0.5));
        }
        std::printf(")\n");
        std::fflush(stdout);
    }
    if (medians.count(1000) != 0 && medians.count(10000) != 0) {
        const double growth = medians[10000].compileMs / medians[1000].compileMs;
        std::printf("\ngrowth 1,000 -> 10,000 objects: compile x%.2f (binPack x%.2f)  limit 20  %s\n", growth,
                    medians[10000].binPackMs / medians[1000].binPackMs, growth <= 20 ? "ok" : "MISS");
    }
    std::printf("load average after: %s\n", loadText().c_str());
    return 0;
}
