#pragma once

#include "Log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A log writer that keeps every line it is given: level, channel, text.
class RecordingLog : public Log::Writer {
public:
    struct Line {
        int level;
        std::string channel;
        std::string text;
    };

    void write(const Log::Message& message) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back({message.level(), message.channel(), message.body()});
    }
    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    // The lines whose text starts with the prefix.
    std::vector<Line> starting(const std::string& prefix) const
    {
        std::vector<Line> found;
        for (const Line& line : lines())
            if (line.text.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace XModel::testsupport
