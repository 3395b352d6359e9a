#include "messages/SetIP.h"

namespace Quintrel {

const char* const* SetIP::Names()
{
    static const char* const names[] = {"mac", "dhcp", "ipv4", "ipv6", "subnetmask", "gateway", "error", nullptr};
    return names;
}

SetIP::SetIP()
{
    SetParameterNames(Names());
}

std::string SetIP::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const auto& parameter : GetParameters()) {
        const std::string& name = parameter.ParameterName();
        if (name == "dhcp")
            putBool(body, "dhcp", parameter.ParameterValue(0));
        else
            putString(body, name.c_str(), parameter.ParameterValue(0));
    }
    return WriteLine(isRequest, body);
}

} // namespace Quintrel
