#include "Records/PayloadWriters.h"

#include "Structure/Object/ModelObject.h"
#include "Structure/Wiring/WireList.h"
#include "ParameterCore/ParameterBase.h"
#include "Values/ValueMap.h"

namespace XModel::Interop {

namespace {

template <class Map, class Write>
MemoryStream& writeMap(MemoryStream& stream, const Map& map, Write&& write)
{
    stream.writeUInt32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [key, record] : map) {
        stream.writeString(key);
        write(stream, record);
    }
    return stream;
}

} // namespace

MemoryStream& writeStringList(MemoryStream& stream, const std::vector<std::string>& texts)
{
    stream.appendFixed(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        stream.appendString(text);
    return stream;
}

MemoryStream& writeValueList(MemoryStream& stream, const std::vector<AnyValue>& values)
{
    stream.writeUInt32(static_cast<std::uint32_t>(values.size()));
    for (const AnyValue& value : values)
        value.write(stream);
    return stream;
}

MemoryStream& writeFloatList(MemoryStream& stream, const std::vector<float>& values)
{
    stream.appendFixed(static_cast<std::uint32_t>(values.size()));
    for (float value : values)
        stream.appendFloat(value);
    return stream;
}

MemoryStream& writeMemberAddress(MemoryStream& stream, std::uint16_t memberId, std::uint32_t objectId)
{
    stream.appendFixed(memberId);
    stream.appendFixed(objectId);
    return stream;
}

MemoryStream& writeObjectIdList(MemoryStream& stream, const std::vector<ModelObject*>& objects)
{
    stream.writeUInt32(static_cast<std::uint32_t>(objects.size()));
    for (const ModelObject* object : objects)
        stream.writeUInt32(object->getObjectId());
    return stream;
}

MemoryStream& writeParameterIdList(MemoryStream& stream, const std::vector<ParameterBase*>& parameters)
{
    stream.writeUInt32(static_cast<std::uint32_t>(parameters.size()));
    for (const ParameterBase* parameter : parameters)
        stream.writeUInt16(parameter->getId());
    return stream;
}

MemoryStream& writeAttributeRecord(MemoryStream& stream, const AttributeRecord& record)
{
    stream.writeString(record.name);
    stream.writeString(record.classId);
    record.min.write(stream);
    record.max.write(stream);
    record.value.write(stream);
    writeValueMap(stream, record.properties);
    return writeStringList(stream, record.enumTexts);
}

MemoryStream& writeParameterRecord(MemoryStream& stream, const ParameterRecord& record)
{
    stream.writeString(record.name);
    stream.writeString(record.definitionText);
    stream.writeString(record.path);
    stream.writeString(record.valueText);
    stream.writeDouble(record.number);
    stream.writeDouble(record.normalized);
    record.min.write(stream);
    record.max.write(stream);
    record.value.write(stream);
    writeValueMap(stream, record.properties);
    writeStringList(stream, record.enumTexts);
    return writeMemberAddress(stream, record.memberId, record.objectId);
}

MemoryStream& writeParameterAttributeRecord(MemoryStream& stream, const ParameterAttributeRecord& record)
{
    stream.writeString(record.name);
    stream.writeString(record.attributeName);
    writeStringList(stream, record.flagNames);
    record.min.write(stream);
    record.max.write(stream);
    record.defaultValue.write(stream);
    record.stepSize.write(stream);
    stream.writeString(record.path);
    return writeMemberAddress(stream, record.memberId, record.objectId);
}

MemoryStream& writeParameterAttributeNotice(MemoryStream& stream, const ParameterDescriptorRecord& record)
{
    stream.writeString(record.attributeName);
    stream.writeString(record.name);
    stream.writeString(record.path);
    stream.writeString(record.descriptor);
    return writeMemberAddress(stream, record.memberId, record.objectId);
}

MemoryStream& writeParameterMap(MemoryStream& stream, const std::map<std::string, ParameterRecord>& map)
{
    return writeMap(stream, map, writeParameterRecord);
}

MemoryStream& writeParameterAttributeMap(MemoryStream& stream,
                                         const std::map<std::string, ParameterAttributeRecord>& map)
{
    return writeMap(stream, map, writeParameterAttributeRecord);
}

MemoryStream& writePortList(MemoryStream& stream, const std::vector<ExpandedPortRecord>& ports)
{
    stream.writeUInt32(static_cast<std::uint32_t>(ports.size()));
    for (const ExpandedPortRecord& port : ports) {
        stream.writeString(port.name);
        stream.writeUInt32(port.index);
        writeValueMap(stream, port.properties);
    }
    return stream;
}

MemoryStream& writeObjectDefinition(MemoryStream& stream, const ObjectDefinitionRecord& record)
{
    stream.writeString(record.className);
    writeValueMap(stream, record.properties);
    return writeMap(stream, record.members, [](MemoryStream& s, const MemberDefinitionRecord& member) {
        s.writeString(member.name);
        s.writeString(member.className);
        member.min.write(s);
        member.max.write(s);
        member.defaultValue.write(s);
        writeValueMap(s, member.properties);
    });
}

MemoryStream& writeClassMap(MemoryStream& stream, const std::map<std::string, ObjectDefinitionRecord>& map)
{
    return writeMap(stream, map, writeObjectDefinition);
}

MemoryStream& writeExpandedObject(MemoryStream& stream, const ExpandedObjectNode& node)
{
    stream.writeInt32(node.handle);
    stream.writeString(node.name);
    stream.writeString(node.path);
    stream.writeString(node.classId);
    writeValueMap(stream, node.properties);
    writeMap(stream, node.attributes, writeAttributeRecord);
    writeParameterMap(stream, node.parameters);
    writeParameterAttributeMap(stream, node.parameterAttributes);
    writePortList(stream, node.inputs);
    writePortList(stream, node.outputs);
    writeMap(stream, node.children, [](MemoryStream& s, const std::unique_ptr<ExpandedObjectNode>& child) {
        writeExpandedObject(s, *child);
    });
    stream.writeUInt32(node.objectId);
    return stream;
}

MemoryStream& writeWireList(MemoryStream& stream, const std::vector<Wire>& wires)
{
    XModel::writeWireList(stream, wires);
    return stream;
}

XData* textListResult(const std::vector<std::string>& texts)
{
    return payloadResult([&](MemoryStream& stream) { writeStringList(stream, texts); });
}

XData* floatListResult(const std::vector<float>& values)
{
    return payloadResult([&](MemoryStream& stream) { writeFloatList(stream, values); });
}

XData* valueListResult(const std::vector<AnyValue>& values)
{
    return payloadResult([&](MemoryStream& stream) { writeValueList(stream, values); });
}

XData* expandedObjectResult(const ExpandedObjectNode& node)
{
    return payloadResult([&](MemoryStream& stream) { writeExpandedObject(stream, node); });
}

} // namespace XModel::Interop
