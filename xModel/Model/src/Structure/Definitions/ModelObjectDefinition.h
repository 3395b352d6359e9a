#pragma once

#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

class ModelObjectSettings;
class ModelObjectStructure;

// A member object of a class: a child of the named class, its name a
// template the expansion turns into the actual name; a ".name" property
// makes an alias of the child. The children it makes share one private copy
// of their class, taken from the registry when the first of them is built,
// so a class registered again later does not change objects of this member.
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
    // The member record, then class name and name template, a byte telling
    // whether the private class copy follows, and the copy's member tree
    // when it does. Streams before version 17 carry one more text after the
    // name template, and streams before version 16 no copy byte.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    ~ModelObjectDefinition() override;

    // The private copy of the class, made from the registered class on the
    // first call (BadProcessingObjectTypeException when none is registered)
    // and marked as this definition's copy. Safe from several threads.
    std::shared_ptr<const ModelObjectStructure> getClassCopy() const;
    bool hasClassCopy() const;

    const std::string& getClassName() const { return className_; }
    const std::string& getNameTemplate() const { return nameTemplate_; }

    // The values a child made by this member starts from when the object
    // being built has no settings of its own for it; none here.
    virtual const ModelObjectSettings* presetSettings() const { return nullptr; }

protected:
    // The child object itself, its alias and its members, once the member
    // is known to produce one.
    void buildObject(MemberBuilder& builder, MemberInfo& context, bool force) const;
    // What read takes after the member record; with copyByteAlways the copy
    // byte is read at every version.
    void readObjectFields(ModelStream& stream, bool copyByteAlways);

private:
    std::string className_;
    std::string nameTemplate_;
    mutable std::mutex copyMutex_;
    mutable std::shared_ptr<ModelObjectStructure> classCopy_;
};

} // namespace XModel
