/*
 * Turns a type, a group and a name into a block path and keeps preset texts under it, in a folder
 * on disk, in a tree in memory, or in a writable folder laid over a read-only one. The common code
 * works on a block provider; the derived storages change how blocks are opened, found and listed,
 * while writes, removals and renames go to the storage's own provider. On disk, new content for
 * the whole root is built beside it and swapped in by renames, and the next construction settles a
 * swap that was cut short. The storage at the end picks one of the others by type.
 */
#include "Storage/PresetStorage.h"

#include "Storage/FileDataBlockProvider.h"
#include "Storage/XMemDataBlockProvider.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include <stdio.h>

namespace XModel {

namespace {

namespace fs = std::filesystem;

// Keeps an element to one step of the path: "a.b" passes, while "..", "a/b" and a name with a zero
// byte do not. The length 3 is needed so that the zero byte belongs to the set. An empty element
// passes, and blockName() decides what it means.
bool isSafeElement(const std::string& element)
{
    return element != "." && element != ".." && element.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// These are appended to the root's own path, so both folders lie beside the root and taking its
// place is a rename within one parent.
const char* const kStaged = ".~staged";
const char* const kFormer = ".~former";

// Every file and folder of the tree, the tree's own folder last, reaches
// the disk.
bool syncTree(StoreDisk& disk, const fs::path& top)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    // Links and special files are left out. An error while walking ends the loop and makes the
    // result false, because entries not reached may not be on the disk.
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (std::error_code typeEc;
            !it->is_symlink(typeEc) && (it->is_directory(typeEc) || it->is_regular_file(typeEc)))
            entries.push_back(it->path());
    entries.push_back(top);
    return !ec && std::all_of(entries.begin(), entries.end(), [&](const fs::path& e) { return disk.sync(e.string()); });
}

// A link counts as present even when its target is gone, since it is not followed. A path whose
// state cannot be read counts as absent.
bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// What a replacement killed part way left beside the root: past its first
// rename the staged folder is complete and takes the root's place; anything
// else left goes.
std::string recovered(const std::string& root, StoreDisk& disk)
{
    const std::string staged = root + kStaged;
    const std::string former = root + kFormer;
    // A former folder without a root means the run ended between the two renames. When there is no
    // staged folder, or it cannot be renamed, the former content goes back. A root that exists is
    // either the untouched old one or already the new one.
    if (!present(root) && present(former)) {
        if (!present(staged) || !disk.rename(staged, root))
            disk.rename(former, root);
    }
    disk.removeAll(staged);
    disk.removeAll(former);
    return root;
}

} // namespace

IPresetStorage::~IPresetStorage() = default;

bool IPresetStorage::apply(const std::vector<Change>& changes)
{
    for (const Change& change : changes) {
        bool done = false;
        // A text means a write, no text and no name the removal of a group folder, anything else
        // the removal of a preset. Removing a preset that does not exist counts as done. The first
        // failure stops the run, and the changes before it stay.
        if (change.text)
            done = write(change.type, change.group, change.name, *change.text);
        else if (change.name.empty())
            done = removeGroupFolder(change.type, change.group);
        else
            done = remove(change.type, change.group, change.name) || !exists(change.type, change.group, change.name);
        if (!done)
            return false;
    }
    return true;
}

// Works on the storage itself, so when the filling fails the old content has already been emptied.
// The file storage overrides this with a staged copy.
bool IPresetStorage::replaceContent(const ContentStep& empty, const ContentStep& fill)
{
    return empty(*this) && fill(*this);
}

std::optional<std::string> IPresetStorage::blockName(const std::string& type, const std::string& group,
                                                     const std::string& name)
{
    if (type.empty())
        return std::nullopt;
    for (const std::string* element : {&type, &group, &name})
        if (!isSafeElement(*element))
            return std::nullopt;
    // Empty parts are left out: "Local", "" and "a" give "Local/a", the same path as group "a"
    // with no name.
    std::string block = type;
    if (!group.empty())
        block += "/" + group;
    if (!name.empty())
        block += "/" + name;
    return block;
}

std::string PresetStorageFile::rootOf(const std::string& folder, const std::string& defaultFolder,
                                      const std::string& subFolder)
{
    // With both folder arguments empty and "./storage" as the default this gives
    // "./storage/Presets".
    return (folder.empty() ? defaultFolder : folder) + "/" + (subFolder.empty() ? std::string("Presets") : subFolder);
}

// The leftovers of a swap are settled while the argument is evaluated, so the provider is not
// built before the root is in its final state.
PresetStorageFile::PresetStorageFile(const std::string& folder, const std::string& subFolder, StoreDisk& disk)
    : provider_(std::make_unique<FileDataBlockProvider>(recovered(rootOf(folder, "./storage", subFolder), disk),
                                                        false, disk)),
      disk_(disk)
{
}

bool PresetStorageFile::replaceContent(const ContentStep& empty, const ContentStep& fill)
{
    // Only a folder on disk can be swapped by renames; a storage over another provider is emptied
    // and filled in place. The empty step is not run on the folder path, as the staged folder
    // starts with nothing in it.
    auto* files = dynamic_cast<FileDataBlockProvider*>(provider_.get());
    if (files == nullptr)
        return IPresetStorage::replaceContent(empty, fill);
    const std::string& root = files->root();
    const std::string staged = root + kStaged;
    const std::string former = root + kFormer;
    disk_.removeAll(staged);
    disk_.removeAll(former);
    bool filled = false;
    // The inner block closes the staged storage before its folder is synced and renamed. A fill
    // that throws counts as one that returned false, so the staged folder is still removed below.
    try {
        PresetStorageFile fresh(std::make_unique<FileDataBlockProvider>(staged, false, disk_));
        filled = fill(fresh);
    } catch (const std::exception&) {
        filled = false;
    }
    // Only a staged folder whole on the disk may take the root's place.
    if (!filled || !syncTree(disk_, staged)) {
        disk_.removeAll(staged);
        return false;
    }
    // The root has not been touched up to here, so a failure so far costs only the staged folder.
    if (!disk_.rename(root, former)) {
        disk_.removeAll(staged);
        return false;
    }
    // There is no root between the two renames. If the second fails, the former folder gets its
    // name back; if the process ends here, recovered() finishes the work at the next construction.
    if (!disk_.rename(staged, root)) {
        disk_.rename(former, root);
        disk_.removeAll(staged);
        return false;
    }
    // The renames reach the disk before the old content goes.
    const fs::path parent = fs::path(root).parent_path();
    disk_.sync(parent.empty() ? std::string(".") : parent.string());
    disk_.removeAll(former);
    return true;
}

// Takes over a provider that is ready for use, for the staged folder and the memory tree; no
// leftovers are looked for.
PresetStorageFile::PresetStorageFile(std::unique_ptr<DataBlockProvider> provider)
    : provider_(std::move(provider)), disk_(StoreDisk::standard())
{
}

bool PresetStorageFile::apply(const std::vector<Change>& changes)
{
    auto* files = dynamic_cast<FileDataBlockProvider*>(provider_.get());
    if (files == nullptr)
        return IPresetStorage::apply(changes);
    std::vector<BlockChange> blocks;
    blocks.reserve(changes.size());
    // The whole batch is checked and translated before the store gets any of it, so one bad change
    // refuses them all with nothing written.
    for (const Change& change : changes) {
        // A removal of no name is one of the group's folder.
        auto block = blockName(change.type, change.group, change.name);
        // A text needs a name to go under. A removal with neither group nor name is refused too,
        // since its path would be the folder of the whole type.
        if (!block || (change.name.empty() && (change.text || change.group.empty())))
            return false;
        blocks.push_back({std::move(*block), change.text});
    }
    return files->applyBatch(blocks);
}

PresetStorageFile::~PresetStorageFile() = default;

std::unique_ptr<DataBlock> PresetStorageFile::openBlock(const std::string& block)
{
    return provider_->openRead(block);
}

bool PresetStorageFile::hasBlock(const std::string& block)
{
    return provider_->hasDataBlock(block);
}

bool PresetStorageFile::listFolder(std::list<DataBlockEntry>& out, const std::string& block)
{
    return provider_->listBlocks(out, block);
}

bool PresetStorageFile::read(const std::string& type, const std::string& group, const std::string& name,
                             std::string& text)
{
    const auto block = blockName(type, group, name);
    if (!block)
        return false;
    auto opened = openBlock(*block);
    if (!opened || !opened->hasMore())
        return false;
    const std::uint32_t size = opened->size();
    if (size == 0)
        return false;
    // The extra byte stays zero and ends the text when the block itself holds no zero byte. A
    // block of "ab", a zero and "cd" gives "ab".
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    const std::uint32_t got = opened->read(buffer.data(), size);
    if (got == 0 || got > size)
        return false;
    // A preset text ends at its first zero byte.
    text.assign(buffer.data());
    return true;
}

bool PresetStorageFile::write(const std::string& type, const std::string& group, const std::string& name,
                              const std::string& text)
{
    const auto block = blockName(type, group, name);
    if (!block)
        return false;
    auto opened = provider_->openWrite(*block);
    if (!opened || !writable(*opened))
        return false;
    opened->write(text.data(), static_cast<std::uint32_t>(text.size()));
    return opened->flush();
}

// The provider's deletion returns nothing, so success is judged by looking again. Only the
// storage's own provider is asked: over a read-only folder, a preset found only there gives false,
// and one found in both is read from the read-only folder after its removal.
bool PresetStorageFile::remove(const std::string& type, const std::string& group, const std::string& name)
{
    const auto block = blockName(type, group, name);
    if (!block || !provider_->hasDataBlock(*block))
        return false;
    provider_->deleteDataBlock(*block);
    return !provider_->hasDataBlock(*block);
}

bool PresetStorageFile::rename(const std::string& type, const std::string& group, const std::string& name,
                               const std::string& newName)
{
    const auto from = blockName(type, group, name);
    const auto to = blockName(type, group, newName);
    if (!from || !to || newName.empty() || !provider_->hasDataBlock(*from))
        return false;
    // The same name is a success without a call, because the store would refuse a target that
    // exists.
    if (*from == *to)
        return true;
    provider_->renameDataBlock(*from, *to);
    // The stores refuse a target that exists; say so rather than claim it.
    return !provider_->hasDataBlock(*from) && provider_->hasDataBlock(*to);
}

bool PresetStorageFile::exists(const std::string& type, const std::string& group, const std::string& name)
{
    const auto block = blockName(type, group, name);
    return block && hasBlock(*block);
}

// Gives the folders or the blocks of a group, never both at once. The output is emptied first,
// even when the call then fails.
bool PresetStorageFile::list(const std::string& type, const std::string& group, std::list<std::string>& out,
                             bool folders)
{
    out.clear();
    const auto block = blockName(type, group, "");
    std::list<DataBlockEntry> entries;
    if (!block || !listFolder(entries, *block))
        return false;
    for (const auto& e : entries)
        if (e.isFolder == folders)
            out.push_back(e.name);
    return true;
}

bool PresetStorageFile::removeGroupFolder(const std::string& type, const std::string& group)
{
    // With an empty group the path is the type's own folder.
    const auto block = blockName(type, group, "");
    return block && provider_->removeFolder(*block);
}

bool PresetStorageFile::renameGroupFolder(const std::string& type, const std::string& group,
                                          const std::string& newGroup)
{
    const auto from = blockName(type, group, "");
    const auto to = blockName(type, newGroup, "");
    return from && to && provider_->renameFolder(*from, *to);
}

PresetStorageMemory::PresetStorageMemory() : PresetStorageFile(std::make_unique<XMemDataBlockProvider>()) {}

PresetStorageMemory::~PresetStorageMemory() = default;

std::unique_ptr<DataBlock> PresetStorageMemory::openBlock(const std::string& block)
{
    // The constructor puts this kind of provider in place, which the cast relies on. What the tree
    // does not count as a block gives null, and read() takes that as no preset.
    auto& tree = static_cast<XMemDataBlockProvider&>(provider());
    if (!tree.isBlock(block))
        return nullptr;
    return tree.openRead(block);
}

// The read-only folder gets the same subfolder as the writable one, so a block has one path in
// both. Recovery runs for the writable root only.
PresetStorageCopyOnWrite::PresetStorageCopyOnWrite(const std::string& folder, const std::string& readOnlyFolder,
                                                   const std::string& subFolder)
    : PresetStorageFile(folder, subFolder),
      readOnly_(std::make_unique<FileDataBlockProvider>(rootOf(readOnlyFolder, "./storage/ReadOnly", subFolder), false))
{
}

PresetStorageCopyOnWrite::~PresetStorageCopyOnWrite() = default;

std::unique_ptr<DataBlock> PresetStorageCopyOnWrite::openBlock(const std::string& block)
{
    auto writable = provider().openRead(block);
    // The written version wins once it has bytes; an empty one is passed over and the read-only
    // one is opened.
    if (writable && writable->hasMore())
        return writable;
    writable.reset();
    return readOnly_->openRead(block);
}

bool PresetStorageCopyOnWrite::hasBlock(const std::string& block)
{
    return provider().hasDataBlock(block) || readOnly_->hasDataBlock(block);
}

bool PresetStorageCopyOnWrite::listFolder(std::list<DataBlockEntry>& out, const std::string& block)
{
    // Read-only entries come first and written ones are added only under new names: "a", "b" below
    // and "b", "c" above list as "a", "b", "c". One folder that can be listed is enough for
    // success.
    const bool shipped = readOnly_->listBlocks(out, block);
    std::set<std::string> seen;
    for (const auto& e : out)
        seen.insert(e.name);
    std::list<DataBlockEntry> own;
    const bool written = provider().listBlocks(own, block);
    for (auto& e : own)
        if (!seen.count(e.name))
            out.push_back(std::move(e));
    return shipped || written;
}

// Both storages work on the same writable root; the type decides which of them is used, so their
// presets stay in separate folders.
PresetStorage::PresetStorage(const std::string& folder, const std::string& readOnlyFolder, const std::string& subFolder)
    : file_(folder, subFolder), copyOnWrite_(folder, readOnlyFolder, subFolder)
{
    file_.provider().createFolder("Local");
    file_.provider().createFolder("System");
    copyOnWrite_.provider().createFolder("Speaker");
}

IPresetStorage& PresetStorage::route(const std::string& type)
{
    // The match is exact, so "speaker" goes to the file storage.
    if (type == "Speaker")
        return copyOnWrite_;
    return file_;
}

bool PresetStorage::read(const std::string& type, const std::string& group, const std::string& name, std::string& text)
{
    return route(type).read(type, group, name, text);
}

bool PresetStorage::write(const std::string& type, const std::string& group, const std::string& name,
                          const std::string& text)
{
    return route(type).write(type, group, name, text);
}

bool PresetStorage::apply(const std::vector<Change>& changes)
{
    if (changes.empty())
        return true;
    // The storages are compared, not the types: "Local" and "System" together still go as one
    // batch. A mix with "Speaker" runs change by change, each routed on its own, and stops at the
    // first failure with the earlier ones kept. The check for an empty list must come first, as
    // front() needs an element.
    IPresetStorage& first = route(changes.front().type);
    const bool one = std::all_of(changes.begin(), changes.end(),
                                 [&](const Change& change) { return &route(change.type) == &first; });
    return one ? first.apply(changes) : IPresetStorage::apply(changes);
}

bool PresetStorage::remove(const std::string& type, const std::string& group, const std::string& name)
{
    return route(type).remove(type, group, name);
}

bool PresetStorage::rename(const std::string& type, const std::string& group, const std::string& name,
                           const std::string& newName)
{
    return route(type).rename(type, group, name, newName);
}

bool PresetStorage::exists(const std::string& type, const std::string& group, const std::string& name)
{
    return route(type).exists(type, group, name);
}

bool PresetStorage::list(const std::string& type, const std::string& group, std::list<std::string>& out, bool folders)
{
    return route(type).list(type, group, out, folders);
}

bool PresetStorage::removeGroupFolder(const std::string& type, const std::string& group)
{
    return route(type).removeGroupFolder(type, group);
}

// The type stays the same, so a group never moves from one storage to the other.
bool PresetStorage::renameGroupFolder(const std::string& type, const std::string& group, const std::string& newGroup)
{
    return route(type).renameGroupFolder(type, group, newGroup);
}

} // namespace XModel
