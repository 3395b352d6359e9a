/*
 * Lets a message travel as its bare command word: text without an opening bracket reads as an
 * empty object, and a body without members is not written.
 */
#include "messages/OptionalArgsMessage.h"

#include "messages/JsonFormat.h"

namespace Quintrel {

bool OptionalArgsMessage::ParseJson(const std::string& text, Json::Value& root, std::string& error) const
{
    if (text.find_first_of("{[") == std::string::npos) {
        root = Json::Value(Json::objectValue);
        return true;
    }
    return Message::ParseJson(text, root, error);
}

std::string OptionalArgsMessage::ToJson(bool isRequest) const
{
    std::string text = isRequest ? "" : "@";
    text += CommandName();
    const auto parameters = GetParameters();
    if (parameters.empty())
        return text;
    Json::Value body(Json::objectValue);
    for (const auto& parameter : parameters) {
        const char* value = parameter.ParameterValue(0);
        // Parameters with an empty value are left out, so a message whose values are all empty
        // ends as "{}" and shrinks to the word below.
        if (*value)
            body[parameter.ParameterName()] = value;
    }
    const std::string json = JsonFormat::Write(body);
    if (json == "{}")
        return text;
    text += ' ';
    text += json;
    return text;
}

} // namespace Quintrel
