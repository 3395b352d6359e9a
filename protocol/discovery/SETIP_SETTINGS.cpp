#include "discovery/SETIP_SETTINGS.h"

#include "messages/Message.h"
#include "messages/SetIP.h"
#include "transport/IpAddressText.h"
#include "transport/MacAddress.h"

#include <boost/asio/ip/address.hpp>

namespace Quintrel {

namespace {

std::string TextOf(const Message& message, const char* name)
{
    const char* value = message.GetParameter(name);
    return value ? value : std::string();
}

} // namespace

SETIP_SETTINGS ReadSetIPSettings(const Message& message)
{
    SETIP_SETTINGS settings;
    if (const char* mac = message.GetParameter("mac"))
        if (const MacAddress parsed(mac); parsed)
            settings.mac = parsed.getMacAddress();
    settings.gateway = TextOf(message, "gateway");
    settings.subnetmask = TextOf(message, "subnetmask");
    if (const char* v4 = message.GetParameter("ipv4"))
        settings.ip = v4;
    else if (const char* v6 = message.GetParameter("ipv6"))
        settings.ip = v6;
    settings.dhcp = TextOf(message, "dhcp") == "true";
    settings.success = TextOf(message, "error").empty();
    return settings;
}

void WriteSetIPSettings(const SETIP_SETTINGS& settings, SetIP& message, bool isReply)
{
    if (const MacAddress mac(settings.mac); mac)
        message.SetParameter("mac", mac.getMacAddress().c_str());
    if (!settings.ip.empty()) {
        boost::asio::ip::address address;
        if (ParseIpAddress(settings.ip, address))
            message.SetParameter(address.is_v6() ? "ipv6" : "ipv4", settings.ip.c_str());
    }
    message.SetParameter("dhcp", settings.dhcp ? "true" : "false");
    if (!settings.subnetmask.empty())
        message.SetParameter("subnetmask", settings.subnetmask.c_str());
    if (!settings.gateway.empty())
        message.SetParameter("gateway", settings.gateway.c_str());
    if (isReply && !settings.success)
        message.SetParameter("error",
                             settings.error.empty() ? "Unable to update network settings" : settings.error.c_str());
}

} // namespace Quintrel
