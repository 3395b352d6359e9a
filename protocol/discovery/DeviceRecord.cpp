#include "discovery/DeviceRecord.h"

#include "discovery/GuidText.h"
#include "messages/AsciiCase.h"
#include "messages/Message.h"
#include "messages/MessageParameter.h"
#include "messages/NumberText.h"
#include "transport/IpAddressText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Quintrel {

namespace {

bool EqualsIgnoreCase(const std::string& a, const char* b) { return ToLowerAscii(a) == b; }

// The address of the text, or the any-address when it is none.
bool ParseIp(const std::string& text, boost::asio::ip::address& out, boost::system::error_code& ec)
{
    if (ParseIpAddress(text, out, ec))
        return true;
    out = boost::asio::ip::address_v4::any();
    return false;
}

// The whole text as a signed 64-bit number (white space and a sign before
// it allowed); 0 when anything follows or it does not fit.
int64_t Int64OrZero(const char* text)
{
    const std::string_view whole(text ? text : "");
    const LeadingDecimal r = ReadLeadingDecimal(whole);
    return r.end == whole.size() ? r.Int64OrZero() : 0;
}

} // namespace

DeviceRecord::DeviceRecord(const Guid& g) : guid(g) {}

DeviceRecord::DeviceRecord(const boost::asio::ip::address& ip, uint16_t port) : ipAddress(ip)
{
    info.ipAddress = ip.to_string();
    info.port = port;
}

bool DeviceRecord::_GetIPAddress(const char* word, const Message* message, boost::asio::ip::address& out)
{
    if (!word) {
        LogError(*this, "QN5900E _GetIPAddress no name param");
        return false;
    }
    if (!message) {
        LogError(*this, "QN5901E _GetIPAddress no message param");
        return false;
    }
    const char* value = message->GetParameter(word);
    if (!value) {
        LogDebug(*this, "QN5902I _GetIPAddress no value for param", word);
        return false;
    }
    if (!*value) {
        if (EqualsIgnoreCase(word, "ip")) {
            LogWarning(*this, "QN5903W _GetIPAddress IP param value empty");
            return false;
        }
        return true;
    }
    boost::system::error_code ec;
    if (!ParseIp(value, out, ec)) {
        std::ostringstream os;
        os << "QN5904E _GetIPAddress error (" << ec.category().name() << ":" << ec.value() << ") message ("
           << ec.message() << ") name (" << word << ") value (" << value << ")\n";
        LogError(*this, os.str());
        return false;
    }
    return true;
}

bool DeviceRecord::FromDiscoReply(const Message* message)
{
    if (!message)
        return false;
    const DeviceInfo previous = info;
    _GetIPAddress("ip", message, ipAddress);
    _GetIPAddress("subnetmask", message, maskAddress);
    _GetIPAddress("gateway", message, gatewayAddress);

    info.dhcp = false;
    if (const char* dhcp = message->GetParameter("dhcp")) {
        // Older devices send "0" for DHCP; "1" is a static address.
        std::string d = ToLowerAscii(dhcp);
        info.dhcp = d == "dhcp" || d == "0" || d == "true";
    }
    if (const char* v = message->GetParameter("port"))
        info.port = LeadingPort16(v);
    if (const char* v = message->GetParameter("replyport"))
        info.replyPort = LeadingPort16(v);
    if (const char* v = message->GetParameter("mode"))
        info.mode = v;
    if (const char* v = message->GetParameter("descriptorversion"))
        info.descriptorVersion = v;
    if (const char* v = message->GetParameter("protocolversion"))
        info.protocolVersion = v;

    // Another form of text leaves the flag as it was.
    uint64_t parts[4] = {};
    if (ReadFourPartVersion(info.protocolVersion, parts))
        oldProtocol = parts[0] == 0 || (parts[0] == 1 && parts[1] < 8);
    if (const char* v = message->GetParameter("version"))
        info.version = v;
    info.deviceListTime = Int64OrZero(message->GetParameter("devicelisttime"));
    if (const char* v = message->GetParameter("name"))
        info.name = v;
    if (info.name.find('&') != std::string::npos) {
        LogError(*this, "QND888E Invalid device name", info.name);
        return false;
    }
    const std::pair<const char*, std::string DeviceInfo::*> texts[] = {
        {"mac", &DeviceInfo::mac},
        {"devicestate", &DeviceInfo::deviceState},
        {"label", &DeviceInfo::label},
        {"locating", &DeviceInfo::locating},
        {"location", &DeviceInfo::location},
        {"container", &DeviceInfo::container},
        {"model", &DeviceInfo::model},
        {"family", &DeviceInfo::family},
        {"fingerprint", &DeviceInfo::fingerprint},
        {"classname", &DeviceInfo::className},
        {"manufacturer", &DeviceInfo::manufacturer},
        {"serialnumber", &DeviceInfo::serialNumber},
        {"exclusions", &DeviceInfo::exclusions},
    };
    for (const auto& [word, field] : texts)
        if (const char* v = message->GetParameter(word))
            info.*field = v;
    UpdateAddressTexts();
    CheckChanged(previous);
    return true;
}

bool DeviceRecord::FromParameterList(const std::vector<MessageParameter>& parameters)
{
    static const std::pair<const char*, std::string DeviceInfo::*> texts[] = {
        {"classname", &DeviceInfo::className},
        {"container", &DeviceInfo::container},
        {"descriptorversion", &DeviceInfo::descriptorVersion},
        {"devicestate", &DeviceInfo::deviceState},
        {"family", &DeviceInfo::family},
        {"fingerprint", &DeviceInfo::fingerprint},
        {"label", &DeviceInfo::label},
        {"locating", &DeviceInfo::locating},
        {"location", &DeviceInfo::location},
        {"mac", &DeviceInfo::mac},
        {"manufacturer", &DeviceInfo::manufacturer},
        {"mode", &DeviceInfo::mode},
        {"model", &DeviceInfo::model},
        {"protocolversion", &DeviceInfo::protocolVersion},
        {"serialnumber", &DeviceInfo::serialNumber},
        {"version", &DeviceInfo::version},
    };
    const std::pair<const char*, boost::asio::ip::address*> addresses[] = {
        {"gateway", &gatewayAddress}, {"subnetmask", &maskAddress}, {"ip", &ipAddress}};

    for (const auto& p : parameters) {
        const std::string& word = p.ParameterName();
        if (word.empty() || p.GetNumberOfValues() == 0)
            continue;
        const std::string value = p.ParameterValue(0);
        auto text = std::find_if(std::begin(texts), std::end(texts), [&](const auto& t) { return word == t.first; });
        if (text != std::end(texts)) {
            info.*(text->second) = value;
            continue;
        }
        auto addr = std::find_if(std::begin(addresses), std::end(addresses),
                                 [&](const auto& a) { return word == a.first; });
        if (addr != std::end(addresses)) {
            boost::system::error_code ec;
            ParseIp(value, *addr->second, ec);
            continue;
        }
        const std::string lower = ToLowerAscii(word);
        if (lower == "devicelisttime") {
            info.deviceListTime = static_cast<int>(LeadingInt64(value.c_str()));
        } else if (lower == "dhcp") {
            info.dhcp = ToLowerAscii(value) == "dhcp";
        } else if (lower == "name") {
            info.name = value;
            if (value.empty())
                break;
        } else if (lower == "port") {
            info.port = static_cast<uint16_t>(LeadingInt64(value.c_str()));
        } else if (lower == "replyport") {
            info.replyPort = static_cast<uint16_t>(LeadingInt64(value.c_str()));
        }
    }
    if (!info.name.empty() && !ipAddress.is_unspecified()) {
        UpdateAddressTexts();
        return true;
    }
    return false;
}

void DeviceRecord::UpdateAddressTexts()
{
    info.guid = GuidToText(guid);
    info.ipAddress = ipAddress.to_string();
    info.subnetMask = maskAddress.to_string();
    info.gateway = gatewayAddress.to_string();
}

void DeviceRecord::CheckChanged(const DeviceInfo& p)
{
    const DeviceInfo& i = info;
    changed = i.name != p.name || i.deviceState != p.deviceState || i.label != p.label ||
              i.locating != p.locating || i.location != p.location || i.container != p.container ||
              i.exclusions != p.exclusions || i.model != p.model || i.family != p.family ||
              i.className != p.className || i.manufacturer != p.manufacturer || i.version != p.version ||
              i.serialNumber != p.serialNumber || i.descriptorVersion != p.descriptorVersion ||
              i.dhcp != p.dhcp || i.protocolVersion != p.protocolVersion || i.fingerprint != p.fingerprint ||
              i.ipAddress != p.ipAddress || i.port != p.port || i.subnetMask != p.subnetMask ||
              i.gateway != p.gateway || i.mac != p.mac || i.mode != p.mode || i.replyPort != p.replyPort;
}

} // namespace Quintrel
