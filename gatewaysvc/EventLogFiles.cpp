#include "EventLogFiles.h"

#include "core/ABSLoggable.h"
#include "messages/AtomicFile.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::string_view Prefix = "gtwy_event_";
constexpr std::string_view Suffix = ".log";
// The newest file's last line gives the sequence number to go on from; a
// line longer than this is no event of ours.
constexpr off_t LastLineLimit = 1 << 20;

bool WriteAll(int fd, const std::string& text)
{
    return Quintrel::FileSteps::Standard().Write(fd, text.data(), text.size());
}

// Appends every line of the file (without its line end) to rows; false
// when it cannot be opened or read. The file is read in pieces the size of
// the buffer, which stay in the cache while their lines are copied out.
bool ReadLines(const std::string& path, std::vector<std::string>& rows, std::string& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr size_t Piece = 128 * 1024;
    if (buffer.size() < Piece)
        buffer.resize(Piece);
    // The start of a line that runs on into the next piece.
    std::string pending;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        const char* begin = buffer.data();
        const char* const end = begin + n;
        while (begin < end) {
            const char* nl = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
            if (nl == nullptr) {
                pending.append(begin, end);
                break;
            }
            if (pending.empty()) {
                rows.emplace_back(begin, nl);
            } else {
                pending.append(begin, nl);
                rows.push_back(std::move(pending));
                pending.clear();
            }
            begin = nl + 1;
        }
    }
    if (!pending.empty())
        rows.push_back(std::move(pending));
    ::close(fd);
    return ok;
}

// The last line of the file that holds more than white space; empty when
// there is none or the file cannot be read. Only the tail is read.
std::string LastLine(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    std::string tail;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const off_t start = st.st_size > LastLineLimit ? st.st_size - LastLineLimit : 0;
        tail.resize(static_cast<size_t>(st.st_size - start));
        const ssize_t n = ::pread(fd, tail.data(), tail.size(), start);
        tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t end = tail.size();
    while (end > 0 && blank(tail[end - 1]))
        --end;
    const size_t nl = tail.rfind('\n', end == 0 ? 0 : end - 1);
    size_t begin = nl == std::string::npos ? 0 : nl + 1;
    while (begin < end && blank(tail[begin]))
        ++begin;
    return tail.substr(begin, end - begin);
}

} // namespace

EventLogFiles::EventLogFiles(std::filesystem::path folder, int32_t maxFiles, int32_t maxFileSize)
    : _folder(std::move(folder))
    , _maxFiles(maxFiles)
    , _maxFileSize(maxFileSize)
{
}

EventLogFiles::~EventLogFiles() { Close(); }

std::string EventLogFiles::FileName(int64_t number)
{
    return std::string(Prefix) + std::to_string(number) + std::string(Suffix);
}

bool EventLogFiles::FileNumber(std::string_view name, int64_t& number)
{
    if (name.size() <= Prefix.size() + Suffix.size() || name.substr(0, Prefix.size()) != Prefix ||
        name.substr(name.size() - Suffix.size()) != Suffix)
        return false;
    std::string_view digits = name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
    const bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // The form FileName writes, and no other: no sign but "-", no leading zero.
    if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == '0'))
        return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0) || (negative && value == 0))
        return false;
    number = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

int64_t EventLogFiles::SequenceOf(std::string_view line)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (line.empty() || !reader->parse(line.data(), line.data() + line.size(), &root, &errors) ||
            !root.isObject())
            return 0;
    } catch (const std::exception&) {
        // Nested past the reader's depth limit: no event of ours.
        return 0;
    }
    const Json::Value& seqno = root["seqno"];
    if (seqno.isInt64())
        return seqno.asInt64();
    if (seqno.isUInt64())
        return static_cast<int64_t>(seqno.asUInt64());
    if (seqno.isString()) {
        const std::string text = seqno.asString();
        return std::strtoll(text.c_str(), nullptr, 0);
    }
    ABSLoggable::GetInstance(ABS_ERROR) << "Invalid seqNo type::" << static_cast<int>(seqno.type()) << "endabsl";
    return 0;
}

void EventLogFiles::SelectCurrentFile()
{
    if (_files.empty()) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "Event Log files map is empty" << "endabsl";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
            int64_t number = 0;
            const std::string name = it->path().filename().string();
            // Only our own regular files: a folder, a link or a look-alike
            // name is left alone, and never deleted at a rotation.
            if (!FileNumber(name, number) || !it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            if (_files.emplace(number, it->path().string()).second)
                ABSLoggable::GetInstance(ABS_DEBUG) << "Adding Event Log file to Map: " << name << "endabsl";
        }
        if (_files.empty())
            _files.emplace(1, (_folder / FileName(1)).string());
    }
    _current = _files.rbegin()->second;
    ABSLoggable::GetInstance(ABS_DEBUG) << "Current File is: " << _current << "endabsl";
}

int64_t EventLogFiles::NextSequenceNumber()
{
    if (_sequence == 0)
        _sequence = SequenceOf(LastLine(_current));
    return ++_sequence;
}

void EventLogFiles::StartFile(int64_t number)
{
    // The limit read as the unsigned count it stands for: a negative limit
    // is "no limit".
    if (!_files.empty() && _files.size() >= static_cast<uint64_t>(static_cast<int64_t>(_maxFiles))) {
        const auto oldest = _files.begin();
        std::error_code ec;
        std::filesystem::remove(oldest->second, ec);
        // A file that cannot be deleted is no reason to lose the events
        // after it: it is no longer counted, and the log goes on.
        if (ec)
            ABSLoggable::GetInstance(ABS_ERROR) << "Failed to delete event log file " << oldest->second << ": "
                                                << ec.message() << "endabsl";
        _files.erase(oldest);
    }
    _current = (_folder / FileName(number)).string();
    _files.emplace(number, _current);
}

bool EventLogFiles::OpenCurrent()
{
    _fd = ::open(_current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_fd < 0) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "Unable to open ofstream for event log" << "endabsl";
        return false;
    }
    struct stat st {};
    _size = ::fstat(_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

void EventLogFiles::Close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool EventLogFiles::Store(const std::string& event)
{
    if (_current.empty())
        SelectCurrentFile();
    const int64_t sequence = NextSequenceNumber();
    const int64_t limit = _maxFileSize;
    if (_fd >= 0) {
        if (static_cast<int64_t>(_size) >= limit) {
            Close();
            StartFile(sequence);
        }
    } else {
        struct stat st {};
        if (::stat(_current.c_str(), &st) == 0) {
            ABSLoggable::GetInstance(ABS_DEBUG) << "File: " << _current << " Size: " << static_cast<int64_t>(st.st_size)
                                                << "endabsl";
            if (st.st_size > limit)
                StartFile(sequence);
        }
    }
    if (_fd < 0 && !OpenCurrent())
        return false;
    const std::string line = event + '\n';
    if (!WriteAll(_fd, line)) {
        const int error = errno;
        // A line cut short would run into the next one; take it back (if
        // that fails too, the cut piece stays in front of the next line).
        [[maybe_unused]] const int cut = ::ftruncate(_fd, static_cast<off_t>(_size));
        ABSLoggable::GetInstance(ABS_ERROR) << "Failed to write event log file " << _current << ": "
                                            << std::strerror(error) << "endabsl";
        return false;
    }
    _size += line.size();
    return true;
}

bool EventLogFiles::Retrieve(int64_t mark, std::vector<std::string>& rows)
{
    if (_current.empty())
        SelectCurrentFile();
    if (_files.empty()) {
        ABSLoggable::GetInstance(ABS_ERROR) << "No Log file Found" << "endabsl";
        return false;
    }
    auto start = _files.upper_bound(mark);
    if (start != _files.begin())
        --start;
    for (auto it = start; it != _files.end(); ++it) {
        ABSLoggable::GetInstance(ABS_DEBUG) << " Retrieve events from : " << it->second << "endabsl";
        if (!ReadLines(it->second, rows, _readBuffer)) {
            ABSLoggable::GetInstance(ABS_WARNING) << "Failed to open " << it->second << "endabsl";
            return false;
        }
    }
    return true;
}
