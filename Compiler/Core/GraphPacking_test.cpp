/*
 * These tests drive iterativePackAndCompensate and packGraphs with a scripted framework and
 * packer, so every number they expect can be worked out by hand. A node's "#COST" sets what its
 * graph uses and a graph's "#PLACE" sets where it goes. The packer places graphs without looking
 * at capacity or reservations, so over-use shows up only when the device bins are measured
 * afterwards. The tests then read the returned solution or choice, the reservations recorded for
 * each packer call, and the log lines, many of which are compared word for word.
 */
#include "Compiler/Core/GraphPacking.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Core/testsupport/OneHopDesign.h"
#include "Log/testsupport/RecordingLog.h"
#include "Compiler/Core/testsupport/TestDeviceBin.h"
#include "CompilerSurface/testsupport/RefusingStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

namespace GraphPackingTest {

using namespace XModel;

// Prices every node by its "#COST" in "Cycles"; a device is a bin whose
// capacity is the device's and whose free amounts are that less the
// reservation and what its graph costs.
double costOf(const ModelGraph& graph)
{
    double sum = 0;
    // A node without the property adds 0, so tests need to price only the nodes they care about.
    for (const auto& entry : graph.nodes())
        sum += entry.second.property("#COST", Variant(0.0)).get<double>();
    return sum;
}

// Only the bins, the graph requirements and the device check carry meaning here; the other
// overrides return empty values. createGraphItem returns null, so this framework is paired with
// PlacingPacker, which never asks for an item.
class CostFramework : public IDspFramework {
public:
    std::string name() const override { return "Cost"; }
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph>, DspSettings) override { return nullptr; }
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device> device, ResourceSet reservation,
                                                DspSettings) override
    {
        // The device and the reservation are moved in and the pricing function captures nothing,
        // so the bin holds no reference into this call.
        return std::make_unique<testsupport::TestDeviceBin>(std::move(device), std::move(reservation),
                                                            [](const ModelGraph& graph) {
                                                                ResourceSet used;
                                                                used.amounts["Cycles"] = costOf(graph);
                                                                return used;
                                                            });
    }
    RequirementsPair graphRequirements(const ModelGraph& graph, DspSettings, bool) override
    {
        ResourceSet need;
        need.amounts["Cycles"] = costOf(graph);
        // The whole cost goes into the first half of the pair; the second half stays empty.
        return {need, {}};
    }
    RequirementsPair frameworkRequirements(DspSettings) override { return {}; }
    std::string cpuResourceName() const override { return "Cycles"; }
    bool validateDevice(const CompileTarget::Device& device, std::string& message) override
    {
        if (device.type == "dsp")
            return true;
        // Written only on refusal. packGraphs appends it to its own line, as in "Device CPU does
        // not support Cost. it is a cpu".
        message = "it is a " + device.type;
        return false;
    }
    bool canCreateObject(const GraphNode&) override { return true; }
    DspObjectConfig createObjectConfig(const GraphNode&, const DspSettings&) override { return {}; }
    DspCostRecord frameworkCost(DspSettings) override { return {}; }
    DspCostRecord graphCost(const ModelGraph&, DspSettings, bool) override { return {}; }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig&) override { return {}; }
};

// Puts each graph on the device its "#PLACE" names (the first device when
// none), whatever it costs, and keeps the reservations of every call.
struct PlacingPacker {
    // A parallel packGraphs run calls the packer from several threads. The mutex guards
    // `reservations` only; `refuse` runs outside it, so a test's hook must itself be thread-safe.
    std::mutex mutex;
    // One entry per call, each with one reservation per device. With a single attempt the index is
    // the iteration number less one; with parallel attempts the order of entries is not fixed.
    std::vector<std::vector<ResourceSet>> reservations;
    // Decides per block size whether a call fails. Tests also use it as a hook that runs in the
    // middle of an attempt.
    std::function<bool(const DspSettings&)> refuse = [](const DspSettings&) { return false; };

    BinPacker packer()
    {
        // The function captures this object, so the packer must outlive every task or run that was
        // given it.
        return [this](GraphList& graphs, const DeviceList& devices, const std::vector<ResourceSet>& held,
                      IDspFramework&, const DspSettings& settings, const ProgressCallback&,
                      const std::shared_ptr<Log::Writer>&, const std::string&) {
            {
                std::lock_guard lock(mutex);
                // Recorded before `refuse` is asked, so a refused call leaves an entry too.
                reservations.push_back(held);
            }
            if (refuse(settings))
                return false;
            // The graph is copied into the device by assignment, so a second graph on the same
            // device would replace the first: tests place at most one per device. The first device
            // is read as the default even when "#PLACE" is set, so the list must not be empty.
            for (const auto& graph : graphs) {
                const std::string place =
                    graph->property("#PLACE", Variant(devices.front()->name)).get<std::string>();
                for (const auto& device : devices) {
                    if (device->name == place)
                        device->graph = *graph;
                }
            }
            // Success even when a device is now over its capacity; this is what makes the caller
            // measure, grow the reservations and try again.
            return true;
        };
    }
};


std::shared_ptr<CompileTarget::Device> dsp(const std::string& name, double cycles, const std::string& type = "dsp")
{
    auto device = std::make_shared<CompileTarget::Device>(name, type, 1);
    device->resources["Cycles"] = cycles;
    return device;
}

std::shared_ptr<ModelGraph> graph(const std::string& name, double cost, const std::string& place = "")
{
    auto g = std::make_shared<ModelGraph>();
    g->name = name;
    GraphNode& node = g->addNode(name + "_node");
    node.setProperty("#COST", Variant(cost));
    // Without a place the property stays unset and the packer falls back to the first device.
    if (!place.empty())
        g->setProperty("#PLACE", Variant(place));
    return g;
}

// The one-hop design with its two graphs pinned to DSP1 and DSP2.
GraphList oneHopDesign()
{
    auto [a, b] = testsupport::oneHopDesign();
    a->name = "a";
    b->name = "b";
    GraphUtilities::assignRunOrder(*a, "#ORDER", 0, 0);
    GraphUtilities::assignRunOrder(*b, "#ORDER", 100, 0);
    // The pins force the hop between devices. Unpinned, both graphs would go to the first device,
    // the second replacing the first.
    a->setProperty("#PLACE", Variant(std::string("DSP1")));
    b->setProperty("#PLACE", Variant(std::string("DSP2")));
    return {a, b};
}

// The task's callbacks and packer point back into the fixture, so it must outlive each task built
// from it.
struct Fixture {
    CostFramework framework;
    PlacingPacker packer;
    std::shared_ptr<testsupport::RecordingLog> lines = std::make_shared<testsupport::RecordingLog>();
    std::atomic<int> iterations{0};

    // With the default block size of 64 and the FPGA latency of 2 set below, one hop costs 2 + 3 *
    // 64 = 194 samples.
    PackingTask task(DeviceList devices, GraphList graphs, std::int32_t blockSize = 64)
    {
        PackingTask t;
        t.packable = std::move(devices);
        t.graphs = std::move(graphs);
        t.settings = {48000, blockSize};
        t.framework = &framework;
        t.fpgaLatency = 2;
        t.logger = lines;
        // Asked with 0 before the first iteration and with 10 after the tenth, so an attempt that
        // never fits runs exactly ten.
        t.stopRequested = [](std::int32_t i) { return i >= 10; };
        t.progress = [this](const std::string& text) {
            if (text == "iterate")
                ++iterations;
        };
        t.pack = packer.packer();
        return t;
    }
};

TEST(GraphPackingTest, ADesignThatFitsSucceedsInOneIterationWithTheHopsLatency)
{
    Fixture f;
    const DeviceList devices{dsp("DSP1", 1000), dsp("DSP2", 1000)};
    const GraphList design = oneHopDesign();
    const PackingSolution solution = iterativePackAndCompensate(f.task(devices, design));
    EXPECT_TRUE(f.lines->has("Latency Samples per device hop: 194"));
    EXPECT_EQ(solution.latency, 194);
    EXPECT_EQ(solution.iterations, 1);
    EXPECT_EQ(f.iterations.load(), 1);
    EXPECT_TRUE(f.lines->has("Succeeded after 1 iteration(s), with a latency of 194"));
    EXPECT_FALSE(f.lines->has("Preparing for another iteration..."));
    ASSERT_EQ(solution.devices.size(), 2u);
    // The packed copy carries the delay that lines the local path up; the
    // task's own devices and graphs are as they were.
    EXPECT_EQ(solution.devices[0]->graph.nodes().count("/#Delay-Ao0Ji1"), 1u);
    EXPECT_TRUE(devices[0]->graph.nodes().empty());
    EXPECT_EQ(design[0]->nodes().count("/#Delay-Ao0Ji1"), 0u);
    // Every line went to the attempt's own log as well, on its channel.
    const auto kept = solution.log->messages();
    // front() below needs at least one message, so an empty log has to end the test here.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().channel(), "IterativePack BlockSize:64");
    // The counts match because the logger's filter lets through every message whose channel
    // contains "IterativePack", whatever its level.
    EXPECT_EQ(kept.size(), f.lines->lines().size());
}

TEST(GraphPackingTest, ReservationsStartAtTheirFixedShareAndGrowByTheAverageOverUse)
{
    // 1,000 cycles: the least growth is 9 (not 10: single precision), the
    // fixed share 10. Over by 100 and 50: every device grows by 82.5.
    Fixture f;
    const PackingSolution solution = iterativePackAndCompensate(f.task(
        {dsp("A", 1000), dsp("B", 1000), dsp("C", 1000)}, {graph("g1", 1090, "A"), graph("g2", 1040, "B")}));
    EXPECT_EQ(solution.latency, -1);
    EXPECT_TRUE(solution.devices.empty());
    // The packer ignores the growing reservations, so the over-use never shrinks and only the stop
    // request ends the attempt.
    EXPECT_EQ(solution.iterations, 10);
    EXPECT_TRUE(f.lines->has("Aborted after 10 iteration(s)"));
    ASSERT_EQ(f.packer.reservations.size(), 10u);
    // A graph is larger than the first device, so every device keeps 80
    // more from the start.
    for (const ResourceSet& held : f.packer.reservations[0])
        EXPECT_DOUBLE_EQ(held.amounts.at("Cycles"), 10 + 80);
    // Over-use counts the fixed share but not the 80: 1090 + 10 - 1000 = 100 on A and 1040 + 10 -
    // 1000 = 50 on B. The average is taken over the devices that are over, so C does not lower it:
    // 75 * 1.1 = 82.5. C's reservation still grows by the same amount.
    for (const ResourceSet& held : f.packer.reservations[1])
        EXPECT_DOUBLE_EQ(held.amounts.at("Cycles"), 10 + 80 + 82.5);
    EXPECT_TRUE(f.lines->has("Device 'A'... over-resourced by {\"Cycles\":100, ...}"));
}

TEST(GraphPackingTest, OverUseIsRoundedUpToTheLeastGrowth)
{
    // 1,300 cycles: least growth 12, fixed share 13; over by 0.3 grows by 12,
    // times 1.1.
    Fixture f;
    // The graph costs 1287.3, which with the fixed share of 13 is 0.3 over. It is smaller than the
    // device, so nothing is added at the start, and the second call sees 13 + 13.2 = 26.2.
    iterativePackAndCompensate(f.task({dsp("A", 1300)}, {graph("g", 1300 - 13 + 0.3)}));
    ASSERT_GE(f.packer.reservations.size(), 2u);
    EXPECT_DOUBLE_EQ(f.packer.reservations[1][0].amounts.at("Cycles"), 13 + 12 * 1.1);

    // 50 cycles: fixed share 1, least growth 0.
    Fixture small;
    iterativePackAndCompensate(small.task({dsp("A", 50)}, {graph("g", 10)}));
    // 10 + 1 fits in 50, so a single call shows that no second iteration ran.
    ASSERT_EQ(small.packer.reservations.size(), 1u);
    EXPECT_DOUBLE_EQ(small.packer.reservations[0][0].amounts.at("Cycles"), 1);
}

TEST(GraphPackingTest, AStopOrARefusedPackingEndsWithoutDevices)
{
    Fixture f;
    // 2000 cycles never fit in 1000, so the stop request alone decides when this attempt ends.
    PackingTask task = f.task({dsp("A", 1000)}, {graph("g", 2000)});
    task.stopRequested = [&](std::int32_t i) { return i >= 3; };
    const PackingSolution stopped = iterativePackAndCompensate(task);
    EXPECT_EQ(stopped.iterations, 3);
    EXPECT_TRUE(f.lines->has("Aborted after 3 iteration(s)"));

    Fixture refused;
    refused.packer.refuse = [](const DspSettings&) { return true; };
    const PackingSolution none = iterativePackAndCompensate(refused.task({dsp("A", 1000)}, {graph("g", 1)}));
    // An iteration whose packing was refused still counts as run.
    EXPECT_EQ(none.iterations, 1);
    EXPECT_TRUE(none.devices.empty());
    EXPECT_TRUE(refused.lines->has("Aborted after 1 iteration(s)"));
    // A refused packing ends the attempt before any device is measured, so no usage line may
    // appear.
    for (const std::string& line : refused.lines->texts())
        EXPECT_EQ(line.find("CPU usage"), std::string::npos) << line;
}

TEST(GraphPackingTest, RefusedInputsNameTheirCause)
{
    Fixture f;
    // The inner handler checks the text and rethrows, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        try { iterativePackAndCompensate(f.task({dsp("A", 10), dsp("A", 10)}, {graph("g", 1)})); } catch (
            const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Device packing requires unique device names. Duplicate name: A");
            throw;
        },
        std::runtime_error);
    // Built by hand because dsp() would give the device its "Cycles" entry.
    auto noCycles = std::make_shared<CompileTarget::Device>("A", "dsp", 1);
    EXPECT_THROW(
        try { iterativePackAndCompensate(f.task({noCycles}, {graph("g", 1)})); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't find size for resource: Cycles");
            throw;
        },
        std::runtime_error);
    auto odd = graph("g", 1);
    odd->setProperty("#FEEDBACK", Variant(std::string("yes")));
    // std::invalid_argument does not derive from std::runtime_error, so this failure is told apart
    // from the two above by its type.
    EXPECT_THROW(iterativePackAndCompensate(f.task({dsp("A", 10)}, {odd})), std::invalid_argument);
}

// Adds what packGraphs needs around the attempts: target devices by name, a store for the latency
// block and an abort flag. The per-attempt tasks are built by packGraphs, so task() is not used
// with it.
struct DriverFixture : Fixture {
    TargetDevices devices;
    std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
    // Atomic because a packing thread may set it while others read it.
    std::atomic<bool> abortRequested{false};

    PackingRun run(GraphList graphs, std::vector<std::int32_t> candidates, bool parallel)
    {
        PackingRun r;
        r.devices = &devices;
        r.graphs = std::move(graphs);
        r.framework = &framework;
        r.candidates = std::move(candidates);
        r.parallel = parallel;
        r.sampleRate = 48000;
        r.fpgaLatency = 2;
        r.logger = lines;
        r.store = store;
        // No acceptsDevice is set in this run, so the framework's validateDevice decides which
        // devices take graphs.
        r.aborting = [this] { return abortRequested.load(); };
        r.pack = packer.packer();
        return r;
    }
};

TEST(GraphPackingTest, TheLowestLatencyWinsAndTheEarlierCandidateTakesATie)
{
    for (const bool parallel : {false, true}) {
        DriverFixture f;
        f.devices["DSP1"] = dsp("DSP1", 100000);
        f.devices["DSP2"] = dsp("DSP2", 100000);
        f.devices["CPU"] = dsp("CPU", 0, "cpu");
        f.devices["HOST"] = dsp("HOST", 0, "host");
        // 16 never packs: its -1 must not win.
        f.packer.refuse = [](const DspSettings& s) { return s.blockSize == 16; };
        PackingChoice choice;
        ASSERT_TRUE(packGraphs(f.run(oneHopDesign(), {64, 16, 32, 32}, parallel), choice)) << parallel;
        // 64 would give 194 and both entries of 32 give 98. Since the tied candidates are equal,
        // this cannot show which of them won; the next test can.
        EXPECT_EQ(choice.blockSize, 32);
        EXPECT_EQ(choice.latency, 2 + 3 * 32);
        EXPECT_TRUE(f.lines->has("Optimal block size is 32 with a latency of 98"));
        std::string stored;
        ASSERT_TRUE(f.store->readBlockToString(dataBlockKeyLatency(), stored));
        EXPECT_EQ(stored, "98");
        EXPECT_EQ(f.devices["DSP1"]->graph.nodes().count("/#Delay-Ao0Ji1"), 1u);
        // Only the first refused device is named.
        EXPECT_TRUE(f.lines->has("Device CPU does not support Cost. it is a cpu"));
        for (const std::string& line : f.lines->texts())
            EXPECT_EQ(line.find("Device HOST does not"), std::string::npos);
        EXPECT_TRUE(f.lines->has("Packing 2 graph(s) into 2 device bin(s)..."));
        EXPECT_TRUE(f.lines->has("Devices: DSP1, DSP2"));
        if (parallel) {
            // The refused 16 and the repeated 32 each count as a task of their own.
            EXPECT_TRUE(f.lines->has("4 of 4 packing threads have ended"));
        }
    }
}

TEST(GraphPackingTest, OfDifferentBlockSizesWithEqualLatencyTheEarlierCandidateWins)
{
    // One graph on one device makes no hop: every block size packs with a
    // latency of 0, and the candidates' order decides.
    for (const bool parallel : {false, true}) {
        // One order starts with the largest size and the other with the smallest, so a rule that
        // preferred either extreme on a tie would fail one of them.
        for (const std::vector<std::int32_t>& candidates :
             {std::vector<std::int32_t>{64, 16, 32}, std::vector<std::int32_t>{16, 32, 64}}) {
            SCOPED_TRACE(std::to_string(candidates.front()) + (parallel ? " parallel" : " one by one"));
            DriverFixture f;
            f.devices["DSP1"] = dsp("DSP1", 100000);
            PackingChoice choice;
            ASSERT_TRUE(packGraphs(f.run({graph("g", 1)}, candidates, parallel), choice));
            EXPECT_EQ(choice.blockSize, candidates.front());
            EXPECT_EQ(choice.latency, 0);
            EXPECT_TRUE(f.lines->has("Optimal block size is " + std::to_string(candidates.front()) +
                                     " with a latency of 0"));
        }
    }
}

TEST(GraphPackingTest, NothingToPackNoBinNoBlockSizeAndNoPackingAreToldApart)
{
    DriverFixture empty;
    empty.devices["DSP1"] = dsp("DSP1", 1000);
    // Start values that no candidate would produce, so a field left untouched can be recognised.
    PackingChoice choice{7, 5};
    EXPECT_TRUE(packGraphs(empty.run({}, {32, 64}, false), choice));
    // Having nothing to pack is a success that takes the first candidate's block size but leaves
    // the latency alone.
    EXPECT_EQ(choice.blockSize, 32);
    EXPECT_EQ(choice.latency, 5);
    EXPECT_TRUE(empty.lines->has("No graphs to pack"));

    DriverFixture noBin;
    noBin.devices["CPU"] = dsp("CPU", 0, "cpu");
    EXPECT_FALSE(packGraphs(noBin.run({graph("g", 1)}, {32}, false), choice));
    EXPECT_TRUE(noBin.lines->has("Unable to perform bin packing."));

    DriverFixture noSize;
    noSize.devices["DSP1"] = dsp("DSP1", 1000);
    EXPECT_FALSE(packGraphs(noSize.run({graph("g", 1)}, {}, false), choice));
    // Without candidates the result is false before the packer is ever called.
    EXPECT_TRUE(noSize.packer.reservations.empty());

    // No candidate packs: the first one's log is replayed.
    DriverFixture refused;
    refused.devices["DSP1"] = dsp("DSP1", 1000);
    refused.packer.refuse = [](const DspSettings&) { return true; };
    // Reset because the first case above changed the block size to 32.
    choice = {7, 5};
    EXPECT_FALSE(packGraphs(refused.run({graph("g", 1)}, {32, 64}, false), choice));
    EXPECT_EQ(refused.lines->count("Aborted after 1 iteration(s)"), 3u); // two attempts, then the replay
    EXPECT_EQ(choice.blockSize, 7);
    EXPECT_EQ(choice.latency, 5);
}

TEST(GraphPackingTest, AnAbortWaitsForEveryTaskAndAFailedLatencyWriteFails)
{
    DriverFixture f;
    f.devices["DSP1"] = dsp("DSP1", 1000);
    // The abort is raised from inside the first packing to get this far, and packing then carries
    // on. The graph costs 2000 on a device of 1000, so no attempt can succeed before it sees the
    // abort.
    f.packer.refuse = [&f](const DspSettings&) {
        f.abortRequested = true;
        return false;
    };
    PackingChoice choice;
    EXPECT_FALSE(packGraphs(f.run({graph("g", 2000)}, {16, 32, 64}, true), choice));
    EXPECT_TRUE(f.lines->has("Compilation aborted"));
    // Every task had ended before the driver looked at the state.
    EXPECT_EQ(f.lines->count("Starting IterativePackAndCompensate"), 3u);
    // An attempt that starts after the flag is set stops with 0 iterations, the others after 1;
    // the split depends on thread timing, so only the sum is fixed. A sum of 3 also shows that no
    // log was replayed after the abort.
    EXPECT_EQ(f.lines->count("Aborted after 1 iteration(s)") + f.lines->count("Aborted after 0 iteration(s)"), 3u);

    DriverFixture refusing;
    refusing.devices["DSP1"] = dsp("DSP1", 1000);
    // The packing itself succeeds here; only storing its latency fails, and that must throw rather
    // than return false.
    refusing.store->refusing = true;
    EXPECT_THROW(packGraphs(refusing.run({graph("g", 1)}, {32}, false), choice), std::runtime_error);
}

} // namespace GraphPackingTest
