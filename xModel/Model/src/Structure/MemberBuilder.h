#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

class DeviceAbstraction;
class MemberInfo;

// What the members of a class description build into while an object is
// made from it: the class description's builder callbacks.
class XMODEL_API MemberBuilder {
public:
    virtual ~MemberBuilder() = default;

    // The device abstraction bound under the name to the object being built;
    // BadDeviceAbstractionException when there is none.
    virtual DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo& context) = 0;
};

} // namespace XModel
