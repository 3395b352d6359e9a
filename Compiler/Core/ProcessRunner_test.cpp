/*
 * Starts real programs through runProcess() and checks the handle, the log and what the exit
 * handler receives. Several tests first make a SearchPath, whose argument selects how the program
 * found as "dot" behaves. The handler runs on the runner's thread, so Exit carries its result to
 * the test thread under a mutex, and a test reads the fields only after wait() has returned true.
 * The tests of the default handler and of process exit have no handler of their own to wait for,
 * and watch the log or a file instead.
 */
#include "Compiler/Core/ProcessRunner.h"

#include "Compiler/Core/testsupport/SearchPath.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace XModel {
namespace {

using namespace std::chrono_literals;
using testsupport::SearchPath;

using CollectingWriter = testsupport::RecordingLog;
using Line = CollectingWriter::Line;

// The exit handler's call, waited for with a generous deadline.
struct Exit {
    std::mutex mutex;
    std::condition_variable called;
    bool done = false;
    int code = -1;
    std::error_code error;

    ExitHandler handler()
    {
        // Captures `this`, so the Exit must stay alive until the handler has run.
        return [this](int c, std::error_code e) {
            std::lock_guard lock(mutex);
            done = true;
            code = c;
            error = e;
            // Notified with the lock held, so wait() cannot return, and the Exit cannot be
            // destroyed, while notify_all() is still running.
            called.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, 60s, [&] { return done; });
    }
};

TEST(ProcessRunnerTest, AMissingProgramGivesNoHandleAndSaysWhy)
{
    auto log = std::make_shared<CollectingWriter>();
    const ChildHandle child = runProcess({"no-such-program-here", "a b"}, log, {}, 10s);
    EXPECT_EQ(child, nullptr);
    const std::vector<Line> lines = log->lines();
    // No waiting is needed: a failed launch has logged its lines before runProcess() returns.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, Log::Debug);
    EXPECT_EQ(lines[0].text, " [>] no-such-program-here \"a b\"");
    EXPECT_EQ(lines[1].level, Log::Error);
    EXPECT_EQ(lines[1].text, "Starting process no-such-program-here \"a b\"");
    EXPECT_EQ(lines[2].text, "No such file or directory");
}

TEST(ProcessRunnerTest, OutputArrivesInChunksOfAtMost256Bytes)
{
    SearchPath path("chatty");
    auto log = std::make_shared<CollectingWriter>();
    Exit exit;
    const ChildHandle child = runProcess({"dot"}, log, exit.handler(), 60s);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(exit.wait());
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(exit.error);
    // The runner records the exit code before it calls the handler, so the child no longer counts
    // as running here.
    EXPECT_FALSE(child->running());
    std::size_t infos = 0;
    std::size_t bytes = 0;
    for (const Line& line : log->lines()) {
        if (line.level != Log::Info)
            continue;
        ++infos;
        bytes += line.text.size();
        EXPECT_LE(line.text.size(), 256u);
    }
    // 600 bytes in reads of at most 256 need three or more: 256 + 256 + 88. Timing can split them
    // further, so only the total is exact.
    EXPECT_GE(infos, 3u);
    EXPECT_EQ(bytes, 600u);
}

TEST(ProcessRunnerTest, StandardErrorIsLoggedAsErrorsAndTheExitCodeIsPassedOn)
{
    SearchPath path("failing");
    auto log = std::make_shared<CollectingWriter>();
    Exit exit;
    ASSERT_NE(runProcess({"dot"}, log, exit.handler(), 60s), nullptr);
    ASSERT_TRUE(exit.wait());
    EXPECT_EQ(exit.code, 3);
    bool sawError = false;
    for (const Line& line : log->lines()) {
        // The program is expected to write nothing to standard output, so an Info line would mean
        // that the two pipes were mixed up.
        EXPECT_NE(line.level, Log::Info) << line.text;
        sawError = sawError || (line.level == Log::Error && line.text == "Error: syntax error in line 1\n");
    }
    EXPECT_TRUE(sawError);
}

// The default exit handler logs an end that the program did not make
// itself, with the error's value and text.
TEST(ProcessRunnerTest, TheDefaultHandlerLogsAnAbnormalEnd)
{
    SearchPath path("sleeper");
    auto log = std::make_shared<CollectingWriter>();
    const ChildHandle child = runProcess({"dot", "/nonexistent/never.dot"}, log, {}, 100ms);
    ASSERT_NE(child, nullptr);
    const std::string expected = "Exit code: " + std::to_string(std::make_error_code(std::errc::timed_out).value());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<Line> lines;
    bool found = false;
    // The default handler signals nobody, so the log is polled until the two lines stand next to
    // each other or a minute has passed.
    while (!found && std::chrono::steady_clock::now() < deadline) {
        lines = log->lines();
        // Written as i + 1 < size() because size() - 1 would wrap round on an empty log.
        for (std::size_t i = 0; i + 1 < lines.size() && !found; ++i)
            found = lines[i].text == expected && lines[i].level == Log::Debug &&
                    lines[i + 1].text == std::make_error_code(std::errc::timed_out).message();
        if (!found)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(found);
}

TEST(ProcessRunnerTest, AProgramPastItsDeadlineIsKilled)
{
    SearchPath path("sleeper");
    auto log = std::make_shared<CollectingWriter>();
    Exit exit;
    // The sleeper waits for a release file that never comes.
    const ChildHandle child = runProcess({"dot", "/nonexistent/never.dot"}, log, exit.handler(), 200ms);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(exit.wait());
    // Signal 9 is SIGKILL, so the code is 137.
    EXPECT_EQ(exit.code, 128 + 9);
    EXPECT_EQ(exit.error, std::make_error_code(std::errc::timed_out));
    EXPECT_FALSE(child->running());
    bool said = false;
    for (const Line& line : log->lines())
        said = said || line.text.find("still running after 200 ms") != std::string::npos;
    EXPECT_TRUE(said);
}

// The arguments reach the program as they are: no shell splits or expands
// them.
TEST(ProcessRunnerTest, ArgumentsAreNotReadByAShell)
{
    auto log = std::make_shared<CollectingWriter>();
    Exit exit;
    // printf repeats its format for each further argument, so the bars show where one argument
    // ends and the next begins. A shell would have split at ";" and expanded "$(echo x)" and "*".
    ASSERT_NE(runProcess({"printf", "%s|", "a b", "$(echo x)", ";", "*"}, log, exit.handler(), 60s), nullptr);
    ASSERT_TRUE(exit.wait());
    std::string out;
    // The output may arrive in several chunks, so they are joined before the comparison.
    for (const Line& line : log->lines())
        if (line.level == Log::Info)
            out += line.text;
    EXPECT_EQ(out, "a b|$(echo x)|;|*|");
}

// At exit (as when the library unloads) the runner threads are joined, and
// the programs still running are killed first rather than waited for.
TEST(ProcessRunnerDeathTest, ExitKillsRunningProgramsAndJoinsTheirThreads)
{
    // In this style the child process starts the test program afresh instead of carrying on from a
    // fork, which matters in a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again from the start: it takes
    // the file's name from the parent through the environment.
    if (std::getenv("CORE_RUNNER_EXIT_FILE") == nullptr)
        ::setenv("CORE_RUNNER_EXIT_FILE",
                 (::testing::TempDir() + "runner-exit-" + std::to_string(::getpid())).c_str(), 1);
    // The parent's process id is part of the name. The child finds the variable already set and so
    // writes to the parent's file.
    const std::string pidFile = std::getenv("CORE_RUNNER_EXIT_FILE");
    // std::exit() runs the static destructors and with them the registry's kill and join. The
    // timeout of an hour is far too long to be what ends the program.
    EXPECT_EXIT(
        {
            SearchPath path("sleeper");
            const ChildHandle child =
                runProcess({"dot", "/nonexistent/never.dot"}, std::make_shared<CollectingWriter>(), {}, 3600s);
            std::ofstream(pidFile) << (child ? child->pid() : 0);
            std::exit(child ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Stays 0 when the file is missing or holds 0 for a failed start. The ASSERT must catch that,
    // as kill() with pid 0 addresses the caller's own process group.
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    std::remove(pidFile.c_str());
    ::unsetenv("CORE_RUNNER_EXIT_FILE");
    ASSERT_GT(pid, 0);
    // Reaped by its runner before the exit finished: no such process.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 only asks whether the process exists. One that was killed but not reaped would
    // still exist, so ESRCH shows that it was reaped as well.
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace XModel
