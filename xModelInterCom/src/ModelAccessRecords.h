#pragma once

#include "Laws/ControlLawStringFormat.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class AttributeBase;
class LibContext;
class MemoryStream;
class ModelObject;
class ParameterBase;
struct ObjectDefinitionRecord;

namespace Interop {

// The records through which the host reads the object model. Each is a
// plain value filled from the model as the administrator; nothing in it
// refers back to the model once filled.

struct AttributeRecord {
    std::string name;
    // The owning object's class inside an expanded object, else empty.
    std::string classId;
    AnyValue min;
    AnyValue max;
    AnyValue value;
    ValueMap properties;
    std::vector<std::string> enumTexts;
};

struct ParameterRecord {
    std::string name;
    std::string definitionText;
    std::string path;
    std::string valueText;
    double number = 0.0;
    double normalized = 0.0;
    AnyValue min;
    AnyValue max;
    AnyValue value;
    ValueMap properties;
    std::vector<std::string> enumTexts;
    std::uint16_t memberId = 0;
    std::uint32_t objectId = 0;
};

// A changed parameter attribute, long form.
struct ParameterAttributeRecord {
    std::string name;
    std::string attributeName;
    std::vector<std::string> flagNames;
    AnyValue min;
    AnyValue max;
    AnyValue defaultValue;
    AnyValue stepSize;
    std::string path;
    std::uint16_t memberId = 0;
    std::uint32_t objectId = 0;
};

// The same notice in its short form, with the parameter's descriptor.
struct ParameterDescriptorRecord {
    std::string attributeName;
    std::string name;
    std::string path;
    std::string descriptor;
    std::uint16_t memberId = 0;
    std::uint32_t objectId = 0;
};

struct ExpandedPortRecord {
    std::string name;
    std::uint32_t index = 0;
    ValueMap properties;
};

// An object with everything below it. Maps are keyed by name; a later item
// of a name replaces the earlier one.
struct ExpandedObjectNode {
    std::int32_t handle = 0;
    std::string name;
    std::string path;
    std::string classId;
    ValueMap properties;
    std::map<std::string, AttributeRecord> attributes;
    std::map<std::string, ParameterRecord> parameters;
    std::map<std::string, ParameterAttributeRecord> parameterAttributes;
    std::vector<ExpandedPortRecord> inputs;
    std::vector<ExpandedPortRecord> outputs;
    std::map<std::string, std::unique_ptr<ExpandedObjectNode>> children;
    std::uint32_t objectId = 0;

    // The fields in order, children in name order before the object id.
    void write(MemoryStream& stream) const;
};

// The display text format of the records and the debug read.
const ControlLawStringFormat& defaultTextFormat();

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
// One definition per class of the context's registry, replacing entries of
// the same name.
void collectMetadata(LibContext& context, std::map<std::string, ObjectDefinitionRecord>& map);

void writeAttributeRecord(MemoryStream& stream, const AttributeRecord& record);
void writeParameterRecord(MemoryStream& stream, const ParameterRecord& record);
void writeParameterAttributeRecord(MemoryStream& stream, const ParameterAttributeRecord& record);
void writeParameterDescriptorRecord(MemoryStream& stream, const ParameterDescriptorRecord& record);
void writeMetadata(MemoryStream& stream, const std::map<std::string, ObjectDefinitionRecord>& map);

} // namespace Interop
} // namespace XModel
