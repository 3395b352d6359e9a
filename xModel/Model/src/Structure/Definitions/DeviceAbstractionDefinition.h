#pragma once

#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// A device abstraction of a class: its id, its name (a template the
// expansion turns into the actual name) and the type its factory makes.
class XMODEL_API DeviceAbstractionDefinition : public DefinitionBase {
public:
    static constexpr std::uint32_t kKind = 4;

    explicit DeviceAbstractionDefinition(LibContext* context) : DefinitionBase(context) {}
    DeviceAbstractionDefinition(LibContext* context, std::uint32_t id, std::string typeName, std::string name)
        : DefinitionBase(context), id_(id), name_(std::move(name)), typeName_(std::move(typeName))
    {
    }

    // "id" answers the id.
    bool getVariable(const std::string& name, AnyValue& value) const override;
    static constexpr std::uint32_t kMaskBit = 0x2;
    // Binds a new abstraction to the object being built under its next
    // free index and the expanded name, around the members.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    // The member record, then id, name and type name.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    std::uint32_t getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const std::string& getTypeName() const { return typeName_; }

private:
    std::uint32_t id_ = 0;
    std::string name_;
    std::string typeName_;
};

} // namespace XModel
