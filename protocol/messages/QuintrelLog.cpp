#include "messages/QuintrelLog.h"

#include "messages/LogEscape.h"
#include "messages/MaskSecretMembers.h"
#include "messages/ScopedLogCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

namespace Quintrel {

namespace {

// "%F %T." with three millisecond digits, from one reading of the clock.
std::string TimeStamp(int64_t ticks)
{
    const int64_t seconds = ticks / 10'000'000;
    const int64_t millis = (ticks % 10'000'000) / 10'000;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%F %T.", &tm);
    std::snprintf(buf + n, sizeof buf - n, "%03d", static_cast<int>(millis));
    return buf;
}

std::string DateDigits()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

int64_t NowTicks()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

} // namespace

QuintrelLog::QuintrelLog() = default;

QuintrelLog::~QuintrelLog()
{
    if (_prelog.is_open())
        _prelog.close();
    if (_daily.is_open())
        _daily.close();
}

QuintrelLog& QuintrelLog::Instance()
{
    // Constructed on first use and kept to the end of the process, so lines
    // written from static destructors still find their writer.
    static QuintrelLog* log = new QuintrelLog();
    return *log;
}

void QuintrelLog::SetPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(_lock);
    _path = path;
}

void QuintrelLog::SetPrefix(const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(_lock);
    _prefix = prefix;
}

void QuintrelLog::SetSuffix(const std::string& suffix)
{
    std::lock_guard<std::mutex> guard(_lock);
    _suffix = suffix;
}

std::string QuintrelLog::Path() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _path;
}

std::string QuintrelLog::Prefix() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _prefix;
}

std::string QuintrelLog::Suffix() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _suffix;
}

std::string QuintrelLog::DailyFileName(const std::string& dateDigits) const
{
    std::lock_guard<std::mutex> guard(_lock);
    return DailyFileNameLocked(dateDigits);
}

std::string QuintrelLog::DailyFileNameLocked(const std::string& dateDigits) const
{
    std::string name;
    if (!_path.empty())
        name += _path + "/";
    if (!_prefix.empty())
        name += _prefix + ".";
    name += dateDigits;
    if (!_suffix.empty())
        name += "." + _suffix;
    return name;
}

void QuintrelLog::WriteToSyslog(uint64_t, const std::string&) {}

void QuintrelLog::HandOverPrelog(std::ofstream& daily)
{
    _prelog.close();
    {
        std::ifstream in(PrelogFileName, std::ios::binary);
        if (in)
            daily << in.rdbuf();
    }
    std::remove(PrelogFileName);
}

void QuintrelLog::Write(std::string& line)
{
    // Every route (capture, console, files, the external logger) gets the
    // line masked: any line may quote a peer's line, codes and all. Outside
    // the lock, as it costs the line's length.
    line = Quintrel::MaskSecretMembers(line);
    EscapeControlCharacters(line);
    WriteEscaped(line);
}

void QuintrelLog::WriteLines(const std::vector<std::string>& lines)
{
    std::string record;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            record.append("\n\t");
        AppendLogEscaped(record, Quintrel::MaskSecretMembers(lines[i]), LogEscapeStyle::Named);
    }
    WriteEscaped(record);
}

void QuintrelLog::WriteEscaped(std::string& line)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_capture != nullptr) {
        _capture->Take(line);
        return;
    }
    const int64_t ticks = NowTicks();
    std::vector<std::string> summaries;
    const bool admitted = _repeats.Admit(line, ticks / 10'000, summaries);
    for (auto& summary : summaries)
        WriteOut(summary, ticks);
    if (admitted)
        WriteOut(line, ticks);
}

void QuintrelLog::SetRepeatLimit(uint64_t lines, uint64_t intervalMs)
{
    std::lock_guard<std::mutex> guard(_lock);
    _repeats.SetLimit(lines, intervalMs);
}

uint64_t QuintrelLog::RepeatLines() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _repeats.Lines();
}

uint64_t QuintrelLog::RepeatIntervalMs() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _repeats.IntervalMs();
}

void QuintrelLog::WriteOut(std::string& line, int64_t ticks)
{
    const std::string stamp = TimeStamp(ticks);
    if (_syslogSupported)
        return;

    const bool toFile = _writeFile;
    const bool prelog = _writePrelog;
    std::string target;
    if (toFile)
        target = prelog ? std::string(PrelogFileName) : DailyFileNameLocked(DateDigits());

    const std::string full = stamp + " " + line;
    if (_writeConsole)
        std::cout << "\r" << full << std::endl;
    if (_externalLoggerSet && _externalLogger)
        _externalLogger(line);
    if (!toFile)
        return;

    if (prelog) {
        if (!_prelog.is_open()) {
            _prelog.open(PrelogFileName, std::ios::out | std::ios::trunc);
            if (!_prelog.is_open())
                return;
        }
        _prelog << full << '\n';
        _prelog.flush();
        return;
    }

    if (_daily.is_open())
        _daily.close();
    _daily.open(target, std::ios::out | std::ios::app);
    if (!_daily.is_open()) {
        std::cout << "\r" << stamp << " KLOG QN8001E Log file could not be opened, path : " << target << std::endl;
        return;
    }
    if (_prelog.is_open())
        HandOverPrelog(_daily);
    _daily << full << '\n';
    try {
        _daily.exceptions(std::ios::failbit | std::ios::badbit);
        _daily.close();
    } catch (const std::exception& e) {
        _daily.exceptions(std::ios::goodbit);
        std::cout << "KLOG QN8001E Exception thrown by close() (" << e.what() << ")" << std::endl;
    }
    _daily.exceptions(std::ios::goodbit);
}

void QuintrelLog::RegisterExternalLogger(ExternalLogger fn)
{
    std::lock_guard<std::mutex> guard(_lock);
    // A null logger ends the external route; console and file stay off
    // until the program turns them on again.
    _externalLoggerSet = static_cast<bool>(fn);
    _externalLogger = std::move(fn);
    _writeConsole = false;
    _writeFile = false;
    if (_prelog.is_open()) {
        _prelog.close();
        std::remove(PrelogFileName);
    }
}

ScopedLogCapture* QuintrelLog::ExchangeCapture(ScopedLogCapture* next, uint64_t& level)
{
    std::lock_guard<std::mutex> guard(_lock);
    ScopedLogCapture* previous = _capture;
    _capture = next;
    const uint64_t previousLevel = _level.exchange(level > 7 ? 7 : level);
    level = previousLevel;
    return previous;
}

} // namespace Quintrel
