/*
 * Carries the two texts "code" and "error" between the message's parameters and a JSON body.
 */
#include "messages/Authenticate.h"

namespace Quintrel {

const char* const* Authenticate::Names()
{
    // The null ends the list, as no count goes with it.
    static const char* const names[] = {"code", "error", nullptr};
    return names;
}

Authenticate::Authenticate()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string Authenticate::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const char* name : {"code", "error"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    return WriteLine(isRequest, body);
}

bool Authenticate::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    // Neither name is required: once the body could be read, the answer is true even if both are
    // missing.
    for (const char* name : {"code", "error"})
        if (NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    return true;
}

} // namespace Quintrel
