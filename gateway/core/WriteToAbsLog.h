#pragma once

#include "core/ABSLoggable.h"
#include "core/ConfigRecords.h"
#include "core/GatewayExport.h"
#include "messages/LogRepeatLimiter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The sink side of the gateway log: the level filter, the line format and
// the log files "Gateway.<UTC time>.log" in the program-data folder, a new
// one when the current one outgrows its size limit, at most the configured
// number of them (the oldest is deleted for each new one).
//
// A line: "2026-03-04 05:06:07:089     INFO text", time in UTC, the level
// name right-aligned in eight characters. Every line goes to the open file
// (flushed) and to standard output.
//
// A file outgrows its limit by at most one line: one that fills within the
// second it was made is followed by one of the same time with a sequence
// number ("Gateway.<UTC time>_0001.log"), so a flood cannot keep appending
// to one name. Lines of one shape that flood in are thinned out before they
// reach the file and standard output, as the protocol library's log does
// (LogRepeatLimiter): the first of an interval are written, the rest counted
// and reported in one line once the interval is over.
//
// A record's text is cut at MaxTextBytes, with a marker that gives its
// whole length: one line of a 15 MiB message would otherwise cost the log
// (and every route of it) as much. When standard output is a regular file
// (the service's output sent to one) it is held to the size limit of the log
// files too: a line that would take it over empties it and writing starts
// again at its beginning, with a line that says so.
//
// Before Init the sink writes records up to INFO to standard output only.
// Problems of the log itself (settings missing, a file that cannot be
// deleted) are reported on standard output, since the log is what failed.
//
// Thread contract: every member may be called from any thread; the sink
// keeps its state under its own lock. The level is an atomic read without
// it, so filtering never waits.
class QCVGTWY_API WriteToAbsLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Receives every written record (level and text, without the time) in
    // place of standard output; see LogCapture.
    using Observer = std::function<void(uint64_t level, const std::string& text)>;

    // The most bytes of a record's text that a line holds.
    static constexpr size_t MaxTextBytes = 64 * 1024;
    // A text longer than MaxTextBytes, cut there (not inside a UTF-8
    // sequence) and marked with its whole length.
    static void CutToLineLimit(std::string& text);

    // The one sink, made on first call (thread-safe) and never deleted.
    static WriteToAbsLog* GetInstance();

    // Reads the log settings (ConfigManager::GetLogConfig) and the folder
    // ("/gateway/datapath") and opens the first file; false, with "Log
    // config is not present" on standard output, when the settings are
    // missing or malformed.
    bool Init();
    // The same from given settings and folder: with the syslog flag lines go
    // to standard output only; otherwise the "Gateway." files already in the
    // folder are taken up (oldest first, by name) and a new one is opened.
    bool Init(const LogConfig& settings, const std::filesystem::path& folder);

    // Writes one line; levels above DEBUG are written as DEBUG.
    void Write(const std::string& text, uint64_t level);

    // Sets the level from a lower-case word ("default", "all", "debug",
    // "info", "critical", "warning", "error"); another word leaves it and
    // prints "Invalid log level".
    void MapLogLevel(const std::string& word);
    // The protocol engine's level for a gateway level, so both logs follow
    // one setting.
    static uint64_t MapQntlLogLevel(uint64_t level);
    // Values above DEBUG become DEBUG.
    void SetLevel(uint64_t level);
    uint64_t GetLevel() const { return _level.load(std::memory_order_relaxed); }

    // The folder of the log files; paths are UTF-8 texts.
    void SetPath(const std::string& folder);
    std::filesystem::path GetPath() const;

    bool WriteConsole() const { return _console; }
    bool WriteConsoleA() const { return _console; }
    bool WriteFile() const { return _fileFlag; }

    // A new file name in the log folder for the current time.
    std::string ReadFilenameWithDatetime();
    // The size check run before each line: an open file over the limit is
    // closed and a new one started.
    void CreateAndCheckFileSize();
    // Makes newName the current file: deletes the oldest listed file when
    // the maximum count is reached, lists and opens the new one.
    void CheckNoOfFiles(const std::string& newName);
    // Closes the log file; a later line goes to standard output, and a file
    // is opened again only once the closed one is over the size limit.
    void Release();

    // The files the sink knows, oldest first, and the one being written.
    std::vector<std::string> Files() const;
    std::string CurrentFileName() const;

    // For tests: the clock that stamps lines and names files (null: the
    // system clock), and the observer that takes records.
    void SetClock(Clock clock);
    Observer ExchangeObserver(Observer next);

    static WriteToAbsLog* _writeObj;

protected:
    WriteToAbsLog();
    virtual ~WriteToAbsLog();

private:
    friend class ABSLoggable::Record;
    // Write for a record that holds the record lock: takes the sink, then
    // lets the record lock go.
    void WriteHandingOver(const std::string& text, uint64_t level, std::unique_lock<std::mutex>& record);
    void WriteLocked(const std::string& text, uint64_t level);
    void WriteLineLocked(const std::string& text, uint64_t level, int64_t millis);
    std::string RotatedNameLocked();
    std::chrono::system_clock::time_point Now() const;
    std::string NewFileNameLocked() const;
    void CheckSizeLocked();
    // Standard output, when it is a regular file, not empty, that a line of
    // `line` bytes would take over the size limit, is emptied first.
    void HoldStandardOutputLocked(size_t line);
    void SwitchFileLocked(const std::string& newName);
    void DeleteOldestLocked();
    void OpenLocked(const std::string& name);
    const std::string& StampLocked(int64_t seconds);

    std::atomic<uint64_t> _level{4};
    const char* const _levelNames[6] = {"SILENT", "ERROR", "WARNING", "CRITICAL", "INFO", "DEBUG"};
    std::filesystem::path _folder;
    LogConfig _settings;
    std::ofstream _file;
    uint64_t _fileSize = 0;
    const bool _console = true;
    const bool _fileFlag = true;
    // Set by Release: the closed file is re-opened when it is over the limit.
    bool _released = false;
    std::string _currentFileName;
    // The line being written, kept for its capacity.
    std::string _line;
    std::vector<std::string> _files;
    const std::map<std::string, uint64_t> _levelWords;
    Clock _clock;
    Observer _observer;
    LogRepeatLimiter _repeats;
    // The second the current file was named for, and how many files of
    // that second came after the first.
    int64_t _fileSecond = 0;
    uint32_t _fileSequence = 0;
    // "%F %T:" of the second last stamped.
    int64_t _stampSecond = -1;
    std::string _stamp;
    mutable std::mutex _lock;
};
