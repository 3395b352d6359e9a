#include "messages/Identify.h"

#include "messages/NumberText.h"

namespace Quintrel {

const char* const* Identify::Names()
{
    static const char* const names[] = {"guid", "mac", "name", "ip", "port", nullptr};
    return names;
}

Identify::Identify()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string Identify::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    uint16_t port = 0;
    if (IsParameterSet("port") && ParseUInt16Text(GetParameter("port"), port))
        body["port"] = static_cast<Json::UInt>(port);
    return WriteLine(isRequest, body);
}

bool Identify::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    if (IntegerText(root, "port", value) || NonEmptyString(root, "port", value))
        SetParameter("port", value.c_str());
    return true;
}

} // namespace Quintrel
