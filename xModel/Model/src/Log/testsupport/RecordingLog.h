#pragma once

#include "Log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A log writer that keeps every line it is given: level, channel, text. It
// may be given to any number of threads at once.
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

    std::vector<std::string> texts() const
    {
        std::vector<std::string> found;
        for (const Line& line : lines())
            found.push_back(line.text);
        return found;
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const Line& line : lines())
            n += line.text == text ? 1 : 0;
        return n;
    }
    bool has(const std::string& text) const { return count(text) != 0; }
    bool has(const std::string& channel, const std::string& text) const
    {
        for (const Line& line : lines())
            if (line.channel == channel && line.text == text)
                return true;
        return false;
    }
    // Every line as "level channel: text".
    std::vector<std::string> described() const
    {
        std::vector<std::string> found;
        for (const Line& line : lines())
            found.push_back(std::to_string(line.level) + " " + line.channel + ": " + line.text);
        return found;
    }
    // Every text, one a line, for a failure message.
    std::string all() const
    {
        std::string out;
        for (const Line& line : lines())
            out += line.text + "\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace XModel::testsupport
