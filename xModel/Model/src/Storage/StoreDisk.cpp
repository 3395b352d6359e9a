/*
 * Replaces files whole by way of a temporary copy, and clears away copies whose writers died. A
 * replacement runs in a fixed order: makeTempBeside registers and creates the copy, write fills
 * it, and commit syncs it, renames it over the target and syncs the folder. The registry of names
 * under one lock tells this process's live copies from leftovers, so every copy must be released
 * once it is renamed or removed. Cleanup reads the writer's process id back out of a copy's name
 * and asks the system whether that process still runs.
 */
#include "Storage/StoreDisk.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace XModel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCopyPrefix = ".~";
constexpr const char* kJournalSuffix = "-journal";
// A ".~" file of no writer this process can name is left alone this long.
constexpr auto kStaleAge = std::chrono::minutes(10);

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The copies this process is writing, by file name (a name is unique: it
// holds the process id, a counter and a random number).
struct OwnCopies {
    std::mutex lock;
    std::set<std::string> names;
};
OwnCopies& ownCopies()
{
    // Allocated once and never destroyed, so code that runs during static destruction can still
    // take the lock.
    static OwnCopies* copies = new OwnCopies;
    return *copies;
}

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The writer's process id of a copy's name (".~<file>.<pid>-<n>-<random>",
// perhaps with "-journal"), or -1 when the name is none of ours; `copy` is
// the copy's own name, without the journal's suffix.
long writerOf(const std::string& name, std::string& copy)
{
    if (name.compare(0, 2, kCopyPrefix) != 0)
        return -1;
    // ".~s.db.123-4-567-journal" becomes ".~s.db.123-4-567" here; then 567 is read as the random
    // number, 4 as the counter and 123 as the process id.
    copy = name;
    const std::string suffix = kJournalSuffix;
    if (copy.size() > suffix.size() && copy.compare(copy.size() - suffix.size(), suffix.size(), suffix) == 0)
        copy.resize(copy.size() - suffix.size());
    // The fields are taken from the end because the target's own name may hold dots and dashes.
    const auto random = copy.rfind('-');
    if (random == std::string::npos || !allDigits(copy.substr(random + 1)))
        return -1;
    // The name begins with ".~", so random is at least 2 and the subtraction cannot wrap.
    const auto counter = copy.rfind('-', random - 1);
    if (counter == std::string::npos || !allDigits(copy.substr(counter + 1, random - counter - 1)))
        return -1;
    const auto dot = copy.rfind('.', counter);
    // A dot before index 2 is the prefix's own: in ".~12-3-4" the search falls back to index 0,
    // and the name is rejected.
    if (dot == std::string::npos || dot < 2)
        return -1;
    const std::string pid = copy.substr(dot + 1, counter - dot - 1);
    // Nine digits at most keep the value within a 32-bit integer, so neither strtol nor the later
    // cast to pid_t can overflow.
    if (!allDigits(pid) || pid.size() > 9)
        return -1;
    return std::strtol(pid.c_str(), nullptr, 10);
}

bool writerGone(long pid, const std::string& copy)
{
    // A process id can be reused, so a copy bearing our own may come from an earlier process; only
    // the registry tells.
    if (pid == static_cast<long>(::getpid())) {
        std::lock_guard<std::mutex> held(ownCopies().lock);
        return ownCopies().names.count(copy) == 0;
    }
    // Signal 0 delivers nothing and only tests for the process. Only ESRCH means gone: EPERM means
    // it runs under another user. An id of 0 must not reach kill, where it would mean the whole
    // process group.
    return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

StoreDisk::~StoreDisk() = default;

bool StoreDisk::write(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    // One call may take only part of the bytes, so the loop moves on by what was taken; an
    // interrupted call is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts.
    return ::close(fd) == 0;
}

bool StoreDisk::sync(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool StoreDisk::syncAll(const std::string& path)
{
    // Unlike sync, this follows a link, and so syncs the file system that holds the link's target.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

bool StoreDisk::rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool StoreDisk::remove(const std::string& path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    // unlink refuses a folder with EISDIR or EPERM, depending on the system; rmdir then removes it
    // only if it is empty.
    return (errno == EISDIR || errno == EPERM) && (::rmdir(path.c_str()) == 0 || errno == ENOENT);
}

void StoreDisk::removeAll(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool StoreDisk::syncFolderOf(const std::string& path) { return sync(folderOf(path)); }

bool StoreDisk::commit(const std::string& copy, const std::string& target)
{
    // Synced before the rename, or a power cut could leave the target's name on a file whose bytes
    // never arrived. If only the folder sync fails later, the answer is false although the target
    // already holds the new bytes.
    const bool done = sync(copy) && rename(copy, target);
    if (!done)
        remove(copy);
    // Released only after the rename or removal; earlier, a cleanup in this process could delete
    // the copy while it was still needed.
    releaseTemp(copy);
    // The rename itself is on the disk once the folder is.
    return done && syncFolderOf(target);
}

bool StoreDisk::replace(const std::string& path, const std::string& bytes)
{
    const std::string copy = makeTempBeside(path);
    if (copy.empty())
        return false;
    if (!write(copy, bytes)) {
        remove(copy);
        releaseTemp(copy);
        return false;
    }
    return commit(copy, path);
}

StoreDisk& StoreDisk::standard()
{
    static StoreDisk disk;
    return disk;
}

bool syncToDisk(const std::string& path) { return StoreDisk::standard().sync(path); }

std::string makeTempBeside(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    const auto slash = target.rfind('/');
    // Keeps its slash, and is empty for a bare name, so folder + name is a valid path either way.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Part of the file's name is enough to tell whose copy it is, and keeps
    // a name near the file system's longest from making the copy's too long.
    const std::string file = fileNameOf(target).substr(0, 64);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = kCopyPrefix + file + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random());
        {
            // Registered before it exists, so a recovery running meanwhile
            // never takes it for a dead writer's.
            std::lock_guard<std::mutex> held(ownCopies().lock);
            ownCopies().names.insert(name);
        }
        // O_EXCL makes the open fail if anything has the name already, so no existing file is ever
        // taken over.
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return folder + name;
        }
        // Saved because releaseTemp may change errno, which the caller reads. Only a name
        // collision is worth another attempt.
        const int err = errno;
        releaseTemp(name);
        if (err != EEXIST) {
            errno = err;
            return std::string();
        }
    }
    return std::string();
}

// Takes a full path or a bare name, since only the file name is registered.
void releaseTemp(const std::string& copy)
{
    std::lock_guard<std::mutex> held(ownCopies().lock);
    ownCopies().names.erase(fileNameOf(copy));
}

bool isCopyName(const std::string& name)
{
    std::string copy;
    return writerOf(name, copy) >= 0;
}

int removeLeftoverCopies(const std::string& folder, bool deep)
{
    int removed = 0;
    const auto now = fs::file_time_type::clock::now();
    const auto visit = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        const std::string name = entry.path().filename().string();
        // is_regular_file looks through links, so a link to a regular file passes it and needs the
        // second check.
        if (name.compare(0, 2, kCopyPrefix) != 0 || !entry.is_regular_file(ec) || entry.is_symlink(ec))
            return;
        std::string copy;
        const long pid = writerOf(name, copy);
        // A journal is judged by its copy's name, so it stays while that copy's writer lives.
        // Names without a readable process id go by age, and stay if the time cannot be read.
        const bool gone = pid >= 0 ? writerGone(pid, copy) : now - entry.last_write_time(ec) > kStaleAge && !ec;
        if (gone && fs::remove(entry.path(), ec))
            ++removed;
    };
    std::error_code ec;
    const std::string at = folder.empty() ? std::string(".") : folder;
    if (deep) {
        // An iteration error ends the walk without throwing; the count then covers what was
        // removed up to there.
        for (auto it = fs::recursive_directory_iterator(at, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            visit(*it);
    } else {
        for (auto it = fs::directory_iterator(at, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            visit(*it);
    }
    return removed;
}

} // namespace XModel
