#include "messages/Locate.h"

#include "messages/NumberText.h"

namespace Quintrel {

const char* const* Locate::Names()
{
    static const char* const names[] = {"guid", "mac", "name", "timeout", "ip", "port", nullptr};
    return names;
}

Locate::Locate()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string Locate::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    uint16_t port = 0;
    if (IsParameterSet("port") && ParseUInt16Text(GetParameter("port"), port))
        body["port"] = static_cast<Json::UInt>(port);
    // A negative timeout means "none given" and is not sent.
    int32_t timeout = 0;
    if (IsParameterSet("timeout") && ParseInt32Text(GetParameter("timeout"), timeout) && timeout >= 0)
        body["timeout"] = static_cast<Json::UInt>(timeout);
    return WriteLine(isRequest, body);
}

bool Locate::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    for (const char* name : {"timeout", "port"})
        if (IntegerText(root, name, value) || NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    return true;
}

} // namespace Quintrel
