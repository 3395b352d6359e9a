#include "messages/StartTLS.h"

namespace Quintrel {

const char* const* StartTLS::Names()
{
    static const char* const names[] = {"error", nullptr};
    return names;
}

StartTLS::StartTLS()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string StartTLS::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    if (IsParameterSet("error"))
        putString(body, "error", GetParameter("error"));
    return WriteLine(isRequest, body);
}

bool StartTLS::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    if (NonEmptyString(root, "error", value))
        SetParameter("error", value.c_str());
    return true;
}

} // namespace Quintrel
