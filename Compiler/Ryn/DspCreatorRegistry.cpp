/*
 * Keeps creators in lists by type name and builds a node's configuration by running the first one
 * of its type. canCreate and create read the type through the same helper, so they agree on every
 * node, including one without a type.
 */
#include "Compiler/Ryn/DspCreatorRegistry.h"

#include <stdexcept>
#include <utility>

namespace XModel {

namespace {

// A node without a type is named "unknown" in the failure.
std::string nodeType(const GraphNode& node) { return node.stringProperty("#TYPE", "unknown"); }

} // namespace

void DspCreatorRegistry::registerCreator(const std::string& typeName, DspObjectCreator creator)
{
    creators_[typeName].push_back(std::move(creator));
}

bool DspCreatorRegistry::canCreate(const GraphNode& node) const { return creators_.count(nodeType(node)) != 0; }

DspObjectConfig DspCreatorRegistry::create(const GraphNode& node, const DspSettings& settings) const
{
    const std::string type = nodeType(node);
    auto it = creators_.find(type);
    if (it == creators_.end())
        throw std::invalid_argument("failed to find creator for " + type);
    // front() needs a list with an entry: registerCreator adds a name and its first creator
    // together, and nothing removes creators.
    return it->second.front()(node, settings);
}

std::vector<std::string> DspCreatorRegistry::typeNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : creators_)
        names.push_back(entry.first);
    return names;
}

std::size_t DspCreatorRegistry::creatorCount(const std::string& typeName) const
{
    auto it = creators_.find(typeName);
    return it == creators_.end() ? 0 : it->second.size();
}

} // namespace XModel
