#include "Storage/FileDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace XModel {

namespace {

namespace fs = std::filesystem;

// Names of the copies a write goes to before it replaces its file, and of
// the batch journal; hidden from listings and never a block name of their
// own.
constexpr const char* kTempPrefix = ".~";

std::string journalIn(const std::string& root)
{
    return (root.empty() ? std::string(".") : root) + "/" + FileDataBlockProvider::kJournal;
}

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

DataBlockEntry entryOf(const std::string& name, const struct stat& st)
{
    const bool folder = S_ISDIR(st.st_mode);
    return {name, static_cast<std::int64_t>(st.st_mtime), folder, (st.st_mode & S_IWUSR) == 0,
            folder ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

// Whether every link on the way from the root to a relative name leads to a
// place below the root; a link that leads nowhere is refused too, since a
// write would create what it names. One check serves the names of a batch:
// the root is made canonical once, and each folder on the way is looked at
// once (the batch changes none before all its names are checked).
class BelowRoot {
public:
    explicit BelowRoot(const std::string& root)
    {
        std::error_code ec;
        base_ = fs::weakly_canonical(fs::absolute(root.empty() ? "." : root, ec), ec);
        valid_ = !ec;
    }

    bool staysBelow(const std::string& rel)
    {
        if (!valid_)
            return false;
        fs::path at = base_;
        // The names of the folders on the way, each as its own key.
        std::size_t start = 0;
        while (start < rel.size()) {
            std::size_t end = rel.find('/', start);
            const bool last = end == std::string::npos;
            if (last)
                end = rel.size();
            const std::string_view part(rel.data() + start, end - start);
            start = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (!last) {
                const std::string key = rel.substr(0, end);
                if (const auto known = folders_.find(key); known != folders_.end()) {
                    if (!known->second)
                        return true;
                    at = *known->second;
                    continue;
                }
                const Step step = stepInto(at, part);
                if (step == Step::Refused)
                    return false;
                folders_.emplace(key, step == Step::Missing ? std::nullopt : std::optional<fs::path>(at));
                if (step == Step::Missing)
                    return true;
                continue;
            }
            const Step step = stepInto(at, part);
            return step != Step::Refused;
        }
        return true;
    }

private:
    enum class Step { Missing, Below, Refused };
    // One name further from `at`: nothing there (nor below it), a place below
    // the root (`at` moved to it), or a link out of it.
    Step stepInto(fs::path& at, std::string_view part) const
    {
        std::error_code ec;
        at /= part;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (st.type() == fs::file_type::not_found)
            return Step::Missing;
        if (ec)
            return Step::Refused;
        if (fs::is_symlink(st)) {
            fs::path target = fs::canonical(at, ec);
            if (ec || !below(base_, target))
                return Step::Refused;
            at = std::move(target);
        }
        return Step::Below;
    }

    fs::path base_;
    bool valid_ = false;
    std::unordered_map<std::string, std::optional<fs::path>> folders_;
};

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
            StoreDisk& disk = provider_->disk();
            if (whole && !stream_.fail() && disk.commit(path_, target_)) {
                path_ = target_;
            } else {
                disk.remove(path_);
                releaseTemp(path_);
            }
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

FileDataBlockProvider::FileDataBlockProvider(const std::string& root, bool append, StoreDisk& disk)
    : root_(root), append_(append), disk_(disk)
{
    if (!createFolder(""))
        throw XModelException("Creation of folder failed");
    if (!append) {
        finishJournal();
        removeLeftoverCopies(root_, true);
    }
}

namespace {

// The journal's text: a head line, then per change "w <name bytes> <data
// bytes>" or "d <name bytes>" on a line of its own followed by the bytes and
// a line break, and an end line with the count of changes: a journal that
// does not end so is none.
constexpr const char* kJournalHead = "block journal 1\n";

std::string journalText(const std::vector<BlockChange>& changes)
{
    std::string text = kJournalHead;
    for (const BlockChange& change : changes) {
        if (change.bytes)
            text += "w " + std::to_string(change.name.size()) + " " + std::to_string(change.bytes->size()) + "\n" +
                change.name + *change.bytes + "\n";
        else
            text += "d " + std::to_string(change.name.size()) + "\n" + change.name + "\n";
    }
    return text + "end " + std::to_string(changes.size()) + "\n";
}

bool readCount(const std::string& text, std::size_t& at, char end, std::size_t& out)
{
    const std::size_t stop = text.find(end, at);
    if (stop == std::string::npos || stop == at || stop - at > 12)
        return false;
    out = 0;
    for (std::size_t i = at; i < stop; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    at = stop + 1;
    return true;
}

bool readBytes(const std::string& text, std::size_t& at, std::size_t size, std::string& out)
{
    if (size + 1 > text.size() - at || text[at + size] != '\n')
        return false;
    out.assign(text, at, size);
    at += size + 1;
    return true;
}

bool parseJournal(const std::string& text, std::vector<BlockChange>& out)
{
    const std::string head = kJournalHead;
    if (text.compare(0, head.size(), head) != 0)
        return false;
    std::size_t at = head.size();
    while (at + 2 <= text.size() && text[at + 1] == ' ' && (text[at] == 'w' || text[at] == 'd')) {
        const bool write = text[at] == 'w';
        at += 2;
        std::size_t nameSize = 0;
        std::size_t dataSize = 0;
        BlockChange change;
        if (!readCount(text, at, write ? ' ' : '\n', nameSize) || (write && !readCount(text, at, '\n', dataSize)))
            return false;
        if (nameSize > text.size() - at)
            return false;
        change.name.assign(text, at, nameSize);
        at += nameSize;
        if (write) {
            std::string data;
            if (!readBytes(text, at, dataSize, data))
                return false;
            change.bytes = std::move(data);
        } else if (at >= text.size() || text[at++] != '\n') {
            return false;
        }
        out.push_back(std::move(change));
    }
    std::size_t count = 0;
    return text.compare(at, 4, "end ") == 0 && readCount(text, at += 4, '\n', count) && count == out.size() &&
        at == text.size();
}

} // namespace

namespace {

// What a batch's steps would find at each path, the disk's entries as the
// earlier steps leave them: a batch any of whose steps must fail (a block
// written where a folder is or under a block, a folder that is not empty
// taken away) is refused whole, or its journal would fail at every opening.
class BatchShape {
public:
    explicit BatchShape(const std::string& root) : root_(root) {}

    bool write(const std::string& path)
    {
        if (!foldersAbove(path) || kindOf(path) == Kind::Folder)
            return false;
        kinds_[path] = Kind::File;
        return true;
    }

    bool remove(const std::string& path)
    {
        // A missing folder on the way is no entry to take away.
        const Kind above = parentKind(path);
        if (above == Kind::File)
            return false;
        const Kind kind = kindOf(path);
        if (kind == Kind::Folder && !emptyFolder(path))
            return false;
        kinds_[path] = Kind::None;
        return true;
    }

private:
    enum class Kind { None, File, Folder };

    Kind kindOf(const std::string& path) const
    {
        if (const auto at = kinds_.find(path); at != kinds_.end())
            return at->second;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return Kind::None;
        return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
    }

    Kind parentKind(const std::string& path) const
    {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash <= root_.size())
            return Kind::Folder;
        return kindOf(path.substr(0, slash));
    }

    // Each folder on the way to path is one, or is made by the write.
    bool foldersAbove(const std::string& path)
    {
        for (auto slash = path.find('/', root_.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (kindOf(folder) == Kind::File)
                return false;
            kinds_[folder] = Kind::Folder;
        }
        return true;
    }

    bool emptyFolder(const std::string& path) const
    {
        const std::string inside = path + "/";
        for (auto at = kinds_.upper_bound(inside); at != kinds_.end() && at->first.compare(0, inside.size(), inside) == 0;
             ++at)
            if (at->second != Kind::None)
                return false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path, ec)) {
            const auto step = kinds_.find(entry.path().string());
            if (step == kinds_.end() || step->second != Kind::None)
                return false;
        }
        return true;
    }

    const std::string& root_;
    std::map<std::string, Kind> kinds_;
};

} // namespace

bool FileDataBlockProvider::pathsOf(const std::vector<BlockChange>& changes, std::vector<std::string>& paths)
{
    paths.clear();
    paths.reserve(changes.size());
    BelowRoot check(root_);
    BatchShape shape(root_);
    for (const BlockChange& change : changes) {
        // A block is a file: a name that ends in a folder's separator names none.
        const bool folderName = change.name.empty() || change.name.back() == '/' || change.name.back() == '\\';
        auto path = folderName ? std::nullopt : checkedPath(change.name, check);
        if (!path || !(change.bytes ? shape.write(*path) : shape.remove(*path)))
            return false;
        paths.push_back(std::move(*path));
    }
    return true;
}

bool FileDataBlockProvider::applyChanges(const std::vector<BlockChange>& changes, const std::vector<std::string>& paths)
{
    // Each folder is made once, however many blocks it takes.
    std::set<std::string> folders;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const BlockChange& change = changes[i];
        if (change.bytes) {
            if (const auto slash = change.name.find_last_of("/\\"); slash != std::string::npos) {
                const std::string folder = change.name.substr(0, slash);
                if (folders.insert(folder).second)
                    createFolder(folder);
            }
            if (!disk_.write(paths[i], *change.bytes))
                return false;
        } else if (!disk_.remove(paths[i])) {
            return false;
        }
    }
    return true;
}

bool FileDataBlockProvider::syncChanges(const std::vector<BlockChange>& changes, const std::vector<std::string>& paths)
{
    // A few files are synced one by one, with their folders; for more, one
    // sync of the file system costs less than a sync each.
    if (changes.size() > kSyncEachUpTo)
        return disk_.syncAll(root_);
    std::set<std::string> folders;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].bytes && !disk_.sync(paths[i]))
            return false;
        // Each folder up to the root: one the batch made is an entry of the
        // folder above it.
        for (std::string at = paths[i];;) {
            const auto slash = at.rfind('/');
            if (slash == std::string::npos || slash == 0 || at.size() <= root_.size())
                break;
            at.resize(slash);
            if (!folders.insert(at).second)
                break;
        }
    }
    // A folder the batch removed is in its own folder's entries.
    std::error_code ec;
    for (const std::string& folder : folders)
        if (std::filesystem::is_directory(folder, ec) && !disk_.sync(folder))
            return false;
    return true;
}

bool FileDataBlockProvider::applyBatch(const std::vector<BlockChange>& changes)
{
    if (changes.empty())
        return true;
    std::vector<std::string> paths;
    if (!pathsOf(changes, paths))
        return false;
    const std::string journal = journalIn(root_);
    // The journal on the disk is the moment the batch is made.
    if (!disk_.replace(journal, journalText(changes)))
        return false;
    const bool applied = applyChanges(changes, paths) && syncChanges(changes, paths) && disk_.remove(journal) &&
        disk_.syncFolderOf(journal);
    changed();
    for (const BlockChange& change : changes) {
        if (change.bytes)
            notifyBlockWritten(change.name);
        else
            notifyBlockDeleted(change.name);
    }
    return applied;
}

void FileDataBlockProvider::finishJournal()
{
    const std::string journal = journalIn(root_);
    std::ifstream in(journal, std::ios::binary);
    if (!in.is_open())
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::vector<BlockChange> changes;
    // A journal that is not whole was never renamed into place by a writer
    // of this store; it holds no batch.
    std::vector<std::string> paths;
    const bool whole = parseJournal(text, changes) && pathsOf(changes, paths);
    if (whole && !(applyChanges(changes, paths) && syncChanges(changes, paths))) {
        Log::message(log_, Log::Error, "FileDataBlockProvider").stream()
            << "The batch in " << journal << " could not be finished; it is tried again at the next opening";
        return;
    }
    if (!whole)
        Log::message(log_, Log::Warning, "FileDataBlockProvider").stream()
            << "The batch journal " << journal << " is not whole, or names a block the store refuses, and was dropped";
    disk_.remove(journal);
    disk_.syncFolderOf(journal);
}

std::optional<std::string> FileDataBlockProvider::fullPath(const std::string& name)
{
    BelowRoot check(root_);
    return checkedPath(name, check);
}

std::optional<std::string> FileDataBlockProvider::checkedPath(const std::string& name, BelowRoot& check)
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
    if (!refused && !rel.empty() && !check.staysBelow(rel))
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
    const bool removed = ::unlink(path->c_str()) == 0 && disk_.syncFolderOf(*path);
    changed();
    if (removed)
        notifyBlockDeleted(name);
}

bool FileDataBlockProvider::renameNoReplace(const std::string& from, const std::string& to)
{
    // Plain rename() would silently replace an existing target. Both
    // folders are synced, so the move is on the disk when it answers.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 &&
        disk_.syncFolderOf(from) && disk_.syncFolderOf(to);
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
    const bool removed = path && ::rmdir(path->c_str()) == 0 && disk_.syncFolderOf(*path);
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
