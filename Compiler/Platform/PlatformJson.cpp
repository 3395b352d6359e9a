#include "Compiler/Platform/PlatformJson.h"

#include "Values/Base64Text.h"

#include <rapidjson/error/en.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace XModel::platformjson {

namespace {

[[noreturn]] void wrongKind(const char* key, const char* kind)
{
    throw std::runtime_error(std::string("Platform description: \"") + key + "\" must be " + kind);
}

// Decimal text as strtoll/strtoull read it, refused when nothing was read
// or the value leaves [low, high].
template <class T>
T integerText(const std::string& text, const char* type)
{
    errno = 0;
    char* end = nullptr;
    if constexpr (std::is_signed_v<T>) {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str())
            throw std::invalid_argument("no " + std::string(type) + " number in \"" + text + "\"");
        if (errno == ERANGE || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            throw std::out_of_range("value " + text + " is out of range for " + type);
        return static_cast<T>(v);
    } else {
        // strtoull takes "-1" for its largest value: a negative text is out
        // of range.
        const long long probe = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str() && probe < 0)
            throw std::out_of_range("value " + text + " is out of range for " + type);
        errno = 0;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str())
            throw std::invalid_argument("no " + std::string(type) + " number in \"" + text + "\"");
        if (errno == ERANGE || v > std::numeric_limits<T>::max())
            throw std::out_of_range("value " + text + " is out of range for " + type);
        return static_cast<T>(v);
    }
}

double floatingText(const std::string& text, bool single)
{
    errno = 0;
    char* end = nullptr;
    const double v = single ? std::strtof(text.c_str(), &end) : std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        throw std::invalid_argument("no floating-point number in \"" + text + "\"");
    if (errno == ERANGE)
        throw std::out_of_range("value " + text + " is out of range");
    return v;
}

Variant typedValue(const std::string& type, const std::string& text)
{
    if (type == "int32")
        return Variant(integerText<std::int32_t>(text, "int32_t"));
    if (type == "uint32")
        return Variant(integerText<std::uint32_t>(text, "uint32_t"));
    if (type == "int64")
        return Variant(static_cast<long long>(integerText<std::int64_t>(text, "int64_t")));
    if (type == "uint64")
        return Variant(static_cast<unsigned long long>(integerText<std::uint64_t>(text, "uint64_t")));
    if (type == "string")
        return Variant(text);
    if (type == "bool")
        return Variant(text == "true" || text == "1");
    if (type == "double")
        return Variant(floatingText(text, false));
    if (type == "float")
        return Variant(static_cast<float>(floatingText(text, true)));
    if (type == "block") {
        MBlock block;
        if (!decodeBase64(text, block))
            throw std::invalid_argument("block text is not Base64: \"" + text + "\"");
        return Variant(Variant::Block(block.begin(), block.end()));
    }
    throw std::invalid_argument("unknown property type \"" + type + "\"");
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
    properties.clear();
    for (const auto& m : asObject(object, "Properties").GetObject()) {
        const std::string name(m.name.GetString(), m.name.GetStringLength());
        const std::string text = asString(m.value, name.c_str());
        const auto colon = text.find(':');
        if (colon == std::string::npos)
            throw std::invalid_argument("property " + name + " has no type: \"" + text + "\"");
        properties.insert_or_assign(name, typedValue(text.substr(0, colon), text.substr(colon + 1)));
    }
}

std::string propertyText(const Variant& value)
{
    return std::string(value.typeName()) + ":" + value.toString();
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
