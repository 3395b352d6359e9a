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
    WriteIdentity(body);
    return WriteLine(isRequest, body);
}

bool Identify::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    ReadIdentity(root);
    return true;
}

} // namespace Quintrel
