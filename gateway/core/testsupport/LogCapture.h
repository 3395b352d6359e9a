#pragma once

#include "core/ABSLoggable.h"
#include "core/WriteToAbsLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Takes the gateway log's records for its lifetime: every record written
// (up to `level`) comes here, with its level, in place of standard output;
// an open log file still gets its lines. The previous level and observer
// come back when it is destroyed, so what one test sets does not leak into
// the next. Captures nest and end in the reverse order of their start.
// Records may arrive from any thread; the readers may be called from any
// thread.
class LogCapture {
public:
    struct Entry {
        uint64_t level;
        std::string text;
    };

    explicit LogCapture(uint64_t level = ABS_DEBUG)
        : _previousLevel(WriteToAbsLog::GetInstance()->GetLevel())
    {
        _previous = WriteToAbsLog::GetInstance()->ExchangeObserver(
            [this](uint64_t recordLevel, const std::string& text) { Take(recordLevel, text); });
        WriteToAbsLog::GetInstance()->SetLevel(level);
    }

    ~LogCapture()
    {
        WriteToAbsLog::GetInstance()->SetLevel(_previousLevel);
        WriteToAbsLog::GetInstance()->ExchangeObserver(std::move(_previous));
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> Entries() const
    {
        std::lock_guard<std::mutex> guard(*_lock);
        return _entries;
    }

    // The texts alone, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Entry& entry : Entries())
            texts.push_back(entry.text);
        return texts;
    }

    // How many records hold `part`.
    std::size_t Count(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(*_lock);
        std::size_t n = 0;
        for (const Entry& entry : _entries)
            n += entry.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    bool Contains(const std::string& part) const { return Count(part) > 0; }

    // A record of exactly this level and text.
    bool Has(uint64_t level, const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(*_lock);
        for (const Entry& entry : _entries)
            if (entry.level == level && entry.text == text)
                return true;
        return false;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(*_lock);
        _entries.clear();
    }

private:
    void Take(uint64_t level, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(*_lock);
        _entries.push_back({level, text});
    }

    // On the heap: ThreadSanitizer forgets a mutex only when its memory is
    // freed, so a capture's mutex on one test's stack would be taken for
    // whatever mutex a later test keeps at the same address, and their
    // lock orders joined into a cycle that never was.
    const std::unique_ptr<std::mutex> _lock = std::make_unique<std::mutex>();
    std::vector<Entry> _entries;
    WriteToAbsLog::Observer _previous;
    uint64_t _previousLevel;
};
