#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace Quintrel::Testing {

// Stops a process (SIGSTOP) and returns once every thread of it has
// stopped: the signal only asks, and a thread busy on another core may still
// answer a line sent straight after the kill. False when it did not stop
// within five seconds.
inline bool PauseProcess(pid_t pid)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
            std::ifstream stat(it->path() / "stat");
            std::string line;
            std::getline(stat, line);
            // "pid (name) S ...": the state follows the last ')'.
            const size_t close = line.rfind(')');
            const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
            all = all && (state == 'T' || state == 't');
        }
        if (all && !ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace Quintrel::Testing
