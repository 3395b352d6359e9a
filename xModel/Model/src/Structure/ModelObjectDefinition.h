#pragma once

#include "Structure/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// A member object of a class: a child of the named class, its name a
// template the expansion turns into the actual name; a ".name" property
// makes an alias of the child. The child's class is
// taken from the registry at each build; the definition keeps nothing of it.
class XMODEL_API ModelObjectDefinition : public DefinitionBase {
public:
    static constexpr std::uint32_t kKind = 6;
    static constexpr std::uint32_t kMaskBit = 0x8;

    explicit ModelObjectDefinition(LibContext* context) : DefinitionBase(context) {}
    ModelObjectDefinition(LibContext* context, std::string className, std::string nameTemplate)
        : DefinitionBase(context), className_(std::move(className)), nameTemplate_(std::move(nameTemplate))
    {
    }

    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    // The member record, then class name and name template.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    const std::string& getClassName() const { return className_; }
    const std::string& getNameTemplate() const { return nameTemplate_; }

private:
    std::string className_;
    std::string nameTemplate_;
};

} // namespace XModel
