#pragma once

#include "Storage/DataBlockProvider.h"
#include "Storage/StoreDisk.h"

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace XModel {

class FileDataBlockProvider;
class BelowRoot;

// A block over one file: read, written from scratch, or appended to. An
// append goes to the file and is flushed at once, so other readers see it;
// a write from scratch goes to a copy beside the file that replaces it when
// the block is closed (synced, renamed, the folder synced: the store's
// disk commits it), so readers see the old bytes or the new, never part.
class XMODEL_API FileDataBlock : public DataBlock {
public:
    FileDataBlock(FileDataBlockProvider* provider, std::string name, std::string path, bool writeMode, bool append);
    ~FileDataBlock() override;

    bool isOpen() const { return stream_.is_open(); }

    std::uint32_t size() override;
    std::uint32_t read(char* dst, std::uint32_t n) override;
    bool hasMore() override;
    void write(const char* src, std::uint32_t n) override;
    bool flush() override;
    bool isReadMode() override { return !writeMode_; }
    bool isWriteMode() override { return writeMode_; }

private:
    FileDataBlockProvider* provider_;
    std::string name_;
    // The file the stream is open on; for a write from scratch its copy,
    // and target_ the file the copy replaces.
    std::string path_;
    std::string target_;
    std::fstream stream_;
    bool writeMode_;
};

// One change of a batch: a block written whole, or removed (no bytes; an
// empty folder of the name goes too).
struct BlockChange {
    std::string name;
    std::optional<std::string> bytes;
};

// Blocks as files below a root folder. A block name is a relative path;
// '/' and '\\' both separate its folders. A name never reaches outside the
// root: absolute names, ".." elements, NUL bytes, elements beginning ".~"
// (the store's copies in the making) and names that a symbolic link inside
// the root would lead out of it, or nowhere, are refused (no block, false,
// nothing done) with a Warning on the store's log writer. A rename or a
// removal is on the disk when it answers (its folder synced).
class XMODEL_API FileDataBlockProvider : public DataBlockProvider {
public:
    // The batch journal, in the root: a batch that got as far as it takes
    // effect whole when the store opens again.
    static constexpr const char* kJournal = ".~journal";
    // A batch of up to this many changes syncs its files and folders one by
    // one; a larger one syncs the file system once.
    static constexpr std::size_t kSyncEachUpTo = 32;

    // Creates the root and its parents; throws XModelException "Creation of
    // folder failed" when it cannot. Opening finishes a batch a stopped
    // process left in its journal, then removes the copies of writers that
    // are gone (a store that appends makes none).
    FileDataBlockProvider(const std::string& root, bool append, StoreDisk& disk = StoreDisk::standard());

    // Null when the name is refused or the file does not open.
    std::unique_ptr<DataBlock> openWrite(const std::string& name) override;
    // A missing file still gives a block, whose reads fail.
    std::unique_ptr<DataBlock> openRead(const std::string& name) override;
    void deleteDataBlock(const std::string& name) override;
    // Refuses an existing target rather than replacing it.
    void renameDataBlock(const std::string& from, const std::string& to) override;
    // A regular file only; a folder is no block.
    bool hasDataBlock(const std::string& name) override;
    bool listBlocks(std::list<DataBlockEntry>& out, const std::string& name) override;
    void changed() override {}
    bool createFolder(const std::string& name) override;
    bool removeFolder(const std::string& name) override;
    bool renameFolder(const std::string& from, const std::string& to) override;

    // All the changes or none, with one sync for all: the batch goes to the
    // journal (written beside, synced, renamed into place), then to the
    // blocks, whose bytes reach the disk before the journal goes (a large
    // batch in one sync of the file system). A process stopped at any step leaves the
    // blocks as before the batch, or (at the next opening) as after it.
    // False, nothing changed, when a name is refused or the journal cannot
    // be written; false too when the journal was written but applying it
    // failed: the next opening finishes it.
    bool applyBatch(const std::vector<BlockChange>& changes);

    // The file path of a name below the root; empty when the name is refused.
    std::optional<std::string> fullPath(const std::string& name);
    const std::string& root() const { return root_; }
    StoreDisk& disk() const { return disk_; }

private:
    bool renameNoReplace(const std::string& from, const std::string& to);
    // fullPath with a check of links that serves many names.
    std::optional<std::string> checkedPath(const std::string& name, BelowRoot& check);
    // The file paths of the changes' names; false when one is refused.
    bool pathsOf(const std::vector<BlockChange>& changes, std::vector<std::string>& paths);
    // The changes of a journal made blocks; false at the first step that fails.
    bool applyChanges(const std::vector<BlockChange>& changes, const std::vector<std::string>& paths);
    bool syncChanges(const std::vector<BlockChange>& changes, const std::vector<std::string>& paths);
    void finishJournal();

    std::string root_;
    bool append_;
    StoreDisk& disk_;
};

} // namespace XModel
