#pragma once

#include "Storage/DataBlockProvider.h"
#include "Storage/StoreDisk.h"

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XModel {

class FileDataBlockProvider;

// Stored presets, each one block "<type>/<group>/<name>" (the group and
// the name left out when empty) holding the preset's text. Every operation
// answers false when it did not do what it says. Type, group and preset
// names are single elements: one holding "/", "\\" or NUL, or being "." or
// "..", is refused, so no name reaches outside the storage's folder.
//
// Thread contract: none; used from the thread that drives the owning model.
class XMODEL_API IPresetStorage {
public:
    virtual ~IPresetStorage();
    virtual bool read(const std::string& type, const std::string& group, const std::string& name, std::string& text) = 0;
    virtual bool write(const std::string& type, const std::string& group, const std::string& name,
                       const std::string& text) = 0;
    virtual bool remove(const std::string& type, const std::string& group, const std::string& name) = 0;
    virtual bool rename(const std::string& type, const std::string& group, const std::string& name,
                        const std::string& newName) = 0;
    virtual bool exists(const std::string& type, const std::string& group, const std::string& name) = 0;
    // Entry names of the type's (or group's) folder: sub-folders when
    // `folders` is set, else blocks.
    virtual bool list(const std::string& type, const std::string& group, std::list<std::string>& out, bool folders) = 0;
    virtual bool removeGroupFolder(const std::string& type, const std::string& group) = 0;
    virtual bool renameGroupFolder(const std::string& type, const std::string& group, const std::string& newGroup) = 0;

    // One change of a batch: a preset written, or removed (no text; with
    // no name, the group's folder, which the batch has emptied).
    struct Change {
        std::string type;
        std::string group;
        std::string name;
        std::optional<std::string> text;
    };
    // The changes as one step where the storage can take one (all or none,
    // one sync for all); here one after the other, stopping at the first
    // that fails. A removal of what is not there is no failure.
    virtual bool apply(const std::vector<Change>& changes);

    using ContentStep = std::function<bool(IPresetStorage&)>;
    // Replaces what the storage holds: `empty` takes the old content out,
    // `fill` writes the new; false when a step says no. Here both run in
    // place, one after the other.
    virtual bool replaceContent(const ContentStep& empty, const ContentStep& fill);

    // The block name of a preset, or nothing when an element is refused.
    static std::optional<std::string> blockName(const std::string& type, const std::string& group,
                                                const std::string& name);
};

// Presets as files below "<folder>/<sub-folder>" ("./storage" and
// "Presets" when empty). Every change goes through the disk's steps (a test
// puts a recording one in their place to see their order): a write is on
// the disk, whole, when it answers, and so is a batch (apply), a removal or
// a rename.
class XMODEL_API PresetStorageFile : public IPresetStorage {
public:
    // Throws XModelException "Creation of folder failed".
    PresetStorageFile(const std::string& folder, const std::string& subFolder,
                      StoreDisk& disk = StoreDisk::standard());
    ~PresetStorageFile() override;

    bool read(const std::string& type, const std::string& group, const std::string& name, std::string& text) override;
    bool write(const std::string& type, const std::string& group, const std::string& name,
               const std::string& text) override;
    bool remove(const std::string& type, const std::string& group, const std::string& name) override;
    bool rename(const std::string& type, const std::string& group, const std::string& name,
                const std::string& newName) override;
    bool exists(const std::string& type, const std::string& group, const std::string& name) override;
    bool list(const std::string& type, const std::string& group, std::list<std::string>& out, bool folders) override;
    bool removeGroupFolder(const std::string& type, const std::string& group) override;
    bool renameGroupFolder(const std::string& type, const std::string& group, const std::string& newGroup) override;
    // Through the file store's journal: the changes take effect whole.
    bool apply(const std::vector<Change>& changes) override;
    // On disk, `fill` writes into a fresh folder beside the storage's
    // ("<root>.~staged"), whose files and folders reach the disk before two
    // renames put it in the storage's place (the old one going to
    // "<root>.~former" first); `empty` is not needed. A process killed at
    // any moment leaves the old content or the new one whole: opening the
    // storage again finishes a replacement that was past its first rename
    // and drops whatever else is left beside it.
    bool replaceContent(const ContentStep& empty, const ContentStep& fill) override;

    DataBlockProvider& provider() { return *provider_; }

    static std::string rootOf(const std::string& folder, const std::string& defaultFolder, const std::string& subFolder);

protected:
    explicit PresetStorageFile(std::unique_ptr<DataBlockProvider> provider);

    // The read side, which the layered storage replaces.
    virtual std::unique_ptr<DataBlock> openBlock(const std::string& block);
    virtual bool hasBlock(const std::string& block);
    virtual bool listFolder(std::list<DataBlockEntry>& out, const std::string& block);
    // Whether a write may go ahead on a freshly opened block.
    virtual bool writable(DataBlock& block) { return block.hasMore(); }

private:
    std::unique_ptr<DataBlockProvider> provider_;
    StoreDisk& disk_;
};

// The same over an in-memory tree; nothing touches the disk.
class XMODEL_API PresetStorageMemory : public PresetStorageFile {
public:
    PresetStorageMemory();
    ~PresetStorageMemory() override;

    bool replaceContent(const ContentStep& empty, const ContentStep& fill) override
    {
        return IPresetStorage::replaceContent(empty, fill);
    }

protected:
    // A missing preset is no block (the tree store would throw).
    std::unique_ptr<DataBlock> openBlock(const std::string& block) override;
    bool writable(DataBlock&) override { return true; }
};

// A writable folder tree laid over a read-only one ("./storage/ReadOnly"
// when empty): reads prefer the writable copy, writes and removals touch
// only it, listings show each name once in the read-only layer's place.
class XMODEL_API PresetStorageCopyOnWrite : public PresetStorageFile {
public:
    PresetStorageCopyOnWrite(const std::string& folder, const std::string& readOnlyFolder, const std::string& subFolder);
    ~PresetStorageCopyOnWrite() override;
    // In place: the read-only layer stays under whatever is written.
    bool replaceContent(const ContentStep& empty, const ContentStep& fill) override
    {
        return IPresetStorage::replaceContent(empty, fill);
    }

protected:
    std::unique_ptr<DataBlock> openBlock(const std::string& block) override;
    bool hasBlock(const std::string& block) override;
    bool listFolder(std::list<DataBlockEntry>& out, const std::string& block) override;

private:
    std::unique_ptr<FileDataBlockProvider> readOnly_;
};

// A boot-environment store that keeps nothing and answers fixed results.
class XMODEL_API PresetStorageUbootEnv : public IPresetStorage {
public:
    bool read(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool write(const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    bool remove(const std::string&, const std::string&, const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&, const std::string&, const std::string&) override { return false; }
    bool exists(const std::string&, const std::string&, const std::string&) override { return false; }
    bool list(const std::string&, const std::string&, std::list<std::string>& out, bool) override
    {
        out.clear();
        return true;
    }
    bool removeGroupFolder(const std::string&, const std::string&) override { return true; }
    bool renameGroupFolder(const std::string&, const std::string&, const std::string&) override { return true; }
};

// Sends "Speaker" presets to the copy-on-write storage and every other
// type to the file storage.
class XMODEL_API PresetStorage : public IPresetStorage {
public:
    PresetStorage(const std::string& folder, const std::string& readOnlyFolder, const std::string& subFolder);

    bool read(const std::string& type, const std::string& group, const std::string& name, std::string& text) override;
    bool write(const std::string& type, const std::string& group, const std::string& name,
               const std::string& text) override;
    bool remove(const std::string& type, const std::string& group, const std::string& name) override;
    bool rename(const std::string& type, const std::string& group, const std::string& name,
                const std::string& newName) override;
    bool exists(const std::string& type, const std::string& group, const std::string& name) override;
    bool list(const std::string& type, const std::string& group, std::list<std::string>& out, bool folders) override;
    bool removeGroupFolder(const std::string& type, const std::string& group) override;
    bool renameGroupFolder(const std::string& type, const std::string& group, const std::string& newGroup) override;
    // One step when every change goes to one storage.
    bool apply(const std::vector<Change>& changes) override;

private:
    IPresetStorage& route(const std::string& type);

    PresetStorageFile file_;
    PresetStorageCopyOnWrite copyOnWrite_;
    PresetStorageUbootEnv ubootEnv_;
};

} // namespace XModel
