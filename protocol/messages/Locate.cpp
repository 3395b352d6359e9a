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
    WriteIdentity(body);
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
    ReadIdentity(root);
    std::string value;
    if (IntegerText(root, "timeout", value) || NonEmptyString(root, "timeout", value))
        SetParameter("timeout", value.c_str());
    return true;
}

} // namespace Quintrel
