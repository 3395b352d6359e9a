#pragma once

#include <json/json.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The values a compact line must write as jsoncpp's writer does: texts that
// need escaping or are no valid UTF-8, numbers at their ends, deep nesting.

inline Json::Value JsonObject(std::initializer_list<std::pair<std::string, Json::Value>> members)
{
    Json::Value value(Json::objectValue);
    for (const auto& [name, member] : members)
        value[name] = member;
    return value;
}

inline std::vector<std::string> WriterTexts()
{
    return {std::string(),
            "plain",
            "quote\" and \\ back /",
            "\b\f\n\r\t",
            "\x01\x1f\x7f",
            "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
            "bad \xff\xfe \xc3 \xe2\x82",
            std::string("nul\0inside", 10)};
}

inline Json::Value WriterNumbers()
{
    Json::Value numbers(Json::arrayValue);
    for (const Json::Value& number :
         {Json::Value(std::numeric_limits<Json::Int64>::min()), Json::Value(-1), Json::Value(0),
          Json::Value(std::numeric_limits<Json::UInt64>::max()), Json::Value(0.1), Json::Value(-0.0),
          Json::Value(1e300), Json::Value(3.0), Json::Value(1.0 / 3), Json::Value(5e-324),
          Json::Value(std::numeric_limits<double>::infinity()), Json::Value(std::nan(""))})
        numbers.append(number);
    return numbers;
}

// Objects and arrays nested `levels` deep around a number.
inline Json::Value DeepValue(int levels)
{
    Json::Value deep = 1;
    for (int i = 0; i < levels; ++i) {
        Json::Value outer(Json::arrayValue);
        outer.append(std::move(deep));
        deep = JsonObject({{"d", std::move(outer)}});
    }
    return deep;
}

// The writer's compact text of a copy of `message` (null as an empty
// object) with "gatewayid" set to `id`, without comments, and a line feed:
// what a sent line must be, byte for byte.
inline std::string WritersLine(const Json::Value& message, const std::string& id)
{
    Json::Value copy = message.isNull() ? Json::Value(Json::objectValue) : message;
    copy["gatewayid"] = id;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, copy) + "\n";
}
