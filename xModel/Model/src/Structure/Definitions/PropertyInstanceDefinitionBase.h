#pragma once

#include "Scripting/ScriptVariableContext.h"
#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

class PropertyInstanceDefinitionBase;

// The member being built, which takes the properties that property
// instances compute.
class XMODEL_API PropertyTarget {
public:
    virtual ~PropertyTarget() = default;
    virtual void setInstanceProperty(const std::string& name, const AnyValue& value,
                                     const PropertyInstanceDefinitionBase& definition) = 0;
};

// What a build tells the members it runs through: the variables their
// scripts see and the member mask of the build.
struct MemberScope {
    // A build with this bit set in its mask makes no property instances.
    static constexpr std::uint32_t kSkipPropertyInstances = 0x80000;

    const ScriptVariableContext* variables = nullptr;
    std::uint32_t memberMask = 0;
};

// The untyped part of a property instance definition: a property assignment
// carried out each time an object is built from the class, with a value
// parsed from a text or computed by a script. Scripts run only through the
// script manager of the definition's library context.
//
// Thread contract: filled by one thread, then only read.
class XMODEL_API PropertyInstanceDefinitionBase : public StructureMember {
public:
    explicit PropertyInstanceDefinitionBase(LibContext* context);
    ~PropertyInstanceDefinitionBase() override;

    std::uint32_t getKind() const override { return kPropertyInstanceDefinition; }
    int memberValueType() const override { return static_cast<int>(getType()); }
    virtual unsigned getType() const = 0;

    // Unless the scope skips property instances or the condition is false,
    // computes the value and hands it to the target under the name. A
    // script or condition without a script manager in the context throws
    // XModelException. The definition keeps nothing of an evaluation.
    void instantiate(PropertyTarget& target, const MemberScope& scope, bool evaluateCondition) const;
    // In a build of a class: the value goes to the builder's member being
    // built.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    // The value must hold the definition's type, else AnyValueTypeException
    // with the name already stored.
    virtual void initialize(const std::string& propertyName, const AnyValue& value, bool isScript,
                            const std::string& text) = 0;

    const std::string& getName() const { return name_; }
    bool isScript() const { return isScript_; }
    const std::string& getText() const { return text_; }

protected:
    // The value from the text or from the script's result.
    virtual AnyValue computeValue(const MemberScope& scope) const = 0;
    ScriptInterpreter& scriptManager() const;
    void setName(const std::string& name) { name_ = name; }
    void setText(bool isScript, const std::string& text);
    // The member record, the name, the script flag and the text.
    void writeHead(ModelStream& stream) const;
    void readHead(ModelStream& stream);

private:
    std::string name_;
    bool isScript_ = false;
    std::string text_;
};

// An empty property instance definition of the value type id on the
// context, owned by the caller. An id outside 0 to 14 throws
// UnknownTypeException.
XMODEL_API PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(std::uint32_t type, LibContext* context);

} // namespace XModel
