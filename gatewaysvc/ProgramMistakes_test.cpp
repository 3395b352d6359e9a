// What a user meets at the programs' command lines: each program started as
// a user starts it, in a folder of its own, and what it printed, its exit
// status and what it left in the folder.
#include "core/testsupport/TempFolder.h"
#include "testsupport/BuildPath.h"
#include "transport/testsupport/FreePort.h"
#include "transport/testsupport/HostProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Seen {
    int status = -1; // the exit code; -1 when the program did not end by itself
    std::string output;
};

// Runs the program in the folder, its standard input closed at once.
Seen RunIn(const fs::path& folder, const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> all{"-c", "cd \"$0\" && exec \"$@\"", folder.string(), program};
    all.insert(all.end(), args.begin(), args.end());
    Quintrel::Testing::HostProcess run("/bin/sh", all);
    Seen seen;
    seen.output = run.Stop();
    const int status = run.ExitStatus();
    seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return seen;
}

// The file names of the folder, in order.
std::set<std::string> FilesOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The report names qntltest gives a run of each second from now on, as the
// report of an earlier run of that second: a run in this folder meets one.
std::set<std::string> EarlierReports(const fs::path& folder)
{
    std::set<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now - 1; second < now + 120; ++second) {
        std::tm utc{};
        ::gmtime_r(&second, &utc);
        char stamp[32] = {};
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
        const std::string name = std::string("qntltest-") + stamp + ".txt";
        std::ofstream(folder / name) << "an earlier run's report\n";
        names.insert(name);
    }
    return names;
}

TEST(ProgramMistakes, EachProgramAnswersWhatAUserTries)
{
    const std::string closedPort = std::to_string(Quintrel::Testing::FreePort());
    // The exit status of a qntltest run against a port nothing listens on,
    // in a folder of its own: a run that meets an earlier report keeps it.
    QntlTestSupport::TempFolder alone("programs");
    const int aloneStatus = RunIn(alone.Path(), QNTLTEST_PROGRAM, {"127.0.0.1", closedPort}).status;
    // Its report and the day's log.
    ASSERT_EQ(FilesOf(alone.Path()).size(), 2u);

    const struct {
        const char* name;
        std::string program;
        std::function<std::vector<std::string>(const fs::path& folder)> args;
        // What is in the folder before the run (made by the function).
        std::function<std::set<std::string>(const fs::path& folder)> before;
        int status;
        std::string said;
        std::size_t added; // files the run adds to the folder (qntltest: its report and the day's log)
    } cases[] = {
        {"qntldev --help", QNTLDEV_PROGRAM, [](const fs::path&) { return std::vector<std::string>{"--help"}; },
         [](const fs::path&) { return std::set<std::string>{}; }, 0, "Usage: qntldev [--help]\n", 0},
        {"qntldev -h", QNTLDEV_PROGRAM, [](const fs::path&) { return std::vector<std::string>{"-h"}; },
         [](const fs::path&) { return std::set<std::string>{}; }, 0, "Usage: qntldev [--help]\n", 0},
        {"qcvgtwysvc --help, with a data folder",
         QCVGTWYSVC_PROGRAM,
         [](const fs::path& folder) {
             return std::vector<std::string>{"-datapath", folder.string(), "--help"};
         },
         [](const fs::path&) { return std::set<std::string>{}; }, 0,
         "Usage: qcvgtwysvc [-datapath <folder>] [-service] [--help]\n", 0},
        {"two qntltest runs in the same second", QNTLTEST_PROGRAM,
         [&](const fs::path&) { return std::vector<std::string>{"127.0.0.1", closedPort}; }, EarlierReports,
         aloneStatus, "-2.txt\n", 2},
    };
    for (const auto& c : cases) {
        QntlTestSupport::TempFolder folder("programs");
        const std::set<std::string> before = c.before(folder.Path());
        const Seen seen = RunIn(folder.Path(), c.program, c.args(folder.Path()));
        EXPECT_EQ(seen.status, c.status) << c.name << "\n" << seen.output;
        EXPECT_NE(seen.output.find(c.said), std::string::npos) << c.name << "\n" << seen.output;
        const std::set<std::string> after = FilesOf(folder.Path());
        EXPECT_EQ(after.size(), before.size() + c.added) << c.name << ": " << ::testing::PrintToString(after);
        // What was there is kept as it was.
        for (const std::string& name : before) {
            EXPECT_EQ(after.count(name), 1u) << c.name << ": " << name;
            EXPECT_EQ(ReadFileText(folder.Path() / name), "an earlier run's report\n") << c.name << ": " << name;
        }
    }
}

} // namespace
