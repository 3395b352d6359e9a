#pragma once

#include "messages/QntlExport.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

// The one process-wide log writer of the protocol library and its programs.
// It does not filter: callers check the level (LogAtLevel) before they build
// a line, so a suppressed line costs one comparison.
class QNTL_API QuintrelLog {
public:
    using ExternalLogger = std::function<void(std::string&)>;

    QuintrelLog();
    ~QuintrelLog();
    QuintrelLog(const QuintrelLog&) = delete;
    QuintrelLog& operator=(const QuintrelLog&) = delete;

    // The library's single instance.
    static QuintrelLog& Instance();

    void Write(std::string& line);
    void RegisterExternalLogger(ExternalLogger fn);

    void SetLevel(uint64_t level) { _level = level > 7 ? 7 : level; }
    uint64_t GetLevel() const { return _level.load(std::memory_order_relaxed); }

    void SetPath(const std::string& path) { if (&path != &_path) _path = path; }
    void SetPrefix(const std::string& prefix) { if (&prefix != &_prefix) _prefix = prefix; }
    void SetSuffix(const std::string& suffix) { if (&suffix != &_suffix) _suffix = suffix; }
    const std::string& Path() const { return _path; }
    const std::string& Prefix() const { return _prefix; }
    const std::string& Suffix() const { return _suffix; }

    void SetWriteConsole(bool on) { _writeConsole = on; }
    void SetWriteFile(bool on) { _writeFile = on; }
    void SetWritePrelog(bool on) { _writePrelog = on; }
    void SetSyslogSupported(bool on) { _syslogSupported = on; }
    bool WriteConsole() const { return _writeConsole; }
    bool WriteFile() const { return _writeFile; }
    bool WritePrelog() const { return _writePrelog; }
    bool SyslogSupported() const { return _syslogSupported; }

    void SetAppError(int32_t e) { _appError = e; }
    int32_t GetAppError() const { return _appError; }
    void SetOSError(int32_t e) { _osError = e; }
    int32_t GetOSError() const { return _osError; }

    // Name of the start-up file, relative to the working directory.
    static constexpr const char* PrelogFileName = "qntldev.log";

    // Name of the daily file for the given UTC date digits (YYYYMMDD).
    std::string DailyFileName(const std::string& dateDigits) const;

private:
    void WriteToSyslog(uint64_t level, const std::string& line);
    void HandOverPrelog(std::ofstream& daily);

    std::atomic<int32_t> _appError{0};
    std::atomic<int32_t> _osError{0};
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
    std::mutex _lock;
    ExternalLogger _externalLogger;
};
