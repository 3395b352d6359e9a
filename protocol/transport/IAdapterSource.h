#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Quintrel {

// Interface types in the IANA ifType numbering; the adapter listing keeps
// Ethernet, software loopback and 802.11 wireless adapters only.
namespace IfType {
inline constexpr uint32_t Other = 1;
inline constexpr uint32_t Ethernet = 6;
inline constexpr uint32_t SoftwareLoopback = 24;
inline constexpr uint32_t Ieee80211 = 71;
inline constexpr uint32_t Tunnel = 131;
} // namespace IfType

// One unicast address of an adapter with its on-link prefix length.
struct AdapterAddress {
    boost::asio::ip::address address;
    uint8_t prefixLength = 0;
    bool operator==(const AdapterAddress&) const = default;
};

// What the platform tells about one adapter, before any filtering.
struct AdapterInfo {
    std::string name;
    uint32_t index = 0;
    uint32_t ifType = IfType::Other;
    bool up = false;
    bool ipv4Enabled = false;
    bool ipv6Enabled = false;
    bool dhcp = false;
    bool dynamicDns = false;
    std::vector<unsigned char> physicalAddress; // any length, as the platform has it
    std::vector<AdapterAddress> unicast;
    std::vector<boost::asio::ip::address> gateways;
    std::vector<boost::asio::ip::address> dnsServers;
    bool operator==(const AdapterInfo&) const = default;
};

// The host's adapters at one reading, in the platform's order. A plain
// value: two readings compare equal when nothing changed in between.
struct AdapterTable {
    std::vector<AdapterInfo> adapters;
    bool operator==(const AdapterTable&) const = default;
};

// Where the adapter table comes from: the host itself in production, a
// fake with given tables in tests.
class QNTL_API IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // Reads the current table. On failure returns false, leaves `table` as
    // it was and says what failed in `error`, so a caller can keep its
    // previous reading rather than act on an empty host.
    virtual bool Read(AdapterTable& table, std::string& error) = 0;
};

} // namespace Quintrel
