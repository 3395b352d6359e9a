/*
 * Holds the settings of one network endpoint, each as a value and as text, and converts between
 * the two. The constructors run Init first and then hand their arguments to the setters, which
 * parse, log what they refuse in the address and mask, and store. Numeric IPv4 values are in host
 * byte order and become text through Dotted. CopyNetworkInfo works through the public getters and
 * setters, so copied values pass the same checks as new ones.
 */
#include "transport/NetworkInfo.h"
#include "transport/IpAddressText.h"

#include "transport/MacAddress.h"
#include "transport/NetworkInterface.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <cctype>
#include <exception>
#include <sstream>

namespace Quintrel {

namespace {

namespace ip = boost::asio::ip;

// Sixteen NULs, so size() gives 16 while the same string read through c_str() looks empty.
const std::string kIpv6Empty(16, '\0');

std::string Dotted(uint32_t value)
{
    return ip::address_v4(value).to_string();
}

} // namespace

NetworkInfo::NetworkInfo()
{
    Init();
}

NetworkInfo::NetworkInfo(std::string address, uint16_t port)
{
    // Init has to come before the setters, because it would put the port back to zero.
    Init();
    SetIPAddress(address);
    SetPortNo(port);
}

// The setters' results are not passed on. A refused address, mask or MAC leaves that field at its
// default and the others are still set, so a caller who needs to know has to look at the fields
// afterwards.
NetworkInfo::NetworkInfo(const char* address, uint16_t port, const char* mask, const char* gateway, bool dhcp,
                         const char* mac)
{
    Init();
    _dhcp = dhcp;
    SetIPAddress(address);
    SetPortNo(port);
    SetSubnetMask(mask);
    SetGateway(gateway);
    SetMACAddress(mac);
}

NetworkInfo::NetworkInfo(const IpAddress& address, uint16_t port, const char* mask, const char* gateway, bool dhcp,
                         const char* mac)
{
    Init();
    _dhcp = dhcp;
    SetIPAddress(address);
    SetPortNo(port);
    SetSubnetMask(mask);
    SetGateway(gateway);
    SetMACAddress(mac);
}

void NetworkInfo::Init()
{
    SetLogModuleName("NETI");
    _dhcp = false;
    _dynamicDns = false;
    _port = 0;
    _subnetMask = 0;
    _gateway = 0;
    _ipv6AddressText = kIpv6Empty;
    _ipv6SubnetMaskText = kIpv6Empty;
    _ipv6GatewayText = kIpv6Empty;
}

void NetworkInfo::Reset()
{
    _name.clear();
    _ipAddressText.clear();
    _portText.clear();
    _subnetMaskText.clear();
    _gatewayText.clear();
    _macText.clear();
    _ipv6AddressText.clear();
    _ipv6SubnetMaskText.clear();
    _ipv6GatewayText.clear();
    // Init comes last because it refills the IPv6 texts that were just cleared with their 16 NULs.
    Init();
}

bool NetworkInfo::SetIPAddress(const char* address)
{
    const char* text = address ? address : "";
    boost::system::error_code ec;
    // Parsing goes into a local, so a refused text leaves the stored address and its text as they
    // were.
    IpAddress parsed;
    if (!ParseIpAddress(text, parsed, ec)) {
        LogError(*this, "QN6801E Bad IP", text);
        return false;
    }
    try {
        // The copy is the step that may throw. Making it before either member is touched keeps
        // address and text in agreement if it does.
        std::string copy(text);
        _ipAddress = parsed;
        _ipAddressText = std::move(copy);
    } catch (const std::exception& e) {
        LogError(*this, "QN6802E Unable to set IP address", std::string(text) + ";" + e.what());
        return false;
    }
    return true;
}

bool NetworkInfo::SetIPAddress(const IpAddress& address)
{
    _ipAddress = address;
    try {
        _ipAddressText = AddressText(address);
    } catch (const std::exception& e) {
        LogError(*this, "QN6800E Unable to set IP address", address.to_string() + ";" + e.what());
        return false;
    }
    return true;
}

bool NetworkInfo::SetSubnetMask(const char* mask)
{
    const char* text = mask ? mask : "";
    boost::system::error_code ec;
    // The error_code overload reports a bad text through ec instead of throwing.
    const auto v4 = ip::make_address_v4(text, ec);
    if (ec) {
        LogError(*this, "QN6803E Subnet-mask is not valid", text);
        return false;
    }
    _subnetMask = v4.to_uint();
    _subnetMaskText = text;
    _subnetAddress = ParseIpAddressOrAny(text);
    return true;
}

bool NetworkInfo::SetSubnetMask(uint32_t mask)
{
    const std::string text = Dotted(mask);
    _subnetMaskText = text;
    _subnetMask = mask;
    _subnetAddress = ParseIpAddressOrAny(text);
    return true;
}

bool NetworkInfo::SetGateway(const char* gateway)
{
    const char* text = gateway ? gateway : "";
    LogDebug(*this, "QN6100I SetGateway s", text);
    _gateway = 0;
    boost::system::error_code ec;
    const auto v4 = ip::make_address_v4(text, ec);
    if (!ec)
        _gateway = v4.to_uint();
    _gatewayText = Dotted(_gateway);
    LogDebug(*this, "QN6100I SetGateway _gateway_s", _gatewayText);
    return true;
}

bool NetworkInfo::SetGateway(uint32_t gateway)
{
    _gatewayText = Dotted(gateway);
    _gateway = gateway;
    return true;
}

bool NetworkInfo::SetMACAddress(const char* mac)
{
    const MacAddress parsed(mac ? mac : "");
    if (!parsed)
        return false;
    _macText = parsed.getMacAddress();
    return true;
}

void NetworkInfo::SetPortNo(uint16_t port)
{
    _port = port;
    _portText = std::to_string(port);
}

void NetworkInfo::SetPortNo(const char* port)
{
    const char* p = port ? port : "";
    _portText = p;
    // The leading decimal number as atoi reads it, kept to 16 bits. Summing
    // modulo 2^16 gives the same low bits without atoi's overflow.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The mask keeps value below 65536 after each digit, so value * 10 + 9 fits easily in 32 bits.
    // "65537" runs 6, 65, 655, 6553 and then 65537, which is cut to 1.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = (value * 10 + static_cast<uint32_t>(*p - '0')) & 0xffffu;
        ++p;
    }
    // Negation modulo 2^16: "-1" gives 65535. The second mask is for "-0", where 0x10000 - 0 would
    // not fit in 16 bits.
    if (negative)
        value = (0x10000u - value) & 0xffffu;
    _port = static_cast<uint16_t>(value);
}

uint32_t NetworkInfo::GetIPv4address() const
{
    // to_v4 throws for an IPv6 address, so the kind is tested first.
    return _ipAddress.is_v4() ? _ipAddress.to_v4().to_uint() : 0;
}

std::string NetworkInfo::MacAddressToString() const
{
    // An empty MAC text fails to parse and gives an empty string.
    return MacAddress(_macText).getMacAddress();
}

std::string NetworkInfo::ToString() const
{
    std::ostringstream os;
    os << "NetworkInfo:\n";
    os << "\tDhcpEnabled: " << (_dhcp ? "true\n" : "false\n");
    os << "\tMacAddress: " << MacAddressToString() << "\n";
    os << "\tIP Address: " << _ipAddressText << "\n\tPort No: " << _port;
    os << "\n\tSubnet mask: " << Dotted(_subnetMask) << "\n\tGateway: " << Dotted(_gateway) << "\n";
    return os.str();
}

// The source is taken by value, so writing to the destination cannot change what is still to be
// read, even when both are the same record. The name and the dynamic DNS flag are not carried
// over.
void CopyNetworkInfo(NetworkInfo source, NetworkInfo* destination)
{
    if (destination == nullptr)
        return;
    destination->SetIPAddress(source.GetIPAddress());
    destination->SetDHCPEnabled(source.DhcpEnabled());
    // Copying the text keeps a port such as "80abc" as it was written; the number is worked out
    // from it again.
    destination->SetPortNo(source.PortNoStr());
    destination->SetMACAddress(source.MACAddress());
    // For an IPv6 source the destination keeps the mask and gateway it already had.
    if (source.GetIPAddress().is_v4()) {
        destination->SetSubnetMask(source.SubnetMaskStr());
        destination->SetGateway(source.GatewayStr());
    }
}

} // namespace Quintrel
