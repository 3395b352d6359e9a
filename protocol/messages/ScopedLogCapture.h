#pragma once

#include "messages/QntlExport.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {

class QuintrelLog;

// Takes the process log for its lifetime: every line up to `level` comes
// here instead of the console, the files and any external logger, and the
// previous level and route come back when it is destroyed. A level of 0
// silences the log. Tests use it so that what one case sets does not leak
// into the next.
// Thread contract: lines may arrive from any thread (the engine logs from its
// loop thread); the readers may be called from any thread. Captures nest and
// end in the reverse order of their start, as scoped objects do. Once the
// destructor has returned no line reaches the capture any more.
class QNTL_API ScopedLogCapture {
public:
    explicit ScopedLogCapture(uint64_t level = 7);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    // The lines so far, as the writer got them (module, code and text,
    // without the time stamp).
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;
    // How many lines hold `text`.
    std::size_t Count(const std::string& text) const;
    void Clear();
    // Waits up to `timeout` for a line holding `text`.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    friend class QuintrelLog;
    void Take(const std::string& line);
    std::size_t CountLocked(const std::string& text) const;

    mutable std::mutex _lock;
    mutable std::condition_variable _arrived;
    std::vector<std::string> _lines;
    ScopedLogCapture* _previous = nullptr;
    uint64_t _previousLevel = 0;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::ScopedLogCapture;
