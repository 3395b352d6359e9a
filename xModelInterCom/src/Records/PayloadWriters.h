#pragma once

#include "Stream/MemoryStream.h"
#include "Values/AnyValue.h"
#include "Host/XData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class ModelObject;
class ParameterBase;
class Wire;

// One attribute definition of a class, as the host reads it.
struct MemberDefinitionRecord {
    std::string name;
    std::string className;
    AnyValue min;
    AnyValue max;
    AnyValue defaultValue;
    ValueMap properties;
};

// One class of a context's registry: its name, its properties and every
// attribute definition of its member tree by name.
struct ObjectDefinitionRecord {
    std::string className;
    ValueMap properties;
    std::map<std::string, MemberDefinitionRecord> members;
};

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
};

// The writers of the payload forms, one per form: every export and callback
// that hands the host a record writes it through these. Each writes its
// fields in order, big-endian, and returns the stream. A map is a count,
// then per entry its key and its record, in key order.
MemoryStream& writeStringList(MemoryStream& stream, const std::vector<std::string>& texts);
MemoryStream& writeValueList(MemoryStream& stream, const std::vector<AnyValue>& values);
MemoryStream& writeFloatList(MemoryStream& stream, const std::vector<float>& values);
MemoryStream& writeMemberAddress(MemoryStream& stream, std::uint16_t memberId, std::uint32_t objectId);
MemoryStream& writeObjectIdList(MemoryStream& stream, const std::vector<ModelObject*>& objects);
MemoryStream& writeParameterIdList(MemoryStream& stream, const std::vector<ParameterBase*>& parameters);
MemoryStream& writeAttributeRecord(MemoryStream& stream, const AttributeRecord& record);
MemoryStream& writeParameterRecord(MemoryStream& stream, const ParameterRecord& record);
MemoryStream& writeParameterAttributeRecord(MemoryStream& stream, const ParameterAttributeRecord& record);
MemoryStream& writeParameterAttributeNotice(MemoryStream& stream, const ParameterDescriptorRecord& record);
MemoryStream& writeParameterMap(MemoryStream& stream, const std::map<std::string, ParameterRecord>& map);
MemoryStream& writeParameterAttributeMap(MemoryStream& stream,
                                         const std::map<std::string, ParameterAttributeRecord>& map);
MemoryStream& writePortList(MemoryStream& stream, const std::vector<ExpandedPortRecord>& ports);
MemoryStream& writeObjectDefinition(MemoryStream& stream, const ObjectDefinitionRecord& record);
MemoryStream& writeClassMap(MemoryStream& stream, const std::map<std::string, ObjectDefinitionRecord>& map);
// The node's fields, its children in name order (each complete) before its
// object id, so every node's id ends its bytes.
MemoryStream& writeExpandedObject(MemoryStream& stream, const ExpandedObjectNode& node);
MemoryStream& writeWireList(MemoryStream& stream, const std::vector<Wire>& wires);

// Results for the host in these forms; null only when memory ran out.
// The payload is written into a fresh stream (100 bytes reserved), then
// copied once into the host's block.
template <class Write>
XData* payloadResult(Write&& write)
{
    MemoryStream stream(100);
    write(stream);
    return streamResult(stream);
}
// The same written into a stream the caller keeps from one result to the
// next (emptied first), for a path that hands out many records in a row.
template <class Write>
XData* payloadResult(MemoryStream& reused, Write&& write)
{
    reused.clear();
    write(reused);
    return streamResult(reused);
}
XData* textListResult(const std::vector<std::string>& texts);
XData* floatListResult(const std::vector<float>& values);
XData* valueListResult(const std::vector<AnyValue>& values);
XData* expandedObjectResult(const ExpandedObjectNode& node);

} // namespace Interop
} // namespace XModel
