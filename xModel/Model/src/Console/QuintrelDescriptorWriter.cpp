#include "Console/QuintrelDescriptorWriter.h"

#include "Exceptions/XModelException.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Values/Base64Text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

namespace XModel {

namespace {

// The parameter properties whose texts the parameter itself writes as JSON;
// every other text stays a string, however it looks.
bool isGeneratedJson(std::string_view property)
{
    return property == ".enums" || property == ".flags" || property == ".metadata" || property == ".scale";
}

Json::Value jsonOrString(const std::string& text)
{
    if (text.empty() || (text[0] != '{' && text[0] != '['))
        return Json::Value(text);
    // Parameters of one definition write the same texts over and over: each
    // thread keeps what it parsed lately, and copying a value costs far less
    // than parsing it again. The cache is emptied when it fills, so a device
    // of many different texts costs one parse per text as before; long texts
    // are not kept.
    constexpr std::size_t kCachedTexts = 256;
    constexpr std::size_t kCachedTextSize = 4096;
    thread_local std::unordered_map<std::string, Json::Value> parsedTexts;
    if (const auto found = parsedTexts.find(text); found != parsedTexts.end())
        return found->second;
    // One reader per thread: building one costs more than a short parse.
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
        parsed = Json::Value(text);
    if (text.size() > kCachedTextSize)
        return parsed;
    if (parsedTexts.size() >= kCachedTexts)
        parsedTexts.clear();
    parsedTexts.emplace(text, parsed);
    return parsed;
}

// Whether the values write the same JSON text: the same type and an equal
// value, and for floating point also the same sign, so that -0 and 0 differ.
// A NaN matches nothing, which only costs a fresh descriptor.
bool sameValue(const AnyValue& a, const AnyValue& b)
{
    if (a.getType() != b.getType() || !(a == b))
        return false;
    if (a.getType() == TypeFloat32)
        return std::signbit(a.as<float>()) == std::signbit(b.as<float>());
    if (a.getType() == TypeFloat64)
        return std::signbit(a.as<double>()) == std::signbit(b.as<double>());
    return true;
}

bool sameValues(const std::vector<AnyValue>& a, const std::vector<AnyValue>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameValue);
}

bool isDotName(const std::string& name) { return !name.empty() && name[0] == '.'; }

void writeProperties(Json::Value& into, const ValueMap& properties)
{
    Json::Value metadata(Json::objectValue);
    for (const auto& [name, value] : properties) {
        if (isDotName(name))
            into[name] = QuintrelDescriptorWriter::valueOf(value);
        else
            metadata[name] = QuintrelDescriptorWriter::valueOf(value);
    }
    if (!metadata.empty())
        into[".metadata"] = std::move(metadata);
}

const char* argumentType(std::int32_t type)
{
    switch (type) {
    case TypeFloat32:
    case TypeFloat64:
        return "number";
    case TypeBlock:
        return "byte_array";
    case TypeString:
        return "string";
    case TypeBoolean:
        return "boolean";
    case TypeDString:
        return "dstring";
    case TypeByte:
    case TypeUByte:
    case TypeWord:
    case TypeUWord:
    case TypeLong:
    case TypeULong:
    case TypeLong64:
    case TypeULong64:
        return "integer";
    default:
        return "";
    }
}

Json::Value argumentsOf(const std::vector<ExecCommand::Argument>& arguments, bool withOrdinals)
{
    Json::Value out(Json::objectValue);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Json::Value argument(Json::objectValue);
        argument[".type"] = argumentType(arguments[i].type);
        if (withOrdinals)
            argument[".ordinal"] = static_cast<Json::UInt64>(i);
        writeProperties(argument, arguments[i].properties);
        out[arguments[i].name] = std::move(argument);
    }
    return out;
}

// An object is an array when its children, or else its parameters, are
// named 1 to n in list order and it has none of the other kind.
template <class Member> bool namedOneToN(const std::vector<Member*>& members)
{
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i]->getName() != std::to_string(i + 1))
            return false;
    return true;
}

// Every occurrence of a quoted name that is a dot and word characters,
// then optional blanks and a colon, becomes the name with "_" in place of
// the dot, directly followed by the colon.
std::string renameDotMembers(const std::string& text)
{
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '.' && isWord(text[i + 2])) {
            std::size_t j = i + 2;
            while (j < text.size() && isWord(text[j]))
                ++j;
            if (j < text.size() && text[j] == '"') {
                std::size_t k = j + 1;
                while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k])) != 0)
                    ++k;
                if (k < text.size() && text[k] == ':') {
                    out += "\"_";
                    out.append(text, i + 2, j - (i + 2));
                    out += "\":";
                    i = k + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// What a parameter's descriptor is made of: its descriptor fields.
struct ParameterFields {
    std::vector<std::string> names;
    std::vector<AnyValue> values;
};

bool sameFields(const ParameterFields& a, const ParameterFields& b)
{
    return a.names == b.names && sameValues(a.values, b.values);
}

ParameterFields fieldsOf(ParameterBase& parameter)
{
    ParameterFields fields;
    fields.names.reserve(std::size(kDescriptorFields));
    fields.values.reserve(std::size(kDescriptorFields));
    parameter.collectDescriptorValues(fields.names, fields.values);
    return fields;
}

Json::Value describeFields(const ParameterFields& fields)
{
    // The parameters of one definition mostly have the same fields: each
    // thread keeps the last fields with the descriptor made of them, and a
    // parameter with the very same fields gets a copy.
    struct Made {
        ParameterFields fields;
        Json::Value descriptor;
        bool valid = false;
    };
    thread_local Made last;
    if (last.valid && sameFields(fields, last.fields))
        return last.descriptor;

    Json::Value out(Json::objectValue);
    for (std::size_t i = 0; i < fields.names.size(); ++i)
        out[fields.names[i]] = isGeneratedJson(fields.names[i]) && fields.values[i].getType() == TypeString
                                   ? jsonOrString(fields.values[i].as<MString>())
                                   : QuintrelDescriptorWriter::valueOf(fields.values[i]);
    last.valid = false;
    last.fields = fields;
    last.descriptor = out;
    last.valid = true;
    return out;
}

// Everything an object's descriptor is made of, read from the model once.
// An array's elements are compared in this form: elements whose parts are
// the same have equal descriptors, so only the first is described, and
// only elements that differ here are described to compare their
// descriptors.
struct ObjectFields {
    std::string className;
    bool array = false;
    ValueMap properties;
    // Names are kept for plain objects only: elements of an array are not
    // named in its descriptor.
    std::vector<std::string> parameterNames;
    std::vector<ParameterFields> parameters;
    std::vector<std::pair<std::string, Json::Value>> commands;
    std::vector<std::pair<std::string, Json::Value>> events;
    std::vector<std::string> childNames;
    std::vector<ObjectFields> children;
};

bool sameProperties(const ValueMap& a, const ValueMap& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && sameValue(x.second, y.second); });
}

bool sameObject(const ObjectFields& a, const ObjectFields& b)
{
    return a.className == b.className && a.array == b.array && sameProperties(a.properties, b.properties) &&
           a.parameterNames == b.parameterNames &&
           std::equal(a.parameters.begin(), a.parameters.end(), b.parameters.begin(), b.parameters.end(),
                      sameFields) &&
           a.commands == b.commands && a.events == b.events && a.childNames == b.childNames &&
           std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end(), sameObject);
}

ObjectFields collectObject(ModelObject& object, const GlobalAddress& originator)
{
    ObjectFields fields;
    fields.className = object.getClassId();
    std::vector<ModelObject*> children;
    {
        std::vector<std::uint32_t> ids;
        object.getChildIds(ids, originator);
        for (std::uint32_t id : ids)
            children.push_back(&object.getChild(id, originator));
    }
    std::vector<ParameterBase*> parameters;
    {
        std::vector<std::uint16_t> indexes;
        object.getParameterIds(indexes, originator);
        for (std::uint16_t index : indexes)
            parameters.push_back(&object.getParameter(index, originator));
    }
    fields.array = children.empty() != parameters.empty() &&
                   (children.empty() ? namedOneToN(parameters) : namedOneToN(children));
    object.getProperties(fields.properties);

    fields.parameters.reserve(parameters.size());
    fields.children.reserve(children.size());
    if (fields.array) {
        for (ModelObject* child : children)
            fields.children.push_back(collectObject(*child, originator));
        for (ParameterBase* parameter : parameters)
            fields.parameters.push_back(fieldsOf(*parameter));
        return fields;
    }
    for (ParameterBase* parameter : parameters) {
        fields.parameterNames.push_back(parameter->getName());
        fields.parameters.push_back(fieldsOf(*parameter));
    }
    std::map<std::string, ExecCommand*> commands;
    object.listCommands(commands, originator);
    for (const auto& [name, command] : commands)
        fields.commands.emplace_back(name, QuintrelDescriptorWriter::commandDescriptor(*command));
    std::map<std::string, ModelEvent*> events;
    object.listEvents(events, originator);
    for (const auto& [name, event] : events)
        fields.events.emplace_back(name, QuintrelDescriptorWriter::eventDescriptor(*event));
    for (ModelObject* child : children) {
        fields.childNames.push_back(child->getName());
        fields.children.push_back(collectObject(*child, originator));
    }
    return fields;
}

Json::Value describeObject(const ObjectFields& fields)
{
    Json::Value out(Json::objectValue);
    out[".kind"] = fields.array ? "array" : "obj";
    if (fields.array)
        out[".size"] = static_cast<Json::UInt64>(fields.children.empty() ? fields.parameters.size()
                                                                         : fields.children.size());
    else if (fields.className != "QuintrelRoot" && fields.className.find("__CLASS_") == std::string::npos)
        out[".class"] = fields.className;
    writeProperties(out, fields.properties);

    if (fields.array) {
        // Elements are alike when their whole descriptors are.
        const bool ofObjects = !fields.children.empty();
        const std::size_t count = ofObjects ? fields.children.size() : fields.parameters.size();
        const auto describe = [&](std::size_t i) {
            return ofObjects ? describeObject(fields.children[i]) : describeFields(fields.parameters[i]);
        };
        const auto same = [&](std::size_t i) {
            return ofObjects ? sameObject(fields.children[i], fields.children.front())
                             : sameFields(fields.parameters[i], fields.parameters.front());
        };
        Json::Value first = describe(0);
        bool alike = true;
        for (std::size_t i = 1; alike && i < count; ++i)
            alike = same(i) || describe(i) == first;
        if (alike)
            out[".prototype"] = std::move(first);
        else {
            Json::Value list(Json::arrayValue);
            list.append(std::move(first));
            for (std::size_t i = 1; i < count; ++i)
                list.append(describe(i));
            out[".items"] = std::move(list);
        }
        return out;
    }
    for (std::size_t i = 0; i < fields.parameters.size(); ++i)
        out[fields.parameterNames[i]] = describeFields(fields.parameters[i]);
    for (const auto& [name, command] : fields.commands)
        out[name] = command;
    for (const auto& [name, event] : fields.events)
        out[name] = event;
    for (std::size_t i = 0; i < fields.children.size(); ++i)
        out[fields.childNames[i]] = describeObject(fields.children[i]);
    return out;
}

} // namespace

QuintrelDescriptorWriter::QuintrelDescriptorWriter(LibContext* context, bool nows, bool use_)
    : nows_(nows), use_(use_)
{
}

QuintrelDescriptorWriter::~QuintrelDescriptorWriter() = default;

Json::Value QuintrelDescriptorWriter::valueOf(const AnyValue& value)
{
    switch (value.getType()) {
    case TypeByte:
        return Json::Int(value.as<signed char>());
    case TypeUByte:
        return Json::UInt(value.as<unsigned char>());
    case TypeWord:
        return Json::Int(value.as<short>());
    case TypeUWord:
        return Json::UInt(value.as<unsigned short>());
    case TypeLong:
        return Json::Int(value.as<int>());
    case TypeULong:
        return Json::UInt(value.as<unsigned int>());
    case TypeLong64:
        return Json::Int64(value.as<long long>());
    case TypeULong64:
        return Json::UInt64(value.as<unsigned long long>());
    case TypeFloat32:
        return static_cast<double>(value.as<float>());
    case TypeFloat64:
        return value.as<double>();
    case TypeBoolean:
        return value.as<bool>();
    case TypeString:
        return Json::Value(static_cast<const std::string&>(value.as<MString>()));
    case TypeDString: {
        std::string joined;
        const MDString& items = value.as<MDString>();
        for (std::size_t i = 0; i < items.size(); ++i)
            joined += (i == 0 ? "" : "|") + items[i];
        return Json::Value(joined);
    }
    case TypeBlock:
        return Json::Value(encodeBase64(value.as<MBlock>()));
    default:
        return Json::Value(Json::nullValue);
    }
}

Json::Value QuintrelDescriptorWriter::parameterDescriptor(ParameterBase& parameter)
{
    return describeFields(fieldsOf(parameter));
}

Json::Value QuintrelDescriptorWriter::commandDescriptor(const ExecCommand& command)
{
    Json::Value out(Json::objectValue);
    out[".kind"] = "command";
    ValueMap properties;
    command.getProperties(properties);
    writeProperties(out, properties);
    if (!command.getArgumentDefinitions().empty())
        out[".arguments"] = argumentsOf(command.getArgumentDefinitions(), true);
    return out;
}

Json::Value QuintrelDescriptorWriter::eventDescriptor(const ModelEvent&)
{
    Json::Value out(Json::objectValue);
    out[".kind"] = "event";
    return out;
}

Json::Value QuintrelDescriptorWriter::objectDescriptor(ModelObject& object, const GlobalAddress& originator)
{
    return describeObject(collectObject(object, originator));
}

void QuintrelDescriptorWriter::writeObject(ModelObject& object, const GlobalAddress& originator)
{
    root_ = objectDescriptor(object, originator);
}

void QuintrelDescriptorWriter::writeParameter(ParameterBase& parameter) { root_ = parameterDescriptor(parameter); }

void QuintrelDescriptorWriter::toString(std::string& out) const
{
    if (nows_) {
        Json::FastWriter writer;
        out = writer.write(root_);
    } else {
        Json::StyledWriter writer;
        out = writer.write(root_);
    }
    if (use_)
        out = renameDotMembers(out);
}

} // namespace XModel
