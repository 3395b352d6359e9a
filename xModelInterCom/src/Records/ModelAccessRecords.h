#pragma once

#include "Laws/ControlLawStringFormat.h"
#include "Records/PayloadWriters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class AttributeBase;
class LibContext;
class ModelObject;
class ParameterBase;

namespace Interop {

// The display text format of the records and the debug read.
[[gnu::always_inline]] inline const ControlLawStringFormat& defaultTextFormat()
{
    static const ControlLawStringFormat format(6, 0x38001, 5, 0);
    return format;
}

// An object's attribute by name among the ids from 0x8000 on that the
// administrator sees; names compare without regard to case. Null when none.
AttributeBase* findDynamicAttribute(ModelObject& object, const std::string& name);
// The ids from 0x8000 on, in the object's order.
std::vector<AttributeBase*> dynamicAttributes(ModelObject& object);

// Fill every field but classId.
void fillAttributeRecord(AttributeRecord& record, AttributeBase& attribute);
void fillParameterRecord(ParameterRecord& record, ParameterBase& parameter);
void fillParameterAttributeRecord(ParameterAttributeRecord& record, ParameterBase& parameter,
                                  const std::string& attributeName);
void fillParameterDescriptorRecord(ParameterDescriptorRecord& record, ParameterBase& parameter,
                                   const std::string& attributeName, LibContext* context);
void expandObject(std::int32_t handle, ExpandedObjectNode& node, ModelObject& object);

// A model item's record, filled and written in one step.
MemoryStream& writeAttributeOf(MemoryStream& stream, AttributeBase& attribute);
MemoryStream& writeParameterOf(MemoryStream& stream, ParameterBase& parameter);
// The parameter's record as a result for the host, with the bytes and the
// reads of writeParameterOf: a record of the common shape (short texts, a
// number or truth value, no properties or enum texts) is put straight into
// the result's block, any other is written into `spare` (emptied first) and
// copied out. Null only when memory ran out.
XData* parameterResultOf(ParameterBase& parameter, MemoryStream& spare);
MemoryStream& writeParameterAttributeOf(MemoryStream& stream, ParameterBase& parameter,
                                        const std::string& attributeName);
MemoryStream& writeParameterAttributeNoticeOf(MemoryStream& stream, ParameterBase& parameter,
                                              const std::string& attributeName, LibContext* context);
// One definition per class of the context's registry, replacing entries of
// the same name.
void collectMetadata(LibContext& context, std::map<std::string, ObjectDefinitionRecord>& map);

} // namespace Interop
} // namespace XModel
