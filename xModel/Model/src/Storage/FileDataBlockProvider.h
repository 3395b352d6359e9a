#pragma once

#include "Storage/DataBlockProvider.h"

#include <fstream>
#include <optional>
#include <string>

namespace XModel {

class FileDataBlockProvider;

// A block over one file: read, written from scratch, or appended to. An
// append goes to the file and is flushed at once, so other readers see it;
// a write from scratch goes to a copy beside the file that replaces it when
// the block is closed, so readers see the old bytes or the new, never part.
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

// The bytes of a file, or the entries of a folder, reach the disk; false
// when it does not open (a link is not followed) or the sync fails. A write
// from scratch syncs its copy before the rename makes it the block.
XMODEL_API bool syncToDisk(const std::string& path);

// A new empty file beside the target that no one else holds, made with the
// mode a plain create would give it, for a copy that is to replace the
// target by a rename: its name is ".~", the target's file name (up to 64
// bytes), then "." and the process id, a counter and a random number, so a
// copy a killed writer left never stands in a later one's way. Empty when
// none could be made (errno tells why).
XMODEL_API std::string makeTempBeside(const std::string& target);

// Blocks as files below a root folder. A block name is a relative path;
// '/' and '\\' both separate its folders. A name never reaches outside the
// root: absolute names, ".." elements, NUL bytes, elements beginning ".~"
// (the store's copies in the making) and names that a symbolic link inside
// the root would lead out of it, or nowhere, are refused (no block, false,
// nothing done) with a Warning on the store's log writer.
class XMODEL_API FileDataBlockProvider : public DataBlockProvider {
public:
    // Creates the root and its parents; throws XModelException "Creation of
    // folder failed" when it cannot.
    FileDataBlockProvider(const std::string& root, bool append);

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

    // The file path of a name below the root; empty when the name is refused.
    std::optional<std::string> fullPath(const std::string& name);
    const std::string& root() const { return root_; }

private:
    bool renameNoReplace(const std::string& from, const std::string& to);
    // Removes the copies of writes a kill ended, found anywhere below the
    // root; a store that appends makes none.
    void removeStaleCopies();

    std::string root_;
    bool append_;
};

} // namespace XModel
