#pragma once

#include "messages/QuintrelLog.h"

#include <cstdint>
#include <sstream>
#include <string>

// Logging base of the library's classes: carries the module name and
// forwards every setting and line to the one QuintrelLog.
class QNTL_API QuintrelLoggable {
public:
    QuintrelLoggable() = default;
    explicit QuintrelLoggable(std::string module) : _logModuleName(std::move(module)) {}

    const std::string& LogModuleName() const { return _logModuleName; }
    void SetLogModuleName(std::string module) { _logModuleName = std::move(module); }

    uint64_t LogLevel() const { return QuintrelLog::Instance().GetLevel(); }
    void SetLogLevel(uint64_t level) { QuintrelLog::Instance().SetLevel(level); }
    void SetLogPath(const std::string& path) { QuintrelLog::Instance().SetPath(path); }
    void SetLogPrefix(const std::string& prefix) { QuintrelLog::Instance().SetPrefix(prefix); }
    void SetLogSuffix(const std::string& suffix) { QuintrelLog::Instance().SetSuffix(suffix); }
    void SetWriteConsole(bool on) { QuintrelLog::Instance().SetWriteConsole(on); }
    void SetWriteFile(bool on) { QuintrelLog::Instance().SetWriteFile(on); }
    void SetWritePrelog(bool on) { QuintrelLog::Instance().SetWritePrelog(on); }
    void SetSyslogSupport(bool on) { QuintrelLog::Instance().SetSyslogSupported(on); }
    void RegisterExternalLogger(QuintrelLog::ExternalLogger fn) { QuintrelLog::Instance().RegisterExternalLogger(fn); }
    void Write(std::string& line) const { QuintrelLog::Instance().Write(line); }

    void SetAppError(int32_t e) { QuintrelLog::Instance().SetAppError(e); }
    int32_t GetAppError() const { return QuintrelLog::Instance().GetAppError(); }
    void SetOSError(int32_t e) { QuintrelLog::Instance().SetOSError(e); }
    int32_t GetOSError() const { return QuintrelLog::Instance().GetOSError(); }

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
    target.Write(text);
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
    target.Write(text);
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
