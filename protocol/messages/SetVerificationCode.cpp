#include "messages/SetVerificationCode.h"

namespace Quintrel {

const char* const* SetVerificationCode::Names()
{
    static const char* const names[] = {"current", "new", "error", nullptr};
    return names;
}

SetVerificationCode::SetVerificationCode()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string SetVerificationCode::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    if (isRequest) {
        if (IsParameterSet("current"))
            putString(body, "current", GetParameter("current"));
        if (IsParameterSet("new"))
            putString(body, "new", GetParameter("new"));
        else
            putNul(body, "new");
    } else if (IsParameterSet("error")) {
        putString(body, "error", GetParameter("error"));
    }
    return WriteLine(isRequest, body);
}

bool SetVerificationCode::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    for (const char* name : {"current", "new", "error"})
        if (NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    return true;
}

} // namespace Quintrel
