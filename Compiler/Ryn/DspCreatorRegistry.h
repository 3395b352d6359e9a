#pragma once

// The creators of a DSP framework by processing-object type: filled once
// when the framework is built and only read afterwards, so the packing
// threads that share a framework look creators up without a lock.

#include "Compiler/Core/DspFramework.h"
#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"

#include <map>
#include <string>
#include <vector>

namespace XModel {

class DspCreatorRegistry {
public:
    // Appends the creator to those of the type name (names compare byte by
    // byte); a lookup runs the first of a name.
    void registerCreator(const std::string& typeName, DspObjectCreator creator);
    // Whether the node's "#TYPE" has a creator.
    bool canCreate(const GraphNode& node) const;
    // The configuration of the node's object; std::invalid_argument
    // "failed to find creator for " and the type when it has none.
    DspObjectConfig create(const GraphNode& node, const DspSettings& settings) const;
    // The type names in name order.
    std::vector<std::string> typeNames() const;
    std::size_t creatorCount(const std::string& typeName) const;

private:
    std::map<std::string, std::vector<DspObjectCreator>> creators_;
};

} // namespace XModel
