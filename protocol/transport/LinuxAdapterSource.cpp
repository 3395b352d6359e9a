/*
 * Reads the network adapters of a Linux host into an AdapterTable. Read takes one getifaddrs
 * listing, groups its entries by adapter name, gathers the host-wide tables (link types, flags,
 * default routes, name servers, leased indexes) and then completes each adapter from them. The
 * tables must be filled before DescribeAdapter runs, as it only looks things up there and in /proc
 * and /sys. Only a failing getifaddrs makes Read fail; a source that cannot be read leaves its
 * part empty or at a fallback. The parsers take a stream or buffer and touch no system state.
 */
#include "transport/LinuxAdapterSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_addr.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Quintrel {

namespace {

namespace ip = boost::asio::ip;

// Route flags of the kernel's tables.
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteGateway = 0x0002;

// A file that cannot be opened gives an empty string, the same as an empty first line. Callers
// rely on that: an empty link type converts to 0, and an empty disable_ipv6 does not equal "0".
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Any stat failure counts as absent, a denied permission included. Directories count as present,
// which the /proc and /sys checks need.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

uint8_t PrefixLength(const sockaddr* mask)
{
    if (mask == nullptr)
        return 0;
    int bits = 0;
    if (mask->sa_family == AF_INET) {
        bits = std::popcount(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    } else if (mask->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr;
        for (unsigned char byte : a.s6_addr)
            bits += std::popcount(static_cast<unsigned>(byte));
    }
    return static_cast<uint8_t>(bits);
}

bool ToAddress(const sockaddr* sa, ip::address& out)
{
    if (sa == nullptr)
        return false;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        // address_v4 takes its number in host order, while the socket address holds network order.
        out = ip::address_v4(ntohl(in->sin_addr.s_addr));
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
        // The scope id keeps link-local addresses of different adapters apart; fe80::1 alone does
        // not say which link it is on.
        out = ip::address_v6(bytes, in6->sin6_scope_id);
        return true;
    }
    return false;
}

// A label such as "eth0:1" names an extra IPv4 address of eth0, and the
// adapter is eth0.
std::string BaseName(const char* name)
{
    // A null name becomes an empty one, which CollectAddresses skips.
    std::string s(name ? name : "");
    const auto colon = s.find(':');
    return colon == std::string::npos ? s : s.substr(0, colon);
}

// Accepts the text only when strtoul consumes all of it, so "00g3" fails instead of giving 0.
bool ParseHex(const std::string& text, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an older error would otherwise be
    // taken for one of this call.
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 16);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Takes exactly 32 digits without colons, two for each byte, first byte first: a text starting
// with "fe80" gives 0xfe, 0x80. On failure the bytes before the bad pair are already written, so
// the result must be ignored.
bool ParseHexV6(const std::string& text, ip::address_v6::bytes_type& bytes)
{
    if (text.size() != 32)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned long v = 0;
        if (!ParseHex(text.substr(2 * i, 2), v))
            return false;
        bytes[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// NLMSG_OK without its signed/unsigned comparison: a remaining length that
// went negative after the last message ends the walk.
bool MessageFits(const nlmsghdr* h, int remaining)
{
    // The size test comes first, so no header is read beyond the data. A length below the header
    // size is refused, as a length of 0 would keep NLMSG_NEXT on the same message forever.
    return remaining >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(remaining);
}

// Asks the kernel for its IPv4 addresses and gives the indexes of adapters
// with a leased one. A failure leaves the list empty: the DHCP flags are
// informative only and must not fail the whole reading.
std::vector<uint32_t> LeasedIpv4Indexes()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};
    // Closes the socket on each of the return paths below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One second at most for each recv; without it a missing answer would block the reading of the
    // adapters.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    // The 16-byte header plus the 8-byte ifaddrmsg, 24 in all.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    // A dump asks for the whole address list. The answer can be spread over several datagrams and
    // ends with NLMSG_DONE.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ifa_family = AF_INET;
    // The port id stays 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return {};

    std::vector<uint32_t> indexes;
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout or error part way through also drops the indexes found so far, so the result
        // is a complete list or an empty one.
        if (n <= 0)
            return {};
        bool done = false;
        int remaining = static_cast<int>(n);
        // This walk only looks for the end mark or an error; the addresses are taken from the same
        // buffer below, before done is acted on, since both can share a datagram.
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); MessageFits(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE)
                done = true;
            else if (h->nlmsg_type == NLMSG_ERROR)
                return {};
        }
        // The parser removes duplicates within one buffer only, and an adapter's addresses can
        // fall into two.
        for (uint32_t index : LinuxAdapterSource::ParseLeasedIpv4Indexes(buffer.data(), static_cast<std::size_t>(n)))
            if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
                indexes.push_back(index);
        if (done)
            return indexes;
    }
}

} // namespace

std::vector<uint32_t> LinuxAdapterSource::ParseLeasedIpv4Indexes(const void* data, std::size_t size)
{
    std::vector<uint32_t> indexes;
    // NLMSG_NEXT works on a signed remaining length.
    int remaining = size > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    for (auto* h = static_cast<const nlmsghdr*>(data); MessageFits(h, remaining);
         h = NLMSG_NEXT(h, remaining)) {
        // The length test guarantees a whole ifaddrmsg before its fields are read.
        if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            continue;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        if (ifa->ifa_family != AF_INET)
            continue;
        // The header field has 8 bits, enough for IFA_F_PERMANENT (0x80), so it serves when the
        // attribute is absent.
        uint32_t flags = ifa->ifa_flags;
        // RTA_NEXT lowers this count as it advances, and RTA_OK ends the loop when too little is
        // left for another attribute.
        int attrLength = static_cast<int>(IFA_PAYLOAD(h));
        for (auto* rta = IFA_RTA(ifa); RTA_OK(rta, attrLength); rta = RTA_NEXT(rta, attrLength)) {
            // The 32-bit flags attribute, when present, supersedes the byte.
            if (rta->rta_type == IFA_FLAGS && RTA_PAYLOAD(rta) >= sizeof(uint32_t))
                std::memcpy(&flags, RTA_DATA(rta), sizeof flags);
        }
        // Two leased addresses on index 2 give a single entry. One address without the permanent
        // flag is enough, even next to permanent ones.
        if (!(flags & IFA_F_PERMANENT) &&
            std::find(indexes.begin(), indexes.end(), ifa->ifa_index) == indexes.end())
            indexes.push_back(ifa->ifa_index);
    }
    return indexes;
}

uint32_t LinuxAdapterSource::IanaType(unsigned arphrdType, bool wireless)
{
    switch (arphrdType) {
    case ARPHRD_ETHER:
        // Wi-Fi adapters normally present themselves as Ethernet, so the link type alone cannot
        // tell them apart and the wireless mark decides.
        return wireless ? IfType::Ieee80211 : IfType::Ethernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_RADIOTAP:
        return IfType::Ieee80211;
    case ARPHRD_LOOPBACK:
        return IfType::SoftwareLoopback;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    // Reported by devices without a link layer, such as TUN interfaces.
    case ARPHRD_NONE:
        return IfType::Tunnel;
    default:
        return IfType::Other;
    }
}

bool LinuxAdapterSource::IsOperationallyUp(const std::string& operstate, unsigned interfaceFlags)
{
    if (operstate == "up")
        return true;
    // An empty state is treated as unknown, which lets DescribeAdapter decide by the flags alone.
    // Other states, such as "down" or "dormant", give false whatever the flags are.
    if (operstate == "unknown" || operstate.empty())
        return (interfaceFlags & IFF_UP) && (interfaceFlags & IFF_RUNNING);
    return false;
}

std::vector<std::pair<std::string, ip::address_v4>> LinuxAdapterSource::ParseIpv4DefaultRoutes(std::istream& in)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the
    // addresses are the raw 32-bit words in the kernel's byte order.
    std::vector<std::pair<std::string, ip::address_v4>> routes;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // A line with fewer than eight fields is skipped, and further columns are ignored.
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        unsigned long d = 0, g = 0, f = 0, m = 0;
        if (!ParseHex(dest, d) || !ParseHex(gateway, g) || !ParseHex(flags, f) || !ParseHex(mask, m))
            continue;
        if (d != 0 || m != 0 || !(f & kRouteUp) || !(f & kRouteGateway) || g == 0)
            continue;
        routes.emplace_back(iface, ip::address_v4(ntohl(static_cast<uint32_t>(g))));
    }
    return routes;
}

std::vector<std::pair<std::string, ip::address_v6>> LinuxAdapterSource::ParseIpv6DefaultRoutes(std::istream& in)
{
    // dest destlen src srclen nexthop metric refcnt use flags iface
    std::vector<std::pair<std::string, ip::address_v6>> routes;
    std::string line;
    // Unlike the IPv4 table this one has no header, so the first line is already a route.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dest, destLen, src, srcLen, nextHop, metric, refcnt, use, flags, iface;
        if (!(fields >> dest >> destLen >> src >> srcLen >> nextHop >> metric >> refcnt >> use >> flags >> iface))
            continue;
        ip::address_v6::bytes_type d{}, h{};
        unsigned long len = 0, f = 0;
        // The prefix length is hexadecimal too: "40" means 64. The addresses are listed in network
        // byte order and need no swapping.
        if (!ParseHexV6(dest, d) || !ParseHexV6(nextHop, h) || !ParseHex(destLen, len) || !ParseHex(flags, f))
            continue;
        const ip::address_v6 destination(d), hop(h);
        if (!destination.is_unspecified() || len != 0 || !(f & kRouteUp) || !(f & kRouteGateway) ||
            hop.is_unspecified())
            continue;
        routes.emplace_back(iface, hop);
    }
    return routes;
}

// Keeps the order of the file, in which the resolver tries its servers. Other keywords and comment
// lines are passed over, and a server listed twice is kept once.
std::vector<ip::address> LinuxAdapterSource::ParseNameservers(std::istream& in)
{
    std::vector<ip::address> servers;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string keyword, value;
        if (!(fields >> keyword >> value) || keyword != "nameserver")
            continue;
        // With an error code, an address that does not parse is skipped instead of throwing.
        boost::system::error_code ec;
        const auto a = ip::make_address(value, ec);
        if (!ec && std::find(servers.begin(), servers.end(), a) == servers.end())
            servers.push_back(a);
    }
    return servers;
}

namespace {

// Adapter names paired with one number each: link types or flags.
using NamedNumbers = std::vector<std::pair<std::string, unsigned>>;

// What the host says of all its adapters at once.
struct HostTables {
    // Link types as the kernel reports them with the link-layer address;
    // unlike /sys/class/net they belong to this process's network
    // namespace (sysfs shows the namespace it was mounted in).
    NamedNumbers linkTypes;
    // Interface flags from the adapter's own entry (not a label's).
    NamedNumbers flags;
    // Default gateways by adapter name. A name can occur several times, once for each default
    // route.
    std::vector<std::pair<std::string, ip::address_v4>> v4Routes;
    std::vector<std::pair<std::string, ip::address_v6>> v6Routes;
    std::vector<ip::address> nameservers;
    // Interface indexes, not names, so they are compared with AdapterInfo::index.
    std::vector<uint32_t> leased;
};

// Finds the adapter or appends it, so adapters stand in the order in which getifaddrs first names
// them.
AdapterInfo& AdapterNamed(AdapterTable& table, const std::string& name)
{
    for (auto& a : table.adapters)
        if (a.name == name)
            return a;
    table.adapters.emplace_back();
    table.adapters.back().name = name;
    return table.adapters.back();
}

// One adapter per base name, with its link-layer and IP addresses.
void CollectAddresses(const ifaddrs* list, AdapterTable& table, NamedNumbers& linkTypes)
{
    // getifaddrs gives an entry per address: an eth0 with a MAC, one IPv4 and two IPv6 addresses
    // comes up four times and ends as one adapter.
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        const std::string name = BaseName(ifa->ifa_name);
        if (name.empty())
            continue;
        // Done before the address is tested, so an adapter without any address still gets into the
        // table.
        AdapterInfo& adapter = AdapterNamed(table, name);
        if (ifa->ifa_addr == nullptr)
            continue;
        const int family = ifa->ifa_addr->sa_family;
        if (family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            // sll_addr holds 8 bytes, but sll_halen can be larger, as with the 20-byte addresses
            // of InfiniBand; the copy must stay inside the array.
            const std::size_t len = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
            adapter.physicalAddress.assign(ll->sll_addr, ll->sll_addr + len);
            linkTypes.emplace_back(name, ll->sll_hatype);
        } else if (family == AF_INET || family == AF_INET6) {
            AdapterAddress entry;
            if (ToAddress(ifa->ifa_addr, entry.address)) {
                entry.prefixLength = PrefixLength(ifa->ifa_netmask);
                adapter.unicast.push_back(entry);
            }
        }
    }
}

NamedNumbers CollectFlags(const ifaddrs* list)
{
    NamedNumbers flags;
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_name && std::strchr(ifa->ifa_name, ':') == nullptr)
            flags.emplace_back(ifa->ifa_name, ifa->ifa_flags);
    }
    return flags;
}

// The first entry with the name wins. An empty result differs from a stored 0, which lets
// DescribeAdapter fall back to sysfs only when the listing gave no link type.
std::optional<unsigned> NumberFor(const NamedNumbers& numbers, const std::string& name)
{
    for (const auto& [n, number] : numbers)
        if (n == name)
            return number;
    return std::nullopt;
}

// The default routes, the resolver's servers and the leased adapters.
void ReadHostTables(HostTables& tables)
{
    // A table that cannot be opened leaves its list empty, as /proc/net/ipv6_route does on a
    // kernel without IPv6.
    if (std::ifstream in("/proc/net/route"); in)
        tables.v4Routes = LinuxAdapterSource::ParseIpv4DefaultRoutes(in);
    if (std::ifstream in("/proc/net/ipv6_route"); in)
        tables.v6Routes = LinuxAdapterSource::ParseIpv6DefaultRoutes(in);
    // With the local stub resolver in /etc/resolv.conf, the servers it
    // forwards to are listed here.
    if (std::ifstream in(Exists("/run/systemd/resolve/resolv.conf") ? "/run/systemd/resolve/resolv.conf"
                                                                     : "/etc/resolv.conf");
        in)
        tables.nameservers = LinuxAdapterSource::ParseNameservers(in);
    tables.leased = LeasedIpv4Indexes();
}

void AddGateways(AdapterInfo& adapter, const HostTables& tables)
{
    for (const auto& [iface, gw] : tables.v4Routes)
        if (iface == adapter.name)
            adapter.gateways.emplace_back(gw);
    for (const auto& [iface, gw] : tables.v6Routes) {
        if (iface != adapter.name)
            continue;
        // A copy, because the tables are shared by all adapters. A link-local hop is usable only
        // together with its interface: fe80::1 on index 2 becomes fe80::1%2.
        ip::address_v6 hop = gw;
        if (hop.is_link_local())
            hop.scope_id(adapter.index);
        adapter.gateways.emplace_back(hop);
    }
}

// The index, type, state, IP families, gateways, DNS servers and DHCP mark
// of one adapter.
void DescribeAdapter(AdapterInfo& adapter, const HostTables& tables)
{
    const std::string sys = "/sys/class/net/" + adapter.name;
    // Set before AddGateways and the DHCP lookup, which both use it. It is 0 when the name no
    // longer exists, for instance after the adapter was removed since the listing.
    adapter.index = ::if_nametoindex(adapter.name.c_str());
    const std::optional<unsigned> linkType = NumberFor(tables.linkTypes, adapter.name);
    const unsigned long arphrd =
        linkType ? *linkType : std::strtoul(ReadFirstLine(sys + "/type").c_str(), nullptr, 10);
    const bool wireless = Exists(sys + "/wireless") || Exists(sys + "/phy80211");
    adapter.ifType = LinuxAdapterSource::IanaType(static_cast<unsigned>(arphrd), wireless);
    // The kernel sets IFF_RUNNING exactly when the operational state is
    // up or unknown, so the flags of this namespace's own listing give
    // the state; sysfs may describe another namespace's adapter of the
    // same name, or none.
    const unsigned flags = NumberFor(tables.flags, adapter.name).value_or(0u);
    adapter.up = LinuxAdapterSource::IsOperationallyUp(std::string(), flags);
    adapter.ipv4Enabled = Exists("/proc/sys/net/ipv4/conf/" + adapter.name);
    adapter.ipv6Enabled = ReadFirstLine("/proc/sys/net/ipv6/conf/" + adapter.name + "/disable_ipv6") == "0";
    AddGateways(adapter, tables);
    // The one resolver list of the host is repeated on each adapter, but loopback leads to no name
    // server.
    if (adapter.ifType != IfType::SoftwareLoopback)
        adapter.dnsServers = tables.nameservers;
    adapter.dhcp = std::find(tables.leased.begin(), tables.leased.end(), adapter.index) != tables.leased.end();
}

} // namespace

// On failure table keeps its old content and error names the call and its reason.
bool LinuxAdapterSource::Read(AdapterTable& table, std::string& error)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        error = std::string("getifaddrs: ") + std::strerror(errno);
        return false;
    }
    // Frees the listing on return and also when an exception passes through. The collected data
    // are copies, so nothing in the table points into it afterwards.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, ::freeifaddrs);

    AdapterTable fresh;
    HostTables tables;
    CollectAddresses(list, fresh, tables.linkTypes);
    tables.flags = CollectFlags(list);
    ReadHostTables(tables);
    for (auto& adapter : fresh.adapters)
        DescribeAdapter(adapter, tables);
    // Replaced in one step at the end, so a half-filled table is not handed out.
    table = std::move(fresh);
    return true;
}

} // namespace Quintrel
