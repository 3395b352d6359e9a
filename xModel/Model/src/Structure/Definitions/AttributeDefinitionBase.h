#pragma once

#include "Attributes/IAttributeDefinition.h"
#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class AttributeBase;
class ControlLawBase;

// The untyped part of an attribute definition of a class description: the
// attribute id (0xFFFF asks the object for its next free id), the name as
// the class file writes it and the name of the control law, which is looked
// up when the definition is read from a stream. Attributes made from it ask
// it for their law and the properties they lack.
//
// Thread contract: filled by one thread, then only read.
class XMODEL_API AttributeDefinitionBase : public DefinitionBase, public IAttributeDefinition {
public:
    static constexpr std::uint16_t kNextFreeId = 0xFFFF;

    explicit AttributeDefinitionBase(LibContext* context);
    ~AttributeDefinitionBase() override;

    std::uint32_t getKind() const override { return kAttributeDefinition; }
    int memberValueType() const override { return static_cast<int>(getType()); }
    static constexpr std::uint32_t kMaskBit = 0x20000;
    // Adds an attribute to the object being built, around the members: the
    // object's next free id for kNextFreeId, else the id plus the context's
    // ParameterID value in 16 bits.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getOrdinal() const override { return DefinitionBase::getOrdinal(); }
    AnyValue getProperty(const std::string& property, const AnyValue& fallback) const override
    {
        return StructureMember::getProperty(property, fallback);
    }
    void copyProperties(ValueMap& properties) const override { StructureMember::copyProperties(properties); }
    std::string getControlLawName() const override { return controlLawName; }
    const ControlLawBase* getControlLaw() const override { return controlLaw_; }

    virtual unsigned getType() const = 0;
    // A new attribute with the definition's bounds and default as its
    // initial value, owned by the caller.
    virtual AttributeBase* createAttribute(std::uint16_t id, const std::string& attributeName) const = 0;

    std::uint16_t attributeId = 0;
    std::string name;
    std::string controlLawName;

protected:
    // The member record, ordinal, id and name.
    void writeHead(ModelStream& stream) const;
    void readHead(ModelStream& stream);
    // The law name from stream version 15. A name that is not empty is
    // looked up in the context's registry, whose BadParameterTypeException
    // passes out for a name it does not hold; an empty one keeps the law.
    void writeLaw(ModelStream& stream) const;
    void readLaw(ModelStream& stream);

private:
    const ControlLawBase* controlLaw_ = nullptr;
};

// An empty attribute definition of the value type id on the context, owned
// by the caller; initialize or read fills it. An id outside 0 to 14 throws
// UnknownTypeException.
XMODEL_API AttributeDefinitionBase* createAttributeDefinition(std::uint32_t type, LibContext* context);

} // namespace XModel
