#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace Quintrel {

// One network endpoint of the system: address, port, IPv4 mask and
// gateway, MAC address, adapter name and two adapter flags. Each setter
// keeps the numeric value and its text side by side.
class QNTL_API NetworkInfo : public QuintrelLoggable {
public:
    using IpAddress = boost::asio::ip::address;

    NetworkInfo();
    NetworkInfo(std::string address, uint16_t port);
    NetworkInfo(const char* address, uint16_t port, const char* mask, const char* gateway, bool dhcp,
                const char* mac);
    NetworkInfo(const IpAddress& address, uint16_t port, const char* mask, const char* gateway, bool dhcp,
                const char* mac);
    NetworkInfo(const NetworkInfo&) = default;
    NetworkInfo(NetworkInfo&&) = default;
    NetworkInfo& operator=(const NetworkInfo&) = default;
    NetworkInfo& operator=(NetworkInfo&&) = default;
    ~NetworkInfo() = default;

    // Flags, port, mask and gateway to zero and the IPv6 texts to 16 NUL
    // characters; the other texts and both addresses keep their values.
    void Init();
    // Empties every text, then Init; the two addresses keep their values.
    void Reset();

    // A text that is neither IPv6 (scope id allowed) nor IPv4 is refused and
    // logged; the text is kept exactly as given.
    bool SetIPAddress(const char* address);
    bool SetIPAddress(const std::string& address) { return SetIPAddress(address.c_str()); }
    bool SetIPAddress(const IpAddress& address);
    // Only IPv4 masks are accepted.
    bool SetSubnetMask(const char* mask);
    bool SetSubnetMask(const std::string& mask) { return SetSubnetMask(mask.c_str()); }
    bool SetSubnetMask(uint32_t mask);
    // A text that is no IPv4 address stores 0.0.0.0; always true.
    bool SetGateway(const char* gateway);
    bool SetGateway(const std::string& gateway) { return SetGateway(gateway.c_str()); }
    bool SetGateway(uint32_t gateway);
    // Stores the normalised text (lower case, ":" separated); an invalid
    // text changes nothing.
    bool SetMACAddress(const char* mac);
    bool SetMACAddress(const std::string& mac) { return SetMACAddress(mac.c_str()); }
    void SetPortNo(uint16_t port);
    // The text is kept; the number is its leading decimal digits.
    void SetPortNo(const char* port);
    void SetPortNo(const std::string& port) { SetPortNo(port.c_str()); }
    void SetName(const char* name) { _name = name ? name : ""; }
    void SetName(const std::string& name) { _name = name; }
    void SetDHCPEnabled(bool on) { _dhcp = on; }
    void SetDynamicDNS(bool on) { _dynamicDns = on; }

    const IpAddress& GetIPAddress() const { return _ipAddress; }
    std::string GetIPAddressStr() const { return _ipAddressText; }
    const char* IPAddressChars() const { return _ipAddressText.c_str(); }
    // Host byte order; 0 for an IPv6 address.
    uint32_t GetIPv4address() const;
    const IpAddress& GetSubnet() const { return _subnetAddress; }
    uint32_t SubnetMask() const { return _subnetMask; }
    const std::string& SubnetMaskStr() const { return _subnetMaskText; }
    uint32_t Gateway() const { return _gateway; }
    const std::string& GatewayStr() const { return _gatewayText; }
    uint16_t PortNo() const { return _port; }
    const std::string& PortNoStr() const { return _portText; }
    const char* PortNoChars() const { return _portText.c_str(); }
    const std::string& MACAddress() const { return _macText; }
    // The MAC text's characters, not the six MAC bytes.
    const unsigned char* MACAddressBytes() const { return reinterpret_cast<const unsigned char*>(_macText.c_str()); }
    std::string MACStr() const { return _macText; }
    std::string MacAddressToString() const;
    const std::string& Name() const { return _name; }
    bool DhcpEnabled() const { return _dhcp; }
    bool DynamicDNS() const { return _dynamicDns; }

    // The IPv6 texts are never set by the record itself; owners may write
    // them through these references.
    std::string& IPv6Address() { return _ipv6AddressText; }
    const char* IPv6AddressChars() const { return _ipv6AddressText.c_str(); }
    std::string& IPv6SubnetMask() { return _ipv6SubnetMaskText; }
    std::string& IPv6Gateway() { return _ipv6GatewayText; }

    std::string ToString() const;

private:
    bool _dhcp = false;
    bool _dynamicDns = false;
    uint16_t _port = 0;
    uint32_t _subnetMask = 0;
    uint32_t _gateway = 0;
    std::string _macText;
    std::string _name;
    std::string _ipAddressText;
    std::string _portText;
    std::string _subnetMaskText;
    std::string _gatewayText;
    IpAddress _ipAddress = boost::asio::ip::address_v4::any();
    IpAddress _subnetAddress = boost::asio::ip::address_v4::any();
    std::string _ipv6AddressText;
    std::string _ipv6SubnetMaskText;
    std::string _ipv6GatewayText;
};

// Copies the addressing of `source` into `destination` (address, DHCP
// flag, port, MAC, and for IPv4 the mask and gateway); nothing for a null
// destination.
QNTL_API void CopyNetworkInfo(NetworkInfo source, NetworkInfo* destination);

} // namespace Quintrel
