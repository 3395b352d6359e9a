#pragma once

#include "Laws/ControlLawBase.h"
#include "Laws/ControlLawStringFormat.h"
#include "ParameterCore/IParameterDefinition.h"
#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

class ParameterBase;
class ParameterOwner;

// The untyped part of a parameter definition of a class description: the
// parameter's id, the name of its control law, its name as the class file
// writes it and as it expands outside any member group, its flags and the
// initial instance flags of its parameters, its number format and its own
// enum texts. ParameterDefinition<T> adds the typed values.
class XMODEL_API ParameterDefinitionBase : public DefinitionBase {
public:
    explicit ParameterDefinitionBase(LibContext* context);
    ~ParameterDefinitionBase() override;

    std::uint32_t getKind() const override { return kParameterDefinition; }
    int memberValueType() const override { return static_cast<int>(getType()); }
    static constexpr std::uint32_t kMaskBit = 0x1;
    // Adds a parameter to the object being built under its next free index
    // and the expanded name, around the members; a ".name" property makes
    // an alias of it.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;

    virtual unsigned getType() const = 0;
    virtual const ControlLawBase& getControlLawBase() const = 0;
    // A new parameter for the owner, holding the default, without override.
    virtual ParameterBase* createParameter(std::uint16_t index, ParameterOwner* owner) const = 0;
    // The same with an instance name, its value set to the default as the
    // administrator without notification.
    virtual ParameterBase* createParameter(std::uint16_t index, ParameterOwner* owner,
                                           const std::string& name) const = 0;
    // The first form built in `storage` (parameterStorageSize() bytes,
    // aligned for any object) instead of on the heap: whoever holds the
    // storage destroys the parameter in place.
    virtual std::size_t parameterStorageSize() const = 0;
    virtual ParameterBase* createParameterIn(void* storage, std::uint16_t index, ParameterOwner* owner) const = 0;

    // The name outside any member group: the closing suffix of "Name(dB)"
    // joined to the name, and the text before a last "::" dropped.
    void expand();
    // The law registered under the name in the context's registry; the
    // registry's BadParameterTypeException when there is none.
    ControlLawBase& resolveControlLaw(LibContext* context, const std::string& name) const;
    bool hasEnumList() const { return hasOwnEnumList_; }
    // Copies the texts into the definition's own list.
    void setEnumList(const EnumList& texts);

    std::uint16_t parameterId = 0;
    std::string controlLawName;
    std::string name;
    std::uint32_t flags = 0x10000;
    std::uint16_t instanceFlags = 7;
    ControlLawStringFormat format{6, 0x30001, ControlLawStringFormat::Auto, 0};
    std::string expandedName;

protected:
    // Read only: an own list that may be absent.
    const EnumList* ownEnumList() const { return hasOwnEnumList_ ? enumList_.get() : nullptr; }
    void setHasOwnEnumList(bool has) { hasOwnEnumList_ = has; }
    void replaceOwnEnumList(EnumList texts);
    void dropOwnEnumList() { enumList_.reset(); }

private:
    bool hasOwnEnumList_ = false;
    std::unique_ptr<EnumList> enumList_;
};

// An empty parameter definition of the value type id on the context, owned
// by the caller; initialize or read fills it. An id outside 0 to 14 throws
// UnknownTypeException.
XMODEL_API ParameterDefinitionBase* createParameterDefinition(std::uint32_t type, LibContext* context);

} // namespace XModel
