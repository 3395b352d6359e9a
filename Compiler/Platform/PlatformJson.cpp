/*
 * Gives the platform readers strict access to JSON values, and words a refusal so that a user can
 * find the place in the file. The accessors check a value's kind and range and throw a ValueError
 * that holds only the value's address. Later, describe searches the document for that address and
 * builds the JSON pointer and message, so the document must still be alive then. Properties go
 * through a stricter path: each text is converted, checked for leftovers and tested for surviving
 * a write and a read.
 */
#include "Compiler/Platform/PlatformJson.h"

#include "Variant/TypedText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <stdexcept>

namespace XModel::platformjson {

namespace {

// Longest value text a refusal quotes.
constexpr std::size_t kQuotedValue = 80;

// A container is shown by its kind alone: writing it would recurse as
// deep as the file nests.
std::string jsonText(const Value& value)
{
    if (value.IsObject())
        return value.MemberCount() == 0 ? "{}" : "{...}";
    if (value.IsArray())
        return value.Empty() ? "[]" : "[...]";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    // The limit counts the quotes of a string as well: a plain text of 100 characters is written
    // as 102 bytes and cut to the first 80 plus "...".
    if (text.size() > kQuotedValue)
        text = text.substr(0, kQuotedValue) + "...";
    return text;
}

// One reference token of a JSON pointer.
std::string token(std::string_view name)
{
    std::string out;
    // Escaping in one pass keeps the '~' of an inserted "~1" from being escaped again: "a/b~c"
    // becomes "a~1b~0c".
    for (char c : name) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// A walk by explicit stack of the containers above the value reached, so
// that neither the nesting depth nor the paths of values passed cost more
// than the document's size: the path is written once, when found.
bool findPath(const Value& root, const Value& wanted, std::string& path)
{
    path.clear();
    // Identity is by address, not by equal content, so `wanted` must be a reference into this very
    // tree, not a copy. The root itself is found with an empty path.
    if (&root == &wanted)
        return true;
    struct Frame {
        const Value* container;
        // Index of the child to visit next; while a child is being looked at or walked through,
        // its own index is therefore `next` - 1.
        rapidjson::SizeType next;
    };
    std::vector<Frame> frames;
    if (root.IsObject() || root.IsArray())
        frames.push_back({&root, 0});
    while (!frames.empty()) {
        const Value& container = *frames.back().container;
        const rapidjson::SizeType count =
            container.IsObject() ? container.MemberCount() : container.Size();
        if (frames.back().next == count) {
            frames.pop_back();
            continue;
        }
        // The index is advanced before the child is pushed, so a return to this frame goes on with
        // the following child.
        const rapidjson::SizeType i = frames.back().next++;
        const Value& child = container.IsObject() ? (container.MemberBegin() + i)->value : container[i];
        if (&child == &wanted) {
            // The open frames spell the path from the root. For the 7 in {"a":[5,{"b":7}]} their
            // `next` values are 1, 2 and 1, which gives "/a/1/b".
            for (const Frame& frame : frames) {
                const rapidjson::SizeType taken = frame.next - 1;
                if (frame.container->IsObject()) {
                    const Value& name = (frame.container->MemberBegin() + taken)->name;
                    path += "/" + token(std::string_view(name.GetString(), name.GetStringLength()));
                } else {
                    path += "/" + std::to_string(taken);
                }
            }
            return true;
        }
        if (child.IsObject() || child.IsArray())
            frames.push_back({&child, 0});
    }
    return false;
}

// Whether the whole text is the number `fromText` reads: no blanks, no
// trailing characters. Integers are digits after an optional "-"; the
// reading itself checks the range.
bool wholeNumber(std::string_view type, std::string_view text)
{
    const bool integer = type == "int32" || type == "int64" || type == "uint32" || type == "uint64";
    if (integer) {
        // A sign is skipped only for types starting with 'i': "-5" passes as int32 but fails as
        // uint32. An empty text or a lone "-" leaves no digits and fails below.
        std::size_t i = !text.empty() && text[0] == '-' && type[0] == 'i' ? 1 : 0;
        if (i == text.size())
            return false;
        for (; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        return true;
    }
    if (type == "double" || type == "float") {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                                  std::chars_format::general);
        // Three conditions are needed: "1e400" sets the error, "1.5x" stops before the end, and
        // "inf" parses but is not finite.
        return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
    }
    if (type == "bool")
        return text == "true" || text == "false" || text == "1" || text == "0";
    // Other types have no number form to check, so their text is accepted as it is.
    return true;
}

const char* const kPropertyKinds = "a text \"type:value\" of one of int32, uint32, int64, uint64, double, float, "
                                   "bool, string, block";

Variant propertyValue(const Value& value, const std::string& name)
{
    if (!value.IsString())
        throw ValueError(value, name, std::string("must be ") + kPropertyKinds);
    const std::string_view text(value.GetString(), value.GetStringLength());
    // Only the first colon separates: "string:a:b" has the type "string" and the text "a:b".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        throw ValueError(value, name, std::string("must be ") + kPropertyKinds, false, "no ':'");
    const std::string_view type = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    Variant read;
    try {
        read = variantFromTypedText(text);
    } catch (const std::exception& e) {
        throw ValueError(value, name, std::string("must be ") + kPropertyKinds, false, e.what());
    }
    // Checked in addition to the conversion above, so that acceptance does not depend on how it
    // treats blanks or trailing characters.
    if (!wholeNumber(type, rest))
        throw ValueError(value, name, "must hold a whole, finite " + std::string(type) + " after the ':'");
    // Written back, the value must read as itself: the file's double text
    // keeps 6 decimals, so 1e-300 would come back as 0.
    const std::string written = typedText(read);
    // Values are compared, not texts, so a number may be spelled differently when written back as
    // long as it reads as equal.
    if (!(variantFromTypedText(written) == read))
        throw ValueError(value, name, "must keep its value when written back", false,
                         "it is written as \"" + written + "\"");
    return read;
}

} // namespace

// The base class is initialised first, so the message is built before `name` and `reason` are
// moved into the members. `at` does not own the value and is valid only as long as its document.
ValueError::ValueError(const Value& value, std::string name, std::string reason, bool absent, std::string more)
    : std::runtime_error("Platform description: \"" + name + "\" " + (absent ? "is missing" : reason)),
      at(&value), key(std::move(name)), why(std::move(reason)), missing(absent), detail(std::move(more))
{
}

// An empty result means either the root or a value not found in it.
std::string pointerOf(const Value& root, const Value& value)
{
    std::string path;
    return findPath(root, value, path) ? path : std::string();
}

std::string describe(const Value& root, const ValueError& error)
{
    std::string path = pointerOf(root, *error.at);
    // For a missing member the error holds the enclosing object, so the key is added to its path:
    // without "Num Inputs" in the FPGA object this gives "/value0/Num Inputs".
    if (error.missing) {
        return "Platform description: missing \"" + error.key + "\" at " + path + "/" + token(error.key) +
               (error.why.empty() ? "" : " (" + error.why + ")");
    }
    // A latency of -3 reads: "Latency" at /value0/Latency must be an integer from 0 to 2147483647,
    // not -3.
    std::string text = "Platform description: \"" + error.key + "\" at " + (path.empty() ? "/" : path) + " " +
                       error.why + ", not " + jsonText(*error.at);
    if (!error.detail.empty())
        text += " (" + error.detail + ")";
    return text;
}

// Null stands both for a missing member and for a value that is no object; the test comes first
// because RapidJSON's FindMember requires an object. The pointer belongs to the document.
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
        throw ValueError(object, key, std::string("must be in an object"));
    const Value* found = findMember(object, key);
    if (found == nullptr)
        throw ValueError(object, key, "", true);
    return *found;
}

std::string asString(const Value& value, const char* key)
{
    if (!value.IsString())
        throw ValueError(value, key, "must be a string");
    // Copying by length keeps a null character inside the string, where a plain C string would
    // end.
    return std::string(value.GetString(), value.GetStringLength());
}

std::int32_t asI32(const Value& value, const char* key, std::int32_t least)
{
    // The kind is tested before the number is fetched, since GetInt is valid only for a value that
    // IsInt accepts. With the default `least` of 0, negative numbers are refused.
    if (!value.IsInt() || value.GetInt() < least)
        throw ValueError(value, key, "must be an integer from " + std::to_string(least) + " to 2147483647");
    return value.GetInt();
}

std::uint32_t asU32(const Value& value, const char* key, std::uint32_t least)
{
    if (!value.IsUint() || value.GetUint() < least)
        throw ValueError(value, key, "must be an integer from " + std::to_string(least) + " to 4294967295");
    return value.GetUint();
}

const Value& asArray(const Value& value, const char* key)
{
    if (!value.IsArray())
        throw ValueError(value, key, "must be an array");
    return value;
}

const Value& asObject(const Value& value, const char* key)
{
    if (!value.IsObject())
        throw ValueError(value, key, "must be an object");
    return value;
}

std::vector<std::uint32_t> asU32List(const Value& value, const char* key, std::uint32_t least)
{
    std::vector<std::uint32_t> out;
    for (const Value& item : asArray(value, key).GetArray())
        out.push_back(asU32(item, key, least));
    // A bad item is reported under the list's key, but the error holds the item itself, so its
    // pointer ends in the index, as in "/value0/Supported Sample Rates/1".
    return out;
}

void loadProperties(const Value& object, std::map<std::string, Variant>& properties)
{
    // Cleared before the kind is checked, so a value that is no object leaves the map empty, not
    // with its old entries.
    properties.clear();
    for (const auto& m : asObject(object, "Properties").GetObject()) {
        std::string name(m.name.GetString(), m.name.GetStringLength());
        // The first of two members of one name counts, as in the graph
        // files.
        if (properties.count(name) == 0) {
            // Converted in a statement of its own, before `name` is moved into the map. A repeated
            // name is skipped without its value being looked at.
            Variant value = propertyValue(m.value, name);
            properties.emplace(std::move(name), std::move(value));
        }
    }
}

std::string propertyText(const Variant& value)
{
    return typedText(value);
}

void parse(const std::string& text, rapidjson::Document& document)
{
    // Without a stop-when-done flag RapidJSON treats content after the first value as an error, so
    // the text must be exactly one document.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError()) {
        // The offset, and the line and column a user finds it by (from 1,
        // the column counted in bytes).
        const std::size_t offset = std::min(document.GetErrorOffset(), text.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < offset; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        throw std::runtime_error(std::string("Platform description is not JSON: ") +
                                 rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                                 std::to_string(offset) + " (line " + std::to_string(line) + ", column " +
                                 std::to_string(offset - lineStart + 1) + ")");
    }
}

void Cursor::properties(const char* key, const std::map<std::string, Variant>& properties)
{
    beginObject(key);
    // The binding is called `v` because one named `value` would hide the member function called
    // here. Entries come out in name order, as the map keeps them.
    for (const auto& [name, v] : properties)
        value(name.c_str(), propertyText(v));
    end();
}

} // namespace XModel::platformjson
