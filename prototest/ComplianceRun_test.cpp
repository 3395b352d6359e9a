// End-to-end runs of the qntltest program against the scripted fake device.

#include "prototest/testsupport/ClientRun.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace qntltest_support;

namespace {

// The parse result and error text are dropped, so a file that is absent or not JSON shows only in
// the value returned. Callers have to test it, for example with isObject(), before looking
// anything up.
Json::Value ReadState(const fs::path& file)
{
    Json::Value root;
    std::ifstream in(file);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, in, &root, &errors);
    return root;
}

// Counts matches that do not overlap, because the search resumes behind each hit: "aa" in "aaaa"
// is found at 0 and 2, then the search from 4 ends, giving 2. The text looked for must not be
// empty, since an empty one would match at the same place forever.
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The summary must agree with the result lines above it.
void ExpectConsistentSummary(const ClientResult& run)
{
    const auto passed = run.Results("PASS").size();
    const auto failed = run.Results("FAIL").size();
    const std::string report = run.Report();
    // The line end is part of the searched text, so the whole number has to match: a count of 4 is
    // not satisfied by a summary that says 41.
    EXPECT_NE(report.find("Total tests run:     " + std::to_string(passed + failed) + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Total tests passed:  " + std::to_string(passed) + "\n"), std::string::npos);
    EXPECT_NE(report.find("End of Report\n"), std::string::npos);
}

struct Scenario {
    // Used three times: as the script given to FakeDevice, as the TempDir label and as the test
    // name suffix. GoogleTest accepts only letters, digits and underscores there and needs each
    // name to be unique.
    const char* name;
    // Each names exactly one failed result line; no other line may fail.
    std::vector<std::string> failures;
    // Texts the console must show.
    std::vector<std::string> console;
};

// GoogleTest prints a parameter through this operator, so a failing run shows the scenario's name
// and not a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Scenario& s)
{
    return os << s.name;
}

class ScenarioRun : public ::testing::TestWithParam<Scenario> {};

TEST_P(ScenarioRun, FailsExactlyTheTestsTheDeviceGetsWrong)
{
    const Scenario& scenario = GetParam();
    TempDir dir(scenario.name);
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), scenario.name);
    ASSERT_GT(device.Port(), 0);

    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port())});
    device.Finish();

    // Failed compliance tests do not change the exit code. Run() returns -1 only for refused
    // arguments or a report that cannot be opened or written, so 0 is right even for scenarios
    // with many failures.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto failed = run.Results("FAIL");
    // The count and the loop work together. The loop shows that each expected text fits exactly
    // one FAIL line, and the equal count leaves no room for a further failure, as long as no two
    // texts fit the same line.
    EXPECT_EQ(failed.size(), scenario.failures.size()) << run.Report();
    for (const auto& expected : scenario.failures) {
        int matches = 0;
        for (const auto& line : failed)
            if (line.find(expected) != std::string::npos)
                ++matches;
        EXPECT_EQ(matches, 1) << "expected one failure like: " << expected << "\n" << run.Report();
    }
    for (const auto& text : scenario.console)
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    if (scenario.failures.empty()) {
        EXPECT_NE(run.Report().find("Passing percentage:  100%\n"), std::string::npos) << run.Report();
    }
    EXPECT_NE(run.output.find("QNT901I Disconnect OK"), std::string::npos);
    ExpectConsistentSummary(run);

    // Whatever went wrong, the values the sequence changed are back.
    const Json::Value before = ReadState(device.StateFile());
    ASSERT_TRUE(before.isObject()) << "no state from the device";
    const std::string device_ = "/configuration/device";
    // The state is a flat object whose member names are whole paths, not a tree. A path that is
    // not there reads as null, whose asString() is empty, so it fails the comparison.
    EXPECT_EQ(before[device_ + "/family"].asString(), "zorva");
    EXPECT_EQ(before[device_ + "/serialnumber"].asString(), "SN-0001");
    const std::string location = before[device_ + "/location"].asString();
    EXPECT_TRUE(location == "Main hall" || location == "Hall {A} \"left\" \\ {") << location;
    // Compares two truths, so each scenario has just one permitted location: "good" needs true ==
    // true, meaning "Main hall", while "braces" needs false == false, meaning the text with the
    // braces.
    EXPECT_EQ(location == "Main hall", std::string(scenario.name) != "braces");
}

const std::string Dev = "/configuration/device";

// The failure texts are pieces of the lines RecordResult builds, so the word required or optional
// and the quote behind the path matter. In "badnumbers", /name" found fits the line for the name
// itself but not the one for /name/.min, and in "oddreplies" the words after the closing quote
// tell two failures on the same path apart.
INSTANTIATE_TEST_SUITE_P(
    FakeDevice, ScenarioRun,
    ::testing::Values(
        Scenario{"good", {}, {"QNT101I Device class OK: kel.zorva.unit740 object: Audio"}},
        Scenario{"publishfirst", {}, {}},
        // A path with one slash more is another path; an array body passes
        // whatever was asked.
        Scenario{"oddreplies",
                 {"[get] required path: \"" + Dev + "/location\" value not found",
                  "[get] required path: \"" + Dev + "/location\" found"},
                 {"PASS [get] optional path: \"" + Dev + "/fingerprint\" found: \"\""}},
        Scenario{"publishafter", {}, {}},
        // Braces and quotes inside values neither merge lines nor break the
        // request bodies the values are sent back in.
        Scenario{"braces", {}, {"found: \"Hall {A} \"left\" \\ {\"", "found: \"{{{\""}},
        Scenario{"wrongword", {"[get] optional path: \"" + Dev + "/model\""}, {"QNT030E Reply is not lock-step"}},
        // One late reply fails its own test only.
        Scenario{"slow", {"[get] optional path: \"" + Dev + "/label\""}, {}},
        Scenario{"duplicatepublish", {"[subscribe/set/publish]"}, {"FAIL duplicate publish message"}},
        Scenario{"errors",
                 {"[get] required path: \"" + Dev + "/container/.kind\"",
                  "[get] required path: \"" + Dev + "/container/.type\"",
                  "[get] required path: \"" + Dev + "/container/.access\"", "[subscribe/set/publish]"},
                 {"PASS [exclusions]", "PASS [mget]", "PASS [get] optional path: \"" + Dev + "/container\""}},
        Scenario{"acceptreadonly",
                 {"[set readonly] optional path: \"" + Dev + "/family\"",
                  "[set readonly] optional path: \"" + Dev + "/serialnumber\""},
                 {}},
        Scenario{"badnumbers",
                 {"[validate] required path: \"/version\" found: \"1.2.3\"",
                  "[validate] optional path: \"" + Dev + "/location/.max\"",
                  "[validate] optional path: \"" + Dev + "/name/.min\"",
                  "[validate] optional path: \"" + Dev + "/name\" found"},
                 {"QNT061E Numeric value exceeds allowed maximum path: " + Dev + "/location/.max value: 300",
                  "QNT063E Minimum exceeds maximum path: " + Dev + "/name min: 65 max: 64"}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(ComplianceRun, WellBehavedDeviceGetsTheFixedSequenceAndExactFiles)
{
    TempDir dir("exact");
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), "good");
    const std::string port = std::to_string(device.Port());
    const ClientResult run = RunClient(work, {"127.0.0.1", port});
    device.Finish();

    const auto lines = Lines(run.Report());
    // Stops here when the report is too short, because the fixed indices up to 9 and the one
    // counted from the end would otherwise reach outside the vector.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Quintrel Compliance Test");
    EXPECT_EQ(lines[1].size(), 24u) << lines[1]; // asctime form: "Tue Dec 15 03:43:45 2026"
    EXPECT_EQ(lines[2], "IPv4 Address: 127.0.0.1");
    EXPECT_EQ(lines[3], "Port: " + port);
    EXPECT_EQ(lines[4], "PASS [connect]");
    EXPECT_EQ(lines[5], "PASS [disco] params:[\"name\"]");
    EXPECT_EQ(lines[6], "PASS [disco] params:[\"name\",\"guid\",\"classname\",\"version\"]");
    EXPECT_EQ(lines[7], "PASS [exclusions] optional path: \"/configuration/device/exclusions\" found: \"disco\"");
    EXPECT_EQ(lines[9], "PASS [get] required path: \"/.kind\" required value found: \"obj\"");
    // Counted from the end: the last four lines are the three totals and the end mark, which makes
    // the fifth from last the final test result.
    EXPECT_EQ(lines[lines.size() - 5], "PASS [goodbye]");
    EXPECT_EQ(lines.back(), "End of Report");

    EXPECT_NE(run.output.find("\rQNT100I Test 001: PASS [connect]\n"), std::string::npos);
    EXPECT_NE(run.output.find("QNT015W Port 4197 is standard and should be used for qntl"), std::string::npos);
    EXPECT_NE(run.output.find("QNT016I Report file: qntltest-"), std::string::npos);
    EXPECT_NE(run.output.find("QNT020I Connecting to 127.0.0.1 port " + port), std::string::npos);
    EXPECT_EQ(CountOf(run.Report(), "PASS [putfile]"), 4);
    EXPECT_EQ(run.Results("PASS").back(), "PASS [goodbye]");
    // The class object of the recognised class is looked up last.
    EXPECT_NE(run.Report().find("PASS [get] optional path: \"/Audio\""), std::string::npos);

    // Each file covers its announced length in whole chunks of 192 decimal
    // numbers, the last one running past it by less than a chunk, and the
    // device holds the very bytes of the local copy.
    for (const int size : {1024, 2048, 4096, 8192}) {
        const std::string name = "QuintrelTestFile-" + std::to_string(size);
        const std::string local = ReadFile(work / name);
        // With ten digits allowed per number a chunk has at most 1920 characters, so the 1024 file
        // must have from 1024 to 2943.
        EXPECT_GE(local.size(), size_t(size)) << name;
        EXPECT_LT(local.size(), size_t(size) + 192 * 10) << name;
        EXPECT_EQ(local.find_first_not_of("0123456789"), std::string::npos) << name;
        EXPECT_EQ(ReadFile(device.ReceivedDir() / name), local) << name;
    }
}

TEST(ComplianceRun, ExcludedMultiGetIsSkipped)
{
    TempDir dir("excl");
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), "publishafter");
    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port())});
    EXPECT_NE(run.Report().find("PASS [exclusions] optional path: \"/configuration/device/exclusions\" found: "
                                "\"disco|mget\""),
              std::string::npos);
    // This would also hold for an empty report; the check above, which needs the exclusions line
    // to be present, rules that out.
    EXPECT_EQ(run.Report().find("[mget]"), std::string::npos);
}

TEST(ComplianceRun, TransferFileThatCannotBeCreatedFailsPutfileAndTheRunGoesOn)
{
    TempDir dir("nofile");
    const fs::path work = dir.Path() / "work";
    // A folder in the way of the local copy: not creatable, even for root.
    fs::create_directories(work / "QuintrelTestFile-1024");
    FakeDevice device(dir.Path(), "good");
    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port())});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("QNT026E Unable to create the transfer file: QuintrelTestFile-1024\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("QNT025E"), std::string::npos);
    const auto failed = run.Results("FAIL");
    ASSERT_EQ(failed.size(), 1u) << run.Report();
    // A putfile line ends with the path and has no found part, so the whole line can be compared.
    EXPECT_EQ(failed[0], "FAIL [putfile] path: \"QuintrelTestFile-1024\"");
    // After the first size fails, the larger ones are not tried, which is also why there is one
    // failure and not four.
    EXPECT_EQ(run.Report().find("QuintrelTestFile-2048"), std::string::npos);
    EXPECT_EQ(run.Results("PASS").back(), "PASS [goodbye]");
}

// The notifications that arrive during the load period are not taken for
// the answer to the unsubscribe.
class LoadRun : public ::testing::TestWithParam<std::string> {};

TEST_P(LoadRun, RunsForTheGivenSecondsAndUnsubscribes)
{
    TempDir dir("load");
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), GetParam());
    // Four arguments make a count of 5 with the program name, so Run() takes the last one as the
    // duration. Leaving it out would give the default of 20 seconds.
    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port()), "load", "1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("QNT003I Load tests requested"), std::string::npos);
    EXPECT_NE(run.output.find("QNT004I Load tests started (1 seconds)"), std::string::npos);
    EXPECT_NE(run.output.find("QNT005I Load tests completed"), std::string::npos);
    EXPECT_EQ(run.output.find("FAIL unsubscribe command failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("QNT030E"), std::string::npos) << run.output;
    EXPECT_NE(run.Report().find("Passing percentage:  100%"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FakeDevice, LoadRun, ::testing::Values("good", "chatty"));

TEST(ComplianceRun, ConnectionClosedMidLineFailsTheRestAndEndsCleanly)
{
    TempDir dir("midline");
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), "closemidline");
    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port())});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectConsistentSummary(run);
    const auto lines = Lines(run.Report());
    // Turns true at the guid request, the point where the device goes away. Lines before it may
    // pass; from then on a PASS line is an error, and that includes [goodbye].
    bool closed = false;
    for (const auto& line : lines) {
        if (line.find("[get] required path: \"/configuration/device/guid\"") != std::string::npos) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test.
            EXPECT_EQ(line.rfind("FAIL", 0), 0u) << line;
            closed = true;
        } else if (closed && (line.rfind("PASS [", 0) == 0)) {
            ADD_FAILURE() << "passed after the device had gone: " << line;
        }
    }
    // Without this the loop would accept a report that has no guid line at all.
    EXPECT_TRUE(closed) << run.Report();
    EXPECT_NE(run.output.find("QN1333I Remote host closed connection"), std::string::npos);
}

TEST(ComplianceRun, DeviceThatHangsUpAtOnceFailsEveryExchange)
{
    TempDir dir("hangup");
    const fs::path work = dir.Path() / "work";
    fs::create_directories(work);
    FakeDevice device(dir.Path(), "hangup");
    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(device.Port())});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.Report().find("PASS [connect]"), std::string::npos);
    // The text has to be the one ReadReply gives when time is left, not the timeout text: a closed
    // connection must be noticed at once instead of being waited out.
    EXPECT_NE(run.Report().find("FAIL [disco] params:[\"name\"] error: error reading reply"), std::string::npos)
        << run.Report();
    // Every exchange that waits for a reply fails. "goodbye" waits for none:
    // it passes when its line was written, and whether the kernel still
    // takes that write depends on whether the device's reset to an earlier
    // one has come back yet.
    for (const std::string& line : run.Results("PASS"))
        EXPECT_TRUE(line.rfind("PASS [connect]", 0) == 0 || line.rfind("PASS [goodbye]", 0) == 0) << run.Report();
    ExpectConsistentSummary(run);
}

// A port nobody listens on: found by binding one and letting it go.
int ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero from the braces, which asks the kernel to choose a free port. listen()
    // is not called on the socket, so the number is bound but takes no connections.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    // The port is stored in network byte order. On a little-endian machine port 8080 (0x1F90)
    // would read as 36895 (0x901F) without the conversion.
    return ntohs(addr.sin_port);
}

TEST(ComplianceRun, RefusedConnectionIsOneFailedTestAndASummary)
{
    TempDir dir("refused");
    const ClientResult run = RunClient(dir.Path(), {"127.0.0.1", std::to_string(ClosedPort())});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("QNT021I"), std::string::npos);
    EXPECT_NE(run.output.find("\rQNT100I Test 001: FAIL [connect]\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QN1381E Exception posted to socket on connect (" + std::to_string(ECONNREFUSED) + ")"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.LogText().find("QN1381E Exception posted to socket on connect"), std::string::npos);

    const auto lines = Lines(run.Report());
    // Nine lines: four of header, the connect result and four of summary. The sequence is not run
    // without a connection, and no pass out of one test gives 0%.
    ASSERT_EQ(lines.size(), 9u) << run.Report();
    EXPECT_EQ(lines[0], "Quintrel Compliance Test");
    EXPECT_EQ(lines[4], "FAIL [connect]");
    EXPECT_EQ(lines[5], "Total tests run:     1");
    EXPECT_EQ(lines[6], "Total tests passed:  0");
    EXPECT_EQ(lines[7], "Passing percentage:  0%");
    EXPECT_EQ(lines[8], "End of Report");
}

} // namespace
