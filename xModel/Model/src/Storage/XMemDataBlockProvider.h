#pragma once

#include "Storage/DataBlockProvider.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

// Blocks in memory as a tree of folders, read like paths: '/' and '\\'
// separate elements, empty elements are skipped, and the empty name is the
// root. A node with bytes is a block, one without is a folder; a block may
// have children too.
class XMODEL_API XMemDataBlockProvider : public DataBlockProvider {
public:
    XMemDataBlockProvider();
    ~XMemDataBlockProvider() override;

    // Creates the folders on the way; empties an existing block.
    std::unique_ptr<DataBlock> openWrite(const std::string& name) override;
    // Throws XModelException "Resource not found" for a missing name; a
    // folder holds no bytes to read and gives no block.
    std::unique_ptr<DataBlock> openRead(const std::string& name) override;
    // Removes the node with everything below it.
    void deleteDataBlock(const std::string& name) override;
    // Moves the node, children included, creating the target's folders; an
    // existing target, or one below the source, is refused.
    void renameDataBlock(const std::string& from, const std::string& to) override;
    // True for folders too, and for the empty name.
    bool hasDataBlock(const std::string& name) override;
    // One entry per child in key order; false when there is none.
    bool listBlocks(std::list<DataBlockEntry>& out, const std::string& name) override;
    void changed() override {}
    bool hasMemoryBlocks() override { return true; }
    bool createFolder(const std::string& name) override;
    bool removeFolder(const std::string& name) override;
    // Renames within the parent: the folder part of `to` is not used.
    bool renameFolder(const std::string& from, const std::string& to) override;

    // True when the name is a node holding bytes.
    bool isBlock(const std::string& name);

private:
    struct Node {
        std::unique_ptr<std::vector<char>> data;
        std::map<std::string, std::unique_ptr<Node>> children;
    };
    using Path = std::vector<std::string>;

    static Path split(const std::string& name);
    Node* find(const Path& path, std::size_t count);
    Node* make(const Path& path, std::size_t count);

    Node root_;
};

} // namespace XModel
