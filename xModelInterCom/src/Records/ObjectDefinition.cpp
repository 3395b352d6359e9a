#include "Records/ObjectDefinition.h"

#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/StructureMember.h"

#include <memory>
#include <vector>

namespace XModel {

namespace {

// Members of the kind, depth first in description order; a member of the
// kind is not searched further.
void collectMembersOfKind(const StructureMember& member, std::uint32_t kind,
                          std::vector<const StructureMember*>& found, int depth = 0)
{
    if (depth > StructureMember::kMaxReadDepth)
        return;
    for (std::size_t i = 0; i < member.memberCount(); ++i) {
        const StructureMember& child = member.member(i);
        if (child.getKind() == kind)
            found.push_back(&child);
        else
            collectMembersOfKind(child, kind, found, depth + 1);
    }
}

} // namespace

void fillObjectDefinition(ObjectDefinitionRecord& record, const ModelObjectStructure& description,
                          const std::string& className)
{
    ValueMap properties;
    description.members().copyProperties(properties);
    for (auto& [key, value] : properties)
        record.properties[key] = value;
    record.className = className;

    std::vector<const StructureMember*> definitions;
    collectMembersOfKind(description.members(), StructureMember::kAttributeDefinition, definitions);
    for (const StructureMember* member : definitions) {
        const auto& definition = dynamic_cast<const AttributeDefinitionBase&>(*member);
        std::unique_ptr<AttributeBase> attribute(definition.createAttribute(0, "temp"));
        MemberDefinitionRecord entry;
        entry.name = definition.name;
        entry.className = className;
        entry.min = attribute->getMin();
        entry.max = attribute->getMax();
        entry.defaultValue = attribute->getValue();
        definition.copyProperties(entry.properties);
        record.members[definition.name] = std::move(entry);
    }
}

} // namespace XModel
