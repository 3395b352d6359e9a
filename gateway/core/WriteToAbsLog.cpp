#include "core/WriteToAbsLog.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include "messages/LogEscape.h"
#include "messages/MaskSecretMembers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FilePrefix = "Gateway.";

// Standard output, one line at a time, in step with std::cout.
void PrintLine(const std::string& text)
{
    std::cout << text << std::endl;
}

std::tm UtcTime(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

int64_t SecondsOf(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    return duration_cast<seconds>(now.time_since_epoch()).count();
}

// A record's text may quote what came from outside (an entry name of a
// package, a device's reply): a line break, a terminal control or a
// backslash of its own in it would start a line of its own, rewrite the
// console or read as an escape, so such characters are written as escapes
// ("\x0A", "\u2028", "\\"); a tab stays.
void AppendEscaped(std::string& line, const std::string& text)
{
    Quintrel::AppendLogEscaped(line, text, Quintrel::LogEscapeStyle::Hex);
}

std::string EscapedText(const std::string& text)
{
    std::string escaped;
    AppendEscaped(escaped, text);
    return escaped;
}

} // namespace

WriteToAbsLog* WriteToAbsLog::_writeObj = nullptr;

WriteToAbsLog::WriteToAbsLog()
    : _levelWords{{"default", 4}, {"all", 5},     {"debug", 5}, {"info", 4},
                  {"critical", 3}, {"warning", 2}, {"error", 1}}
{
}

WriteToAbsLog::~WriteToAbsLog() = default;

WriteToAbsLog* WriteToAbsLog::GetInstance()
{
    // Kept to the end of the process, so records written from static
    // destructors still find their sink.
    static WriteToAbsLog* const sink = _writeObj = new WriteToAbsLog();
    return sink;
}

bool WriteToAbsLog::Init()
{
    // Read without the sink's lock: the settings reader logs.
    LogConfig settings;
    std::vector<std::string> refusals;
    if (!ConfigManager::GetInstance()->GetLogConfig(settings, &refusals)) {
        PrintLine("Log config is not present");
        return false;
    }
    const bool started = Init(settings, ConfigManager::GetInstance()->GetProgramDataLocation());
    // Once the file is open, so that the refusals are in it.
    for (const std::string& refusal : refusals)
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
    return started;
}

bool WriteToAbsLog::Init(const LogConfig& settings, const fs::path& folder)
{
    MapLogLevel(settings.loglevel);
    std::lock_guard<std::mutex> guard(_lock);
    if (_file.is_open())
        _file.close();
    _settings = settings;
    _folder = folder;
    _files.clear();
    _currentFileName.clear();
    _released = false;
    _repeats = LogRepeatLimiter();
    if (_settings.enablesyslog)
        return true;

    std::error_code ec;
    for (fs::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(FilePrefix))
            _files.push_back(it->path().string());
    }
    // The names carry their creation time, so name order is age order.
    std::sort(_files.begin(), _files.end());
    SwitchFileLocked(RotatedNameLocked());
    return true;
}

void WriteToAbsLog::MapLogLevel(const std::string& word)
{
    PrintLine("LOG LEVEL===" + word);
    const auto found = _levelWords.find(word);
    if (found == _levelWords.end()) {
        PrintLine("Invalid log level");
        return;
    }
    SetLevel(found->second);
}

uint64_t WriteToAbsLog::MapQntlLogLevel(uint64_t level)
{
    // Protocol levels: 0 silent, 1 error, 2 warning, 3 info, 7 debug.
    switch (level) {
    case ABS_SILENT:
        return 0;
    case ABS_ERROR:
    case ABS_CRITICAL:
        return 1;
    case ABS_WARNING:
        return 2;
    case ABS_DEBUG:
        return 7;
    default:
        return 3;
    }
}

void WriteToAbsLog::SetLevel(uint64_t level)
{
    _level.store(std::min<uint64_t>(level, 5), std::memory_order_relaxed);
}

void WriteToAbsLog::SetPath(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(_lock);
    _folder = fs::path(folder);
}

fs::path WriteToAbsLog::GetPath() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _folder;
}

std::string WriteToAbsLog::ReadFilenameWithDatetime()
{
    std::lock_guard<std::mutex> guard(_lock);
    return NewFileNameLocked();
}

void WriteToAbsLog::CreateAndCheckFileSize()
{
    std::lock_guard<std::mutex> guard(_lock);
    CheckSizeLocked();
}

void WriteToAbsLog::CheckNoOfFiles(const std::string& newName)
{
    std::lock_guard<std::mutex> guard(_lock);
    SwitchFileLocked(newName);
}

void WriteToAbsLog::Release()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (!_file.is_open()) {
        PrintLine("Close::Unable to open file");
        return;
    }
    errno = 0;
    _file.close();
    _released = true;
    if (_file.fail()) {
        const int error = errno;
        _file.clear();
        PrintLine(std::string("Exception thrown by close() (") + std::strerror(error) + ")");
    }
}

std::vector<std::string> WriteToAbsLog::Files() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _files;
}

std::string WriteToAbsLog::CurrentFileName() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _currentFileName;
}

void WriteToAbsLog::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> guard(_lock);
    _clock = std::move(clock);
    _stampSecond = -1;
}

WriteToAbsLog::Observer WriteToAbsLog::ExchangeObserver(Observer next)
{
    std::lock_guard<std::mutex> guard(_lock);
    std::swap(_observer, next);
    return next;
}

void WriteToAbsLog::Write(const std::string& text, uint64_t level)
{
    std::lock_guard<std::mutex> guard(_lock);
    WriteLocked(text, level);
}

void WriteToAbsLog::WriteHandingOver(const std::string& text, uint64_t level, std::unique_lock<std::mutex>& record)
{
    // The sink is taken before the record's lock is let go, so lines keep
    // the order of their records while the next record is being filled.
    std::lock_guard<std::mutex> guard(_lock);
    record.unlock();
    WriteLocked(text, level);
}

void WriteToAbsLog::WriteLocked(const std::string& logged, uint64_t level)
{
    // Every route of a record (file, console, observer) gets it masked: a
    // command, a URL or a dumped cloud message may carry credentials.
    // Masked whole, then cut: a cut through a secret member could leave a
    // part of its value that the masking no longer recognises.
    std::string text = Quintrel::MaskSecretMembers(logged);
    CutToLineLimit(text);
    // One reading of the clock for the seconds and the milliseconds.
    using namespace std::chrono;
    const int64_t millis = duration_cast<milliseconds>(Now().time_since_epoch()).count();
    if (_observer) {
        // A test's observer takes every record; the file still gets its
        // line.
        _observer(level, EscapedText(text));
        WriteLineLocked(text, level, millis);
        return;
    }
    std::vector<std::string> summaries;
    const bool admitted = _repeats.Admit(text, millis, summaries);
    for (const std::string& summary : summaries)
        WriteLineLocked(summary, ABS_WARNING, millis);
    if (admitted)
        WriteLineLocked(text, level, millis);
}

void WriteToAbsLog::WriteLineLocked(const std::string& text, uint64_t level, int64_t millis)
{
    // Before anything of this line is printed (the size check may print):
    // the time, the level and the line end add 34 bytes; escapes are rare.
    if (!_observer && _console)
        HoldStandardOutputLocked(text.size() + 34);
    CheckSizeLocked();

    const int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    const int milliPart = static_cast<int>(millis - seconds * 1000);

    // "089 " and the name right-aligned in eight, then a blank.
    char middle[16] = {static_cast<char>('0' + milliPart / 100), static_cast<char>('0' + milliPart / 10 % 10),
                       static_cast<char>('0' + milliPart % 10), ' '};
    const std::string_view name = _levelNames[std::min<uint64_t>(level, 5)];
    std::memset(middle + 4, ' ', 8 - name.size());
    std::memcpy(middle + 12 - name.size(), name.data(), name.size());
    middle[12] = ' ';

    std::string& line = _line;
    line.assign(StampLocked(seconds)).append(middle, 13);
    AppendEscaped(line, text);
    line.push_back('\n');

    if (_file.is_open()) {
        _file.write(line.data(), static_cast<std::streamsize>(line.size()));
        _file.flush();
        if (_file) {
            _fileSize += line.size();
        } else {
            // A full disk must not silence the file for good: the next line
            // tries again.
            _file.clear();
        }
    }
    if (!_observer && _console) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

std::chrono::system_clock::time_point WriteToAbsLog::Now() const
{
    return _clock ? _clock() : std::chrono::system_clock::now();
}

std::string WriteToAbsLog::NewFileNameLocked() const
{
    const std::tm tm = UtcTime(SecondsOf(Now()));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%F_%H-%M-%S", &tm);
    return (_folder / (std::string(FilePrefix) + stamp + ".log")).string();
}

const std::string& WriteToAbsLog::StampLocked(int64_t seconds)
{
    if (seconds != _stampSecond) {
        const std::tm tm = UtcTime(seconds);
        char text[40];
        const size_t n = std::strftime(text, sizeof text, "%F %T:", &tm);
        _stamp.assign(text, n);
        _stampSecond = seconds;
    }
    return _stamp;
}

void WriteToAbsLog::CheckSizeLocked()
{
    const int64_t limit = _settings.maxlogfilesize;
    if (_file.is_open()) {
        if (static_cast<int64_t>(_fileSize) > limit) {
            _file.close();
            SwitchFileLocked(RotatedNameLocked());
        }
        return;
    }
    // Only a file closed by Release comes back; one that could not be
    // opened waits for the next rotation.
    if (!_released || _currentFileName.empty())
        return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(_currentFileName, ec);
    if (ec)
        return;
    PrintLine("File :" + _currentFileName + "Size:: " + std::to_string(size));
    if (static_cast<int64_t>(size) > limit)
        SwitchFileLocked(RotatedNameLocked());
}

void WriteToAbsLog::CutToLineLimit(std::string& text)
{
    if (text.size() <= MaxTextBytes)
        return;
    size_t cut = MaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const size_t whole = text.size();
    text.resize(cut);
    text += "... [line cut at " + std::to_string(cut) + " of " + std::to_string(whole) + " bytes]";
    text.shrink_to_fit();
}

void WriteToAbsLog::HoldStandardOutputLocked(size_t line)
{
    const int64_t limit = _settings.maxlogfilesize;
    if (limit <= 0)
        return;
    std::fflush(stdout);
    const int fd = fileno(stdout);
    struct stat status {};
    // An empty file takes the line, however long: there is nothing to gain.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0 ||
        status.st_size + static_cast<int64_t>(line) <= limit)
        return;
    // Both an appending descriptor and one that writes at its own offset
    // start again at the beginning.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0)
        return;
    static constexpr char Notice[] = "Standard output reached the log file size limit and started again\n";
    std::fwrite(Notice, 1, sizeof Notice - 1, stdout);
}

std::string WriteToAbsLog::RotatedNameLocked()
{
    // A file full within the second it was named for is followed by one
    // with a sequence number; appending to the full one again would let a
    // flood grow it without bound. Four digits keep name order age order.
    const int64_t second = SecondsOf(Now());
    std::string name = NewFileNameLocked();
    if (second != _fileSecond || _currentFileName.empty()) {
        _fileSecond = second;
        _fileSequence = 0;
        if (std::find(_files.begin(), _files.end(), name) == _files.end())
            return name;
    }
    const std::string stem = name.substr(0, name.size() - 4);
    do {
        char number[16];
        std::snprintf(number, sizeof number, "_%04u", ++_fileSequence);
        name = stem + number + ".log";
    } while (std::find(_files.begin(), _files.end(), name) != _files.end());
    return name;
}

void WriteToAbsLog::SwitchFileLocked(const std::string& newName)
{
    // A name already listed (given by a caller of CheckNoOfFiles) is
    // re-opened, not listed a second time, and costs no older file.
    const bool listed = std::find(_files.begin(), _files.end(), newName) != _files.end();
    if (!listed) {
        DeleteOldestLocked();
        _files.push_back(newName);
    }
    _currentFileName = newName;
    if (!_file.is_open())
        OpenLocked(newName);
}

void WriteToAbsLog::DeleteOldestLocked()
{
    // A negative maximum reads as no limit.
    const int32_t maximum = _settings.maxlogfiles;
    if (_files.empty() || maximum < 0 || _files.size() < static_cast<size_t>(maximum))
        return;
    const std::string oldest = _files.front();
    // Dropped from the list either way: a file another program holds must
    // not stop the rotation, and it is not retried on every new file.
    _files.erase(_files.begin());
    std::error_code ec;
    fs::remove(oldest, ec);
    if (ec)
        PrintLine("Unable to delete log file " + oldest + ": " + ec.message());
}

void WriteToAbsLog::OpenLocked(const std::string& name)
{
    _released = false;
    _file.clear();
    _file.open(name, std::ios::out | std::ios::app | std::ios::binary);
    _fileSize = 0;
    if (!_file.is_open())
        return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(name, ec);
    if (!ec)
        _fileSize = size;
}
