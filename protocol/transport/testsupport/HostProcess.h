#pragma once

// Runs the engine test host as a child process: waits for its "READY" line,
// keeps what it writes, and ends it by closing its standard input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Quintrel::Testing {

class HostProcess {
public:
    static std::string Program() { return std::string(QNTL_BINARY_DIR) + "/protocol/qntl_test_host"; }

    explicit HostProcess(const std::vector<std::string>& args)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{Program()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        _stdin = in[1];
        _stdout = out[0];
        ready = WaitFor("READY");
    }

    ~HostProcess() { Stop(); }

    // Ends the host and returns everything it wrote.
    std::string Stop()
    {
        if (_pid > 0) {
            ::close(_stdin);
            _stdin = -1;
            // Drain until the host closes its output, a few seconds at most.
            Drain(std::chrono::seconds(10));
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == 0) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
            }
            exitStatus = status;
            _pid = -1;
            ::close(_stdout);
        }
        return output;
    }

    bool ready = false;
    std::string output;
    int exitStatus = -1;

private:
    bool WaitFor(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !ReadSome(200))
                return output.find(text) != std::string::npos;
        }
        return true;
    }
    void Drain(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (!ReadSome(200) && _eof)
                return;
    }
    // False at the end of the output; true when something or nothing came.
    bool ReadSome(int ms)
    {
        pollfd p{_stdout, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return !_eof;
        char buf[4096];
        ssize_t n = ::read(_stdout, buf, sizeof buf);
        if (n <= 0) {
            _eof = true;
            return false;
        }
        output.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t _pid = -1;
    int _stdin = -1;
    int _stdout = -1;
    bool _eof = false;
};

} // namespace Quintrel::Testing
