// The command line of qntltest: every refused argument ends the run with
// -1 before a report is named or a connection is tried.

#include "prototest/testsupport/ClientRun.h"

#include <gtest/gtest.h>

using namespace qntltest_support;

namespace {

constexpr const char* Usage = "QNT002E Usage: QuintrelTest <ip> <port> [\"load\"]";

// One refused command line: the arguments after the program name and the message line the run must
// print for them.
struct BadArguments {
    std::vector<std::string> args;
    std::string message;
};

// Lets GoogleTest show the arguments of a failing case. The brackets keep an empty argument
// visible: {"", "4197"} prints as [][4197].
std::ostream& operator<<(std::ostream& os, const BadArguments& c)
{
    for (const auto& a : c.args)
        os << '[' << a << ']';
    return os;
}

class RefusedCommandLine : public ::testing::TestWithParam<BadArguments> {};

TEST_P(RefusedCommandLine, PrintsTheReasonAndWritesNoReport)
{
    TempDir dir("args");
    const ClientResult run = RunClient(dir.Path(), GetParam().args);
    // An exit status keeps only the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(run.exitCode, 255) << run.output;
    // Searching backwards from position 0 can match only at the start, so this demands that the
    // banner comes first.
    EXPECT_EQ(run.output.rfind("QNT001I Quintrel Test Program\n", 0), 0u) << run.output;
    // The added newline makes the match run to the end of the line, so a message with extra text
    // after it would fail.
    EXPECT_NE(run.output.find(GetParam().message + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("QNT016I"), std::string::npos);
    EXPECT_EQ(run.output.find("QNT020I"), std::string::npos);
    EXPECT_FALSE(run.HasReport());
}

// The cases go from the argument count through the address to the port. "LOAD" shows that the
// keyword is case-sensitive, and "-1" that a sign is refused as non-numeric before any range
// check. 0 and 65536 lie just outside the port range, while the value of twenty nines exceeds 64
// bits and must still give the range message instead of wrapping into a valid port.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedCommandLine,
    ::testing::Values(BadArguments{{}, Usage}, BadArguments{{"127.0.0.1"}, Usage},
                      BadArguments{{"127.0.0.1", "4197", "LOAD"}, Usage},
                      BadArguments{{"127.0.0.1", "4197", "load", "0"}, Usage},
                      BadArguments{{"127.0.0.1", "4197", "load", "abc"}, Usage},
                      BadArguments{{"127.0.0.1", "4197", "load", "20", "x"}, Usage},
                      BadArguments{{"", "4197"}, "QNT010E The IP address appears to be missing"},
                      BadArguments{{"0.0.0.0", "4197"}, "QNT011E The IP address appears to be invalid"},
                      BadArguments{{"255.255.255.255", "4197"}, "QNT011E The IP address appears to be invalid"},
                      // The classic parser takes 10.1, the strict one does not.
                      BadArguments{{"10.1", "4197"}, "QNT011E The IP address appears to be invalid"},
                      BadArguments{{"localhost", "4197"}, "QNT011E The IP address appears to be invalid"},
                      BadArguments{{"127.0.0.1", ""}, "QNT012E The port appears to be missing"},
                      BadArguments{{"127.0.0.1", "41a"}, "QNT013E The port must be numeric"},
                      BadArguments{{"127.0.0.1", "-1"}, "QNT013E The port must be numeric"},
                      BadArguments{{"127.0.0.1", "0"}, "QNT014E The port must be between 1 and 65535, inclusive"},
                      BadArguments{{"127.0.0.1", "65536"}, "QNT014E The port must be between 1 and 65535, inclusive"},
                      BadArguments{{"127.0.0.1", "99999999999999999999"},
                                   "QNT014E The port must be between 1 and 65535, inclusive"}));

TEST(CommandLine, LoadArgumentIsAnnouncedBeforeItsDurationIsChecked)
{
    TempDir dir("loadarg");
    const ClientResult run = RunClient(dir.Path(), {"127.0.0.1", "4197", "load", "-5"});
    EXPECT_EQ(run.exitCode, 255);
    // Joining both texts into one search string also proves their order, with no line between
    // them.
    EXPECT_NE(run.output.find("QNT003I Load tests requested\n" + std::string(Usage)), std::string::npos)
        << run.output;
}

// Without a working directory the report cannot be created: the run says
// so and ends before any connection attempt. The port is judged first.
struct PortCase {
    // The port as typed, and whether the run must warn that it is not the standard one.
    std::string port;
    bool warned;
};

std::ostream& operator<<(std::ostream& os, const PortCase& c)
{
    return os << c.port;
}

class UnwritableReport : public ::testing::TestWithParam<PortCase> {};

TEST_P(UnwritableReport, EndsWithTheReportErrorBeforeConnecting)
{
    TempDir dir("noreport");
    const fs::path work = dir.Path() / "gone";
    fs::create_directories(work);
    const ClientResult run = RunClient(work, {"127.0.0.1", GetParam().port}, true);
    EXPECT_EQ(run.exitCode, 255) << run.output;
    // Comparing the two truth values checks both directions: port 80 must bring the warning, and
    // the other ports must not.
    EXPECT_EQ(run.output.find("QNT015W Port 4197 is standard") != std::string::npos, GetParam().warned)
        << run.output;
    // The file name is announced even though opening it then fails, so both lines must appear.
    EXPECT_NE(run.output.find("QNT016I Report file: qntltest-"), std::string::npos);
    EXPECT_NE(run.output.find("QNT025E Unable to open the report file"), std::string::npos);
    EXPECT_EQ(run.output.find("QNT020I"), std::string::npos) << run.output;
}

// "04197" shows that the port is compared as a number, since its leading zero must not bring the
// warning.
INSTANTIATE_TEST_SUITE_P(Ports, UnwritableReport,
                         ::testing::Values(PortCase{"4197", false}, PortCase{"04197", false}, PortCase{"80", true}));

TEST(CommandLine, ReportNameIsTheUtcStartTime)
{
    TempDir dir("name");
    const fs::path work = dir.Path() / "gone";
    fs::create_directories(work);
    const ClientResult run = RunClient(work, {"127.0.0.1", "4197"}, true);
    const auto at = run.output.find("QNT016I Report file: ");
    // Has to stop the test here, because the position is used in the arithmetic below.
    ASSERT_NE(at, std::string::npos);
    // 21 is the length of "QNT016I Report file: ", so the name runs from there to the end of the
    // line.
    const std::string name = run.output.substr(at + 21, run.output.find('\n', at) - at - 21);
    // Fixes the length at 28, which the indexing and substr(24) below depend on.
    ASSERT_EQ(name.size(), std::string("qntltest-YYYYMMDD-HHMMSS.txt").size()) << name;
    EXPECT_EQ(name.substr(0, 9), "qntltest-");
    EXPECT_EQ(name[17], '-');
    EXPECT_EQ(name.substr(24), ".txt");
    // Positions 9 to 16 hold the date and 18 to 23 the time; the hyphen at 17 was checked above.
    // The cast is needed because isdigit is undefined for negative char values.
    for (const size_t i : {9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 19u, 20u, 21u, 22u, 23u})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
}

} // namespace
