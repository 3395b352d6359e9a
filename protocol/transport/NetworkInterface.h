#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// The standard text of an address; an IPv6 address with a scope id is
// followed by "%" and the scope number (never an interface name, so the
// text is the same on every host and in every configuration list).
QNTL_API std::string AddressText(const boost::asio::ip::address& address);

// One network adapter of the host as the adapter listing gives it: name,
// MAC address, flags, unicast addresses with their masks, gateways and DNS
// servers. A plain value.
class QNTL_API NetworkInterface {
public:
    using IpAddress = boost::asio::ip::address;

    std::string Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    bool IsDHCP() const { return _dhcp; }
    void SetDHCP(bool on) { _dhcp = on; }
    bool IsDynamicDns() const { return _dynamicDns; }
    void SetDynamicDns(bool on) { _dynamicDns = on; }
    bool IsUp() const { return _up; }
    void SetUp(bool on) { _up = on; }

    std::string MAC_as_str() const;
    // Takes at most six bytes; missing bytes are 0.
    void SetMac(const unsigned char* bytes, std::size_t count);

    std::vector<IpAddress> Address() const { return _addresses; }
    std::vector<IpAddress> Dns() const { return _dnsServers; }
    std::vector<IpAddress> Masks() const { return _masks; }
    void SetDnsServer(std::vector<IpAddress> servers) { _dnsServers = std::move(servers); }
    void AddDnsServer(const IpAddress& server) { _dnsServers.push_back(server); }
    // Ignores a gateway that is listed already.
    void AddGateway(const IpAddress& gateway);
    // Records the address with its mask; an address listed twice keeps its
    // first mask.
    void AddNetwork(const IpAddress& address, const IpAddress& mask);
    // Records the address without a mask, unless it is listed already.
    void AddNetwork(const IpAddress& address, uint8_t prefixLength);

    // Texts of the gateways, IPv4 addresses and IPv6 addresses, joined
    // with ", ".
    std::string Gateway() const;
    std::string IPv4() const;
    std::string IPv6() const;

    // The mask recorded for the address; 0.0.0.0 when there is none.
    IpAddress SubnetMask(const IpAddress& address) const;
    // The first IPv4 gateway in the subnet of the IPv4 address and mask;
    // 0.0.0.0 when there is none or either is IPv6.
    IpAddress SubnetIPGateway(const IpAddress& mask, const IpAddress& address) const;

    // Orders adapters by name.
    bool operator<(const NetworkInterface& other) const { return _name < other._name; }
    // Field-by-field equality, so two listings can be compared.
    bool operator==(const NetworkInterface& other) const = default;

private:
    bool _dhcp = false;
    bool _dynamicDns = false;
    bool _up = false;
    std::string _name;
    std::array<unsigned char, 6> _mac{};
    std::vector<IpAddress> _gateways;
    std::vector<IpAddress> _addresses;
    std::map<IpAddress, IpAddress> _netmasks;
    std::vector<IpAddress> _masks;
    std::vector<IpAddress> _dnsServers;
};

} // namespace Quintrel
