#pragma once

#include <json/value.h>

#include <cstdint>
#include <list>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace sdi {

// A scalar of a response whose kind the service chooses.
using JsonVariant = std::variant<std::monostate, bool, int, double, std::string>;

// A record names its members, in a fixed order, through
//     template <class A> void members(A& a) { a("name", field); ... }
// and is written and read by that one function.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsCollection : std::false_type {};
template <class T>
struct IsCollection<std::vector<T>> : std::true_type {};
template <class T>
struct IsCollection<std::list<T>> : std::true_type {};
template <class T>
struct IsCollection<std::set<T>> : std::true_type {};

// The compact text of a value: no blanks, members sorted by name, one final
// line feed. The one place the library's deprecated compact writer is used.
std::string compactText(const Json::Value& value);
std::string styledText(const Json::Value& value);

// Builds a JSON value member by member; given a stream, writes the finished
// text there when destroyed.
class JsonCppOutput {
public:
    explicit JsonCppOutput(std::ostream* out = nullptr, bool styled = false) : out_(out), styled_(styled) {}
    JsonCppOutput(const JsonCppOutput&) = delete;
    JsonCppOutput& operator=(const JsonCppOutput&) = delete;
    virtual ~JsonCppOutput();

    // "_0", "_1", ...: the names of unnamed members of an object.
    std::string nextMemberName() { return "_" + std::to_string(counter_++); }

    void writeString(const char* name, const std::string& v) { writeNamed(name, v); }
    void writeInt(const char* name, std::int32_t v) { writeNamed(name, v); }
    // The bits taken as unsigned: -1 is written as 4294967295.
    void writeUInt(const char* name, std::uint32_t v) { writeNamed(name, v); }
    void writeUInt16(const char* name, std::uint16_t v) { writeNamed(name, v); }
    void writeUInt8(const char* name, std::uint8_t v) { writeNamed(name, v); }
    void writeFloat(const char* name, float v) { writeNamed(name, v); }
    void writeBool(const char* name, bool v) { writeNamed(name, v); }

    template <class V>
    void writeNamed(const char* name, const V& v)
    {
        if constexpr (IsOptional<V>::value) {
            if (v)
                writeNamed(name, *v);
        } else {
            if (value_.isNull())
                value_ = Json::Value(Json::objectValue);
            JsonCppOutput nested;
            nested.writeValue(v);
            value_[name] = nested.value_;
        }
    }

    // A scalar replaces the value, or joins an object as its next unnamed
    // member; a record is written member by member.
    template <class V>
    void writeValue(const V& v)
    {
        if constexpr (requires(V& r, JsonCppOutput& o) { r.members(o); }) {
            writeRecord(v);
        } else {
            Json::Value j = toJson(v);
            if (value_.isObject())
                value_[nextMemberName()] = std::move(j);
            else
                value_ = std::move(j);
        }
    }

    template <class R>
    void writeRecord(const R& record)
    {
        if (value_.isObject()) {
            JsonCppOutput nested;
            nested.writeRecord(record);
            value_[nextMemberName()] = nested.value_;
            return;
        }
        value_ = Json::Value(Json::objectValue);
        const_cast<R&>(record).members(*this);
    }

    // A record's member function calls the output with each member.
    template <class V>
    void operator()(const char* name, const V& v)
    {
        writeNamed(name, v);
    }

    const Json::Value& value() const { return value_; }

private:
    static Json::Value toJson(const std::string& v) { return Json::Value(v); }
    static Json::Value toJson(const char* v) { return Json::Value(v); }
    static Json::Value toJson(bool v) { return Json::Value(v); }
    static Json::Value toJson(std::int32_t v) { return Json::Value(v); }
    static Json::Value toJson(std::uint8_t v) { return Json::Value(static_cast<int>(v)); }
    static Json::Value toJson(std::uint16_t v) { return Json::Value(static_cast<int>(v)); }
    static Json::Value toJson(std::uint32_t v) { return Json::Value(static_cast<Json::UInt>(v)); }
    static Json::Value toJson(float v) { return Json::Value(static_cast<double>(v)); }
    static Json::Value toJson(double v) { return Json::Value(v); }
    static Json::Value toJson(const JsonVariant& v);

    Json::Value value_;
    std::ostream* out_;
    std::int32_t counter_ = 0;
    bool styled_;
};

// Reads records back from a JSON value; every mismatch is a
// std::runtime_error with a fixed text.
class JsonCppInput {
public:
    JsonCppInput() = default;
    explicit JsonCppInput(Json::Value value) : value_(std::move(value)) {}

    // A response text: "JsonCppInput: parse failed" when it is not JSON,
    // "JsonCppInput: not an object" when its root is no object. Nesting is
    // bounded by the reader's own depth limit.
    static JsonCppInput parse(const std::string& text);

    void readString(const char* name, std::string& out) { readNamed(name, out); }
    void readFloat(const char* name, float& out) { readNamed(name, out); }

    template <class V>
    void readNamed(const char* name, V& out)
    {
        if (!value_.isObject())
            throw std::runtime_error("JsonCppInput: not an object");
        if constexpr (IsOptional<V>::value) {
            if (!value_.isMember(name)) {
                out.reset();
                return;
            }
            typename V::value_type v{};
            JsonCppInput(value_[name]).readValue(v);
            out = std::move(v);
        } else {
            if (!value_.isMember(name))
                throw std::runtime_error(std::string("JsonCppInput: member not found: ") + name);
            JsonCppInput(value_[name]).readValue(out);
        }
    }

    template <class V>
    void readValue(V& out)
    {
        if constexpr (requires(V& r, JsonCppInput& i) { r.members(i); }) {
            out.members(*this);
        } else if constexpr (IsCollection<V>::value) {
            if (!value_.isArray())
                throw std::runtime_error("JsonCppInput: not an array");
            out.clear();
            for (const Json::Value& element : value_) {
                if (!element.isObject())
                    throw std::runtime_error("JsonCppInput: not an object");
                typename V::value_type item{};
                JsonCppInput(element).readValue(item);
                if constexpr (requires { out.push_back(item); })
                    out.push_back(std::move(item));
                else
                    out.insert(std::move(item));
            }
        } else {
            fromJson(out);
        }
    }

    template <class V>
    void operator()(const char* name, V& v)
    {
        readNamed(name, v);
    }

    const Json::Value& value() const { return value_; }

private:
    void fromJson(std::string& out) const { out = value_.asString(); }
    void fromJson(bool& out) const { out = value_.asBool(); }
    void fromJson(std::int32_t& out) const { out = value_.asInt(); }
    // The low bits of the integer: 258 reads as 2, 65541 as 5.
    void fromJson(std::uint8_t& out) const { out = static_cast<std::uint8_t>(asLowBits()); }
    void fromJson(std::uint16_t& out) const { out = static_cast<std::uint16_t>(asLowBits()); }
    void fromJson(std::int16_t& out) const { out = static_cast<std::int16_t>(asLowBits()); }
    void fromJson(std::uint32_t& out) const { out = value_.asUInt(); }
    void fromJson(float& out) const { out = static_cast<float>(value_.asDouble()); }
    void fromJson(double& out) const { out = value_.asDouble(); }
    void fromJson(JsonVariant& out) const;
    std::uint32_t asLowBits() const;

    Json::Value value_;
};

} // namespace sdi
