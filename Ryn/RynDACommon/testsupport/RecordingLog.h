#pragma once

#include "Log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace ryntest {

// A log writer that keeps every line as "level channel: text".
class RecordingLog : public XModel::Log::Writer {
public:
    void write(const XModel::Log::Message& message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::to_string(message.level()) + " " + message.channel() + ": " + message.body());
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace ryntest
