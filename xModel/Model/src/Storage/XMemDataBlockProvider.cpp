/*
 * Keeps named blocks of bytes in a tree of nodes owned by the provider. split cuts a name into
 * elements, and then find, which only looks, or make, which fills in missing nodes, walks from
 * root_. Calls that remove or move a node walk one element less, to reach the parent whose map
 * owns it. A block handed out gets a pointer to the vector inside its node, so the bytes stay with
 * the tree.
 */
#include "Storage/XMemDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/MemDataBlock.h"

#include <algorithm>

namespace XModel {

XMemDataBlockProvider::XMemDataBlockProvider() = default;

XMemDataBlockProvider::~XMemDataBlockProvider() = default;

XMemDataBlockProvider::Path XMemDataBlockProvider::split(const std::string& name)
{
    Path path;
    std::string element;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!element.empty())
                path.push_back(std::move(element));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // element. "a//b/" gives a and b, and "/" gives no element at all.
            element.clear();
        } else {
            element += c;
        }
    }
    if (!element.empty())
        path.push_back(std::move(element));
    return path;
}

// Walks the first count elements and gives null at the first one missing. A count of path.size() -
// 1 stops at the parent; for a name of one element that is 0, which gives the root.
XMemDataBlockProvider::Node* XMemDataBlockProvider::find(const Path& path, std::size_t count)
{
    Node* node = &root_;
    for (std::size_t i = 0; i < count && node; ++i) {
        auto it = node->children.find(path[i]);
        node = it == node->children.end() ? nullptr : it->second.get();
    }
    return node;
}

XMemDataBlockProvider::Node* XMemDataBlockProvider::make(const Path& path, std::size_t count)
{
    Node* node = &root_;
    for (std::size_t i = 0; i < count; ++i) {
        // operator[] puts in a null pointer for a new key; it is filled at once, so that other
        // walks meet no null child.
        auto& child = node->children[path[i]];
        if (!child)
            child = std::make_unique<Node>();
        node = child.get();
    }
    return node;
}

std::unique_ptr<DataBlock> XMemDataBlockProvider::openWrite(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const Path path = split(name);
    Node* node = make(path, path.size());
    // An existing vector is emptied in place, not replaced, so pointers to it given to earlier
    // blocks stay valid.
    if (node->data)
        node->data->clear();
    else
        node->data = std::make_unique<std::vector<char>>();
    return std::make_unique<MemDataBlock>(this, name, node->data.get(), true);
}

std::unique_ptr<DataBlock> XMemDataBlockProvider::openRead(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const Path path = split(name);
    Node* node = find(path, path.size());
    if (!node)
        throw XModelException("Resource not found");
    if (!node->data)
        return nullptr;
    return std::make_unique<MemDataBlock>(this, name, node->data.get(), false);
}

void XMemDataBlockProvider::deleteDataBlock(const std::string& name)
{
    const Path path = split(name);
    // Without elements there is no parent: path.size() - 1 would wrap around and path.back() would
    // be undefined.
    if (path.empty())
        return;
    Node* parent = find(path, path.size() - 1);
    if (parent && parent->children.erase(path.back()))
        notifyBlockDeleted(name);
}

void XMemDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    const Path source = split(from);
    const Path target = split(to);
    if (source.empty() || target.empty())
        return;
    Node* parent = find(source, source.size() - 1);
    if (!parent)
        return;
    auto it = parent->children.find(source.back());
    if (it == parent->children.end())
        return;
    // The size check keeps std::equal from reading past the end of a shorter target. Other to
    // Other/Deep/Q matches on its one element and is refused, as is a rename onto itself.
    const bool intoItself = target.size() >= source.size() && std::equal(source.begin(), source.end(), target.begin());
    if (intoItself || find(target, target.size()))
        return;
    // The node is taken out before its map entry is erased, since erasing first would destroy the
    // subtree.
    auto node = std::move(it->second);
    parent->children.erase(it);
    make(target, target.size() - 1)->children[target.back()] = std::move(node);
    notifyBlockRenamed(from, to);
}

bool XMemDataBlockProvider::hasDataBlock(const std::string& name)
{
    const Path path = split(name);
    return find(path, path.size()) != nullptr;
}

bool XMemDataBlockProvider::isBlock(const std::string& name)
{
    const Path path = split(name);
    const Node* node = find(path, path.size());
    // The pointer decides, not the size: a block just opened for writing has no bytes yet and
    // still counts.
    return node && node->data;
}

bool XMemDataBlockProvider::listBlocks(std::list<DataBlockEntry>& out, const std::string& name)
{
    out.clear();
    const Path path = split(name);
    const Node* node = find(path, path.size());
    if (!node)
        return false;
    for (const auto& [key, child] : node->children)
        out.push_back({key, 0, !child->data, false, child->data ? child->data->size() : 0});
    return !out.empty();
}

bool XMemDataBlockProvider::createFolder(const std::string& name)
{
    const Path path = split(name);
    make(path, path.size());
    return true;
}

bool XMemDataBlockProvider::removeFolder(const std::string& name)
{
    const Path path = split(name);
    if (path.empty())
        return false;
    Node* parent = find(path, path.size() - 1);
    if (!parent)
        return false;
    parent->children.erase(path.back());
    return true;
}

bool XMemDataBlockProvider::renameFolder(const std::string& from, const std::string& to)
{
    const Path source = split(from);
    const Path target = split(to);
    if (source.empty() || target.empty())
        return false;
    Node* parent = find(source, source.size() - 1);
    if (!parent)
        return false;
    auto it = parent->children.find(source.back());
    // Only the last element of the target is looked up, among the source's siblings. The folder's
    // own name is found there too, so Scene/A to Other/A gives false.
    if (it == parent->children.end() || it->second->data || parent->children.count(target.back()))
        return false;
    auto node = std::move(it->second);
    parent->children.erase(it);
    parent->children[target.back()] = std::move(node);
    return true;
}

} // namespace XModel
