#pragma once

#include "messages/QuintrelLog.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Quintrel {

// What a class of the library needs to write log lines: its module name,
// the first word of each of its lines, and the level check. The settings of
// the log (level, files, console, external logger) are the process's, made
// on QuintrelLog itself; a test takes them with a ScopedLogCapture.
class QNTL_API QuintrelLoggable {
public:
    QuintrelLoggable() = default;
    explicit QuintrelLoggable(std::string module) : _logModuleName(std::move(module)) {}

    const std::string& LogModuleName() const { return _logModuleName; }
    void SetLogModuleName(std::string module) { _logModuleName = std::move(module); }

    // The level lines are written up to now (0: none).
    uint64_t LogLevel() const { return QuintrelLog::Instance().GetLevel(); }

private:
    std::string _logModuleName;
};

namespace QuintrelLogDetail {
inline void Prefix(std::ostringstream& os, const std::string& module)
{
    if (!module.empty())
        os << module << ' ';
}
} // namespace QuintrelLogDetail

// The level is compared before anything is built, so a suppressed line
// costs one call and one comparison.
template <typename Msg>
inline void LogAtLevel(const QuintrelLoggable& target, uint64_t level, const Msg& message, std::string module)
{
    if (target.LogLevel() < level)
        return;
    std::ostringstream os;
    QuintrelLogDetail::Prefix(os, module);
    os << message;
    std::string text = os.str();
    QuintrelLog::Instance().Write(text);
}

template <typename Msg, typename Detail>
inline void LogAtLevel(const QuintrelLoggable& target, uint64_t level, const Msg& message, const Detail& detail,
                       std::string module)
{
    if (target.LogLevel() < level)
        return;
    std::ostringstream os;
    QuintrelLogDetail::Prefix(os, module);
    os << message << " (" << detail << ")";
    std::string text = os.str();
    QuintrelLog::Instance().Write(text);
}

// A record of lines of the caller's own making at info level (a console's
// reply): the module name starts the first line, and only what the lines
// hold is escaped, not the breaks between them (QuintrelLog::WriteLines).
inline void LogInfoLines(const QuintrelLoggable& target, std::vector<std::string> lines)
{
    if (target.LogLevel() < 3 || lines.empty())
        return;
    if (!target.LogModuleName().empty())
        lines.front().insert(0, target.LogModuleName() + ' ');
    QuintrelLog::Instance().WriteLines(lines);
}

// The wrappers check the level before the module name is copied.
#define QNTL_LOG_WRAPPER(Name, Level)                                                                        \
    template <typename Msg>                                                                                  \
    inline void Name(const QuintrelLoggable& target, const Msg& message)                                     \
    {                                                                                                        \
        if (target.LogLevel() >= Level)                                                                      \
            LogAtLevel(target, Level, message, target.LogModuleName());                                      \
    }                                                                                                        \
    template <typename Msg, typename Detail>                                                                 \
    inline void Name(const QuintrelLoggable& target, const Msg& message, const Detail& detail)               \
    {                                                                                                        \
        if (target.LogLevel() >= Level)                                                                      \
            LogAtLevel(target, Level, message, detail, target.LogModuleName());                              \
    }

QNTL_LOG_WRAPPER(LogError, 1)
QNTL_LOG_WRAPPER(LogWarning, 2)
QNTL_LOG_WRAPPER(LogInfo, 3)
QNTL_LOG_WRAPPER(LogSummary, 4)
QNTL_LOG_WRAPPER(LogDetail, 5)
QNTL_LOG_WRAPPER(LogTrace, 6)
QNTL_LOG_WRAPPER(LogDebug, 7)

#undef QNTL_LOG_WRAPPER

} // namespace Quintrel

// Also reachable by its name alone; the log functions are found through
// their first argument, the loggable.
using Quintrel::QuintrelLoggable;
