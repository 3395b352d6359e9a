/*
 * Checks how LinuxAdapterSource turns what Linux reports about network interfaces into adapter
 * data. The first two tests call Read on the live host, so they assert only what holds on a
 * machine with a loopback adapter. The others feed fixed text, flags or a hand-built netlink
 * buffer to its static functions, which makes their results independent of the host's network.
 * AppendAddress builds the buffer that the last test parses.
 */
#include "transport/LinuxAdapterSource.h"

#include "transport/QuintrelHost.h"

#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace Quintrel;
namespace ip = boost::asio::ip;

TEST(LinuxAdapterSource, HostHasLoopback)
{
    LinuxAdapterSource source;
    AdapterTable table;
    std::string error;
    ASSERT_TRUE(source.Read(table, error)) << error;
    // Points into table.adapters, so the table must stay unchanged while lo is in use. A null here
    // after the loop means that no loopback adapter was reported.
    const AdapterInfo* lo = nullptr;
    for (const auto& a : table.adapters)
        if (a.ifType == IfType::SoftwareLoopback)
            lo = &a;
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(lo->up);
    EXPECT_GT(lo->index, 0u);
    bool has127 = false;
    for (const auto& u : lo->unicast)
        if (u.address == ip::make_address("127.0.0.1")) {
            has127 = true;
            EXPECT_EQ(u.prefixLength, 8);
        }
    EXPECT_TRUE(has127);
    EXPECT_TRUE(lo->dnsServers.empty());

    // The listing of the host keeps the loopback adapter.
    bool listed = false;
    QuintrelHost().EnumerateInterface([&](NetworkInterface& ni) {
        if (ni.IPv4().find("127.0.0.1") != std::string::npos)
            listed = true;
        return true;
    });
    EXPECT_TRUE(listed);
}

TEST(LinuxAdapterSource, ReadingsCompareEqual)
{
    // Nothing changes the adapters of a test machine between two readings
    // this close together.
    LinuxAdapterSource source;
    AdapterTable a, b;
    std::string error;
    ASSERT_TRUE(source.Read(a, error)) << error;
    ASSERT_TRUE(source.Read(b, error)) << error;
    // Read has to give its lists in a stable order and fill in no field that varies from call to
    // call, or two readings of an unchanged host would differ.
    EXPECT_EQ(a, b);
}

TEST(LinuxAdapterSource, Ipv4DefaultRoutes)
{
    std::istringstream in(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth1\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
        "eth2\t00000000\t0100000A\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        "garbage line\n");
    const auto routes = LinuxAdapterSource::ParseIpv4DefaultRoutes(in);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].first, "eth0");
    EXPECT_EQ(routes[0].second.to_string(), "192.0.2.1");
    EXPECT_EQ(routes[1].first, "wlan0");
    EXPECT_EQ(routes[1].second.to_string(), "192.168.1.1");
}

TEST(LinuxAdapterSource, Ipv6DefaultRoutes)
{
    // IPv6 addresses are 32 hex digits in reading order, with no byte swap. The first row has
    // prefix length 40, which is hex for 64, so it is no default route. The lo row has a zero
    // destination and prefix but also a zero next hop, so it names no gateway.
    std::istringstream in(
        "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000002 00000000 00000003    wlan0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n");
    const auto routes = LinuxAdapterSource::ParseIpv6DefaultRoutes(in);
    ASSERT_EQ(routes.size(), 2u);
    // Routes come out in the order of the rows, and each pairs the interface from the last column
    // with the next hop.
    EXPECT_EQ(routes[0].first, "eth0");
    EXPECT_EQ(routes[0].second.to_string(), "fd00::1");
    EXPECT_EQ(routes[1].first, "wlan0");
    EXPECT_EQ(routes[1].second.to_string(), "fe80::1");
}

TEST(LinuxAdapterSource, Nameservers)
{
    // Beside two good servers the text holds a comment, other keywords, an address that does not
    // parse and a repeat of 192.0.2.53. The bad line must not end the parsing, and the repeat must
    // not give a third entry.
    std::istringstream in("# comment\nsearch example.org\nnameserver 192.0.2.53\nnameserver fd00::53\n"
                          "nameserver not-an-address\nnameserver 192.0.2.53\noptions edns0\n");
    const auto servers = LinuxAdapterSource::ParseNameservers(in);
    EXPECT_EQ(servers, (std::vector<ip::address>{ip::make_address("192.0.2.53"), ip::make_address("fd00::53")}));
}

TEST(LinuxAdapterSource, TypesAndStates)
{
    EXPECT_EQ(LinuxAdapterSource::IanaType(ARPHRD_ETHER, false), IfType::Ethernet);
    // Wireless adapters report the same hardware type as wired ones, so the second argument alone
    // tells the two apart.
    EXPECT_EQ(LinuxAdapterSource::IanaType(ARPHRD_ETHER, true), IfType::Ieee80211);
    EXPECT_EQ(LinuxAdapterSource::IanaType(ARPHRD_LOOPBACK, false), IfType::SoftwareLoopback);
    EXPECT_EQ(LinuxAdapterSource::IanaType(ARPHRD_NONE, false), IfType::Tunnel);
    EXPECT_EQ(LinuxAdapterSource::IanaType(ARPHRD_INFINIBAND, false), IfType::Other);

    // A definite state text decides by itself: "up" holds with no flags set, and "down" holds
    // against IFF_UP and IFF_RUNNING. The flags count for "unknown", which Linux loopback adapters
    // usually report, and there IFF_UP alone is not enough.
    EXPECT_TRUE(LinuxAdapterSource::IsOperationallyUp("up", 0));
    EXPECT_FALSE(LinuxAdapterSource::IsOperationallyUp("down", IFF_UP | IFF_RUNNING));
    EXPECT_FALSE(LinuxAdapterSource::IsOperationallyUp("dormant", IFF_UP | IFF_RUNNING));
    EXPECT_TRUE(LinuxAdapterSource::IsOperationallyUp("unknown", IFF_UP | IFF_RUNNING | IFF_LOOPBACK));
    EXPECT_FALSE(LinuxAdapterSource::IsOperationallyUp("unknown", IFF_UP));
}

} // namespace

namespace {

// Appends one RTM_NEWADDR message, with an IFA_FLAGS attribute when asked.
void AppendAddress(std::vector<char>& out, unsigned char family, uint32_t index, unsigned char byteFlags,
                   const uint32_t* wideFlags)
{
    const std::size_t attr = wideFlags ? RTA_SPACE(sizeof(uint32_t)) : 0;
    // nlmsg_len counts the headers and the attribute but no padding after the message. The buffer
    // is rounded up to the netlink alignment, because a reader steps from one message to the next
    // by the aligned length.
    const std::size_t len = NLMSG_LENGTH(sizeof(ifaddrmsg)) + attr;
    std::vector<char> msg(NLMSG_ALIGN(len), 0);
    auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
    h->nlmsg_len = static_cast<uint32_t>(len);
    h->nlmsg_type = RTM_NEWADDR;
    auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
    ifa->ifa_family = family;
    ifa->ifa_index = index;
    ifa->ifa_flags = byteFlags;
    if (wideFlags) {
        // The attribute starts right behind the ifaddrmsg. Its rta_len covers the attribute header
        // and the value, 4 + 4 = 8 bytes.
        auto* rta = IFA_RTA(ifa);
        rta->rta_type = IFA_FLAGS;
        rta->rta_len = RTA_LENGTH(sizeof(uint32_t));
        std::memcpy(RTA_DATA(rta), wideFlags, sizeof(uint32_t));
    }
    out.insert(out.end(), msg.begin(), msg.end());
}

TEST(LinuxAdapterSource, LeasedAddressesMarkDhcp)
{
    std::vector<char> dump;
    // IFA_F_NOPREFIXROUTE is 0x200 and does not fit the 8-bit ifa_flags field, so flags like these
    // can be given in full only by the 32-bit IFA_FLAGS attribute.
    const uint32_t permanentWide = IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE;
    const uint32_t dynamicWide = IFA_F_NOPREFIXROUTE;
    AppendAddress(dump, AF_INET, 1, IFA_F_PERMANENT, nullptr);       // loopback, static
    AppendAddress(dump, AF_INET, 2, 0, nullptr);                     // leased
    AppendAddress(dump, AF_INET, 2, 0, nullptr);                     // second lease, same adapter
    AppendAddress(dump, AF_INET6, 3, 0, nullptr);                    // IPv6 lifetimes do not count
    AppendAddress(dump, AF_INET, 4, IFA_F_PERMANENT, &permanentWide); // static
    AppendAddress(dump, AF_INET, 5, IFA_F_PERMANENT, &dynamicWide);  // wide flags win: leased
    // Adapter 2 has two leased addresses and is still listed once. The second call passes 10
    // bytes, less than the 16-byte nlmsghdr, so no message is whole and the result is empty.
    EXPECT_EQ(LinuxAdapterSource::ParseLeasedIpv4Indexes(dump.data(), dump.size()),
              (std::vector<uint32_t>{2, 5}));
    // A truncated dump gives what its whole messages say.
    EXPECT_EQ(LinuxAdapterSource::ParseLeasedIpv4Indexes(dump.data(), 10), std::vector<uint32_t>{});
}

} // namespace
