#pragma once

#include "messages/QuintrelLog.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Quintrel {

// Takes the process log's lines into memory for the life of a test, so the
// tests can check which lines were written (and nothing goes to the console
// or to a file).
class LogCapture {
public:
    explicit LogCapture(uint64_t level = 7)
    {
        Lines().clear();
        QuintrelLog::Instance().RegisterExternalLogger([](std::string& line) { Lines().push_back(line); });
        QuintrelLog::Instance().SetLevel(level);
    }
    ~LogCapture() { QuintrelLog::Instance().SetLevel(3); }

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    size_t Count(const std::string& text) const
    {
        return static_cast<size_t>(std::count_if(Lines().begin(), Lines().end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    void Clear() { Lines().clear(); }
};

} // namespace Quintrel
