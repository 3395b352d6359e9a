#pragma once

#include "messages/testsupport/NeedComponent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace Quintrel::Testing {

// Runs a test body in a network namespace of its own, so that what it
// broadcasts (UDP to every host of a network) reaches only what the body
// starts there and never the machine's networks: a forked child leaves the
// test program's namespace (a user namespace too where a plain one is
// refused), runs the setup commands ("ip link set lo up", a veth pair...)
// and then the body. Processes the body starts inherit the namespace. The
// child's failures are printed as they happen; its exit tells the parent.
//
//     const auto run = RunInNetworkNamespace({"ip link set lo up"}, [&] { ... EXPECT_... });
//     if (run.refused) QNTL_COMPONENT_MISSING(run.reason);
//     EXPECT_EQ(run.exitCode, 0);
struct NamespaceRun {
    bool refused = false;
    std::string reason;
    // 0 when the body ran without a failure.
    int exitCode = -1;
};

namespace networknamespace {

inline bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Leaves the namespace; an empty text when it could, else why not.
inline std::string Enter()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return {};
    const std::string plain = std::strerror(errno);
    // Without the capability, a user namespace gives it (to a process with
    // one thread, as the forked child is), mapping the caller to root.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return "unshare(CLONE_NEWNET) refused (" + plain + "), with a user namespace too (" +
               std::strerror(errno) + ")";
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "the user namespace's identity maps cannot be written";
    return {};
}

} // namespace networknamespace

inline NamespaceRun RunInNetworkNamespace(const std::vector<std::string>& setup, const std::function<void()>& body)
{
    // Exit codes of the child that are not the body's result.
    constexpr int kRefused = 77;
    constexpr int kSetupFailed = 78;
    NamespaceRun run;
    int report[2];
    if (::pipe(report) != 0) {
        run.refused = true;
        run.reason = "no pipe";
        return run;
    }
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        run.refused = true;
        run.reason = std::string("fork failed: ") + std::strerror(errno);
        return run;
    }
    if (child == 0) {
        ::close(report[0]);
        auto tell = [&](const std::string& text) {
            [[maybe_unused]] const auto n = ::write(report[1], text.data(), text.size());
        };
        const std::string refusal = networknamespace::Enter();
        if (!refusal.empty()) {
            tell(refusal);
            ::_exit(kRefused);
        }
        for (const std::string& command : setup)
            if (std::system((command + " 2>&1").c_str()) != 0) {
                tell("namespace setup failed: " + command);
                ::_exit(kSetupFailed);
            }
        ::close(report[1]);
        body();
        const bool failed = ::testing::Test::HasFailure();
        std::cout.flush();
        std::fflush(nullptr);
        // No destructors of the test program's statics, no leak report of
        // a copy of the parent: the parent ends the process as usual.
        ::_exit(failed ? 1 : 0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) {
        run.refused = true;
        run.reason = text;
        return run;
    }
    run.reason = text;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace Quintrel::Testing
