#pragma once

// Runs the file-transfer test host as a child process: waits for its
// "READY" line, takes commands on its standard input, keeps what it writes,
// and ends it by closing its standard input (or by SIGKILL).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace Quintrel::testing {

class TransferHostProcess {
public:
    static std::string Program() { return std::string(QNTL_BINARY_DIR) + "/protocol/qntl_filetransfer_host"; }

    explicit TransferHostProcess(const std::vector<std::string>& args)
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
        ready = WaitFor("READY", std::chrono::seconds(30));
    }

    ~TransferHostProcess() { Stop(); }
    TransferHostProcess(const TransferHostProcess&) = delete;
    TransferHostProcess& operator=(const TransferHostProcess&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (_stdin >= 0 && ::write(_stdin, line.data(), line.size()) < 0) {
        }
    }

    // True once the text has appeared after `from` in the output.
    bool WaitFor(const std::string& text, std::chrono::seconds limit, std::size_t from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !ReadSome(100))
                return output.find(text, from) != std::string::npos;
        }
        return true;
    }

    // The line that begins with the prefix (searching from `from`), without
    // the prefix; empty when there is none.
    std::string LineAfter(const std::string& prefix, std::size_t from = 0) const
    {
        const auto at = output.find(prefix, from);
        if (at == std::string::npos)
            return {};
        const auto end = output.find('\n', at);
        return output.substr(at + prefix.size(), end == std::string::npos ? std::string::npos
                                                                            : end - at - prefix.size());
    }

    void Kill()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
            _pid = -1;
            ::close(_stdin);
            ::close(_stdout);
            _stdin = _stdout = -1;
        }
    }

    std::string Stop()
    {
        if (_pid > 0) {
            ::close(_stdin);
            _stdin = -1;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end && ReadSome(100)) {
            }
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == 0) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
            }
            _pid = -1;
            ::close(_stdout);
            _stdout = -1;
        }
        return output;
    }

    bool ready = false;
    std::string output;

private:
    // False at the end of the output.
    bool ReadSome(int ms)
    {
        if (_stdout < 0 || _eof)
            return false;
        pollfd p{_stdout, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = ::read(_stdout, buf, sizeof buf);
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

} // namespace Quintrel::testing
