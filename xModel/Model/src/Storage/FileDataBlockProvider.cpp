#include "Storage/FileDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace XModel {

namespace {

namespace fs = std::filesystem;

// Names of the copies a write goes to before it replaces its file; hidden
// from listings and never a block name of their own.
constexpr const char* kTempPrefix = ".~";
// A copy this old is what a killed writer left behind.
constexpr auto kStaleTempAge = std::chrono::minutes(10);

bool isTempName(const std::string& element)
{
    return element.compare(0, 2, kTempPrefix) == 0;
}

bool below(const fs::path& base, const fs::path& path)
{
    const std::string b = base.string();
    const std::string p = path.string();
    return p.size() > b.size() && p.compare(0, b.size(), b) == 0 && (b.back() == '/' || p[b.size()] == '/');
}

// Whether every link on the way from the root to the relative name leads to
// a place below the root; a link that leads nowhere is refused too, since a
// write would create what it names.
bool staysBelow(const std::string& root, const std::string& rel)
{
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(root.empty() ? "." : root, ec), ec);
    if (ec)
        return false;
    fs::path at = base;
    for (const fs::path& part : fs::path(rel)) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (st.type() == fs::file_type::not_found)
            return true;
        if (ec)
            return false;
        if (fs::is_symlink(st)) {
            fs::path target = fs::canonical(at, ec);
            if (ec || !below(base, target))
                return false;
            at = std::move(target);
        }
    }
    return true;
}

DataBlockEntry entryOf(const std::string& name, const struct stat& st)
{
    const bool folder = S_ISDIR(st.st_mode);
    return {name, static_cast<std::int64_t>(st.st_mtime), folder, (st.st_mode & S_IWUSR) == 0,
            folder ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

std::string makeTempBeside(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Part of the file's name is enough to tell whose copy it is, and keeps
    // a name near the file system's longest from making the copy's too long.
    const std::string file = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 64);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = folder + kTempPrefix + file + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

bool syncToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

FileDataBlock::FileDataBlock(FileDataBlockProvider* provider, std::string name, std::string path, bool writeMode,
                             bool append)
    : provider_(provider), name_(std::move(name)), path_(std::move(path)), writeMode_(writeMode)
{
    std::ios::openmode mode = std::ios::binary;
    if (!writeMode) {
        mode |= std::ios::in;
    } else if (append) {
        mode |= std::ios::out | std::ios::app;
    } else {
        // A write from scratch goes to a copy that replaces the file only
        // when the block is closed whole: a writer killed half way leaves
        // the old file, never a cut one.
        mode |= std::ios::out | std::ios::trunc;
        target_ = path_;
        // A folder of the name would refuse the rename only at the close.
        struct stat st {};
        const bool folder = ::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (folder)
            errno = EISDIR;
        path_ = folder ? std::string() : makeTempBeside(target_);
        if (path_.empty())
            return;
    }
    stream_.open(path_, mode);
    flush();
}

FileDataBlock::~FileDataBlock()
{
    try {
        flush();
        const bool whole = stream_.is_open() && !stream_.fail();
        stream_.close();
        if (!target_.empty() && !path_.empty()) {
            if (whole && !stream_.fail() && syncToDisk(path_) && ::rename(path_.c_str(), target_.c_str()) == 0)
                path_ = target_;
            else
                ::unlink(path_.c_str());
        }
        provider_->changed();
        if (writeMode_)
            provider_->notifyBlockWritten(name_);
    } catch (...) {
        // Closing must not throw: a listener's failure ends here.
    }
}

std::uint32_t FileDataBlock::size()
{
    if (!stream_.is_open())
        return 0;
    stream_.flush();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint32_t>(st.st_size);
}

std::uint32_t FileDataBlock::read(char* dst, std::uint32_t n)
{
    if (stream_.good() && stream_.is_open()) {
        stream_.read(dst, n);
        const auto got = static_cast<std::uint32_t>(stream_.gcount());
        if (got != 0)
            return got;
    }
    throw XModelException("End of block");
}

bool FileDataBlock::hasMore()
{
    return stream_.good() && stream_.is_open();
}

void FileDataBlock::write(const char* src, std::uint32_t n)
{
    if (!stream_.is_open())
        return;
    stream_.write(src, n);
    flush();
}

bool FileDataBlock::flush()
{
    try {
        stream_.flush();
        provider_->changed();
    } catch (...) {
        return false;
    }
    return stream_.is_open() && !stream_.fail();
}

FileDataBlockProvider::FileDataBlockProvider(const std::string& root, bool append) : root_(root), append_(append)
{
    if (!createFolder(""))
        throw XModelException("Creation of folder failed");
    if (!append)
        removeStaleCopies();
}

void FileDataBlockProvider::removeStaleCopies()
{
    // Copies of writes still running (another store on the same root) are
    // young; old ones are what a kill left. Links are not followed.
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (auto it = fs::recursive_directory_iterator(root_.empty() ? "." : root_,
                                                    fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (!isTempName(it->path().filename().string()) || !it->is_regular_file(fileEc))
            continue;
        const auto written = it->last_write_time(fileEc);
        if (!fileEc && now - written > kStaleTempAge)
            fs::remove(it->path(), fileEc);
    }
}

std::optional<std::string> FileDataBlockProvider::fullPath(const std::string& name)
{
    std::string rel = name;
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    bool refused = rel.find('\0') != std::string::npos || (!rel.empty() && rel.front() == '/');
    for (std::size_t start = 0; !refused && start <= rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        if (rel.compare(start, end - start, "..") == 0 || isTempName(rel.substr(start, end - start)))
            refused = true;
        start = end + 1;
    }
    // A link planted inside the root must not carry a name out of it.
    if (!refused && !rel.empty() && !staysBelow(root_, rel))
        refused = true;
    if (refused) {
        Log::message(log_, Log::Warning, "FileDataBlockProvider").stream()
            << "Block name '" << name << "' refused: it leaves the folder " << root_;
        return std::nullopt;
    }
    if (rel.empty())
        return root_;
    if (root_.empty())
        return rel;
    if (root_.back() == '/' || root_.back() == '\\')
        return root_ + rel;
    return root_ + "/" + rel;
}

std::unique_ptr<DataBlock> FileDataBlockProvider::openWrite(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (name == "*")
        return openListing("");
    auto path = fullPath(name);
    if (!path)
        return nullptr;
    std::string rel = name;
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    if (const auto slash = rel.rfind('/'); slash != std::string::npos)
        createFolder(rel.substr(0, slash));
    auto block = std::make_unique<FileDataBlock>(this, name, *path, true, append_);
    if (!block->isOpen()) {
        Log::message(log_, Log::Warning, "FileDataBlockProvider").stream()
            << "Cannot open " << *path << " for writing: " << std::strerror(errno);
        return nullptr;
    }
    return block;
}

std::unique_ptr<DataBlock> FileDataBlockProvider::openRead(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (name.back() == '*') {
        std::string folder = name.substr(0, name.size() - 1);
        if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        return openListing(folder);
    }
    auto path = fullPath(name);
    if (!path)
        return nullptr;
    return std::make_unique<FileDataBlock>(this, name, *path, false, false);
}

void FileDataBlockProvider::deleteDataBlock(const std::string& name)
{
    auto path = fullPath(name);
    if (!path)
        return;
    const bool removed = ::unlink(path->c_str()) == 0;
    changed();
    if (removed)
        notifyBlockDeleted(name);
}

bool FileDataBlockProvider::renameNoReplace(const std::string& from, const std::string& to)
{
    // Plain rename() would silently replace an existing target.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

void FileDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    auto source = fullPath(from);
    auto target = fullPath(to);
    if (!source || !target)
        return;
    const bool renamed = renameNoReplace(*source, *target);
    changed();
    if (renamed)
        notifyBlockRenamed(from, to);
}

bool FileDataBlockProvider::hasDataBlock(const std::string& name)
{
    auto path = fullPath(name);
    struct stat st {};
    return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileDataBlockProvider::listBlocks(std::list<DataBlockEntry>& out, const std::string& name)
{
    out.clear();
    auto path = fullPath(name);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        out.push_back(entryOf(std::filesystem::path(*path).filename().string(), st));
        return true;
    }
    DIR* dir = ::opendir(path->c_str());
    if (!dir)
        return false;
    while (const dirent* item = ::readdir(dir)) {
        const std::string itemName = item->d_name;
        if (itemName == "." || itemName == ".." || isTempName(itemName))
            continue;
        struct stat is {};
        if (::stat((*path + "/" + itemName).c_str(), &is) == 0)
            out.push_back(entryOf(itemName, is));
    }
    ::closedir(dir);
    return true;
}

bool FileDataBlockProvider::createFolder(const std::string& name)
{
    auto path = fullPath(name);
    if (!path)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(*path, ec);
    if (ec || !std::filesystem::is_directory(*path, ec))
        return false;
    changed();
    return true;
}

bool FileDataBlockProvider::removeFolder(const std::string& name)
{
    auto path = fullPath(name);
    const bool removed = path && ::rmdir(path->c_str()) == 0;
    changed();
    return removed;
}

bool FileDataBlockProvider::renameFolder(const std::string& from, const std::string& to)
{
    auto source = fullPath(from);
    auto target = fullPath(to);
    const bool renamed = source && target && renameNoReplace(*source, *target);
    changed();
    return renamed;
}

} // namespace XModel
