/*
 * Checks the address texts, the MAC handling, the address, mask and gateway lists and the
 * comparison operators of NetworkInterface on plain values. The addresses are parsed from
 * literals, so no real adapter is needed and the results do not depend on the host.
 */
#include "transport/NetworkInterface.h"

#include <gtest/gtest.h>

namespace {

using Quintrel::NetworkInterface;
namespace ip = boost::asio::ip;

ip::address A(const char* text)
{
    // make_address throws on text that is not an address, so a mistyped literal fails the test at
    // once.
    return ip::make_address(text);
}

TEST(AddressText, ScopeIsWrittenAsNumber)
{
    EXPECT_EQ(Quintrel::AddressText(A("192.168.1.7")), "192.168.1.7");
    EXPECT_EQ(Quintrel::AddressText(A("fd00::2")), "fd00::2");
    // Scope 1 is the loopback adapter's index, which the library's own text
    // would turn into its name.
    ip::address_v6 scoped = A("fe80::1").to_v6();
    scoped.scope_id(1);
    EXPECT_EQ(Quintrel::AddressText(scoped), "fe80::1%1");
}

TEST(NetworkInterface, NewIsEmpty)
{
    const NetworkInterface ni;
    EXPECT_EQ(ni.Name(), "");
    EXPECT_FALSE(ni.IsDHCP());
    EXPECT_FALSE(ni.IsUp());
    EXPECT_EQ(ni.MAC_as_str(), "00:00:00:00:00:00");
    EXPECT_TRUE(ni.Address().empty());
    EXPECT_EQ(ni.IPv4(), "");
    EXPECT_EQ(ni.IPv6(), "");
    EXPECT_EQ(ni.Gateway(), "");
}

TEST(NetworkInterface, MacIsCutOrPaddedToSixBytes)
{
    NetworkInterface ni;
    const unsigned char longer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ni.SetMac(longer, 8);
    EXPECT_EQ(ni.MAC_as_str(), "01:02:03:04:05:06");
    const unsigned char shorter[4] = {0xaa, 0xbb, 0xcc, 0xdd};
    // The second call is shorter than the first, so the trailing 00:00 also shows that 05:06 from
    // the earlier address is gone.
    ni.SetMac(shorter, 4);
    EXPECT_EQ(ni.MAC_as_str(), "aa:bb:cc:dd:00:00");
}

TEST(NetworkInterface, AddressesMasksAndTexts)
{
    NetworkInterface ni;
    ni.AddNetwork(A("192.168.1.7"), A("255.255.255.0"));
    ni.AddNetwork(A("fd00::2"), A("255.255.255.255"));
    ni.AddNetwork(A("10.0.0.1"), A("255.0.0.0"));
    ni.AddNetwork(A("192.168.1.7"), A("255.255.0.0")); // listed twice, first mask stays
    // A repeated address is listed again in the text; only the mask map holds it once.
    EXPECT_EQ(ni.IPv4(), "192.168.1.7, 10.0.0.1, 192.168.1.7");
    EXPECT_EQ(ni.IPv6(), "fd00::2");
    EXPECT_EQ(ni.SubnetMask(A("192.168.1.7")), A("255.255.255.0"));
    EXPECT_EQ(ni.SubnetMask(A("10.0.0.1")), A("255.0.0.0"));
    EXPECT_EQ(ni.SubnetMask(A("172.16.0.1")), A("0.0.0.0"));
    // The mask list counts calls, so it has 4 entries for 3 different addresses.
    EXPECT_EQ(ni.Masks().size(), 4u);

    ni.AddNetwork(A("fd00::3"), uint8_t{64});
    // Unlike the form with a mask, this one skips an address that is listed already, so fd00::3
    // shows once below.
    ni.AddNetwork(A("fd00::3"), uint8_t{64});
    EXPECT_EQ(ni.IPv6(), "fd00::2, fd00::3");
    EXPECT_EQ(ni.SubnetMask(A("fd00::3")), A("0.0.0.0"));
}

TEST(NetworkInterface, GatewaysWithoutDuplicatesAndBySubnet)
{
    NetworkInterface ni;
    ni.AddGateway(A("10.0.0.254"));
    ni.AddGateway(A("192.168.1.1"));
    ni.AddGateway(A("10.0.0.254"));
    ni.AddGateway(A("fd00::1"));
    EXPECT_EQ(ni.Gateway(), "10.0.0.254, 192.168.1.1, fd00::1");

    EXPECT_EQ(ni.SubnetIPGateway(A("255.255.255.0"), A("192.168.1.7")), A("192.168.1.1"));
    EXPECT_EQ(ni.SubnetIPGateway(A("255.0.0.0"), A("10.9.9.9")), A("10.0.0.254"));
    EXPECT_EQ(ni.SubnetIPGateway(A("255.255.255.0"), A("172.16.0.1")), A("0.0.0.0"));
    // An IPv6 mask or address has no IPv4 subnet to compare, so both of these calls give 0.0.0.0.
    EXPECT_EQ(ni.SubnetIPGateway(A("ffff::"), A("192.168.1.7")), A("0.0.0.0"));
    EXPECT_EQ(ni.SubnetIPGateway(A("255.255.255.0"), A("fd00::2")), A("0.0.0.0"));
}

TEST(NetworkInterface, DnsAndOrdering)
{
    NetworkInterface a, b;
    a.SetName("eth0");
    b.SetName("wlan0");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    a.AddDnsServer(A("1.1.1.1"));
    // DNS servers are not checked for duplicates as gateways are, and SetDnsServer replaces the
    // whole list.
    a.AddDnsServer(A("1.1.1.1"));
    EXPECT_EQ(a.Dns().size(), 2u);
    a.SetDnsServer({A("9.9.9.9")});
    EXPECT_EQ(a.Dns(), std::vector<ip::address>{A("9.9.9.9")});

    NetworkInterface c = a;
    EXPECT_TRUE(c == a);
    c.SetUp(true);
    // Equality covers every field, so a change of the up flag alone makes two adapters differ.
    EXPECT_FALSE(c == a);
}

} // namespace
