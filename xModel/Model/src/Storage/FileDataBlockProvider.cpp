#include "Storage/FileDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace XModel {

namespace {

DataBlockEntry entryOf(const std::string& name, const struct stat& st)
{
    const bool folder = S_ISDIR(st.st_mode);
    return {name, static_cast<std::int64_t>(st.st_mtime), folder, (st.st_mode & S_IWUSR) == 0,
            folder ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

FileDataBlock::FileDataBlock(FileDataBlockProvider* provider, std::string name, std::string path, bool writeMode,
                             bool append)
    : provider_(provider), name_(std::move(name)), path_(std::move(path)), writeMode_(writeMode)
{
    std::ios::openmode mode = std::ios::binary;
    if (!writeMode)
        mode |= std::ios::in;
    else
        mode |= append ? (std::ios::out | std::ios::app) : (std::ios::out | std::ios::trunc);
    stream_.open(path_, mode);
    flush();
}

FileDataBlock::~FileDataBlock()
{
    try {
        flush();
        stream_.close();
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
        if (rel.compare(start, end - start, "..") == 0)
            refused = true;
        start = end + 1;
    }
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
        if (itemName == "." || itemName == "..")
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
