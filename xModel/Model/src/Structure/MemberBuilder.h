#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class BindingDefinition;
class DeviceAbstraction;
class DeviceAbstractionDefinition;
class MemberInfo;
class ModelObjectDefinition;

// What the members of a class description build into while an object is
// made from it: the class description's builder callbacks.
class XMODEL_API MemberBuilder {
public:
    virtual ~MemberBuilder() = default;

    // The device abstraction bound under the name to the object being built;
    // BadDeviceAbstractionException when there is none.
    virtual DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo& context) = 0;
    // Around the members of a device-abstraction definition: begin creates
    // and binds the abstraction under the index and name, end completes it.
    virtual void onDeviceAbstraction(bool begin, std::uint32_t index, const std::string& name,
                                     const DeviceAbstractionDefinition& definition, MemberInfo& context) = 0;
    // Around the members of a member object: begin creates the child and
    // builds it from its class, end closes it.
    virtual void onObject(bool begin, const std::string& name, const ModelObjectDefinition& definition,
                          MemberInfo& context) = 0;
    // A parameter binding of the object being built, made once its device
    // abstractions exist.
    virtual void onBinding(const std::string& parameterName, const std::string& daName,
                           const DAParameterIndex& elementIndex, const BindingDefinition& definition,
                           MemberInfo& context) = 0;
};

} // namespace XModel
