#include "messages/SendDiscoMsg.h"

#include <cstring>

namespace Quintrel {

const char* const* SendDiscoMsg::Names()
{
    static const char* const names[] = {"service", nullptr};
    return names;
}

SendDiscoMsg::SendDiscoMsg()
{
    SetParameterNames(Names());
    SeedParameters();
}

std::string SendDiscoMsg::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    // Unlike the other seeded classes an empty "service" is still sent.
    const char* service = GetParameter("service");
    if (service && std::strcmp(service, "service") != 0)
        putString(body, "service", service);
    return WriteLine(isRequest, body);
}

bool SendDiscoMsg::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    if (NonEmptyString(root, "service", value))
        SetParameter("service", value.c_str());
    return true;
}

} // namespace Quintrel
