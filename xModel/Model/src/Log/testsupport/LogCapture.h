#pragma once

#include "Log/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

struct LoggedLine {
    int level;
    std::string channel;
    std::string text;
};

// Receives what reaches the process-wide writer while it exists. Writers
// never leave the process-wide writer, so one relay is added to it once and
// hands each message to the newest capture alive; captures nest.
class LogCapture {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    virtual ~LogCapture();

    // Called for every message; the default records it in `lines`.
    virtual void onMessage(const Log::Message& message);

    std::vector<LoggedLine> snapshot() const;
    bool contains(const std::string& fragment) const;
    void clear();

    std::vector<LoggedLine> lines;

private:
    // On the heap: ThreadSanitizer forgets a mutex only when its memory is
    // freed, so a capture's mutex on one test's stack would be taken for
    // whatever mutex a later test keeps at the same address.
    const std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    LogCapture* previous_;
};

} // namespace XModel::testsupport
