#include "messages/MessageParameter.h"

#include "messages/JsonFormat.h"

namespace Quintrel {

MessageParameter::MessageParameter(const std::string& name, const std::string& value)
    : _name(name), _values{ValueFromText(value)}
{
}

MessageParameter::MessageParameter(const char* name, const char* value) : _name(name ? name : "")
{
    if (value)
        _values.push_back(ValueFromText(value));
}

MessageParameter::MessageParameter(const std::string& name, const std::vector<std::string>& values) : _name(name)
{
    _values.reserve(values.size());
    for (const auto& v : values)
        _values.push_back(ValueFromText(v));
}

MessageParameter::MessageParameter(const std::string& name, const Json::Value& value) : _name(name), _values{value}
{
}

Json::Value MessageParameter::ValueFromText(const std::string& text)
{
    // Only a text that can start an array or an object (after blanks or a
    // comment) is worth parsing; everything else is a string as it stands.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text[first] == '[' || text[first] == '{' || text[first] == '/')) {
        Json::Value parsed;
        std::string error;
        if (JsonFormat::Read(text, parsed, error) && (parsed.isArray() || parsed.isObject()))
            return parsed;
    }
    return Json::Value(text);
}

const char* MessageParameter::ParameterValue(uint64_t index) const
{
    static const char empty[] = "";
    if (index >= _values.size())
        return empty;
    const Json::Value& value = _values[static_cast<std::size_t>(index)];
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        _valueText.assign(begin, end);
    } else {
        _valueText = JsonFormat::WriteParameterValue(value);
    }
    return _valueText.c_str();
}

void MessageParameter::ParameterJsonValue(Json::Value& out, uint64_t index) const
{
    if (index < _values.size())
        out = _values[static_cast<std::size_t>(index)];
}

} // namespace Quintrel
