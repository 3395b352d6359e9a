#include "ModelAccessRecords.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelDescriptorWriter.h"
#include "Context/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Object/ModelObject.h"
#include "ObjectDefinition.h"
#include "Parameters/ParameterBase.h"
#include "Parameters/ParameterFlags.h"
#include "Stream/MemoryStream.h"

#include <cctype>

namespace XModel::Interop {

namespace {

constexpr std::uint16_t kDynamicAttributeBit = 0x8000;

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void writeTexts(MemoryStream& stream, const std::vector<std::string>& texts)
{
    stream.writeUInt32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        stream.writeString(text);
}

void writePorts(MemoryStream& stream, const std::vector<ExpandedPortRecord>& ports)
{
    stream.writeUInt32(static_cast<std::uint32_t>(ports.size()));
    for (const ExpandedPortRecord& port : ports) {
        stream.writeString(port.name);
        stream.writeUInt32(port.index);
        stream.writeValueMap(port.properties);
    }
}

void fillPorts(std::vector<ExpandedPortRecord>& out, const std::vector<ModelObjectPort>& ports)
{
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ExpandedPortRecord port;
        port.name = ports[i].name;
        port.index = static_cast<std::uint32_t>(i);
        ports[i].getProperties(port.properties);
        out.push_back(std::move(port));
    }
}

void writeAddress(MemoryStream& stream, std::uint16_t memberId, std::uint32_t objectId)
{
    stream.writeUInt16(memberId);
    stream.writeUInt32(objectId);
}

} // namespace

const ControlLawStringFormat& defaultTextFormat()
{
    static const ControlLawStringFormat format(6, 0x38001, 5, 0);
    return format;
}

std::vector<AttributeBase*> dynamicAttributes(ModelObject& object)
{
    std::vector<std::uint16_t> ids;
    object.getAttributeIds(ids, internalAdminAddress);
    std::vector<AttributeBase*> found;
    for (std::uint16_t id : ids)
        if ((id & kDynamicAttributeBit) != 0)
            found.push_back(&object.getAttribute(id));
    return found;
}

AttributeBase* findDynamicAttribute(ModelObject& object, const std::string& name)
{
    // Both sides lower-cased: a host that spells a name as the class file
    // does finds it, and lower-case names keep working.
    const std::string wanted = lowerCase(name);
    for (AttributeBase* attribute : dynamicAttributes(object))
        if (lowerCase(attribute->getName()) == wanted)
            return attribute;
    return nullptr;
}

void fillAttributeRecord(AttributeRecord& record, AttributeBase& attribute)
{
    record.name = attribute.getName();
    record.min = attribute.getMin();
    record.max = attribute.getMax();
    record.value = attribute.getValue();
    attribute.copyProperties(record.properties);
    record.enumTexts = attribute.enumTexts();
}

void fillParameterRecord(ParameterRecord& record, ParameterBase& parameter)
{
    record.name = parameter.getName();
    record.definitionText = parameter.getAttribute(ParameterAttribute::ClassName).toString();
    record.path = parameter.getPath();
    // The number and the position come from the value read for the record;
    // the text is the parameter's own, with its enumeration and limit texts.
    record.value = parameter.getAnyValue(internalAdminAddress, true, false, false);
    record.valueText = parameter.toString(internalAdminAddress, defaultTextFormat(), true, false);
    record.number = parameter.numberOf(record.value);
    record.normalized = parameter.normalizedOf(record.value);
    record.min = parameter.getAttribute(ParameterAttribute::Min);
    record.max = parameter.getAttribute(ParameterAttribute::Max);
    parameter.getProperties(record.properties);
    record.enumTexts = parameter.getEnumList();
    const LocalObjectAddress address = parameter.getAddress();
    record.memberId = address.parameterId();
    record.objectId = static_cast<std::uint32_t>(address.objectId);
}

void fillParameterAttributeRecord(ParameterAttributeRecord& record, ParameterBase& parameter,
                                  const std::string& attributeName)
{
    record.name = parameter.getName();
    record.attributeName = attributeName;
    record.flagNames.clear();
    parameter.appendFlagNames(record.flagNames, 1, 0xFFFFFFFFu, 0xFFFF);
    record.min = parameter.getAttribute(ParameterAttribute::Min);
    record.max = parameter.getAttribute(ParameterAttribute::Max);
    record.defaultValue = parameter.getAttribute(ParameterAttribute::Default);
    record.stepSize = parameter.getAttribute(ParameterAttribute::StepSize);
    record.path = parameter.getPath();
    const LocalObjectAddress address = parameter.getAddress();
    record.memberId = address.parameterId();
    record.objectId = static_cast<std::uint32_t>(address.objectId);
}

void fillParameterDescriptorRecord(ParameterDescriptorRecord& record, ParameterBase& parameter,
                                   const std::string& attributeName, LibContext* context)
{
    record.attributeName = attributeName;
    record.name = parameter.getName();
    record.path = parameter.getPath();
    QuintrelDescriptorWriter writer(context, true, true);
    writer.writeParameter(parameter);
    writer.toString(record.descriptor);
    const LocalObjectAddress address = parameter.getAddress();
    record.memberId = address.parameterId();
    record.objectId = static_cast<std::uint32_t>(address.objectId);
}

void expandObject(std::int32_t handle, ExpandedObjectNode& node, ModelObject& object)
{
    node.handle = handle;
    node.name = object.getName();
    node.path = object.getPath();
    node.classId = object.getClassId();
    node.objectId = object.getObjectId();
    object.getProperties(node.properties);
    for (AttributeBase* attribute : dynamicAttributes(object)) {
        AttributeRecord& record = node.attributes[attribute->getName()];
        record.classId = node.classId;
        fillAttributeRecord(record, *attribute);
    }
    for (ParameterBase* parameter : object.getParameters()) {
        ParameterRecord record;
        fillParameterRecord(record, *parameter);
        node.parameters[record.name] = std::move(record);
    }
    fillPorts(node.inputs, object.getPorts());
    fillPorts(node.outputs, object.getOutputPorts());
    for (ModelObject* child : object.getChildren()) {
        auto expanded = std::make_unique<ExpandedObjectNode>();
        expandObject(handle, *expanded, *child);
        node.children[child->getName()] = std::move(expanded);
    }
}

void collectMetadata(LibContext& context, std::map<std::string, ObjectDefinitionRecord>& map)
{
    for (const auto& [className, description] : context.classRegistry().classes()) {
        ObjectDefinitionRecord record;
        fillObjectDefinition(record, *description, className);
        map[className] = std::move(record);
    }
}

void writeAttributeRecord(MemoryStream& stream, const AttributeRecord& record)
{
    stream.writeString(record.name);
    stream.writeString(record.classId);
    record.min.write(stream);
    record.max.write(stream);
    record.value.write(stream);
    stream.writeValueMap(record.properties);
    writeTexts(stream, record.enumTexts);
}

void writeParameterRecord(MemoryStream& stream, const ParameterRecord& record)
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
    stream.writeValueMap(record.properties);
    writeTexts(stream, record.enumTexts);
    writeAddress(stream, record.memberId, record.objectId);
}

void writeParameterAttributeRecord(MemoryStream& stream, const ParameterAttributeRecord& record)
{
    stream.writeString(record.name);
    stream.writeString(record.attributeName);
    writeTexts(stream, record.flagNames);
    record.min.write(stream);
    record.max.write(stream);
    record.defaultValue.write(stream);
    record.stepSize.write(stream);
    stream.writeString(record.path);
    writeAddress(stream, record.memberId, record.objectId);
}

void writeParameterDescriptorRecord(MemoryStream& stream, const ParameterDescriptorRecord& record)
{
    stream.writeString(record.attributeName);
    stream.writeString(record.name);
    stream.writeString(record.path);
    stream.writeString(record.descriptor);
    writeAddress(stream, record.memberId, record.objectId);
}

void writeMetadata(MemoryStream& stream, const std::map<std::string, ObjectDefinitionRecord>& map)
{
    stream.writeUInt32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [className, record] : map) {
        stream.writeString(className);
        writeObjectDefinition(stream, record);
    }
}

void ExpandedObjectNode::write(MemoryStream& stream) const
{
    stream.writeInt32(handle);
    stream.writeString(name);
    stream.writeString(path);
    stream.writeString(classId);
    stream.writeValueMap(properties);
    stream.writeUInt32(static_cast<std::uint32_t>(attributes.size()));
    for (const auto& [key, record] : attributes) {
        stream.writeString(key);
        writeAttributeRecord(stream, record);
    }
    stream.writeUInt32(static_cast<std::uint32_t>(parameters.size()));
    for (const auto& [key, record] : parameters) {
        stream.writeString(key);
        writeParameterRecord(stream, record);
    }
    stream.writeUInt32(static_cast<std::uint32_t>(parameterAttributes.size()));
    for (const auto& [key, record] : parameterAttributes) {
        stream.writeString(key);
        writeParameterAttributeRecord(stream, record);
    }
    writePorts(stream, inputs);
    writePorts(stream, outputs);
    stream.writeUInt32(static_cast<std::uint32_t>(children.size()));
    for (const auto& [key, child] : children) {
        stream.writeString(key);
        child->write(stream);
    }
    stream.writeUInt32(objectId);
}

} // namespace XModel::Interop
