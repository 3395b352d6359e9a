// Bin packing onto the RYN framework's bins and items.

#include "Compiler/Core/BinPacking.h"

#include "Compiler/Ryn/RynDeviceBin.h"
#include "Compiler/Ryn/testsupport/LoadFramework.h"
#include "Log/Log.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using XModel::ModelGraph;
using XModel::ResourceSet;
using XModel::Variant;
using XModel::testsupport::dspDevice;
using XModel::testsupport::gain;
using XModel::testsupport::kSettings;
using XModel::testsupport::LoadFramework;
using Devices = std::vector<std::shared_ptr<XModel::CompileTarget::Device>>;
using Graphs = std::vector<std::shared_ptr<ModelGraph>>;

// Whether packing logged the text at the level on its channel.
bool packLogged(const XModel::testsupport::RecordingLog& log, int level, const std::string& text)
{
    // All three parts must match exactly, so a partial text or another channel does not count. The
    // channel is the "trial" name given to binPack followed by "BinPacking".
    for (const auto& line : log.lines())
        if (line.level == level && line.text == text && line.channel == "trial BinPacking")
            return true;
    return false;
}

// A graph of one gain of the given load: nothing to cut.
std::shared_ptr<ModelGraph> single(const std::string& name, int load)
{
    auto graph = std::make_shared<ModelGraph>();
    graph->name = name;
    gain(*graph, "/" + name, load, 1);
    return graph;
}

// A chain of gains of the given loads.
std::shared_ptr<ModelGraph> chain(const std::string& name, const std::vector<int>& loads)
{
    auto graph = std::make_shared<ModelGraph>();
    graph->name = name;
    // Loads {100, 100} for "g" give nodes "/g/0" and "/g/1", with the "out" of the first wired to
    // the "in" of the second. The wires are what make a graph that can be cut between gains.
    for (std::size_t i = 0; i < loads.size(); ++i) {
        gain(*graph, "/" + name + "/" + std::to_string(i), loads[i], static_cast<long long>(i + 1));
        if (i > 0)
            graph->connect({"/" + name + "/" + std::to_string(i - 1), "out"},
                           {"/" + name + "/" + std::to_string(i), "in"});
    }
    return graph;
}

// Holds what one packing needs. The log and the cut counter are not reset between calls, so a
// second pack on the same Packer adds to what the first one left.
struct Packer {
    LoadFramework framework;
    std::shared_ptr<XModel::testsupport::RecordingLog> log = std::make_shared<XModel::testsupport::RecordingLog>();
    // Counts "cut" events, which are reported for attempts and not just for cuts that succeed.
    int cuts = 0;
    bool pack(const Graphs& graphs, const Devices& devices)
    {
        return pack(graphs, devices, framework);
    }
    bool pack(const Graphs& graphs, const Devices& devices, XModel::IDspFramework& with)
    {
        // One empty reservation per device: binPack rejects a reservation list that does not match
        // the devices.
        return XModel::binPack(graphs, devices, std::vector<ResourceSet>(devices.size()), with, kSettings,
                               [this](const std::string& event) { cuts += event == "cut"; }, log, "trial");
    }
};

// Looks at the device's own graph, which the bin replaces with the merged one when it takes an
// item.
bool holds(const XModel::CompileTarget::Device& device, const std::string& node)
{
    return device.graph.nodes().count(node) != 0;
}

TEST(RynBinPacking, NoGraphsFitAndNoDevicesDoNot)
{
    Packer p;
    // With nothing to place, packing succeeds and still logs the fit.
    EXPECT_TRUE(p.pack({}, {dspDevice("a", 1e5), dspDevice("b", 1e5)}));
    EXPECT_TRUE(packLogged(*p.log, XModel::Log::Debug, "Fit all graphs on the available devices.")) << p.log->all();
    // Having no devices is a plain false with a logged line at level 400, not an exception.
    EXPECT_FALSE(p.pack({single("g", 1)}, {}));
    EXPECT_TRUE(packLogged(*p.log, 400, "No devices to pack"));
}

TEST(RynBinPacking, AReservedGraphGoesToItsDeviceOrFails)
{
    Packer p;
    const Devices devices{dspDevice("a", 1e6, 1e6, 1), dspDevice("b", 1e5, 1e6, 2)};
    auto reserved = single("r", 10);
    // "#DSP" names the one device the graph may go to, by device name.
    reserved->setProperty("#DSP", Variant(std::string("b")));
    ASSERT_TRUE(p.pack({reserved}, devices)) << p.log->all();
    EXPECT_TRUE(holds(*devices[1], "/r"));
    EXPECT_TRUE(packLogged(*p.log, 300, "(Reserve DSP) Assigned r to b"));

    // Both devices have ample room for a load of 10. It fails only because no device is called
    // "c", and packing does not fall back to another one.
    auto lost = single("l", 10);
    lost->setProperty("#DSP", Variant(std::string("c")));
    EXPECT_FALSE(p.pack({lost}, {dspDevice("a", 1e6), dspDevice("b", 1e6)}));
    EXPECT_TRUE(packLogged(*p.log, 300, "(Reserve DSP) Failed to Assign l to c"));
}

TEST(RynBinPacking, ADesignLargerThanAllDevicesIsRefusedBeforePlacing)
{
    Packer p;
    // The second argument of dspDevice is the cycles: 10000 + 10000 = 20000 against a need of
    // 11000 + 11000 = 22000. The total in the refusal is the raw capacity, without the framework's
    // share taken off.
    const Devices devices{dspDevice("a", 10000), dspDevice("b", 10000)};
    try {
        p.pack({single("x", 11000), single("y", 11000)}, devices);
        ADD_FAILURE() << "packed more than the devices hold";
    } catch (const std::runtime_error& e) {
        // What was asked and what there is, on the refusal's one line.
        const std::string text = e.what();
        // rfind with position 0 can match only at the start, so this checks a prefix without
        // scanning the rest.
        EXPECT_EQ(text.rfind("Design is too large to fit on available hardware. The design needs "
                             "{\"Cycles Per Second\":22000",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("; all devices together have {\"Cycles Per Second\":20000"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_TRUE(packLogged(*p.log, 400, text));
    }
    // Empty graphs show that the total was compared before any bin took an item.
    EXPECT_TRUE(devices[0]->graph.nodes().empty());
    EXPECT_TRUE(devices[1]->graph.nodes().empty());
}

// A graph that fits the devices together but none alone, and cannot be
// cut: the refusal names the graph, its need and the most room one device
// has.
TEST(RynBinPacking, AGraphNoDeviceHoldsIsRefusedWithItsNeedAndTheRoomiestDevice)
{
    Packer p;
    // 13000 is below the 22000 of both devices together, so the check on the total passes and the
    // refusal comes from placing. One gain leaves nothing to cut.
    const Devices devices{dspDevice("a", 10000), dspDevice("b", 12000)};
    try {
        p.pack({single("y", 13000)}, devices);
        ADD_FAILURE() << "packed a graph larger than any device";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // The graph's objects and every figure, none left out as "...".
        EXPECT_EQ(text.rfind("Design is too large to fit on available hardware. Graph 'y' (1 object: /y) needs "
                             "{\"Cycles Per Second\":13000, \"External Ram\":0, \"Internal Ram\":0",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.find("..."), std::string::npos) << text;
        // b's 12000 less the 2000 the framework keeps on every DSP.
        EXPECT_NE(text.find("; the least constrained device, b, has {\"Cycles Per Second\":10000"), std::string::npos)
            << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST(RynBinPacking, BinsRefusingALargeGraphAreClosedForGood)
{
    Packer p;
    // Less the framework's 2000, a and b have 1000 each and c has 7000. The load of 5000 is
    // therefore refused twice before c takes it.
    const Devices devices{dspDevice("a", 3000, 1e6, 1), dspDevice("b", 3000, 1e6, 2), dspDevice("c", 9000, 1e6, 3)};
    auto large = single("m", 5000);
    large->setProperty("#LARGE", Variant(std::string("YES")));
    ASSERT_TRUE(p.pack({large, single("s", 10)}, devices)) << p.log->all();
    EXPECT_TRUE(holds(*devices[2], "/m"));
    // A load of 10 would fit the 1000 left on a or b. It lands on c because a closed bin's add
    // returns false whatever the size.
    EXPECT_TRUE(holds(*devices[2], "/s")) << "the closed bins a and b took nothing";
    for (int i : {0, 1})
        EXPECT_EQ(devices[i]->graph.property("#LARGE", Variant("")).get<std::string>(), "YES");
    // The mark is written by close, so the bin that accepted the large graph must not carry it.
    EXPECT_EQ(devices[2]->graph.property("#LARGE", Variant("")).get<std::string>(), "");
}

TEST(RynBinPacking, ALargeGraphThatFitsNowhereFails)
{
    Packer p;
    auto large = single("m", 5000);
    large->setProperty("#LARGE", Variant(std::string("YES")));
    // Each device has 6000 - 2000 = 4000 for a need of 5000. A large graph that finds no bin makes
    // pack return false, where an ordinary graph that cannot be cut throws.
    EXPECT_FALSE(p.pack({large}, {dspDevice("a", 6000), dspDevice("b", 6000)}));
    EXPECT_TRUE(packLogged(*p.log, XModel::Log::Debug, "Failed to Assign large matrix graph 'm' which may need "
                                "{\"Cycles Per Second\":5000, ...}"))
        << p.log->all();
}

// A "#LARGE" text other than "YES" used to put the graph in neither list:
// it was never placed, and packing still reported success.
TEST(RynBinPacking, AnyOtherLargeMarkPacksAsOrdinary)
{
    // Wrong case, another word and a leading space: just the exact text "YES" selects the large
    // path.
    for (const char* mark : {"yes", "NO", " YES"}) {
        Packer p;
        const Devices devices{dspDevice("a", 1e5)};
        auto graph = single("g", 10);
        graph->setProperty("#LARGE", Variant(std::string(mark)));
        ASSERT_TRUE(p.pack({graph}, devices)) << mark;
        EXPECT_TRUE(holds(*devices[0], "/g")) << mark;
        // No bin was closed, so the device graph has no mark.
        EXPECT_EQ(devices[0]->graph.property("#LARGE", Variant("")).get<std::string>(), "") << mark;
    }
}

TEST(RynBinPacking, EqualBinsGoByDeviceIdAndEqualItemsByDescendingName)
{
    Packer p;
    // The capacities are equal and the lower id is listed second, so neither list order nor name
    // order would choose b.
    const Devices devices{dspDevice("a", 1e5, 1e6, 7), dspDevice("b", 1e5, 1e6, 3)};
    ASSERT_TRUE(p.pack({single("g", 10)}, devices));
    EXPECT_TRUE(holds(*devices[1], "/g")) << "device id 3 before 7";

    // Room for one of two equal graphs: "y" goes first, "x" cannot be cut.
    Packer q;
    // Beyond the framework's 2000 there is room for 150 and 50. Once "y" takes 100 on a, both
    // devices have 50 left and "x" needs 100.
    const Devices one{dspDevice("a", 2000 + 150), dspDevice("b", 2000 + 50)};
    EXPECT_THROW(q.pack({single("x", 100), single("y", 100)}, one), std::runtime_error);
    // What was placed before the failure stays in the device graph.
    EXPECT_TRUE(holds(*one[0], "/y"));
    EXPECT_TRUE(packLogged(*q.log, XModel::Log::Debug, "Need to cut graph 'x' which may need {\"Cycles Per Second\":100, ...}"))
        << q.log->all();
    EXPECT_TRUE(packLogged(*q.log, XModel::Log::Debug, "Could not cut graph 'x'"));
    EXPECT_TRUE(packLogged(*q.log, XModel::Log::Debug, "Could not fit all graphs on the available devices."));
    EXPECT_TRUE(packLogged(*q.log, XModel::Log::Debug, "Unpacked graphs: 'x'"));
    // The failed attempt on "x" is counted too.
    EXPECT_EQ(q.cuts, 1);
}

TEST(RynBinPacking, AGraphTooLargeForEveryDeviceIsCutIntoNumberedPieces)
{
    Packer p;
    // Each device has 250 free, which holds two gains of 100 but not three. The chain needs 400 in
    // all, so it fits only when split two and two.
    const Devices devices{dspDevice("a", 2000 + 250, 1e6, 1), dspDevice("b", 2000 + 250, 1e6, 2)};
    ASSERT_TRUE(p.pack({chain("g", {100, 100, 100, 100})}, devices)) << p.log->all();
    EXPECT_GE(p.cuts, 1);
    std::set<std::string> pieces;
    std::size_t objects = 0;
    for (const auto& device : devices)
        for (const auto& [name, node] : device->graph.nodes()) {
            // Device graphs can also hold link ends and buffers, so only the gains are counted.
            if (node.stringProperty("#TYPE", "") != "Gain")
                continue;
            ++objects;
            // "#GRAPH" on a node names the graph or piece it was packed with.
            pieces.insert(node.stringProperty("#GRAPH", ""));
        }
    EXPECT_EQ(objects, 4u);
    // A piece may be cut again, which appends another number: "g.0" becomes "g.0.0" and "g.0.1".
    // Either depth is accepted.
    EXPECT_TRUE(pieces.count("g.0") || pieces.count("g.0.0")) << p.log->all();
    EXPECT_TRUE(pieces.count("g.1") || pieces.count("g.0.1") || pieces.count("g.1.0")) << p.log->all();
    EXPECT_NE(p.log->all().find("Cut into new graphs: 'g.0', 'g.1', "), std::string::npos) << p.log->all();
}

TEST(RynBinPacking, MissingBinsItemsOrGraphsAreErrors)
{
    // Returns a null item for every graph, which packing must report and not dereference.
    struct NoItems : LoadFramework {
        std::unique_ptr<XModel::IGraphItem> createGraphItem(std::shared_ptr<ModelGraph>, XModel::DspSettings) override
        {
            return {};
        }
    };
    struct AecOnly : XModel::AecVoipDspFramework {
        XModel::DspCostRecord objectCost(const XModel::DspSettings&, const XModel::DspObjectConfig&) override
        {
            return {};
        }
    };
    Packer p;
    NoItems noItems;
    AecOnly aec;
    EXPECT_THROW(p.pack({single("g", 1)}, {dspDevice("a", 1e5)}, aec), std::invalid_argument);
    EXPECT_THROW(p.pack({single("g", 1)}, {dspDevice("a", 1e5)}, noItems), std::invalid_argument);
    EXPECT_THROW(p.pack({nullptr}, {dspDevice("a", 1e5)}), std::invalid_argument);
    // A null device is an error even when there are no graphs to place.
    EXPECT_THROW(p.pack({}, {nullptr}), std::invalid_argument);
    // Calls binPack directly because Packer supplies a reservation for each device. Here there is
    // one device and an empty list.
    EXPECT_THROW(XModel::binPack({}, {dspDevice("a", 1e5)}, {}, p.framework, kSettings, {}, p.log, "trial"),
                 std::invalid_argument)
        << "no reservation for the device";
}

// The device graphs used to be finished while the bins were released, where
// a failure could only be swallowed: a cycle went out as a success.
TEST(RynBinPacking, ADeviceGraphThatCannotBeFinishedFailsTheAttempt)
{
    Packer p;
    auto loop = chain("g", {1, 1});
    // A second input on the first gain lets the last gain feed it, closing the loop "/g/0" to
    // "/g/1" and back. The loads are tiny, so lack of room cannot be the cause of the failure.
    loop->addInputPort("/g/0", XModel::GraphNodePort("back", 1));
    loop->connect({"/g/1", "out"}, {"/g/0", "back"});
    try {
        p.pack({loop}, {dspDevice("a", 1e5)});
        ADD_FAILURE() << "a cycle was packed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "this graph is not DAG!");
    }
    // The fit must not be logged before the device graphs are finished, or a failed attempt would
    // read as a success.
    EXPECT_FALSE(packLogged(*p.log, XModel::Log::Debug, "Fit all graphs on the available devices."));
}

TEST(RynBinPacking, FourPackingsShareOneFramework)
{
    LoadFramework framework;
    // Sized before the threads start: each thread writes only its own element, so the vector needs
    // no lock and never reallocates under them.
    std::vector<Devices> devices(4);
    std::vector<char> results(4, 0); // not vector<bool>: its elements share words
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each device has 500 free. The chain needs 800 and must be cut, while all the graphs
            // together need 800 + 100 + 150 = 1050 of 1500.
            devices[t] = {dspDevice("a", 2000 + 500, 1e6, 1), dspDevice("b", 2000 + 500, 1e6, 2),
                          dspDevice("c", 2000 + 500, 1e6, 3)};
            Graphs graphs{chain("g", {200, 200, 200, 200}), single("s", 100), single("t", 150)};
            results[t] = XModel::binPack(graphs, devices[t], std::vector<ResourceSet>(3), framework, kSettings, {},
                                         std::make_shared<XModel::Log::NullLogWriter>(), "trial");
        });
    // Joining comes before the results are read and before the locals captured by reference go
    // away.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(results[t]);
        // Equal inputs must give equal node counts per device, compared with packing 0, so state
        // leaking through the shared framework would show up here.
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(devices[t][d]->graph.nodes().size(), devices[0][d]->graph.nodes().size()) << t << d;
    }
}

} // namespace
