/*
 * Puts new content in place of a file by writing a temporary file beside it, flushing that,
 * renaming it over the target and flushing the folder. Both Write and Commit end in RenameInto;
 * they differ in who made the file that is renamed. The write, sync, rename and remove steps go
 * through a FileSteps object, while opening, mode and closing are direct system calls.
 * RemoveLeftovers recognises files by the same marker and letter count that Write builds its names
 * from, so the two have to change together.
 */
#include "messages/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace Quintrel {

namespace {

// The error number is passed in rather than read here, because a close or unlink between the
// failure and this call may overwrite errno.
std::string Reason(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a.json" has its slash at 0, and substr would give an empty name. SyncFolder could not open
    // that, would count it as no failure, and the flush would be skipped unnoticed.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

namespace {

constexpr std::string_view TemporaryMarker = ".tmp.";
// mkstemp fills in this many letters and digits.
constexpr std::size_t TemporaryLetters = 6;

} // namespace

bool AtomicFile::IsTemporaryName(std::string_view name)
{
    // Marker and letters make 11 characters, so ".tmp.Ab12Cd" is refused for having nothing before
    // it. The check also keeps the subtractions below from wrapping.
    if (name.size() <= TemporaryMarker.size() + TemporaryLetters)
        return false;
    const std::size_t letters = name.size() - TemporaryLetters;
    if (name.substr(letters - TemporaryMarker.size(), TemporaryMarker.size()) != TemporaryMarker)
        return false;
    for (const char c : name.substr(letters))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

std::vector<AtomicFile::Leftover> AtomicFile::RemoveLeftovers(const std::string& path)
{
    namespace fs = std::filesystem;
    std::vector<Leftover> found;
    const fs::path target(path);
    const std::string prefix = target.filename().string();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    // An error while opening or reading the folder ends the loop; what was found until then is
    // still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // An empty prefix, as from a path that ends in a slash, would match every name. Links are
        // asked about separately because is_regular_file follows them.
        if (prefix.empty() || !name.starts_with(prefix) || !IsTemporaryName(name) || it->is_symlink(typeError) ||
            !it->is_regular_file(typeError))
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
        found.push_back({it->path().string(), removeError ? removeError.message() : std::string()});
    }
    return found;
}

bool AtomicFile::Write(const std::string& path, const std::string& content, std::string& error, FileSteps& steps)
{
    // mkstemp makes the file private; keep the old file's mode, or give a new
    // one owner read-write and read for everyone else. (Asking for the umask
    // would change it for every thread of the process for a moment.)
    struct stat st {};
    // The mask drops the file type bits that st_mode also holds.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return Write(path, content, error, mode, steps);
}

FileSteps::~FileSteps() = default;

bool FileSteps::Write(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // A write may take fewer bytes than asked: of 10 bytes it may take 4, and the next round
        // then starts at byte 4 with 6 left. An interrupted call is repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FileSteps::Sync(int fd) { return ::fsync(fd) == 0; }

bool FileSteps::Rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSteps::SyncFolder(const std::string& folder)
{
    // Renaming within a folder needs no read permission on it, but this open does, so it can fail
    // although the rename worked.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool FileSteps::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

FileSteps& FileSteps::Standard()
{
    static FileSteps steps;
    return steps;
}

namespace {

// The rename and the folder's sync that make a synced file the target.
bool RenameInto(const std::string& written, const std::string& path, std::string& error, FileSteps& steps)
{
    if (!steps.Rename(written, path)) {
        error = Reason("rename onto", path, errno);
        return false;
    }
    // The rename itself lives in the folder; flush it too so the new file
    // survives a power loss.
    if (!steps.SyncFolder(FolderOf(path))) {
        error = Reason("flush the folder of", path, errno);
        return false;
    }
    return true;
}

} // namespace

bool AtomicFile::Commit(const std::string& written, const std::string& path, std::string& error, FileSteps& steps)
{
    // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link.
    const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = Reason("open", written, errno);
        return false;
    }
    const bool synced = steps.Sync(fd);
    const int err = errno;
    ::close(fd);
    if (!synced) {
        error = Reason("flush", written, err);
        return false;
    }
    return RenameInto(written, path, error, steps);
}

bool AtomicFile::Write(const std::string& path, const std::string& content, std::string& error, unsigned mode,
                       FileSteps& steps)
{
    if (path.empty()) {
        error = "write: empty file name";
        return false;
    }
    // The temporary file shares the target's folder because rename cannot move a file between file
    // systems.
    std::string pattern = path + std::string(TemporaryMarker) + std::string(TemporaryLetters, 'X');
    // mkstemp overwrites the X letters in place, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = Reason("create temporary file for", path, errno);
        return false;
    }
    const std::string tempName(name.data());
    // Callers pass errno as an argument, so it is read before the close and the removal in here
    // can change it.
    auto fail = [&](const std::string& what, int err) {
        error = Reason(what, tempName, err);
        ::close(fd);
        steps.Remove(tempName);
        return false;
    };

    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0)
        return fail("set mode of", errno);
    if (!steps.Write(fd, content.data(), content.size()))
        return fail("write", errno);
    if (!steps.Sync(fd))
        return fail("flush", errno);
    // Some file systems report a failed write only at close. The fail helper is not used from here
    // on, as it would close the descriptor a second time, when another thread may already have
    // been given its number.
    if (::close(fd) != 0) {
        int err = errno;
        steps.Remove(tempName);
        error = Reason("close", tempName, err);
        return false;
    }
    if (!RenameInto(tempName, path, error, steps)) {
        steps.Remove(tempName);
        return false;
    }
    return true;
}

} // namespace Quintrel
