#pragma once

#include "Types/Export.h"

namespace XModel {

class ParameterBase;

// Receives every parameter of a subtree.
class XMODEL_API ParameterVisitor {
public:
    virtual void visit(ParameterBase& parameter) = 0;

protected:
    ~ParameterVisitor() = default;
};

} // namespace XModel
