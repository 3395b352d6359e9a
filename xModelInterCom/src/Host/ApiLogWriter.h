#pragma once

#include "Log/Log.h"
#include "Host/ZorvaInterCom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace XModel {

// The one writer behind the "Api" channel: hands each line to the host's
// function, or keeps it in a buffer the host collects. Off at load, priority
// 0, buffer mode. Once a context exists it also sits in the process-wide
// writer and so sees every message of the library.
//
// Thread contract: any thread writes; the buffer is guarded by the writer's
// mutex; the switch, the priority and the host function are atomics, so a
// change takes effect for a thread's next message. The host function runs on
// the writing thread with no lock held.
class ApiLogWriter : public Log::Writer {
public:
    ApiLogWriter();

    void write(const Log::Message& message) override;
    void setEnabled(std::int32_t flag) override;

    // Whether a statement at this level would reach the host: exports test
    // it before they format anything.
    bool passes(int level) const
    {
        return enabled_.load(std::memory_order_relaxed) && level >= priority_.load(std::memory_order_relaxed);
    }
    void setPriority(std::int32_t priority) { priority_.store(priority); }
    void setCallback(ApiLogCallback callback) { callback_.store(callback); }
    // The buffer's text since the last extraction; the buffer starts afresh.
    std::string extract();

    // "[Interop:", channel, "]  ", level name, ": ", body without the
    // source locations exceptions carry; no line end.
    static std::string formatLine(const Log::Message& message);

private:
    Log::Formatter formatter_ = &ApiLogWriter::formatLine;
    std::mutex mutex_;
    std::atomic<ApiLogCallback> callback_{nullptr};
    std::stringstream buffer_;
    std::atomic<std::int32_t> priority_{0};
    std::atomic<bool> enabled_{false};
};

// The process-wide writer, made when the library loads and kept until it
// unloads. Inline, forced: every export asks it whether to log, and a call
// for that costs more than the test.
[[gnu::always_inline]] inline const std::shared_ptr<ApiLogWriter>& apiLogWriter()
{
    static const std::shared_ptr<ApiLogWriter> writer = std::make_shared<ApiLogWriter>();
    return writer;
}

} // namespace XModel
