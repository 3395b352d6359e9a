#include "Console/QuintrelDescriptorWriter.h"

#include "Exceptions/XModelException.h"
#include "Object/ExecCommand.h"
#include "Object/ModelObject.h"
#include "Parameters/ParameterBase.h"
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
    // of many different texts costs one parse per text as before.
    constexpr std::size_t kCachedTexts = 256;
    thread_local std::unordered_map<std::string, Json::Value> parsedTexts;
    if (const auto found = parsedTexts.find(text); found != parsedTexts.end())
        return found->second;
    // One reader per thread: building one costs more than a short parse.
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
        parsed = Json::Value(text);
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

} // namespace

QuintrelDescriptorWriter::QuintrelDescriptorWriter(LibContext* context, bool nows, bool use_)
    : context_(context), nows_(nows), use_(use_)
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
    // A parameter's descriptor is made of its descriptor fields alone, and
    // the parameters of one definition mostly have the same fields: each
    // thread keeps the last fields with the descriptor made of them, and a
    // parameter with the very same fields gets a copy. The scratch lists
    // are allocated once, not once per parameter.
    struct Made {
        std::vector<std::string> names;
        std::vector<AnyValue> values;
        Json::Value descriptor;
        bool valid = false;
    };
    thread_local Made last;
    thread_local std::vector<std::string> names;
    thread_local std::vector<AnyValue> values;
    names.clear();
    values.clear();
    parameter.collectDescriptorValues(names, values);
    if (last.valid && names == last.names && sameValues(values, last.values))
        return last.descriptor;

    Json::Value out(Json::objectValue);
    for (std::size_t i = 0; i < names.size(); ++i)
        out[names[i]] = isGeneratedJson(names[i]) && values[i].getType() == TypeString
                            ? jsonOrString(values[i].as<MString>())
                            : valueOf(values[i]);
    last.valid = false;
    last.names.swap(names);
    last.values.swap(values);
    last.descriptor = out;
    last.valid = true;
    return out;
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
    const std::string className = object.getClassId();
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
    const bool array = children.empty() != parameters.empty() &&
                       (children.empty() ? namedOneToN(parameters) : namedOneToN(children));

    Json::Value out(Json::objectValue);
    out[".kind"] = array ? "array" : "obj";
    if (array)
        out[".size"] = static_cast<Json::UInt64>(children.empty() ? parameters.size() : children.size());
    else if (className != "QuintrelRoot" && className.find("__CLASS_") == std::string::npos)
        out[".class"] = className;
    ValueMap properties;
    object.getProperties(properties);
    writeProperties(out, properties);

    if (array) {
        // Elements are alike when their whole descriptors are.
        std::vector<Json::Value> items;
        for (ModelObject* child : children)
            items.push_back(objectDescriptor(*child, originator));
        for (ParameterBase* parameter : parameters)
            items.push_back(parameterDescriptor(*parameter));
        bool alike = true;
        for (std::size_t i = 1; alike && i < items.size(); ++i)
            alike = items[i] == items.front();
        if (alike)
            out[".prototype"] = std::move(items.front());
        else {
            Json::Value list(Json::arrayValue);
            for (Json::Value& item : items)
                list.append(std::move(item));
            out[".items"] = std::move(list);
        }
        return out;
    }
    for (ParameterBase* parameter : parameters)
        out[parameter->getName()] = parameterDescriptor(*parameter);
    std::map<std::string, ExecCommand*> commands;
    object.listCommands(commands, originator);
    for (const auto& [name, command] : commands)
        out[name] = commandDescriptor(*command);
    std::map<std::string, ModelEvent*> events;
    object.listEvents(events, originator);
    for (const auto& [name, event] : events)
        out[name] = eventDescriptor(*event);
    for (ModelObject* child : children)
        out[child->getName()] = objectDescriptor(*child, originator);
    return out;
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
