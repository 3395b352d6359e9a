#include "Records/ModelAccessRecords.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelDescriptorWriter.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Records/ObjectDefinition.h"
#include "Structure/Parameters/Parameter.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Stream/StreamEncoding.h"
#include "Types/ValueTypes.h"
#include "Host/XData.h"
#include "Values/ValueMap.h"

#include <cctype>
#include <cstddef>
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

// The three texts a parameter record opens with (name, class text, path),
// read before any read hook runs, as the fill reads them, and put on the
// stack where they are short, as they mostly are: the path is put there
// straight from the tree. Texts too long for the room go into the stream at
// once, and size stays 0.
struct RecordHead {
    RecordHead(ParameterBase& parameter, MemoryStream& stream)
    {
        const std::string_view name = parameter.nameView();
        const std::string& className = parameter.getClassName();
        if (textSize(name) + textSize(className) + 4 <= sizeof(bytes)) {
            unsigned char* const pathSize = putText(putText(bytes, name), className);
            char* const path = reinterpret_cast<char*>(pathSize + 4);
            if (const char* end = parameter.putPath(path, reinterpret_cast<const char*>(bytes + sizeof(bytes)))) {
                putFixed(pathSize, static_cast<std::uint32_t>(end - path));
                size = static_cast<std::uint32_t>(end - reinterpret_cast<const char*>(bytes));
                return;
            }
        }
        stream.appendString(name);
        stream.appendString(className);
        stream.appendString(parameter.getPath());
    }
    unsigned char* put(unsigned char* out) const
    {
        copyShort(out, bytes, size);
        return out + size;
    }
    void write(MemoryStream& stream) const { put(stream.appendRoom(size)); }

    std::uint32_t size = 0;
    unsigned char bytes[256];
};

// The value fields of a parameter record (text, number, position, limits,
// value) with the reads of fillParameterRecord, for a parameter of a number
// or truth type: the value is read as T, and it and the limits are put
// without going through AnyValue and its virtual writes. The number is the
// law's of T, which numberOf gives for a value of the parameter's type.
template <class T>
struct NumberFields {
    explicit NumberFields(Parameter<T>& parameter)
        : value(parameter.getValue(internalAdminAddress, {.notifyRead = true})),
          text(parameter.toString(internalAdminAddress, defaultTextFormat(), {.notifyRead = true})),
          number(parameter.getControlLaw().valueToDouble(value)), min(parameter.getMin()), max(parameter.getMax()),
          normalized(parameter.getControlLaw().valueToNormalized(value, min, max))
    {
    }
    std::size_t size() const { return textSize(text) + 2 * sizeof(double) + 3 * kNumberRecordSize<T>; }
    unsigned char* put(unsigned char* out) const
    {
        out = putNumber(putNumber(putText(out, text), number), normalized);
        return putNumberRecord(putNumberRecord(putNumberRecord(out, min), max), value);
    }

    const T value;
    const std::string text;
    const double number;
    const T min;
    const T max;
    const double normalized;
};

// The value fields of a parameter of any type, through its AnyValue faces,
// written as they are read.
void writeValueFields(MemoryStream& stream, ParameterBase& parameter)
{
    const AnyValue value = parameter.getAnyValue(internalAdminAddress, {.notifyRead = true});
    stream.appendString(parameter.toString(internalAdminAddress, defaultTextFormat(), {.notifyRead = true}));
    stream.appendDouble(parameter.numberOf(value));
    stream.appendDouble(parameter.normalizedOf(value));
    parameter.getAttribute(ParameterAttribute::Min).write(stream);
    parameter.getAttribute(ParameterAttribute::Max).write(stream);
    value.write(stream);
}

// The fields that end a parameter record: its properties, its enum texts
// and its address.
struct RecordTail {
    explicit RecordTail(ParameterBase& parameter)
    {
        parameter.getProperties(properties);
        enumTexts = &parameter.getEnumList();
        // Taken apart at once: a copy of an address names its object only.
        const LocalObjectAddress address = parameter.getAddress();
        memberId = address.parameterId();
        objectId = static_cast<std::uint32_t>(address.objectId);
    }
    // Most parameters have neither properties nor enum texts: the tail is
    // then the two counts of zero and the address.
    bool plain() const { return properties.empty() && enumTexts->empty(); }
    static constexpr std::size_t kPlainSize = 4 + 4 + 2 + 4;
    unsigned char* putPlain(unsigned char* out) const
    {
        out = putFixed(putFixed(out, std::uint32_t{0}), std::uint32_t{0});
        return putFixed(putFixed(out, memberId), objectId);
    }
    void write(MemoryStream& stream) const
    {
        if (plain()) {
            putPlain(stream.appendRoom(kPlainSize));
            return;
        }
        writeValueMap(stream, properties);
        writeStringList(stream, *enumTexts);
        writeMemberAddress(stream, memberId, objectId);
    }

    ValueMap properties;
    const EnumList* enumTexts = nullptr;
    std::uint16_t memberId = 0;
    std::uint32_t objectId = 0;
};

// The bytes of writeParameterRecord over a filled record, with the reads in
// the fill's order, but nothing is copied into a record first (a change
// callback writes one of these per change). A record of short texts, a
// number or truth value and a plain tail is put as one run: into a result
// block of its own when `block` is given (null there when memory ran out),
// else into the stream; any other goes into the stream, field by field
// where it must. True when the record went into the block.
bool writeParameterRecordOf(ParameterBase& parameter, MemoryStream& stream, XData** block)
{
    const RecordHead head(parameter, stream);
    const auto throughAnyValue = [&] {
        head.write(stream);
        writeValueFields(stream, parameter);
        RecordTail(parameter).write(stream);
        return false;
    };
    // Every parameter is the Parameter<T> of its type id (the class is
    // final and the only one of its kind).
    return visitValueType(
        parameter.getType(),
        [&]<class T>(std::type_identity<T>) {
            if constexpr (std::is_arithmetic_v<T>) {
                const NumberFields<T> fields(static_cast<Parameter<T>&>(parameter));
                const RecordTail tail(parameter);
                if (head.size != 0 && tail.plain()) {
                    const std::size_t size = head.size + fields.size() + RecordTail::kPlainSize;
                    unsigned char* out = nullptr;
                    if (block == nullptr)
                        out = stream.appendRoom(size);
                    else if ((*block = payloadBlock(static_cast<std::uint32_t>(size))) != nullptr)
                        out = reinterpret_cast<unsigned char*>((*block)->data);
                    if (out != nullptr)
                        tail.putPlain(fields.put(head.put(out)));
                    return block != nullptr;
                }
                head.write(stream);
                fields.put(stream.appendRoom(fields.size()));
                tail.write(stream);
                return false;
            } else {
                return throughAnyValue();
            }
        },
        throughAnyValue);
}

} // namespace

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
    record.value = parameter.getAnyValue(internalAdminAddress, {.notifyRead = true});
    record.valueText = parameter.toString(internalAdminAddress, defaultTextFormat(), {.notifyRead = true});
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
    writeParameterRecordOf(parameter, stream, nullptr);
    return stream;
}

XData* parameterResultOf(ParameterBase& parameter, MemoryStream& spare)
{
    spare.clear();
    XData* result = nullptr;
    const bool put = writeParameterRecordOf(parameter, spare, &result);
    return put ? result : streamResult(spare);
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
    for (const auto& [className, description] : classRegistryOf(context).classes()) {
        ObjectDefinitionRecord record;
        fillObjectDefinition(record, *description, className);
        map[className] = std::move(record);
    }
}

} // namespace XModel::Interop
