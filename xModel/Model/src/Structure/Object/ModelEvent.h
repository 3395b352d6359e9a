#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

// A named event an object offers. Nothing in the library adds one yet.
class XMODEL_API ModelEvent {
public:
    virtual ~ModelEvent() = default;
    virtual std::string getName() const = 0;
};

} // namespace XModel
