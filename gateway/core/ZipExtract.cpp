/*
 * Unpacks a zip archive into a target folder, entry by entry in archive order, and stops at the
 * first failure without removing what is already written. ExtractZipArchive opens the archive,
 * works out the byte limit and hands each index to Extraction::Entry, which filters, checks the
 * name and goes on to Folder or File. Both reach the parent folder through descriptors opened one
 * part at a time, so a link inside the target is noticed instead of followed. The helpers report
 * failures through errno, with ELOOP standing for a link. The caller's ZipBudget carries the bytes
 * written from one call to the next.
 */
#include "core/GatewayUtils.h"

#include "core/ZipEntryName.h"

#include "core/ABSLoggable.h"
#include "transport/WriteAll.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Copy block of one entry.
constexpr std::size_t BlockSize = 1024;

// Owns one descriptor, or none when it holds -1. It can be moved but not copied, so no two objects
// close the same number.
class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            // In `dir = Fd(OpenPart(dir.Get(), ...))` the child is already open by now, so its
            // parent is closed only after use.
            Close();
            _fd = other._fd;
            other._fd = -1;
        }
        return *this;
    }
    int Get() const { return _fd; }
    bool Valid() const { return _fd >= 0; }
    // Closes now and reports the error close gives, which for a file just
    // written may be the first sign of a failed write.
    int Close()
    {
        if (_fd < 0)
            return 0;
        const int result = ::close(_fd);
        // Cleared even when close fails, because Linux has released the number by then; a second
        // close could hit a descriptor opened since.
        _fd = -1;
        return result;
    }

private:
    int _fd;
};

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileClose {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

// O_NOFOLLOW is left out so that the target folder itself may be reached through a link; OpenPart
// adds it for the parts below.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Whether `name` in the folder `dirFd` is a symbolic link (without following it).
bool IsLink(int dirFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens `part` below `dirFd` as a folder, never through a link; with
// `create`, a missing folder is made first. -1 with errno on failure
// (ELOOP for a link).
int OpenPart(int dirFd, const std::string& part, bool create)
{
    int fd = ::openat(dirFd, part.c_str(), FolderFlags | O_NOFOLLOW);
    // EEXIST counts as success because another process may have made the folder in between; the
    // second open decides whether it really is one.
    if (fd < 0 && errno == ENOENT && create && (::mkdirat(dirFd, part.c_str(), 0755) == 0 || errno == EEXIST))
        fd = ::openat(dirFd, part.c_str(), FolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        // Saved first, as the fstatat in IsLink can overwrite errno. The lookup is needed because
        // opening a link with O_DIRECTORY and O_NOFOLLOW can report ENOTDIR, which would hide the
        // link.
        const int error = errno;
        errno = error != ENOENT && IsLink(dirFd, part) ? ELOOP : error;
    }
    return fd;
}

// Opens the folder `target` followed by the first `count` parts of `name`,
// one part at a time. With `createLast`, the last folder of that chain is
// created when missing (one level only: its own parent must exist).
Fd OpenChain(const std::string& target, const ZipEntryName& name, std::size_t count, bool createLast)
{
    Fd dir(::open(target.c_str(), FolderFlags));
    // The target is made only when it is itself the last folder of the chain. With a missing
    // target "f.txt" creates it, while "a/c.txt" has a count of 1 and fails.
    if (!dir.Valid() && errno == ENOENT && count == 0 && createLast) {
        if (::mkdir(target.c_str(), 0755) == 0 || errno == EEXIST)
            dir = Fd(::open(target.c_str(), FolderFlags));
    }
    // For "x/y/c.txt" the count is 2: "x" is opened without create, so when it is missing the walk
    // ends before "y" and nothing is made.
    for (std::size_t i = 0; dir.Valid() && i < count; ++i)
        dir = Fd(OpenPart(dir.Get(), name.parts[i], createLast && i + 1 == count));
    return dir;
}

std::string ChainText(const std::string& target, const ZipEntryName& name, std::size_t count)
{
    fs::path path(target);
    for (std::size_t i = 0; i < count; ++i)
        path /= name.parts[i];
    return path.string();
}

// One pass over an open archive. It keeps references to the target and the budget, so both must
// outlive it.
class Extraction {
public:
    Extraction(zip_t* archive, const std::string& target, ZipBudget& budget, std::uint64_t limit)
        : _archive(archive), _target(target), _budget(budget), _limit(limit)
    {
    }

    bool Entry(zip_uint64_t index, const std::function<bool(const std::string&)>& take)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(_archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
            ABSLoggable::GetInstance(ABS_ERROR) << "DeCompress: failed for entry " << index << " of " << _target << ": "
                                                << zip_strerror(_archive) << "endabsl";
            return false;
        }
        const std::string rawName = st.name;
        // The filter gets the raw name before any check, so an entry it skips cannot fail the
        // extraction by its name.
        if (take && !take(rawName))
            return true;
        std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(_archive, index, 0));
        // The text is taken now because later libzip calls can replace the archive's error. It is
        // judged only after the folder branch, so a folder entry does not depend on readable data.
        const std::string openError = entry ? std::string() : zip_strerror(_archive);

        // Used for log messages only. An absolute entry name replaces the target in this join, so
        // the message then shows that name alone.
        _destination = (fs::path(_target) / rawName).string();
        ZipEntryName name;
        std::string why;
        if (!SplitZipEntryName(rawName, name, why))
            return Refuse(why);
        // Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF,
        // octal 120777, a link. Testing this before the folder branch also catches a link entry
        // whose name ends with "/".
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(_archive, index, 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16)))
            return Refuse("a link entry");

        if (name.folder)
            return Folder(name);
        if (!entry)
            return Refuse(openError);
        // An unknown size becomes 0, so File refuses the entry if it then reads any data.
        const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
        return File(name, entry.get(), size);
    }

private:
    bool Refuse(const std::string& why)
    {
        ABSLoggable::GetInstance(ABS_ERROR) << "DeCompress: failed for " << _destination << ": " << why << "endabsl";
        return false;
    }
    static bool CreateFailed(const std::string& what, int error)
    {
        ABSLoggable::GetInstance(ABS_ERROR) << "DeCompress: create_directory(" << what << ") failed "
                                            << std::strerror(error) << "endabsl";
        return false;
    }
    static std::string LinkOr(int error)
    {
        return error == ELOOP ? std::string("a link on the way") : std::string(std::strerror(error));
    }

    // Makes only the last folder of the name; its parents must exist already, from earlier entries
    // or from before.
    bool Folder(const ZipEntryName& name)
    {
        if (name.parts.empty())
            return true; // "./": the target folder itself
        const std::size_t parents = name.parts.size() - 1;
        Fd parent = OpenChain(_target, name, parents, false);
        if (!parent.Valid())
            return errno == ELOOP ? Refuse(LinkOr(errno)) : CreateFailed(_destination, errno);
        const std::string& leaf = name.parts.back();
        // Creating first and looking only on failure leaves no gap between a check and the
        // creation. mkdirat does not follow a link at the last part but fails with EEXIST.
        if (::mkdirat(parent.Get(), leaf.c_str(), 0755) == 0)
            return true;
        const int error = errno;
        struct stat existing {};
        if (error == EEXIST && ::fstatat(parent.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode))
                return true;
            if (S_ISLNK(existing.st_mode))
                return Refuse(LinkOr(ELOOP));
        }
        return CreateFailed(_destination, error);
    }

    // The bound is tested by subtraction because a sum could wrap; `size` is known to be at most
    // `_limit` by then. With a limit of 100 and 60 bytes written, another 60 gives 60 > 40 and is
    // refused.
    bool File(const ZipEntryName& name, zip_file_t* entry, std::uint64_t size)
    {
        // The entry's size is what it must read to (checked below), so the
        // bound holds before anything is written.
        if (size > _limit || _budget.written > _limit - size)
            return Refuse("the package unpacks to more than " + std::to_string(_limit) + " bytes");
        // Cannot wrap below zero: SplitZipEntryName refuses a file name without parts.
        const std::size_t parents = name.parts.size() - 1;
        Fd parent = OpenChain(_target, name, parents, true);
        if (!parent.Valid())
            return errno == ELOOP ? Refuse(LinkOr(errno))
                                  : CreateFailed("parent path: " + ChainText(_target, name, parents), errno);
        Fd out = Create(parent.Get(), name.parts.back());
        if (!out.Valid())
            return Refuse(LinkOr(errno));

        char block[BlockSize];
        std::uint64_t written = 0;
        while (written < size) {
            // Asking for no more than what is left keeps the file within its stated size: 5000
            // bytes are read as at most four blocks of 1024 and one of 904.
            const zip_int64_t n = zip_fread(entry, block, std::min<std::uint64_t>(BlockSize, size - written));
            if (n < 0)
                return Refuse(zip_file_strerror(entry));
            if (n == 0)
                return Refuse("the entry ends before its size");
            if (!Quintrel::WriteAll(out.Get(), block, static_cast<std::size_t>(n)))
                return Refuse(std::strerror(errno));
            written += static_cast<std::uint64_t>(n);
            // Counted block by block, so an entry that fails halfway still uses up the budget for
            // what reached the disk.
            _budget.written += static_cast<std::uint64_t>(n);
        }
        // libzip compares the CRC once a read reaches the entry's end.
        const zip_int64_t tail = zip_fread(entry, block, 1);
        if (tail < 0)
            return Refuse(zip_file_strerror(entry));
        if (tail > 0)
            return Refuse("the entry holds more than its size");
        // The destructor would drop an error from close, so the file is closed here before success
        // is reported.
        if (out.Close() != 0)
            return Refuse(std::strerror(errno));
        return true;
    }

    // A new file in place of whatever regular file is there. The old one is
    // unlinked rather than truncated, so a hard link to a file elsewhere is
    // never written through; a link or a folder there fails.
    static Fd Create(int dirFd, const std::string& leaf)
    {
        // O_EXCL makes the open fail if anything has this name, even a dangling link, so a
        // descriptor gained here belongs to a new file.
        constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        Fd out(::openat(dirFd, leaf.c_str(), Flags, 0644));
        if (out.Valid() || errno != EEXIST)
            return out;
        struct stat existing {};
        if (::fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return out;
        if (S_ISLNK(existing.st_mode)) {
            // Replaces EEXIST so that LinkOr names the link as the reason.
            errno = ELOOP;
            return out;
        }
        if (!S_ISREG(existing.st_mode)) {
            errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
            return out;
        }
        if (::unlinkat(dirFd, leaf.c_str(), 0) != 0)
            return out;
        // Still exclusive: if something takes the name after the unlink, this fails instead of
        // opening it.
        return Fd(::openat(dirFd, leaf.c_str(), Flags, 0644));
    }

    zip_t* _archive;
    const std::string& _target;
    ZipBudget& _budget;
    std::uint64_t _limit;
    std::string _destination;
};

} // namespace

// As a limit it leaves File's test to refuse only what would overflow the byte counter.
constexpr std::uint64_t NoBound = std::numeric_limits<std::uint64_t>::max();

// The tighter of the budget's two bounds for a zip file of `size` bytes
// (unknown: no ratio bound); NoBound when there is none.
std::uint64_t LimitFor(const ZipBudget& budget, std::optional<std::uint64_t> size)
{
    std::uint64_t limit = budget.maxBytes == 0 ? NoBound : budget.maxBytes;
    if (budget.maxRatio != 0 && size) {
        // The division tells beforehand whether the product would overflow. A 1000-byte zip with a
        // ratio of 20 gives 20000, and a maxBytes of 5000 would still win.
        const std::uint64_t byRatio = *size > NoBound / budget.maxRatio ? NoBound : *size * budget.maxRatio;
        limit = std::min(limit, byRatio);
    }
    return limit;
}

bool ExtractZipArchive(const std::string& archive, const std::string& target)
{
    ZipBudget unbounded;
    return ExtractZipArchive(archive, target, unbounded);
}

bool ExtractZipArchive(const std::string& archive, const std::string& target, ZipBudget& budget,
                       const std::function<bool(const std::string& name)>& take)
{
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!za) {
        // A failed open leaves no archive to ask, so the text is built from the code. It belongs
        // to `error`, which is therefore released only after logging.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ABSLoggable::GetInstance(ABS_ERROR) << "DeCompress: " << archive << " error: " << zip_error_strerror(&error)
                                            << "endabsl";
        zip_error_fini(&error);
        return false;
    }
    // With an error code file_size does not throw; if it fails, only the ratio bound is dropped
    // and extraction goes on.
    std::error_code sizeError;
    const std::uint64_t size = fs::file_size(archive, sizeError);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    Extraction extraction(za.get(), target, budget,
                          LimitFor(budget, sizeError ? std::nullopt : std::optional<std::uint64_t>(size)));
    for (zip_int64_t i = 0; i < count; ++i)
        if (!extraction.Entry(static_cast<zip_uint64_t>(i), take))
            return false;
    return true;
}
