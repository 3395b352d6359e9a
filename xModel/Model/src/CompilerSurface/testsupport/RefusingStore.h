#pragma once

#include "Storage/MemDataBlockProvider.h"

#include <memory>
#include <string>

namespace XModel {

// A store that cannot open blocks for writing while `refusing` is set.
class RefusingStore : public MemDataBlockProvider {
public:
    std::unique_ptr<DataBlock> openWrite(const std::string& name) override
    {
        if (refusing)
            return nullptr;
        return MemDataBlockProvider::openWrite(name);
    }
    bool refusing = false;
};

} // namespace XModel
