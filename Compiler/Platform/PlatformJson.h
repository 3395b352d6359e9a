#pragma once

// What the platform readers and writers share: strict member access over a
// RapidJSON document, the typed property texts, and a cursor over the
// string archive for writing.
//
// The JSON archive comes first: it configures RapidJSON for everyone.
#include "Stream/JsonStringArchive.h"

#include <rapidjson/document.h>

#include "Exceptions/XModelException.h"
#include "Variant/Variant.h"

#include <cstdint>
#include <exception>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel::platformjson {

using Value = rapidjson::Value;

// A value the description cannot take, thrown where it is read. The
// reader that parsed the document turns it into a text that names the
// value's place in the file (`reading`): the readers of single values know
// the value, not where it stands.
class ValueError : public std::runtime_error {
public:
    // `at` is the value itself or, for a missing member, the object that
    // lacks it; `why` says what the value must be.
    ValueError(const Value& at, std::string key, std::string why, bool missing = false, std::string detail = {});
    const Value* at;
    std::string key;
    std::string why;
    bool missing;
    // A text of its own the refusal carries after the value, when not empty.
    std::string detail;
};

// The JSON pointer of `value` inside `root` ("" for the root itself, empty
// when it is not inside).
std::string pointerOf(const Value& root, const Value& value);
// The refusal's text: the property, its JSON pointer in the file and the
// value as written.
std::string describe(const Value& root, const ValueError& error);
// Runs `read` over the document `root`; a ValueError leaves it as a
// std::runtime_error with the text `describe` gives.
template <class Read>
void reading(const Value& root, Read&& read)
{
    try {
        read();
    } catch (const ValueError& e) {
        throw std::runtime_error(describe(root, e));
    }
}

// The member `key` of an object; a value that is no object or lacks it is
// refused.
const Value& member(const Value& object, const char* key);
const Value* findMember(const Value& object, const char* key);

// Strict kinds: a string, an integer of the signed or unsigned 32-bit
// range from `least` on, written as digits (1.0 and 1e3 are no integers),
// an array, an object. Anything else is refused.
std::string asString(const Value& value, const char* key);
std::int32_t asI32(const Value& value, const char* key, std::int32_t least = 0);
std::uint32_t asU32(const Value& value, const char* key, std::uint32_t least = 0);
const Value& asArray(const Value& value, const char* key);
const Value& asObject(const Value& value, const char* key);
std::vector<std::uint32_t> asU32List(const Value& value, const char* key, std::uint32_t least = 0);

// A properties object: the map is cleared, then each member's string
// "type:text" becomes a variant. The text must be the whole value (no
// trailing characters), a number must be finite, and the value must keep
// itself through the text the writer gives it: the description is written
// back for validation and for the compile package. A member that is no such
// string is refused; the members before it stay.
void loadProperties(const Value& object, std::map<std::string, Variant>& properties);
// "type:text" of a variant.
std::string propertyText(const Variant& value);

// Parses the whole text as one JSON document (iteratively: nesting depth
// costs no stack); malformed text throws std::runtime_error.
void parse(const std::string& text, rapidjson::Document& document);

// Names and values in the string archive's node rules.
class Cursor {
public:
    explicit Cursor(JsonStringArchive& archive) : archive_(archive) {}
    void beginObject(const char* key)
    {
        archive_.setNextName(key);
        archive_.startNode();
    }
    void beginArray(const char* key)
    {
        archive_.setNextName(key);
        archive_.startNode();
        archive_.makeArray();
    }
    // An object element of the array being written.
    void beginElement() { archive_.startNode(); }
    void end() { archive_.finishNode(); }
    template <class T>
    void value(const char* key, const T& v)
    {
        archive_.setNextName(key);
        archive_.writeName();
        archive_.saveValue(v);
    }
    template <class T>
    void element(const T& v)
    {
        archive_.writeName();
        archive_.saveValue(v);
    }
    void properties(const char* key, const std::map<std::string, Variant>& properties);

private:
    JsonStringArchive& archive_;
};

} // namespace XModel::platformjson

namespace XModel {
namespace platformjson {

// Whether every entry of the left map is in the right one with an equal
// value; entries only the right one has are not looked at.
template <class Map, class Equal>
bool containedIn(const Map& left, const Map& right, Equal equal)
{
    for (const auto& [key, value] : left) {
        const auto it = right.find(key);
        if (it == right.end() || !equal(value, it->second))
            return false;
    }
    return true;
}
template <class Map>
bool containedIn(const Map& left, const Map& right)
{
    return containedIn(left, right, [](const auto& a, const auto& b) { return a == b; });
}

// The check that a description survives being written and read back: a
// failure to write or to read is one problem, a copy that differs another;
// the description's own checkErrors throws each. `source` names the place a
// failure to write or read is reported from; none when null.
template <class Description>
void checkRoundTrip(const Description& description, Description& copy, const char* source, unsigned line)
{
    XModelException errors;
    std::string text;
    try {
        text = description.serialize();
    } catch (const std::exception& cause) {
        errors.appendLine("Unable to serialize");
        errors.appendCause(cause);
        if (source)
            errors.appendLocation(source, line);
    }
    if (!text.empty()) {
        try {
            std::istringstream in(text);
            copy.deserialize(in);
        } catch (const std::exception& cause) {
            errors.appendLine("Unable to deserialize original json:" + text);
            errors.appendCause(cause);
            if (source)
                errors.appendLocation(source, line);
        }
    }
    description.checkErrors(errors);
    if (description != copy) {
        errors.appendLine("Lost data during serialization/deserialization");
        errors.appendLine("pre: " + text);
        errors.appendLine("post: " + copy.serialize());
    }
    description.checkErrors(errors);
}

} // namespace platformjson
} // namespace XModel

// The members of each part of a description, read from or written to its
// object.
namespace XModel {
class AudioIOPort;
class DeviceSpecification;
class FpgaSpecification;
class PlatformSpecification;
namespace platformjson {
void loadJson(const Value& object, AudioIOPort& port);
void saveJson(Cursor& out, const AudioIOPort& port);
void loadJson(const Value& object, DeviceSpecification& device);
void saveJson(Cursor& out, const DeviceSpecification& device);
void loadJson(const Value& object, FpgaSpecification& fpga);
void saveJson(Cursor& out, const FpgaSpecification& fpga);
void loadJson(const Value& object, PlatformSpecification& platform);
void saveJson(Cursor& out, const PlatformSpecification& platform);
} // namespace platformjson
} // namespace XModel
