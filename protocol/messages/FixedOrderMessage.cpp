#include "messages/FixedOrderMessage.h"

#include "messages/AsciiCase.h"
#include "messages/JsonFormat.h"

#include <exception>
#include <sstream>

namespace Quintrel {

bool FixedOrderMessage::SetParameter(const char* name, const char* value)
{
    if (!IsValidParameterName(name))
        return false;
    std::string key = ToLowerAscii(name);
    if (!value) {
        _parameters.erase(key);
        return true;
    }
    MessageParameter parameter(key, std::string(value));
    _parameters.insert_or_assign(std::move(key), std::move(parameter));
    return true;
}

bool FixedOrderMessage::SetJsonParameter(const char* name, const Json::Value& value)
{
    if (!IsValidParameterName(name))
        return false;
    std::string key = ToLowerAscii(name);
    if (value.isNull()) {
        _parameters.erase(key);
        return true;
    }
    MessageParameter parameter(key, value);
    _parameters.insert_or_assign(std::move(key), std::move(parameter));
    return true;
}

void FixedOrderMessage::SetParameterDirect(const char* name, const char* value)
{
    std::string key = name ? name : "";
    MessageParameter parameter(key.c_str(), value);
    _parameters.insert_or_assign(std::move(key), std::move(parameter));
}

const char* FixedOrderMessage::GetParameter(const char* name) const
{
    if (!name)
        return nullptr;
    const auto it = _parameters.find(ToLowerAscii(name));
    return it == _parameters.end() ? nullptr : it->second.ParameterValue(0);
}

void FixedOrderMessage::GetJsonParameter(Json::Value& out, const char* name) const
{
    const auto it = name ? _parameters.find(ToLowerAscii(name)) : _parameters.end();
    if (it == _parameters.end()) {
        out = Json::Value(Json::nullValue);
        return;
    }
    it->second.ParameterJsonValue(out, 0);
}

void FixedOrderMessage::DeleteParameter(const char* name)
{
    if (name)
        _parameters.erase(ToLowerAscii(name));
}

std::vector<MessageParameter> FixedOrderMessage::GetParameters() const
{
    std::vector<MessageParameter> out;
    if (const char* const* names = ParameterNames())
        for (const char* const* p = names; *p; ++p)
            if (const char* value = GetParameter(*p))
                out.emplace_back(std::string(*p), std::string(value));
    return out;
}

std::string FixedOrderMessage::ToNetworkFormat(bool isRequest) const
{
    std::ostringstream out;
    GetMessageForwardInfo().PutMessageForwardHeader(out);
    out << ToJson(isRequest);
    return out.str();
}

bool FixedOrderMessage::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    return FromJson(isRequest, text, error);
}

std::string FixedOrderMessage::ToJson(bool isRequest) const
{
    std::string text = isRequest ? "" : "@";
    text += CommandName();
    text += ' ';
    Json::Value body(Json::objectValue);
    for (const auto& parameter : GetParameters())
        body[parameter.ParameterName()] = parameter.ParameterValue(0);
    text += JsonFormat::Write(body);
    return text;
}

bool FixedOrderMessage::FromJson(bool isRequest, const std::string& text, std::string& error)
{
    try {
        // The receiver stores the routing header itself; here it is only
        // skipped, on a scratch copy.
        MessageForwardInfo scratch = GetMessageForwardInfo();
        const std::string rest = scratch.PullHeader(text);
        Json::Value root(Json::objectValue);
        if (!ParseJson(rest, root, error))
            return false;
        if (!root.isObject())
            return true;
        std::string value;
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string key = it.name();
            // A key with a NUL byte would name a different parameter once
            // seen as a C text.
            if (key.find('\0') != std::string::npos)
                continue;
            if (!JsonFormat::ScalarToText(*it, value))
                continue;
            // A parameter is a C text: a NUL would cut the value short and
            // leave a different one ("a/b\0c" would name "a/b"). Refused in
            // the words the transfers use for an unusable parameter.
            if (value.find('\0') != std::string::npos) {
                error = key + " parameter invalid";
                return false;
            }
            SetParameter(key.c_str(), value.c_str());
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

std::string FixedOrderMessage::WriteWithCounts(bool isRequest, std::initializer_list<const char*> counts) const
{
    Json::Value body(Json::objectValue);
    for (const auto& parameter : GetParameters()) {
        const std::string& name = parameter.ParameterName();
        bool isCount = false;
        for (const char* n : counts)
            isCount = isCount || name == n;
        if (isCount)
            putUint(body, name.c_str(), parameter.ParameterValue(0));
        else
            putString(body, name.c_str(), parameter.ParameterValue(0));
    }
    return WriteLine(isRequest, body);
}

} // namespace Quintrel
