/*
 * Checks validation and equality on platforms built directly in memory, which allows faults that
 * reading would already refuse, such as an empty list of block sizes. Each test starts from a
 * sound platform with two inputs and two outputs, breaks one part and asks problems() for the
 * thrown text; lines() then drops the source locations so the rest can be compared exactly. A log
 * writer collects the errors so they can be matched against what was thrown.
 */
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace XModel;

// Keeps the text of errors and anything more severe, so warnings do not disturb the counts. The
// lock guards the writing side; tests read the lines after the call that logs has returned.
class ErrorLines : public Log::Writer {
public:
    void write(const Log::Message& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (message.level() >= Log::Error)
            lines.push_back(message.body());
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Each resource pairs a sample rate with the port's size at that rate, in that order.
AudioIOPort makePort(const std::string& name, Direction direction, std::uint32_t address,
                     std::vector<std::pair<std::uint32_t, std::uint32_t>> resources)
{
    AudioIOPort p;
    p.name = name;
    p.direction = direction;
    p.address = address;
    p.resources = std::move(resources);
    return p;
}

// The device id and the properties stay at their defaults, so devices made here share an id unless
// a test sets one.
DeviceSpecification makeDevice(const std::string& name, const std::string& in, const std::string& out)
{
    DeviceSpecification d;
    d.instanceName = name;
    d.model = "M";
    d.inputPort = in;
    d.outputPort = out;
    return d;
}

struct ValidationTest : ::testing::Test {
    // Must be declared before p: members are initialised in order of declaration, and p is built
    // from this log.
    std::shared_ptr<ErrorLines> log = std::make_shared<ErrorLines>();
    PlatformSpecification p{log};

    void SetUp() override
    {
        p.name = "P";
        p.blockSizes = {32, 64};
        p.fpga.instanceName = "F";
        p.fpga.sampleRates = {48000};
        p.fpga.latency = 2;
        // in1 covers addresses 0 to 15 and in2 covers 16 to 31, and the outputs repeat the same
        // ranges. Ports of one direction touch without overlapping.
        add(makePort("in1", Direction::Input, 0, {{48000, 16}}));
        add(makePort("out1", Direction::Output, 0, {{48000, 16}}));
        add(makePort("in2", Direction::Input, 16, {{48000, 16}}));
        add(makePort("out2", Direction::Output, 16, {{48000, 16}}));
    }
    // Replaces a port that has the same name, which is how tests alter the ports made in SetUp; a
    // plain insert would leave the old one in place.
    void add(const AudioIOPort& port) { p.fpga.ports.insert_or_assign(port.name, port); }

    // The text validation throws; "" when it passes.
    std::string problems()
    {
        try {
            // validate reports problems by throwing, so a normal return has to be true.
            EXPECT_TRUE(p.validate());
        } catch (const XModelException& e) {
            return e.what();
        }
        return "";
    }
    // The lines of a text without its location lines.
    static std::vector<std::string> lines(const std::string& text)
    {
        // Location lines start with "[ ". Empty lines are kept, since the report's layout contains
        // some and the tests check them.
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[ ", 0) != 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(ValidationTest, ASoundDescriptionAndItsWrittenFormPass)
{
    p.devices = {makeDevice("D1", "in1", "out1"), makeDevice("D2", "in2", "out2")};
    p.devices[0].properties["Cycles Per Second"] = Variant(1000.0);
    EXPECT_EQ(problems(), "");
    // The copy logs to the same writer, so the last check covers both the validation above and the
    // one made while loading.
    PlatformSpecification back(log);
    std::istringstream in(p.serialize());
    // The true makes load validate what it has read.
    EXPECT_NO_THROW(back.load(in, true));
    EXPECT_EQ(back, p);
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(ValidationTest, DevicePortProblems)
{
    struct Case {
        std::vector<DeviceSpecification> devices;
        std::vector<std::string> want;
    };
    // One port serves one use. In the first case D takes in1 as its input and then asks for it as
    // its output, so the message names D itself as the holder. The third case shows two problems
    // collected into one report, with the heading on the first line alone. In the last, two
    // nameless devices give a single line.
    const std::vector<Case> cases = {
        {{makeDevice("D", "in1", "in1")},
         {"Error validating platform: Device D output port in1 was already assigned to D"}},
        {{makeDevice("A", "in1", "out1"), makeDevice("B", "in1", "out2")},
         {"Error validating platform: Device B input port in1 was already assigned to A"}},
        {{makeDevice("A", "", "out9")},
         {"Error validating platform: Device A must have a named input port",
          "Device A output port out9 was not found in the FPGA I/O ports"}},
        {{makeDevice("", "in1", "out1"), makeDevice("", "in2", "out2")},
         {"Error validating platform: Each device must have a name"}},
    };
    for (const Case& c : cases) {
        p.devices = c.devices;
        // The cases share one log, so it is emptied before each; otherwise the count of one below
        // would fail from the second case on.
        log->lines.clear();
        const std::string text = problems();
        EXPECT_EQ(lines(text), c.want) << text;
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_EQ(log->lines[0], withoutSourceLocations(text)) << "logged once, as thrown, without the location";
    }
    // An output FPGA port named as a device's input is not a problem.
    p.devices = {makeDevice("D", "out1", "in1")};
    // The roles are crossed here: the device's input is an FPGA output port and the reverse.
    // Validation asks that the ports exist and are free, not that their directions fit.
    EXPECT_EQ(problems(), "");
}

TEST_F(ValidationTest, OverlapsAreOfOneDirectionAndTheLargestSize)
{
    EXPECT_EQ(problems(), "") << "0/16 and 16/16 touch without sharing";
    // in1 ends at address 15, so moving in2 down to 15 makes them share exactly one address.
    add(makePort("in2", Direction::Input, 15, {{48000, 16}}));
    // The first problem serves as the headline and is then repeated in the section on the FPGA.
    EXPECT_EQ(lines(problems()),
              (std::vector<std::string>{"Error validating platform: Port 'in1' shares address space with port 'in2'",
                                        "  * Errors in definition of FPGA 'F':", "",
                                        "Port 'in1' shares address space with port 'in2'"}));
    // The largest size of any rate counts.
    add(makePort("in2", Direction::Input, 16, {{48000, 16}}));
    // At 48000 in1 still ends at 15, but at 44100 its size of 17 reaches address 16, where in2
    // begins. The size of 0 at 96000 shows that neither the last nor the smallest rate decides.
    add(makePort("in1", Direction::Input, 0, {{48000, 16}, {96000, 0}, {44100, 17}}));
    p.fpga.sampleRates = {44100, 48000, 96000};
    // The other ports get all three rates as well, so that no sample-rate problem is mixed into
    // the overlap being tested.
    for (const char* other : {"in2", "out1", "out2"}) {
        AudioIOPort q = p.fpga.ports.at(other);
        q.resources = {{44100, 16}, {48000, 16}, {96000, 16}};
        add(q);
    }
    EXPECT_NE(problems().find("Port 'in1' shares address space with port 'in2'"), std::string::npos);
    // A port without resources has size 0 and takes up no address, so it overlaps nothing even at
    // the same start.
    EXPECT_FALSE(makePort("a", Direction::Input, 0, {}).overlaps(makePort("b", Direction::Input, 0, {{1, 4}})));
    EXPECT_TRUE(makePort("a", Direction::Input, 5, {{1, 1}}).overlaps(makePort("b", Direction::Input, 5, {{1, 1}})));
    // The sum wraps at 32 bits, as addresses do.
    EXPECT_FALSE(makePort("a", Direction::Input, 0xFFFFFFF0u, {{1, 0x20}})
                     .overlaps(makePort("b", Direction::Input, 0xFFFFFFFFu, {{1, 1}})));
}

TEST_F(ValidationTest, SampleRatesAndOverlapInTheDocumentedLayout)
{
    p.fpga.ports.clear();
    p.fpga.sampleRates = {48000, 96000};
    add(makePort("in1", Direction::Input, 0, {{48000, 16}}));
    // Two faults at once: in1 lacks the rate 96000, and in2 starts at 8, inside in1's 0 to 15.
    add(makePort("in2", Direction::Input, 8, {{48000, 16}, {96000, 32}}));
    const std::string text = problems();
    // The headline joins the two parts of the first problem on one line, while the section below
    // keeps them apart and adds the overlap.
    EXPECT_EQ(lines(text), (std::vector<std::string>{"Error validating platform: FPGA 'F' supports sample rates {48000, 96000} "
                                                     "but Port 'in1' supports {48000}",
                                                     "  * Errors in definition of FPGA 'F':", "",
                                                     "FPGA 'F' supports sample rates {48000, 96000} but ", "",
                                                     "Port 'in1' supports {48000}",
                                                     "Port 'in1' shares address space with port 'in2'"}))
        << text;
    EXPECT_NE(text.find("\n[ Compiler/Platform/FpgaSpecification:"), std::string::npos);
    // Locations run from the inside out: the FPGA's comes before that of the platform that passed
    // the error on.
    EXPECT_LT(text.find("[ Compiler/Platform/FpgaSpecification:"), text.find("[ Compiler/Platform/PlatformSpecification:"));

    // The FPGA's duplicate rate stays in its list, so no port matches it.
    p.fpga.ports.clear();
    // The lists are compared as they stand, so {48000, 48000} differs from the port's {48000}.
    p.fpga.sampleRates = {48000, 48000};
    add(makePort("x", Direction::Input, 0, {{48000, 1}}));
    EXPECT_NE(problems().find("Port 'x' supports {48000}"), std::string::npos);
}

TEST_F(ValidationTest, NamesAndPortsAreReportedBeforeTheFpga)
{
    // This overlap is a real fault of the FPGA, yet it must not show up in either report below.
    add(makePort("in2", Direction::Input, 15, {{48000, 16}}));
    p.devices = {makeDevice("D", "nowhere", "out1")};
    EXPECT_EQ(lines(problems()),
              (std::vector<std::string>{"Error validating platform: Device D input port nowhere was not found in the FPGA I/O ports"}));
    // The device's unknown port is still there too, but a nameless FPGA port stops validation
    // before devices are looked at.
    add(makePort("", Direction::Input, 99, {{48000, 1}}));
    EXPECT_EQ(lines(problems()), (std::vector<std::string>{"Error validating platform: Each FPGA port must have a name"}));
}

TEST_F(ValidationTest, BlockSizes)
{
    p.blockSizes = {32, 64, 32};
    // A size that occurs twice is named once.
    EXPECT_EQ(lines(problems()),
              (std::vector<std::string>{"Error validating platform: Duplicates found in \"Supported Block Sizes\": 32"}));
    // With no block sizes the failure comes from writing the description out, so the cause is
    // nested under "Unable to serialize".
    p.blockSizes.clear();
    const std::string text = problems();
    EXPECT_NE(text.find("Unable to serialize\n  * Platform must declare \"Supported Block Sizes\""), std::string::npos)
        << text;
}

TEST_F(ValidationTest, EqualityRules)
{
    p.devices = {makeDevice("A", "in1", "out1"), makeDevice("B", "in2", "out2")};
    PlatformSpecification q = p;
    std::swap(q.devices[0], q.devices[1]);
    EXPECT_EQ(p, q) << "devices in any position";
    q.version.major = 9;
    q.fpga.latency = 5;
    q.devices[0].inputPort = "elsewhere";
    EXPECT_EQ(p, q) << "version, latency and ports are not compared";
    // After the swap q.devices[0] is B. Its id is compared, unlike its ports.
    q.devices[0].deviceId = 3;
    EXPECT_NE(p, q);
    q = p;
    // With p on the left there are no properties to look up, so the extra one goes unseen; with q
    // on the left it is missed in p. The order of the operands therefore matters.
    q.devices[0].properties["x"] = Variant(1);
    EXPECT_EQ(p, q) << "only the left side's properties are looked up";
    EXPECT_NE(q, p);
    q = p;
    q.devices[0].properties.clear();
    p.devices[0].properties["x"] = Variant(1);
    // Both values print as 1, but one is signed and the other unsigned, and the type counts.
    q.devices[0].properties["x"] = Variant(1u);
    EXPECT_NE(p.devices[0], q.devices[0]) << "same text, other type";
    q = p;
    // Starting again from q = p isolates each change. Here the difference is an extra size entry
    // on one port.
    q.fpga.ports.at("in1").resources.push_back({96000, 4});
    EXPECT_NE(p, q);
    q = p;
    // Block sizes are compared in order, unlike devices.
    q.blockSizes = {64, 32};
    EXPECT_NE(p, q);
}

} // namespace
