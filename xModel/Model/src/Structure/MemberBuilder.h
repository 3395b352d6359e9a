#pragma once

#include "Types/Export.h"

namespace XModel {

// What the members of a class description build into while an object is
// made from it: the class description's builder callbacks.
class XMODEL_API MemberBuilder {
public:
    virtual ~MemberBuilder() = default;
};

} // namespace XModel
