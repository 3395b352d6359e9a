#pragma once

#include "Log/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace XModel {

// A started outside program. It ends by itself, by terminate(), or when the
// runner's deadline kills it; its runner thread reaps it and nothing else
// does.
//
// Thread contract: every member may be called from any thread.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // True until the runner has reaped the child. `error` is set when the
    // system cannot tell; the process then counts as running.
    bool running(std::error_code& error) const;
    bool running() const;
    // Sends SIGKILL unless the child has been reaped.
    void terminate();
    // Waits until the child has been reaped or the time has come; true when
    // it has been.
    bool waitUntil(std::chrono::steady_clock::time_point until) const;
    // The exit code once reaped: the program's own, or 128 plus the signal
    // that ended it.
    std::optional<int> exitCode() const;

    // For the runner.
    void reaped(int code);

private:
    const pid_t pid_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::optional<int> code_;
};

using ChildHandle = std::shared_ptr<ChildProcess>;
// Called once when the child has ended: its exit code, and an error when it
// did not end by itself (std::errc::timed_out: killed at the deadline).
using ExitHandler = std::function<void(int, std::error_code)>;

// Starts `arguments[0]`, found through the search path, with the rest as its
// arguments: no shell, so no word of them is ever read as a command. A
// thread of its own logs what the program writes, standard output at Info
// and standard error at Error level, in chunks of at most 256 bytes, and
// calls the exit handler (a default one logs abnormal ends) when it has
// ended. Past `timeout` the program is killed. Returns once the launch
// attempt is over: an empty handle when the program could not be started,
// with the reason in the log.
//
// The runner threads are joined when the library unloads (programs still
// running then are killed first).
ChildHandle runProcess(const std::vector<std::string>& arguments, const std::shared_ptr<Log::Writer>& log,
                       ExitHandler onExit, std::chrono::milliseconds timeout);

// The arguments as one line, for messages.
std::string commandText(const std::vector<std::string>& arguments);

} // namespace XModel
