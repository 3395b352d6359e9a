#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

class AttributeDefinitionBase;
class BindingDefinition;
class DAWireEndDefinition;
class LayoutDefinition;
class NamedPortMember;
class ParameterDefinitionBase;
class LayoutElementDefinition;
class PropertyInstanceDefinitionBase;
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
    // Around the members of a parameter definition: begin adds the new
    // parameter under the index and name, end applies its enumeration texts
    // and the settings of the object being built.
    virtual void onParameter(bool begin, std::uint16_t index, const std::string& name,
                             const ParameterDefinitionBase& definition, MemberInfo& context) = 0;
    // The same for an attribute under its id.
    virtual void onAttribute(bool begin, std::uint16_t id, const std::string& name,
                             const AttributeDefinitionBase& definition, MemberInfo& context) = 0;
    // Around the members of a port definition: begin adds the port; the
    // parameters built inside are attached to it.
    virtual void onInput(bool begin, const std::string& name, const NamedPortMember& definition,
                         MemberInfo& context) = 0;
    virtual void onOutput(bool begin, const std::string& name, const NamedPortMember& definition,
                          MemberInfo& context) = 0;
    // Begin adds a layout to the object; its wire ends follow.
    virtual void onLayout(bool begin, const LayoutDefinition& definition, MemberInfo& context) = 0;
    // A wire end at a port (element 0, 0) or at an element of a device
    // abstraction, appended to the layout added last.
    virtual void onPortWireEnd(const std::string& name, const LayoutElementDefinition& definition,
                               MemberInfo& context) = 0;
    virtual void onDAWireEnd(const std::string& name, const DAWireEndDefinition& definition,
                             const DAParameterIndex& elementIndex, MemberInfo& context) = 0;
    // A property computed by a property instance, for the member being built.
    virtual void onPropertyInstance(const std::string& name, const AnyValue& value,
                                    const PropertyInstanceDefinitionBase& definition, MemberInfo& context) = 0;
    // One enumeration text for the parameter or attribute being built.
    virtual void onEnumText(const std::string& text, MemberInfo& context) = 0;
    // A named value of the parameter or attribute being built, from a
    // script's text or number.
    virtual void onValueText(const std::string& valueName, const std::string& text, MemberInfo& context) = 0;
    virtual void onValueNumber(const std::string& valueName, double number, MemberInfo& context) = 0;
    // An alias of the member of the name being built.
    virtual void onAlias(const std::string& name, const std::string& alias, MemberInfo& context) = 0;
};

} // namespace XModel
