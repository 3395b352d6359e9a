#include "ModelAccessRecords.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelDescriptorWriter.h"
#include "Context/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Object/ModelObject.h"
#include "ObjectDefinition.h"
#include "Parameters/Parameter.h"
#include "Parameters/ParameterBase.h"
#include "Parameters/ParameterFlags.h"
#include "Stream/StreamEncoding.h"
#include "Types/ValueTypes.h"

#include <bit>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace XModel::Interop {

namespace {

constexpr std::uint16_t kDynamicAttributeBit = 0x8000;

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

// The value fields of a parameter record (text, number, position, limits,
// value) with the reads of fillParameterRecord, for a parameter of a number
// or truth type: the value is read as T, and it and the limits are written
// without going through AnyValue and its virtual writes. The fixed-width
// fields after the text go into the stream as one run of bytes: a change
// callback writes one of these per change, and the stream's appends go
// byte by byte, each checking for room.
template <class T>
void writeValueFields(MemoryStream& stream, Parameter<T>& parameter)
{
    const T value = parameter.getValue(internalAdminAddress, true, false, false);
    stream.appendString(parameter.toString(internalAdminAddress, defaultTextFormat(), true, false));
    const double number = parameter.numberOf(AnyValue(value));
    const T min = parameter.getMin();
    const T max = parameter.getMax();
    const double normalized = parameter.getControlLaw().valueToNormalized(value, min, max);
    unsigned char bytes[2 * sizeof(double) + 3 * kNumberRecordSize<T>];
    unsigned char* end = putNumber(bytes, number);
    end = putNumber(end, normalized);
    end = putNumberRecord(end, min);
    end = putNumberRecord(end, max);
    end = putNumberRecord(end, value);
    stream.writeRaw(bytes, static_cast<std::uint32_t>(end - bytes));
}

// The same for a parameter of any type, through its AnyValue faces.
void writeValueFields(MemoryStream& stream, ParameterBase& parameter)
{
    const AnyValue value = parameter.getAnyValue(internalAdminAddress, true, false, false);
    stream.appendString(parameter.toString(internalAdminAddress, defaultTextFormat(), true, false));
    stream.appendDouble(parameter.numberOf(value));
    stream.appendDouble(parameter.normalizedOf(value));
    parameter.getAttribute(ParameterAttribute::Min).write(stream);
    parameter.getAttribute(ParameterAttribute::Max).write(stream);
    value.write(stream);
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
    // The class-name attribute's text, without the round trip through a
    // string value.
    record.definitionText = parameter.getClassName();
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

MemoryStream& writeAttributeOf(MemoryStream& stream, AttributeBase& attribute)
{
    AttributeRecord record;
    fillAttributeRecord(record, attribute);
    return writeAttributeRecord(stream, record);
}

MemoryStream& writeParameterOf(MemoryStream& stream, ParameterBase& parameter)
{
    // The bytes of writeParameterRecord over a filled record, with the reads
    // in the fill's order, but each field goes straight into the stream:
    // nothing is copied into a record first (a change callback writes one of
    // these per change), and the record's own texts and numbers go in as a
    // few runs of bytes rather than field by field.
    const std::string name = parameter.getName();
    const std::string& className = parameter.getClassName();
    // The path is built in a buffer kept by the thread and written out
    // before any hook can run, so a record written from inside a read hook
    // cannot meet it half built.
    thread_local std::string path;
    parameter.pathInto(path);
    // The three texts as one run of bytes where they are short, as they
    // mostly are.
    constexpr std::size_t kRun = 256;
    if (12 + name.size() + className.size() + path.size() <= kRun) {
        unsigned char bytes[kRun];
        unsigned char* end = putText(bytes, name);
        end = putText(end, className);
        end = putText(end, path);
        stream.writeRaw(bytes, static_cast<std::uint32_t>(end - bytes));
    } else {
        stream.appendString(name);
        stream.appendString(className);
        stream.appendString(path);
    }
    // Every parameter is the Parameter<T> of its type id (the class is
    // final and the only one of its kind).
    visitValueType(
        parameter.getType(),
        [&]<class T>(std::type_identity<T>) {
            if constexpr (std::is_arithmetic_v<T>)
                writeValueFields(stream, static_cast<Parameter<T>&>(parameter));
            else
                writeValueFields(stream, parameter);
        },
        [&] { writeValueFields(stream, parameter); });
    ValueMap properties;
    parameter.getProperties(properties);
    const EnumList& enumTexts = parameter.getEnumList();
    const LocalObjectAddress address = parameter.getAddress();
    if (properties.empty() && enumTexts.empty()) {
        // Most parameters have neither: the two counts of zero and the
        // address as one run of bytes.
        unsigned char bytes[4 + 4 + 2 + 4];
        unsigned char* end = putFixed(bytes, std::uint32_t{0});
        end = putFixed(end, std::uint32_t{0});
        end = putFixed(end, address.parameterId());
        end = putFixed(end, static_cast<std::uint32_t>(address.objectId));
        stream.writeRaw(bytes, static_cast<std::uint32_t>(end - bytes));
        return stream;
    }
    stream.writeValueMap(properties);
    writeStringList(stream, enumTexts);
    return writeMemberAddress(stream, address.parameterId(), static_cast<std::uint32_t>(address.objectId));
}

MemoryStream& writeParameterAttributeOf(MemoryStream& stream, ParameterBase& parameter,
                                        const std::string& attributeName)
{
    ParameterAttributeRecord record;
    fillParameterAttributeRecord(record, parameter, attributeName);
    return writeParameterAttributeRecord(stream, record);
}

MemoryStream& writeParameterAttributeNoticeOf(MemoryStream& stream, ParameterBase& parameter,
                                              const std::string& attributeName, LibContext* context)
{
    ParameterDescriptorRecord record;
    fillParameterDescriptorRecord(record, parameter, attributeName, context);
    return writeParameterAttributeNotice(stream, record);
}

void collectMetadata(LibContext& context, std::map<std::string, ObjectDefinitionRecord>& map)
{
    for (const auto& [className, description] : context.classRegistry().classes()) {
        ObjectDefinitionRecord record;
        fillObjectDefinition(record, *description, className);
        map[className] = std::move(record);
    }
}

} // namespace XModel::Interop
