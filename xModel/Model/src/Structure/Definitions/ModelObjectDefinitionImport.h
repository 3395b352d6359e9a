#pragma once

#include "Structure/Configurations/Configuration.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// A member object of an existing class with preset values: the values sit
// in an embedded configuration record of the member's class and name. At
// each build the record is merged into the configuration record of the
// object being built (values that record holds already win), so the child
// made next finds them among its settings.
class XMODEL_API ModelObjectDefinitionImport : public ModelObjectDefinition {
public:
    static constexpr std::uint32_t kKind = 22;

    explicit ModelObjectDefinitionImport(LibContext* context) : ModelObjectDefinition(context) {}
    ModelObjectDefinitionImport(LibContext* context, const std::string& className, const std::string& nameTemplate)
        : ModelObjectDefinition(context, className, nameTemplate), instance_(className, nameTemplate, {})
    {
    }

    // "Settings not set" when the build has no settings for the object.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    // The record of a member object, then the embedded record; the copy
    // byte is there at every version.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    const ModelObjectSettings* presetSettings() const override { return &instance_.settings; }

    ConfigObjectInstance& instance() { return instance_; }
    const ConfigObjectInstance& instance() const { return instance_; }

private:
    ConfigObjectInstance instance_;
};

} // namespace XModel
