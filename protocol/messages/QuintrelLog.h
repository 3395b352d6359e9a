#pragma once

#include "messages/LogEscape.h"
#include "messages/LogRepeatLimiter.h"
#include "messages/QntlExport.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {

class ScopedLogCapture;

// The one process-wide log writer of the protocol library and its programs,
// and the one place its settings are made (a program sets them at start-up,
// a test through a ScopedLogCapture). It does not filter: callers check the
// level (LogAtLevel) before they build a line, so a suppressed line costs one
// comparison. Lines that repeat in a flood are thinned out before they
// reach the console, the files and the external logger (LogRepeatLimiter);
// a capture takes every line.
// Thread contract: every member may be called from any thread. Lines are
// written one at a time under the writer's lock; the switches are atomics
// read without it; path, prefix and suffix are set before lines are written.

class QNTL_API QuintrelLog {
public:
    using ExternalLogger = std::function<void(std::string&)>;

    QuintrelLog();
    ~QuintrelLog();
    QuintrelLog(const QuintrelLog&) = delete;
    QuintrelLog& operator=(const QuintrelLog&) = delete;

    // The library's single instance.
    static QuintrelLog& Instance();

    // Writes the line with its code-carrying members masked
    // (MaskSecretMembers) and what could end or steer it escaped
    // (AppendLogEscaped: "\r" as "\\r", a backslash as "\\\\"); the line
    // is left so.
    void Write(std::string& line);
    // Writes one record of lines of the program's own making (a console's
    // reply of several lines): each line masked and escaped as Write does,
    // the lines joined by a line break and a tab, so that the record breaks
    // where the program broke it and nowhere else.
    void WriteLines(const std::vector<std::string>& lines);
    void RegisterExternalLogger(ExternalLogger fn);

    void SetLevel(uint64_t level) { _level = level > 7 ? 7 : level; }
    uint64_t GetLevel() const { return _level.load(std::memory_order_relaxed); }

    // The parts of the daily file's name; a program may change them while
    // its engine writes lines, so they are kept under the writer's lock.
    void SetPath(const std::string& path);
    void SetPrefix(const std::string& prefix);
    void SetSuffix(const std::string& suffix);
    std::string Path() const;
    std::string Prefix() const;
    std::string Suffix() const;

    // At most `lines` lines of one kind per interval are written, and the
    // number left out is written once the interval is over; 0 lines writes
    // every line.
    void SetRepeatLimit(uint64_t lines, uint64_t intervalMs);
    uint64_t RepeatLines() const;
    uint64_t RepeatIntervalMs() const;

    void SetWriteConsole(bool on) { _writeConsole = on; }
    void SetWriteFile(bool on) { _writeFile = on; }
    void SetWritePrelog(bool on) { _writePrelog = on; }
    void SetSyslogSupported(bool on) { _syslogSupported = on; }
    bool WriteConsole() const { return _writeConsole; }
    bool WriteFile() const { return _writeFile; }
    bool WritePrelog() const { return _writePrelog; }
    bool SyslogSupported() const { return _syslogSupported; }

    // Name of the start-up file, relative to the working directory.
    static constexpr const char* PrelogFileName = "qntldev.log";

    // Name of the daily file for the given UTC date digits (YYYYMMDD).
    std::string DailyFileName(const std::string& dateDigits) const;

private:
    friend class ScopedLogCapture;
    // A capture takes every line instead of the console, the files and the
    // external logger; the capture and the level are swapped in one step so
    // a line of the loop thread sees both old or both new.
    ScopedLogCapture* ExchangeCapture(ScopedLogCapture* next, uint64_t& level);

    std::string DailyFileNameLocked(const std::string& dateDigits) const;
    void WriteToSyslog(uint64_t level, const std::string& line);
    // Takes a line masked and escaped: to the capture, or through the
    // repeat limit to the console, the files and the external logger.
    void WriteEscaped(std::string& line);
    // Writes one line to the console, the files and the external logger.
    void WriteOut(std::string& line, int64_t ticks);
    void HandOverPrelog(std::ofstream& daily);

    // Settings are read without the lock (relaxed atomics).
    std::atomic<uint64_t> _level{3};
    std::atomic<bool> _writeConsole{true};
    std::atomic<bool> _writeFile{true};
    std::atomic<bool> _writePrelog{true};
    std::atomic<bool> _syslogSupported{false};
    bool _externalLoggerSet = false;
    std::string _path;
    std::string _prefix;
    std::string _suffix;
    std::ofstream _prelog;
    std::ofstream _daily;
    mutable std::mutex _lock;
    ExternalLogger _externalLogger;
    ScopedLogCapture* _capture = nullptr;
    LogRepeatLimiter _repeats;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::QuintrelLog;
