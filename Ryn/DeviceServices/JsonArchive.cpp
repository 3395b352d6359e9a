#include "Ryn/DeviceServices/JsonArchive.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <sstream>

namespace sdi {

// The compact and the old reader are deprecated in the library but fix the
// texts the services receive and accept; they are used here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string compactText(const Json::Value& value)
{
    Json::FastWriter writer;
    return writer.write(value);
}

std::string styledText(const Json::Value& value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

JsonCppInput JsonCppInput::parse(const std::string& text)
{
    Json::Value root;
    Json::Reader reader(Json::Features::all());
    std::istringstream in(text);
    bool ok = false;
    try {
        ok = reader.parse(in, root, true);
    } catch (const std::exception&) {
        // The reader's own depth limit ends a nesting too deep to read.
        ok = false;
    }
    if (!ok)
        throw std::runtime_error("JsonCppInput: parse failed");
    if (!root.isObject())
        throw std::runtime_error("JsonCppInput: not an object");
    return JsonCppInput(std::move(root));
}
#pragma GCC diagnostic pop

JsonCppOutput::~JsonCppOutput()
{
    if (out_ != nullptr)
        *out_ << (styled_ ? styledText(value_) : compactText(value_));
}

Json::Value JsonCppOutput::toJson(const JsonVariant& v)
{
    return std::visit(
        [](const auto& held) -> Json::Value {
            using H = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<H, std::monostate>)
                return Json::Value();
            else
                return Json::Value(held);
        },
        v);
}

std::uint32_t JsonCppInput::asLowBits() const
{
    return static_cast<std::uint32_t>(value_.asInt());
}

void JsonCppInput::fromJson(JsonVariant& out) const
{
    if (value_.isNull()) {
        out = std::monostate{};
    } else if (value_.isBool()) {
        out = value_.asBool();
    } else if (value_.isNumeric()) {
        // jsoncpp's integral test: every int and uint, and a real with no
        // fraction inside [-2^63, 2^64); asInt then raises for what does not
        // fit 32 bits.
        if (value_.isIntegral())
            out = value_.asInt();
        else
            out = value_.asDouble();
    } else if (value_.isString()) {
        out = value_.asString();
    } else {
        throw std::runtime_error("JsonCppInput: not a json value");
    }
}

} // namespace sdi
