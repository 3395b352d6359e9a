/*
 * Checks how a compile target is built from a JSON platform description and how it routes signals,
 * together with the free port queues, packing totals, path warnings and block size choice. Small
 * builders assemble the JSON text from ports and devices, and a fixture feeds it to a target at a
 * chosen sample rate while a recording log keeps what was written. The routing tests skip the JSON
 * and fill devices and one router by hand, so that each range and port number is known. Router
 * ports and device ports are numbered separately, and many expected values come from converting
 * one to the other through a range's two first ports.
 */
#include "Compiler/Core/CompileTarget.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace XModel;
using namespace XModel::CompileTarget;

using TargetLog = testsupport::RecordingLog;

// The resources text goes in unquoted between the brackets, so it has to be a comma-separated list
// of JSON objects such as kRates. Each raw string ends at its first `)"`, which leaves the quote
// before it as the opening quote of the next value.
std::string targetPort(const std::string& name, const std::string& direction, unsigned address,
                       const std::string& resources)
{
    return R"({"Port Name": ")" + name + R"(", "Direction": ")" + direction + R"(", "Address": )" +
           std::to_string(address) + R"(, "Port Resources": [)" + resources + "]}";
}

// The properties text is pasted between braces, so a caller passes whole "key": "type:value"
// pairs. With the default, "double:1000" ends up as the number 1000 in the device's resources.
std::string targetDevice(const std::string& name, const std::string& in, const std::string& out,
                         const std::string& properties = R"("Cycles Per Second": "double:1000")")
{
    return R"({"Instance Name": ")" + name + R"(", "Model": "M", "Type": "dsp", "Input Port": ")" + in +
           R"(", "Output Port": ")" + out + R"(", "Properties": {)" + properties + "}}";
}

// The FPGA lists only 48000 and 96000 here, so loading any other rate is refused whatever the
// ports say.
std::string targetPlatform(const std::string& devices, const std::string& ports)
{
    return R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
        "Supported Block Sizes": [16, 32, 64], "FPGA": {"Instance Name": "Router", "Num Inputs": 2,
        "Num Outputs": 2, "Latency": 2, "Supported Sample Rates": [48000, 96000], "IO ports": [)" +
           ports + R"(]}, "Devices": [)" + devices + "]}}";
}

// A port's width depends on the rate: a port at address 32 covers router ports 32..47 at 48000 but
// only 32..39 at 96000. Addresses in these tests are spaced for the wider case.
const std::string kRates = R"({"Sample Rate": 48000, "Size": 16}, {"Sample Rate": 96000, "Size": 8})";

// DSP1 sends on in1 (router sinks 32..47) and receives on out1; DSP2 sends
// on in2 (0..15) and receives on out2 (64..).
std::string twoDevices()
{
    // Directions are the FPGA's: the port a device receives on is an FPGA output, hence "out1" as
    // DSP1's input port. in1 at 32 is listed before in2 at 0 so that sorting the ranges by router
    // port makes a visible difference.
    return targetPlatform(targetDevice("DSP1", "out1", "in1") + "," + targetDevice("DSP2", "out2", "in2"),
                          targetPort("in1", "Input", 32, kRates) + "," + targetPort("in2", "Input", 0, kRates) + "," +
                              targetPort("out1", "Output", 16, kRates) + "," +
                              targetPort("out2", "Output", 64, kRates));
}

// Google Test constructs a new fixture for every test, so neither the target nor the log carries
// over from one test to the next.
struct CompileTargetTest : ::testing::Test {
    std::shared_ptr<TargetLog> log = std::make_shared<TargetLog>();
    Target target;
    void load(const std::string& text, std::uint32_t rate = 48000)
    {
        std::istringstream in(text);
        target.load(in, rate, log);
    }
    // Each into a fresh target: a target loads once.
    std::string loadFailure(const std::string& text, std::uint32_t rate = 48000)
    {
        // Only the target is replaced. The log keeps its lines through the whole test, so a check
        // on the latest message has to read the last line.
        target = Target();
        try {
            load(text, rate);
        } catch (const std::exception& e) {
            return e.what();
        }
        // A text that no exception here carries, so an unexpected success shows up as a plain
        // mismatch in the comparison.
        return "(loaded)";
    }
};

TEST_F(CompileTargetTest, DevicesGetPortsAtTheSampleRate)
{
    // 96000 selects the entry of size 8, so each device gets 8 sinks and 8 sources, and the
    // router's 16 sinks are the sum over in1 and in2.
    load(twoDevices(), 96000);
    const auto dsp1 = target.findDevice("DSP1");
    EXPECT_EQ(dsp1->type, "dsp");
    EXPECT_EQ(dsp1->sinkNames().size(), 8u);
    EXPECT_EQ(dsp1->sinkNames().front(), "sink0");
    EXPECT_EQ(dsp1->sinkNumber("sink7"), 7);
    EXPECT_EQ(dsp1->resources.at("Cycles Per Second"), 1000);
    const ResourceSet capacity = dsp1->capacity();
    // "inputs" and "outputs" are added to the declared resources by capacity(); they are not in
    // the description's properties.
    EXPECT_EQ(capacity.amounts, (std::map<std::string, double>{{"Cycles Per Second", 1000}, {"inputs", 8}, {"outputs", 8}}));
    EXPECT_EQ(target.name(), "P");
    const auto router = target.findRouter("Router");
    EXPECT_EQ(router->totalSinks, 16);
    ASSERT_EQ(router->sinkRanges.size(), 2u);
    EXPECT_EQ(router->sinkRanges[0].deviceName, "DSP2") << "ranges by first router port";
    EXPECT_EQ(router->sinkRanges[1].firstRouterPort, 32);
}

TEST_F(CompileTargetTest, SampleRatesTheFpgaLacks)
{
    // A port that does not list the rate gives no ports.
    std::string text = twoDevices();
    // The thrown text has no colon before the rate while the logged one does, so the two are
    // compared separately.
    EXPECT_EQ(loadFailure(text, 44100), "The platform does not support the specified sample rate 44100\n");
    ASSERT_FALSE(log->lines().empty());
    EXPECT_EQ(log->lines().back().level, Log::Error);
    EXPECT_EQ(log->lines().back().channel, "Platform");
    EXPECT_EQ(log->lines().back().text, "The platform does not support the specified sample rate: 44100\n");
    EXPECT_TRUE(target.devices.empty());

    PlatformSpecification p(log);
    p.deserialize(twoDevices());
    // Adding the rate to the FPGA alone gets past the refusal above. The ports still list only
    // 48000 and 96000, so the build succeeds and the devices exist with no ports.
    p.fpga.sampleRates.push_back(44100);
    Target other;
    other.build(p, 44100, log);
    EXPECT_TRUE(other.findDevice("DSP1")->sinkNames().empty());
}

TEST_F(CompileTargetTest, LoadFailures)
{
    // The four ports have distinct names and the two of each direction cover 0..15 and 16..31,
    // which leaves the repeated device name as the only thing to refuse.
    EXPECT_EQ(loadFailure(targetPlatform(targetDevice("D", "a", "b") + "," + targetDevice("D", "c", "d"),
                                         targetPort("a", "Input", 0, kRates) + "," + targetPort("b", "Output", 0, kRates) +
                                             "," + targetPort("c", "Input", 16, kRates) + "," +
                                             targetPort("d", "Output", 16, kRates))),
              "Duplicate device name: D");
    // z covers 16..31, clear of a's 0..15, so the refusal comes from no device naming it and not
    // from an overlap.
    EXPECT_EQ(loadFailure(targetPlatform(targetDevice("D", "a", "b"), targetPort("a", "Input", 0, kRates) + "," +
                                                                         targetPort("b", "Output", 0, kRates) + "," +
                                                                         targetPort("z", "Input", 16, kRates))),
              "z not found in device list");
    EXPECT_THROW(load(targetPlatform(targetDevice("D", "a", "b", R"("Cycles Per Second": "string:lots")"),
                                     targetPort("a", "Input", 0, kRates) + "," + targetPort("b", "Output", 0, kRates))),
                 std::invalid_argument);
    Target again;
    // Each load gets its own stream because reading consumes the text; with a shared one the
    // second load could fail on missing input instead of on the devices already present.
    std::istringstream first(twoDevices()), second(twoDevices());
    again.load(first, 48000, log);
    EXPECT_THROW(again.load(second, 48000, log), std::invalid_argument) << "a second load finds its devices";
}

// Reading without validation let a port two devices share, or ports of one
// direction that overlap, reach routing; the compile target validates.
TEST_F(CompileTargetTest, AnInvalidDescriptionFailsBeforeAnythingIsRouted)
{
    // in1 and in2 cover 0..15 and 16..31, so the only conflict is that both devices name out1.
    const std::string shared =
        targetPlatform(targetDevice("DSP1", "out1", "in1") + "," + targetDevice("DSP2", "out1", "in2"),
                       targetPort("in1", "Input", 0, kRates) + "," + targetPort("in2", "Input", 16, kRates) + "," +
                           targetPort("out1", "Output", 0, kRates));
    const std::string sharedText = loadFailure(shared);
    EXPECT_NE(sharedText.find("Device DSP2 input port out1 was already assigned to DSP1"), std::string::npos)
        << sharedText;
    // The refusal comes before building, so no partly filled target is left behind.
    EXPECT_TRUE(target.devices.empty());
    EXPECT_TRUE(target.routers.empty());

    // At 48000 in1 covers 0..15 and in2 covers 15..30, so they meet in the single port 15, the
    // smallest overlap possible. The outputs are adjacent at 0..15 and 16..31, which is allowed.
    const std::string overlapping =
        targetPlatform(targetDevice("DSP1", "out1", "in1") + "," + targetDevice("DSP2", "out2", "in2"),
                       targetPort("in1", "Input", 0, kRates) + "," + targetPort("in2", "Input", 15, kRates) + "," +
                           targetPort("out1", "Output", 0, kRates) + "," + targetPort("out2", "Output", 16, kRates));
    EXPECT_NE(loadFailure(overlapping).find("Port 'in1' shares address space with port 'in2'"), std::string::npos);
}

TEST_F(CompileTargetTest, FreePorts)
{
    Device d("DSP1", "dsp", 1);
    // Adding sinks also queues them as free, and they are handed out in the order they were added.
    d.addSinks("sink", 0, 2);
    EXPECT_EQ(d.takeFreeSink(), "sink0");
    EXPECT_EQ(d.takeFreeSink(), "sink1");
    try {
        d.takeFreeSink();
        ADD_FAILURE();
    } catch (const std::underflow_error& e) {
        EXPECT_STREQ(e.what(), "DSP1: No free sink.");
    }
    try {
        // No source was ever added, so the first request already fails. The queue throws instead
        // of returning an empty name.
        d.takeFreeSource();
        ADD_FAILURE();
    } catch (const std::underflow_error& e) {
        EXPECT_STREQ(e.what(), "DSP1: No free sources.");
    }
    // sink0 and sink1 are added a second time, but names are map keys and appear once. The order
    // is by character, so it runs sink0, sink1, sink10, sink11, sink2, and a position in this list
    // is not a port number.
    d.addSinks("sink", 0, 12);
    const std::vector<std::string> names = d.sinkNames();
    EXPECT_EQ(names[2], "sink10") << "sink10 comes before sink2";
    Device c("C", "cpu", 0);
    c.addSinks("sink", 0, 4);
    c.addSources("source", 0, 2);
    c.resources["Cycles Per Second"] = 1000;
    // The counts differ on purpose: 2 sources must appear as "inputs" and 4 sinks as "outputs", so
    // swapping them would be noticed.
    EXPECT_EQ(c.capacity().text(-1), "{\"Cycles Per Second\":1000, \"inputs\":2, \"outputs\":4}");
}

TEST_F(CompileTargetTest, PackingTotalsFollowTheDevices)
{
    // A local type is enough, since the template needs nothing but the two members.
    struct Record {
        ResourceSet requirement, reservation;
    };
    ResourceSet need, keep;
    need.amounts["a"] = 2;
    keep.amounts["a"] = 1;
    const std::map<std::string, Record> records = {{"A", {need, keep}}, {"B", {keep, keep}}};
    // B comes before A here, the reverse of the map's key order. B totals 1 + 1 = 2 and A totals 2
    // + 1 = 3, so the result {2, 3} proves that the devices set the order.
    const std::vector<std::shared_ptr<Device>> devices = {std::make_shared<Device>("B", "dsp", 0),
                                                          std::make_shared<Device>("A", "dsp", 0)};
    const std::vector<ResourceSet> totals = packingTotals(devices, records);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].amounts.at("a"), 2);
    EXPECT_EQ(totals[1].amounts.at("a"), 3);
    const std::vector<std::shared_ptr<Device>> unknown = {std::make_shared<Device>("C", "dsp", 0)};
    try {
        packingTotals(unknown, records);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        // The template throws this text itself after a failed find, so it does not vary with the
        // standard library in use.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

TEST_F(CompileTargetTest, DevicesAreInNaturalOrder)
{
    std::string devices, ports;
    // Given out of order on purpose. A plain string comparison would put DSP10 before DSP2.
    for (int i : {10, 2, 1}) {
        const std::string n = std::to_string(i);
        devices += (devices.empty() ? "" : ",") + targetDevice("DSP" + n, "o" + n, "i" + n);
        // Multiples of 16 keep 16-port ranges apart: 16..31, 32..47 and 160..175.
        ports += (ports.empty() ? "" : ",") + targetPort("i" + n, "Input", 16 * i, kRates) + "," +
                 targetPort("o" + n, "Output", 16 * i, kRates);
    }
    load(targetPlatform(devices, ports));
    std::vector<std::string> order;
    for (const auto& entry : target.devices)
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<std::string>{"DSP1", "DSP2", "DSP10"}));
}

// DSP1 sends on router sinks 32..47, DSP2 receives on router sources
// 64..71; DSP1 has sinks of its own that no range reaches.
struct TwoDeviceRouter {
    Target target;
    std::shared_ptr<Router> router = std::make_shared<Router>("Router", "FPGA", 16, 8);
    TwoDeviceRouter()
    {
        auto dsp1 = std::make_shared<Device>("DSP1", "dsp", 1);
        auto dsp2 = std::make_shared<Device>("DSP2", "dsp", 2);
        dsp1->addSources("source", 0, 16);
        // These sinks exist on the device but get no source range below, so a route to them passes
        // the name checks and then finds no router to carry it.
        dsp1->addSinks("sink", 0, 4);
        dsp2->addSinks("sink", 0, 8);
        target.devices["DSP1"] = dsp1;
        target.devices["DSP2"] = dsp2;
        // The values are device, count, first device port, first router port and kind. The kind is
        // the router's view: DSP1's sources 0..15 arrive at router sinks 32..47.
        router->addSinkRange({"DSP1", 16, 0, 32, "sink"});
        router->addSourceRange({"DSP2", 8, 0, 64, "source"});
        target.addRouter(router);
    }
};

TEST(RouterTest, RouteAndText)
{
    TwoDeviceRouter fixture;
    Target& target = fixture.target;
    auto& router = fixture.router;
    // The name is already registered, and a second router under it is refused instead of replacing
    // the first.
    EXPECT_THROW(target.addRouter(router), std::invalid_argument);

    target.route("DSP1/source3", "DSP2/sink2", nullptr);
    // source3 maps to router sink 32 + 3 = 35 and sink2 to router source 64 + 2 = 66. The map is
    // keyed by router source, so a source has one sink feeding it while a sink may feed several
    // sources.
    EXPECT_EQ(router->routes, (std::map<std::int32_t, std::int32_t>{{66, 35}}));
    target.route("DSP1/source4", "DSP2/sink2", nullptr);
    EXPECT_EQ(router->routes.at(66), 36) << "a later route to the same router source replaces the earlier";
    // Puts sink 35 back, because the text below expects the 35 to 66 route.
    target.route("DSP1/source3", "DSP2/sink2", nullptr);

    std::ostringstream text;
    target.print(text);
    // The name is empty because no platform was loaded. Routes print as sink then source, the
    // reverse of the map's key and value, with each router port turned back into its device port.
    EXPECT_EQ(text.str(), "Compile Target: ''\nRouter: 'Router'\nSinks\n      DSP1 0[16] ->     32[16]\nSources\n"
                          "        64[8] ->   DSP2 0[8]\nRoutes\n    35[DSP1:3] -> 66[DSP2:2]\n");
}

TEST(RouterTest, FailuresName)
{
    TwoDeviceRouter fixture;
    Target& target = fixture.target;
    auto& router = fixture.router;

    const auto failure = [&](const std::string& from, const std::string& to) -> std::string {
        // Only XModelException is turned into text; any other type escapes and fails the test.
        try {
            target.route(from, to, nullptr);
        } catch (const XModelException& e) {
            return e.what();
        }
        return "(routed)";
    };
    // rfind with position 0 matches only at the start, so it tests for a prefix. What follows the
    // bracket is left unchecked.
    EXPECT_EQ(failure("DSP1/source3", "DSP2/sink9").rfind("Routing from 'DSP1/source3' to 'DSP2/sink9'\n  * Device "
                                                           "'DSP2': Invalid sink name: sink9\n[ ",
                                                           0),
              0u);
    EXPECT_EQ(failure("DSP9/source3", "DSP2/sink1").rfind("Routing from 'DSP9/source3' to 'DSP2/sink1'\n  * Invalid "
                                                           "device name: DSP9",
                                                           0),
              0u);
    // A path without a slash is reported by the splitter alone, without the "Routing from" heading
    // that the name failures carry.
    EXPECT_EQ(failure("DSP1source3", "DSP2/sink1").rfind("Route path 'DSP1source3' does not have form "
                                                          "<deviceName>/<portName>",
                                                          0),
              0u);
    EXPECT_THROW(splitRoutePath("DSP1/"), XModelException);
    // An empty device part is accepted by the splitter; only the port part must be non-empty.
    EXPECT_EQ(splitRoutePath("/x").first, "");

    // DSP1's sinks have no range on any router: once the route vanished,
    // leaving the target silently short of a signal; now it fails.
    const std::string dropped = failure("DSP1/source3", "DSP1/sink1");
    EXPECT_EQ(dropped.rfind("Routing from 'DSP1/source3' to 'DSP1/sink1'\n  * No router carries DSP1:source3 to "
                            "DSP1:sink1",
                            0),
              0u)
        << dropped;
    // None of the failed attempts left an entry in the routing table.
    EXPECT_TRUE(router->routes.empty());
}

TEST(RouterTest, SubOptimalRoutingWarns)
{
    auto log = std::make_shared<TargetLog>();
    Target target;
    auto dsp1 = std::make_shared<Device>("DSP1", "dsp", 1);
    dsp1->addSources("source", 0, 16);
    dsp1->addSinks("sink", 0, 8);
    target.devices["DSP1"] = dsp1;
    auto router = std::make_shared<Router>("Router", "FPGA", 16, 8);
    router->addSinkRange({"DSP1", 16, 0, 32, "sink"});
    // Both ranges belong to DSP1, so the signal leaves the device and comes back to it through the
    // router.
    router->addSourceRange({"DSP1", 8, 0, 64, "source"});
    target.addRouter(router);
    target.route("DSP1/source3", "DSP1/sink2", log);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].level, Log::Warning);
    EXPECT_EQ(log->lines()[0].channel, "Routing");
    EXPECT_EQ(log->lines()[0].text, "sub-optimal routing: signal routed from DSP1:source3 back to DSP1:sink2");
    // The warning does not stop the route: source 64 + 2 = 66 is still fed by sink 32 + 3 = 35.
    EXPECT_EQ(router->routes.at(66), 35);
}

TEST(RouterTest, TextsOfEmptyAndBrokenRouters)
{
    std::ostringstream empty;
    Router().print(empty);
    EXPECT_EQ(empty.str(), "Sinks\nSources\nRoutes\n");
    Router broken("R", "FPGA", 0, 0);
    // Written straight into the public map, past connect(), to get a route whose ports lie in no
    // range. Printing needs the range to name the device, so it throws.
    broken.routes[5] = 1;
    std::ostringstream out;
    try {
        broken.print(out);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "R: Invalid sink ID 1");
    }
    // Covers router ports 8..11, so port 9 is device port 9 - 8 + 0 = 1, and 12 is the first port
    // past the end.
    const PortRange range{"D", 4, 0, 8, "sink"};
    EXPECT_EQ(range.portText(9), "D:1");
    try {
        range.portText(12);
        ADD_FAILURE();
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Router port 12 not in this router sink range, connected to device D", 0),
                  0u);
    }
}

TEST(RoutePathCheckTest, WarnsOfPathsThatNameNoPort)
{
    auto log = std::make_shared<TargetLog>();
    Target target;
    target.logger = log;
    auto dsp1 = std::make_shared<Device>("DSP1", "dsp", 1);
    // Twelve sinks make the list of valid names in the warning stop after two with "...", while
    // the single source is listed in full.
    dsp1->addSinks("sink", 0, 12);
    dsp1->addSources("source", 0, 1);
    target.devices["DSP1"] = dsp1;
    ModelGraph graph;
    // A null type or path leaves that property unset, which is different from setting an empty
    // one.
    const auto node = [&](const std::string& name, const char* type, const char* path) {
        GraphNode& n = graph.addNode(name);
        if (type)
            n.setStringProperty("#TYPE", type);
        if (path)
            n.setStringProperty("#PROP/path", path);
    };
    node("a", "Sink", "DSP1/sink99");
    node("b", "Source", "DSP9/source0");
    node("c", "Sink", "noslash");
    // Has no path, so the check passes over it without a warning. Of the seven nodes only this one
    // and f, whose path is valid, stay silent.
    node("d", "Sink", nullptr);
    // The path names a real sink, but without a type the check cannot tell whether to look among
    // sinks or sources, so it warns about the type.
    node("e", nullptr, "DSP1/sink1");
    node("f", "Sink", "DSP1/sink3");
    node("g", "Source", "DSP1/source7");
    target.checkRoutePaths(graph);
    std::vector<std::string> texts;
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.level, Log::Warning);
        EXPECT_EQ(line.channel, "#PROP/path");
        texts.push_back(line.text);
    }
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "a -- Device 'DSP1': Invalid sink name: sink99\n    valid sinks: [sink0, sink1, ...]");
    EXPECT_EQ(texts[1], "b -- Invalid device name: DSP9");
    EXPECT_EQ(texts[2].rfind("c -- Route path 'noslash' does not have form <deviceName>/<portName>\n[ ", 0), 0u);
    EXPECT_EQ(texts[3], "e -- Unknown node type:  < ~undefined~ > ");
    EXPECT_EQ(texts[4], "g -- Device 'DSP1': Invalid source name: source7\n    valid sources: [source0]");

    // f was valid until now. A number in place of the type string is thrown out of the check, not
    // reported as a warning like a missing type.
    graph.setNodeProperty("f", "#TYPE", Variant(3));
    EXPECT_THROW(target.checkRoutePaths(graph), std::invalid_argument) << "a #TYPE of another type leaves the check";
}

// The sizes packing tries are sizes the platform lists: a request it does
// not list, or a platform that lists none a block can have, is refused with
// the sizes it lists.
TEST(BlockSizeTest, CandidatesAreSizesThePlatformLists)
{
    const std::vector<std::uint32_t> supported{16, 32, 64};
    EXPECT_EQ(candidateBlockSizes(0, supported), (std::vector<std::int32_t>{16, 32, 64}));
    EXPECT_EQ(candidateBlockSizes(32, supported), (std::vector<std::int32_t>{32}));
    // 2147483648 is one more than a signed 32-bit integer holds, so it is dropped and the usable
    // 64 remains.
    EXPECT_EQ(candidateBlockSizes(0, {64, 2147483648u}), (std::vector<std::int32_t>{64}));
    // An empty list with an automatic request yields no candidates and does not throw, so a caller
    // has to handle an empty result.
    EXPECT_TRUE(candidateBlockSizes(0, {}).empty());
    const struct {
        std::int32_t requested;
        std::vector<std::uint32_t> supported;
        const char* refusal;
    } refused[] = {
        {48, supported, "Block size 48 is not one of the platform's supported block sizes [16, 32, 64]"},
        {32, {64}, "Block size 32 is not one of the platform's supported block sizes [64]"},
        {32, {2147483648u}, "Block size 32 is not one of the platform's supported block sizes [2147483648]"},
        {48, {}, "Block size 48 is not one of the platform's supported block sizes []"},
        {0, {2147483648u, 4294967295u},
         "None of the platform's supported block sizes [2147483648, 4294967295] can be compiled: a block holds at "
         "most 2147483647 samples"},
    };
    for (const auto& c : refused) {
        try {
            candidateBlockSizes(c.requested, c.supported);
            ADD_FAILURE() << c.refusal;
        } catch (const XModelException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
        }
    }
}

} // namespace
