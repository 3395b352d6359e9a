#pragma once

#include "transport/IAdapterSource.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <iosfwd>
#include <utility>

namespace Quintrel {

// The host's adapters on Linux: names, addresses and MACs from getifaddrs
// (AF_PACKET for the link layer and its type, operational state from the
// interface flags), default gateways from /proc/net/route and
// /proc/net/ipv6_route, wireless marks from /sys/class/net/<name>, the IP
// families from /proc/sys/net, DNS servers from the resolver configuration.
//
// Linux keeps one resolver list for the host rather than one per adapter,
// so every adapter except loopback carries that list. The kernel does not
// know who configured an address; an adapter counts as DHCP when one of its
// IPv4 addresses has a limited lifetime (a lease, as DHCP clients set it),
// read over rtnetlink. Dynamic DNS registration stays false.
class QNTL_API LinuxAdapterSource : public IAdapterSource {
public:
    bool Read(AdapterTable& table, std::string& error) override;

    // Parsers of the kernel's tables, public so they can be tested on
    // sample texts.
    static std::vector<std::pair<std::string, boost::asio::ip::address_v4>> ParseIpv4DefaultRoutes(std::istream& in);
    static std::vector<std::pair<std::string, boost::asio::ip::address_v6>> ParseIpv6DefaultRoutes(std::istream& in);
    static std::vector<boost::asio::ip::address> ParseNameservers(std::istream& in);
    // Indexes of adapters with an IPv4 address that is not permanent, from
    // the messages of an RTM_GETADDR dump.
    static std::vector<uint32_t> ParseLeasedIpv4Indexes(const void* data, std::size_t size);
    // Maps the kernel's ARPHRD link type to the IANA interface type.
    static uint32_t IanaType(unsigned arphrdType, bool wireless);
    // Operationally up: operstate "up", or "unknown" (loopback, some
    // virtual links) with the link administratively up and running.
    static bool IsOperationallyUp(const std::string& operstate, unsigned interfaceFlags);
};

} // namespace Quintrel
