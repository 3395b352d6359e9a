// Compile-job output paths against same-run floors: the deployment package
// (one SQLite transaction) against sqlite3 inserting the same blobs in one
// transaction, the block-set export against a memcpy of the same bytes, and
// the design graph JSON against a bare RapidJSON pretty writer of the same
// structure, and reading a graph document against a bare RapidJSON parse of
// the same bytes. Run by hand, pinned: taskset -c 2 ./bench_xmodel_compile
#include "Compile/CompileJob.h"
#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/GraphJsonReader.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/testsupport/StandInCompiler.h"
#include "Variant/TypedText.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceLink/ICDevice.h"
#include "Storage/MemDataBlockProvider.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Host/ZorvaInterCom.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/ostreamwrapper.h>
#include <rapidjson/stringbuffer.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace XModel;

namespace {

// A registered, completed job whose package blocks hold `total` bytes.
struct CompletedJob {
    // Builds the job step by step instead of going through a compile request. The class is
    // registered before the device that names it, and the job is registered last, when its blocks
    // and result are in place. The benchmarks reach it only through the handle.
    explicit CompletedJob(std::size_t total)
    {
        context.initialize();
        classRegistryOf(context).registerClass("velmor.test.Box", ModelObjectStructure(&context, "velmor.test.Box"));
        device = std::make_unique<ICDevice>(&context, 1, "velmor.test.Box", "dev", 1);
        auto job = std::make_shared<XModelInterCom::CompileJob>(*device, 1);
        // Blocks and log must exist before the compiler is made, because it receives both pointers
        // at construction. The graph and platform blocks go in before compileExpandedGraph runs.
        job->blocks = std::make_shared<MemDataBlockProvider>();
        job->log = std::make_shared<Log::StringStreamLogWriter>();
        job->blocks->writeBlockFromString(dataBlockKeyExpandedDesignGraph(), R"({"graph": {"nodes": []}})");
        job->blocks->writeBlockFromString(dataBlockKeyPlatformFile(), "{}");
        job->compiler = std::make_shared<testsupport::StandInCompiler>(job->log, job->blocks);
        job->succeeded = job->compiler->compileExpandedGraph();
        const char* names[] = {"/DesignFile", "/Router", "/srt", "/outputGraph", "/deviceIdMap"};
        for (const char* name : names) {
            // Each of the five blobs gets a fifth of the total: 52,428,800 bytes give 10,485,760
            // each, while 67,108,864 give 13,421,772 and drop a remainder of 4. The right side is
            // evaluated before blobs[name] inserts, so the fill letters run from 'a' to 'e'.
            blobs[name] = std::string(total / std::size(names), static_cast<char>('a' + blobs.size()));
            job->blocks->writeBlockFromString(name, blobs[name]);
        }
        handle = XModelInterCom::registerCompileJob(job);
    }
    // The job was built on a reference to the device, and the device on a pointer to the context,
    // so they go in that order. Without the explicit reset the device would outlive shutdown(),
    // since members are destroyed only after this body.
    ~CompletedJob()
    {
        XModelInterCom::destroyCompileJob(handle);
        device.reset();
        context.shutdown();
    }

    // Declared before the device so that, if the constructor throws and the destructor does not
    // run, the device is still destroyed first.
    LibContext context;
    std::unique_ptr<ICDevice> device;
    // A second copy of the package bytes, which lets the floor benchmarks use the same data
    // without going through the job. The map iterates in name order, capitals first: /DesignFile,
    // /Router, /deviceIdMap, /outputGraph, /srt.
    std::map<std::string, std::string> blobs;
    std::int32_t handle = 0;
};

// The process id keeps two runs at the same time off each other's file. Within one process both
// package benchmarks share the path, so each removes the file before every iteration and once at
// the end.
std::string packagePath() { return std::filesystem::temp_directory_path() / ("bench-package-" + std::to_string(getpid()) + ".db"); }

void BM_DeploymentPackage50MB(benchmark::State& state)
{
    CompletedJob job(50u << 20);
    const std::string path = packagePath();
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration starts without a file, and the deletion stays out of the measured time.
        // Removing a path that does not exist is not an error, so the first iteration needs no
        // special case.
        std::filesystem::remove(path);
        state.ResumeTiming();
        if (!XModelInterCom::generateDeploymentPackage(job.handle, path))
            state.SkipWithError("package failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
// Wall time is used because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_DeploymentPackage50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Insert50MB(benchmark::State& state)
{
    CompletedJob job(50u << 20);
    const std::string path = packagePath();
    for (auto _ : state) {
        state.PauseTiming();
        // If the file stayed, later iterations would find the table already there and replace its
        // rows instead of inserting into an empty database.
        std::filesystem::remove(path);
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS Blocks (Name TEXT PRIMARY KEY, Data BLOB)", nullptr, nullptr,
                     nullptr);
        // Groups the five inserts into one commit; without it each sqlite3_step would commit on
        // its own. The table is created earlier because preparing the insert needs it to exist.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Blocks (Name, Data) VALUES (?, ?)", -1, &insert, nullptr);
        for (const auto& [name, blob] : job.blobs) {
            // SQLITE_STATIC makes SQLite use the bytes in place without a copy. That holds because
            // job.blobs is neither changed nor destroyed while the statement exists.
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound, so
            // the next blob depends on this call.
            sqlite3_reset(insert);
        }
        // The statement has to be finalized before the close, as sqlite3_close refuses a
        // connection that still has one.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_Sqlite3Insert50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockSetExport64MB(benchmark::State& state)
{
    CompletedJob job(64u << 20);
    for (auto _ : state) {
        XData* record = libGetCompileJobBlocks(job.handle);
        benchmark::DoNotOptimize(record->data);
        // Each call hands out a record that the caller must release. The release is inside the
        // timed loop, as the free is in the memcpy floor, and keeps 64 MB from piling up per
        // iteration.
        libXDataFreePointer(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_BlockSetExport64MB)->Unit(benchmark::kMillisecond);

void BM_Memcpy64MB(benchmark::State& state)
{
    CompletedJob job(64u << 20);
    for (auto _ : state) {
        // Allocation is timed along with the copy. The buffer is large enough because the five
        // blobs add up to 67,108,860 bytes, 4 less than its size.
        char* copy = static_cast<char*>(std::malloc(64u << 20));
        std::size_t at = 0;
        for (const auto& [name, blob] : job.blobs) {
            std::memcpy(copy + at, blob.data(), blob.size());
            at += blob.size();
        }
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_Memcpy64MB)->Unit(benchmark::kMillisecond);

// Builds a plain chain in which each node's input is fed by the node before it: 10,000 nodes give
// 9,999 arcs, and the first node's input stays open.
ModelGraph graphOf(int nodes)
{
    ModelGraph graph;
    graph.name = "bench";
    for (int i = 0; i < nodes; ++i) {
        GraphNode& node = graph.addNode("/#MDL/Audio/ch-" + std::to_string(i));
        node.setNodeClass(GraphNode::Object);
        node.setProperty("#TYPE", Variant("velmor.test.Gain"));
        node.setProperty("#DSP", Variant(i % 4));
        node.addInputPort({"In", GraphNodePort::kAudio});
        node.addOutputPort({"Out", GraphNodePort::kAudio});
        if (i > 0)
            graph.connect({"/#MDL/Audio/ch-" + std::to_string(i - 1), "Out"}, {node.name(), "In"});
    }
    return graph;
}

void BM_GraphJson10000Nodes(benchmark::State& state)
{
    // Built once outside the loop, so only forming the text is measured.
    const ModelGraph graph = graphOf(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(XModel::designGraphDocument(graph));
}
BENCHMARK(BM_GraphJson10000Nodes)->Unit(benchmark::kMillisecond);

// The same document written straight to RapidJSON, the same texts formed
// the same way: through a string stream (the sink of cereal's own JSON
// archive), and into RapidJSON's string buffer (the sink of the graph
// writer's archive), copied out as a std::string as the writer's text is.
template <class Writer>
void writeBare(const ModelGraph& graph, Writer& w)
{
    {
        const auto properties = [&](const GraphProperties& map) {
            w.StartObject();
            for (const auto& [key, value] : map) {
                w.Key(key.c_str());
                // The text is held in a local while the writer reads it, and its length is passed
                // so the writer need not search for the end.
                const std::string text = XModel::typedText(value);
                w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
            }
            w.EndObject();
        };
        const auto ports = [&](const std::vector<GraphNodePort>& list) {
            w.StartArray();
            for (const GraphNodePort& port : list) {
                w.StartObject();
                w.Key("port");
                w.String(port.name().c_str());
                w.Key("type");
                w.String(XModel::portTypeText(port.type()).c_str());
                w.EndObject();
            }
            w.EndArray();
        };
        const auto end = [&](const GraphArcEnd& e) {
            w.StartObject();
            w.Key("port");
            w.String(e.port().c_str());
            w.Key("node");
            w.String(e.nodeName().c_str());
            w.EndObject();
        };
        // Nests everything under one "graph" key: name, properties, nodes, then arcs. Each Start
        // call needs its matching End, or the writer's nesting breaks for all that follows.
        w.StartObject();
        w.Key("graph");
        w.StartObject();
        w.Key("name");
        w.String(graph.name.c_str());
        w.Key("properties");
        properties(graph.properties());
        w.Key("nodes");
        w.StartArray();
        for (const auto& [name, node] : graph.nodes()) {
            w.StartObject();
            w.Key("name");
            w.String(name.c_str());
            w.Key("nodeclass");
            w.Uint(static_cast<unsigned>(node.nodeClass()));
            w.Key("properties");
            properties(node.properties());
            w.Key("inputs");
            ports(node.inputs());
            w.Key("outputs");
            ports(node.outputs());
            w.EndObject();
        }
        w.EndArray();
        w.Key("arcs");
        w.StartArray();
        for (const auto& [target, arc] : graph.arcs()) {
            w.StartObject();
            w.Key("source");
            end(arc.source());
            w.Key("target");
            end(arc.target());
            w.Key("properties");
            // An empty object for every arc, since the graphs built here connect ports without
            // giving arc properties.
            w.StartObject();
            w.EndObject();
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        w.EndObject();
    }
}

void BM_BareRapidJson10000Nodes(benchmark::State& state)
{
    const ModelGraph graph = graphOf(10000);
    for (auto _ : state) {
        // Stream and writer are new in each iteration: a reused stream would keep the earlier
        // text, and a RapidJSON writer accepts only one root value until it is reset.
        std::ostringstream out;
        rapidjson::OStreamWrapper sink(out);
        rapidjson::PrettyWriter<rapidjson::OStreamWrapper> w(sink);
        writeBare(graph, w);
        benchmark::DoNotOptimize(out.str());
    }
}
BENCHMARK(BM_BareRapidJson10000Nodes)->Unit(benchmark::kMillisecond);

void BM_BareRapidJsonBuffer10000Nodes(benchmark::State& state)
{
    const ModelGraph graph = graphOf(10000);
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        writeBare(graph, w);
        benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
    }
}
BENCHMARK(BM_BareRapidJsonBuffer10000Nodes)->Unit(benchmark::kMillisecond);

// A design of 10,000 nodes of three inputs and one output each, every input
// fed (30,000 arcs) from the output of one of the 64 nodes before it, with
// a type and a DSP on each node: 17.5 MB of pretty-printed JSON, most of it
// the indentation of the arcs.
ModelGraph designOf10000Nodes()
{
    ModelGraph graph;
    graph.name = "bench";
    graph.setProperty("#SAMPLERATE", Variant(48000u));
    const auto name = [](int i) { return "ch-" + std::to_string(i); };
    for (int i = 0; i < 10000; ++i) {
        GraphNode& node = graph.addNode(name(i));
        // Every third node, starting with node 0, is a DeviceAbstraction: 3,334 of the 10,000. The
        // rest are Objects, so both classes occur throughout the document.
        node.setNodeClass(i % 3 == 0 ? GraphNode::DeviceAbstraction : GraphNode::Object);
        node.setProperty("#TYPE", Variant("velmor.sonivane.gain"));
        node.setProperty("#DSP", Variant(i % 4));
        for (const char* port : {"In1", "In2", "In3"})
            node.addInputPort({port, GraphNodePort::kAudio});
        node.addOutputPort({"Out", GraphNodePort::kAudio | GraphNodePort::kSignalName});
        int input = 0;
        for (const char* port : {"In1", "In2", "In3"}) {
            // The first node's inputs come from outside.
            const std::string from = i == 0 ? "in" : name(i - 1 - (i * 7 + input * 13) % std::min(i, 64));
            // The remainder is below min(i, 64), so the source index lies between 0 and i - 1 and
            // names a node already added. For i = 100 the three inputs come from nodes 39, 90 and
            // 77; for i = 1 all come from node 0. Node 0 takes the other branch, which also avoids
            // a remainder by zero.
            graph.connect({from, "Out"}, {name(i), port});
            ++input;
        }
    }
    return graph;
}

void BM_GraphJsonRead10000Nodes30000Arcs(benchmark::State& state)
{
    // The input is the graph writer's own output, formed before timing starts. A change to the
    // writer's format therefore changes what this benchmark and its parse floor read.
    const std::string text = XModel::designGraphDocument(designOf10000Nodes());
    for (auto _ : state) {
        // A fresh graph per iteration, so nothing is loaded on top of earlier nodes; its
        // destruction is part of the measured time.
        ModelGraph graph;
        loadGraphDocument(text, "graph", graph);
        benchmark::DoNotOptimize(graph);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GraphJsonRead10000Nodes30000Arcs)->Unit(benchmark::kMillisecond);

// The floor: RapidJSON's own parse of the same bytes into a document.
void BM_BareRapidJsonParse10000Nodes30000Arcs(benchmark::State& state)
{
    const std::string text = XModel::designGraphDocument(designOf10000Nodes());
    for (auto _ : state) {
        rapidjson::Document document;
        // This form of Parse leaves the source text untouched, so the same string serves every
        // iteration.
        document.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareRapidJsonParse10000Nodes30000Arcs)->Unit(benchmark::kMillisecond);

void BM_GraphJsonWrite10000Nodes30000Arcs(benchmark::State& state)
{
    const ModelGraph graph = designOf10000Nodes();
    for (auto _ : state)
        benchmark::DoNotOptimize(XModel::designGraphDocument(graph));
}
BENCHMARK(BM_GraphJsonWrite10000Nodes30000Arcs)->Unit(benchmark::kMillisecond);

// The floor: the same document through RapidJSON's pretty writer into its
// string buffer, copied out as the writer's text is.
void BM_BareRapidJsonWrite10000Nodes30000Arcs(benchmark::State& state)
{
    const ModelGraph graph = designOf10000Nodes();
    for (auto _ : state) {
        // A new buffer each time also means its growth from empty is measured.
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        writeBare(graph, w);
        benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
    }
}
BENCHMARK(BM_BareRapidJsonWrite10000Nodes30000Arcs)->Unit(benchmark::kMillisecond);

} // namespace
