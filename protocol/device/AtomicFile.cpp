#include "device/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Quintrel {

namespace {

std::string Reason(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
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

bool AtomicFile::Write(const std::string& path, const std::string& content, std::string& error)
{
    // mkstemp makes the file private; keep the old file's mode, or give a new
    // one owner read-write and read for everyone else. (Asking for the umask
    // would change it for every thread of the process for a moment.)
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return Write(path, content, error, mode);
}

bool AtomicFile::Write(const std::string& path, const std::string& content, std::string& error, unsigned mode)
{
    if (path.empty()) {
        error = "write: empty file name";
        return false;
    }
    std::string pattern = path + std::string(TemporaryMarker) + std::string(TemporaryLetters, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = Reason("create temporary file for", path, errno);
        return false;
    }
    const std::string tempName(name.data());
    auto fail = [&](const std::string& what, int err) {
        error = Reason(what, tempName, err);
        ::close(fd);
        ::unlink(tempName.c_str());
        return false;
    };

    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0)
        return fail("set mode of", errno);

    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("write", errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail("flush", errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tempName.c_str());
        error = Reason("close", tempName, err);
        return false;
    }
    if (::rename(tempName.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tempName.c_str());
        error = Reason("rename onto", path, err);
        return false;
    }
    // The rename itself lives in the folder; flush it too so the new file
    // survives a power loss. A folder that cannot be opened is no failure of
    // the write.
    int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace Quintrel
