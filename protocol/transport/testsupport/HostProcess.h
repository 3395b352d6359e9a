#pragma once

// Runs a program as a child process for the tests that need a second
// process: takes commands on its standard input, keeps everything it writes
// (a thread reads it, so a chatty child never blocks on a full pipe), and
// ends it by closing its standard input or by SIGKILL.

#include "transport/testsupport/PauseProcess.h"
#include "testsupport/BuildPath.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Quintrel::Testing {

class HostProcess {
public:
    // Where the child's standard error goes: into the kept output, or
    // nowhere (where log lines would break up the lines a test waits for).
    enum class ErrorOutput { Merged, Discarded };
    // What the destructor does: close the input and let the child finish
    // (killed after a while), or kill it at once.
    enum class Ending { CloseInput, Kill };

    // A program built with the tests, by its file name.
    static std::string Built(const std::string& name) { return std::string(QNTL_BINARY_DIR) + "/" + name; }

    // The child's process id; -1 when it could not be started.
    pid_t Pid() const { return _pid; }

    // The program is looked up on PATH when its name has no slash.
    HostProcess(const std::string& program, const std::vector<std::string>& args,
                ErrorOutput errors = ErrorOutput::Merged, Ending ending = Ending::CloseInput)
        : _ending(ending)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (errors == ErrorOutput::Merged)
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        _stdin = in[1];
        _stdout = out[0];
        _reader = std::thread([this] { Read(); });
    }

    ~HostProcess()
    {
        if (_ending == Ending::Kill)
            Kill();
        Stop();
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (_stdin >= 0 && ::write(_stdin, line.data(), line.size()) < 0) {
            // The child is gone: what it wrote says why.
        }
    }

    // True once the text has appeared at `from` or after in the output. The
    // limit only keeps a broken run from hanging.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30),
                 std::size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _eof || _output.find(text, from) != std::string::npos; }) &&
               _output.find(text, from) != std::string::npos;
    }

    // True once a whole line starts with the prefix.
    bool WaitForLine(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        return !WaitForOneOf({prefix}, limit).empty();
    }

    // The first whole line that starts with one of the prefixes, or the
    // empty text when none came within the limit.
    std::string WaitForOneOf(const std::vector<std::string>& prefixes,
                             std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(_mutex);
        std::string found;
        _changed.wait_for(lock, limit, [&] {
            found = FirstLine(prefixes, {});
            return _eof || !found.empty();
        });
        return found;
    }

    // A whole line that starts with the prefix and holds the text after it.
    bool HasLineWith(const std::string& prefix, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return !FirstLine({prefix}, text).empty();
    }

    // The line that begins with the prefix (searching from `from`), without
    // the prefix; empty when there is none.
    std::string LineAfter(const std::string& prefix, std::size_t from = 0)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto at = _output.find(prefix, from);
        if (at == std::string::npos)
            return {};
        const auto end = _output.find('\n', at);
        return _output.substr(at + prefix.size(),
                              end == std::string::npos ? std::string::npos : end - at - prefix.size());
    }

    // Everything the child wrote so far, for a failure's message.
    std::string Output()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _output;
    }

    void Kill()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, &_status, 0);
            _pid = -1;
        }
        CloseInput();
    }

    // Ends the child (closing its input, a few seconds' grace, then SIGKILL)
    // and returns everything it wrote.
    std::string Stop()
    {
        CloseInput();
        if (_pid > 0) {
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _eof; });
            }
            if (::waitpid(_pid, &_status, WNOHANG) == 0) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &_status, 0);
            }
            _pid = -1;
        }
        if (_reader.joinable())
            _reader.join();
        if (_stdout >= 0) {
            ::close(_stdout);
            _stdout = -1;
        }
        return Output();
    }

    // Sends a signal to the running child (a stop request, say).
    void Signal(int signal)
    {
        if (_pid > 0)
            ::kill(_pid, signal);
    }

    // Stops the child and returns once every thread of it has stopped
    // (see PauseProcess).
    bool Pause() { return _pid > 0 && PauseProcess(_pid); }

    // Lets a paused child run on.
    void Resume()
    {
        if (_pid > 0)
            ::kill(_pid, SIGCONT);
    }

    // The wait status once the child has ended (Stop or Kill); -1 before.
    int ExitStatus() const { return _status; }

private:
    void CloseInput()
    {
        if (_stdin >= 0) {
            ::close(_stdin);
            _stdin = -1;
        }
    }

    void Read()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(_stdout, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> lock(_mutex);
            if (n <= 0) {
                _eof = true;
                _changed.notify_all();
                return;
            }
            _output.append(buffer, static_cast<size_t>(n));
            _changed.notify_all();
        }
    }

    // Called with _mutex held: the first complete line that starts with one
    // of the prefixes and holds the text after the prefix.
    std::string FirstLine(const std::vector<std::string>& prefixes, const std::string& text) const
    {
        for (std::size_t start = 0; start < _output.size();) {
            const auto end = _output.find('\n', start);
            if (end == std::string::npos)
                break;
            const std::string line = _output.substr(start, end - start);
            for (const auto& p : prefixes)
                if (line.rfind(p, 0) == 0 && line.find(text, p.size()) != std::string::npos)
                    return line;
            start = end + 1;
        }
        return {};
    }

    Ending _ending;
    pid_t _pid = -1;
    int _stdin = -1;
    int _stdout = -1;
    int _status = -1;
    std::thread _reader;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _output;
    bool _eof = false;
};

} // namespace Quintrel::Testing
