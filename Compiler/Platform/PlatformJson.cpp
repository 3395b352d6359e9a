#include "Compiler/Platform/PlatformJson.h"

#include "CompilerSurface/GraphJsonReader.h"
#include "Variant/TypedText.h"

#include <rapidjson/error/en.h>

#include <stdexcept>

namespace XModel::platformjson {

namespace {

[[noreturn]] void wrongKind(const char* key, const char* kind)
{
    throw std::runtime_error(std::string("Platform description: \"") + key + "\" must be " + kind);
}

} // namespace

const Value* findMember(const Value& object, const char* key)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const Value& member(const Value& object, const char* key)
{
    if (!object.IsObject())
        throw std::runtime_error(std::string("Platform description: no object holds \"") + key + "\"");
    const Value* found = findMember(object, key);
    if (found == nullptr)
        throw std::runtime_error(std::string("Platform description: missing \"") + key + "\"");
    return *found;
}

std::string asString(const Value& value, const char* key)
{
    if (!value.IsString())
        wrongKind(key, "a string");
    return std::string(value.GetString(), value.GetStringLength());
}

std::int32_t asI32(const Value& value, const char* key)
{
    if (!value.IsInt())
        wrongKind(key, "a signed 32-bit integer");
    return value.GetInt();
}

std::uint32_t asU32(const Value& value, const char* key)
{
    if (!value.IsUint())
        wrongKind(key, "an unsigned 32-bit integer");
    return value.GetUint();
}

const Value& asArray(const Value& value, const char* key)
{
    if (!value.IsArray())
        wrongKind(key, "an array");
    return value;
}

const Value& asObject(const Value& value, const char* key)
{
    if (!value.IsObject())
        wrongKind(key, "an object");
    return value;
}

std::vector<std::uint32_t> asU32List(const Value& value, const char* key)
{
    std::vector<std::uint32_t> out;
    for (const Value& item : asArray(value, key).GetArray())
        out.push_back(asU32(item, key));
    return out;
}

void loadProperties(const Value& object, std::map<std::string, Variant>& properties)
{
    // Typed texts, read as the graph files read them.
    XModel::loadProperties(asObject(object, "Properties"), properties);
}

std::string propertyText(const Variant& value)
{
    return typedText(value);
}

void parse(const std::string& text, rapidjson::Document& document)
{
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
        throw std::runtime_error(std::string("Platform description is not JSON: ") +
                                 rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                                 std::to_string(document.GetErrorOffset()));
}

void Cursor::properties(const char* key, const std::map<std::string, Variant>& properties)
{
    beginObject(key);
    for (const auto& [name, v] : properties)
        value(name.c_str(), propertyText(v));
    end();
}

} // namespace XModel::platformjson
