#pragma once

#include "core/GatewayExport.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

// Levels of the gateway log; a record is written when its level is at most
// the level the sink is configured to (SILENT records always are). The
// names carry a prefix because the bare ones (LOG_ERROR, ...) are taken by
// <syslog.h>.
enum _AbsLogTypes : int {
    ABS_SILENT = 0,
    ABS_ERROR = 1,
    ABS_WARNING = 2,
    ABS_CRITICAL = 3,
    ABS_INFO = 4,
    ABS_DEBUG = 5,
};

// The statement side of the process-wide gateway log. A record is opened
// with GetInstance, filled with values and ended by the value "endabsl":
//
//     ABSLoggable::GetInstance(ABS_INFO) << "WebSocket bound at " << endpoint << "endabsl";
//
// The record then goes to WriteToAbsLog as one line. The buffer, the mutex
// and the open record's level are shared by every module of the process
// (the library and its host), so records of all threads are written whole,
// one at a time, in the order they were opened.
//
// A record is a scoped object: the mutex is held by it, and leaving the
// statement without "endabsl" (an exception while a value is formatted, a
// forgotten end) releases it. A forgotten end still writes what was
// gathered; a record left by an exception is dropped. The level is checked
// when the record opens: a filtered record takes no lock and formats
// nothing.
//
// Thread contract: any thread may log. A record is ended on the thread that
// opened it. A value whose formatting logs makes a record inside the open
// one; that one is written on its own, first (see Record).
class QCVGTWY_API ABSLoggable {
public:
    class Record;

    virtual ~ABSLoggable() = default;
    ABSLoggable(const ABSLoggable&) {}
    ABSLoggable& operator=(const ABSLoggable&) { return *this; }

    // Opens a record of the level; blocks while another thread has a
    // record open that is written.
    static Record GetInstance(_AbsLogTypes level);

    // Closes the log file (the end of the library's use), under the mutex:
    // taken here, or the one the calling thread's open record holds. A later
    // record still works and goes to standard output.
    static void Release();

    // Held from the opening of a written record to its end.
    static std::mutex _mtxLogstream;
    // The level of the open record.
    static uint64_t _currentlogLevel;
    // The open record's text.
    static std::ostringstream _strLog;
    // Made by the first written record, deleted by Release.
    static ABSLoggable* _loggableObj;

protected:
    ABSLoggable() = default;
};

// One open record; what GetInstance returns. Movable, so a record may span
// statements:  auto record = ABSLoggable::GetInstance(ABS_DEBUG);
// A record opened while the same thread holds one (a value whose formatting
// logs) cannot wait for the lock it holds itself: it gathers its text on
// its own and is written before the record that was open.
class QCVGTWY_API ABSLoggable::Record {
public:
    Record(Record&& other) noexcept;
    Record& operator=(Record&&) = delete;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record();

    // True while the record is open and will be written.
    bool Active() const { return _stream != nullptr; }

    // Texts are where the end token can come from; the token must be the
    // whole value ("endabsl" inside a longer text is ordinary text).
    Record& operator<<(std::string_view text)
    {
        if (Active())
            AppendText(text);
        return *this;
    }
    Record& operator<<(const char* text) { return *this << std::string_view(text ? text : "(null)"); }
    Record& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Record& operator<<(char* text) { return *this << static_cast<const char*>(text); }

    // A path is written as its text, without the quotes its own operator adds.
    Record& operator<<(const std::filesystem::path& path) { return *this << std::string_view(path.native()); }

    // Everything else a standard output stream takes.
    template <typename T>
    Record& operator<<(const T& value)
    {
        if (Active())
            *_stream << value;
        return *this;
    }

private:
    friend class ABSLoggable;
    Record(std::unique_lock<std::mutex> lock, uint64_t level);
    // A record inside one the thread holds.
    explicit Record(uint64_t level);
    Record() = default; // a filtered record: nothing kept, nothing written

    void AppendText(std::string_view text);
    // Writes the gathered text as one line and releases the mutex.
    void End();
    // Drops the gathered text and releases the mutex.
    void Abandon();
    // Empties a buffer (and its formatting state) for the next record.
    static void ResetBuffer(std::ostringstream& os);

    // Where the values go: ABSLoggable::_strLog, the own buffer of a nested
    // record, or null once the record has ended (or was filtered).
    std::ostringstream* _stream = nullptr;
    std::unique_ptr<std::ostringstream> _own;
    std::unique_lock<std::mutex> _lock;
    uint64_t _level = 0;
    int _uncaught = 0;
};

// Writes one finished text as a record of its own.
inline void AbsLog(_AbsLogTypes level, const std::string& text)
{
    ABSLoggable::GetInstance(level) << text << "endabsl";
}
