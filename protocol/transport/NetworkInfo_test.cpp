/*
 * Checks that NetworkInfo keeps values and texts in step through its setters, constructors, Reset
 * and CopyNetworkInfo. Most cases set a good value, try a bad one and then look at what is left,
 * because what a refusal does differs by field: address, mask and MAC keep the old value, while
 * the gateway falls back to zero. The fixture captures the log, so the messages for refused input
 * are checked along with the state.
 */
#include "transport/NetworkInfo.h"

#include "messages/ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Quintrel::NetworkInfo;
namespace ip = boost::asio::ip;

// Collects the log lines of a case.
class NetworkInfoTest : public ::testing::Test {
protected:
    bool Logged(const std::string& text) { return _log.Contains(text); }
    ScopedLogCapture _log{7};
};

TEST_F(NetworkInfoTest, NewRecord)
{
    NetworkInfo n;
    EXPECT_EQ(n.LogModuleName(), "NETI");
    EXPECT_EQ(n.PortNo(), 0);
    EXPECT_EQ(n.GetIPAddress(), ip::make_address("0.0.0.0"));
    // The C string looks empty because its first character is NUL, while the sizes below show the
    // 16 characters that are there.
    EXPECT_STREQ(n.IPv6AddressChars(), "");
    EXPECT_EQ(n.IPv6Address().size(), 16u);
    EXPECT_EQ(n.IPv6SubnetMask().size(), 16u);
    EXPECT_EQ(n.IPv6Gateway().size(), 16u);
    EXPECT_EQ(n.ToString(), "NetworkInfo:\n\tDhcpEnabled: false\n\tMacAddress: \n\tIP Address: \n\tPort No: 0"
                            "\n\tSubnet mask: 0.0.0.0\n\tGateway: 0.0.0.0\n");
}

TEST_F(NetworkInfoTest, SetIPAddressFromText)
{
    NetworkInfo n;
    // The scope id after "%" is parsed into the address and also stays in the text.
    ASSERT_TRUE(n.SetIPAddress("fe80::1%3"));
    ASSERT_TRUE(n.GetIPAddress().is_v6());
    EXPECT_EQ(n.GetIPAddress().to_v6().scope_id(), 3u);
    EXPECT_EQ(n.GetIPAddressStr(), "fe80::1%3");
    EXPECT_EQ(n.GetIPv4address(), 0u);

    // 300 does not fit in one byte of an IPv4 address. The check after the log line shows that the
    // former address text survives the refusal.
    EXPECT_FALSE(n.SetIPAddress("300.1.1.1"));
    EXPECT_TRUE(Logged("NETI QN6801E Bad IP (300.1.1.1)"));
    EXPECT_EQ(n.GetIPAddressStr(), "fe80::1%3");

    ASSERT_TRUE(n.SetIPAddress(std::string("192.168.1.7")));
    // Host byte order with the first part highest: 192 is 0xc0, 168 is 0xa8, then 1 and 7.
    EXPECT_EQ(n.GetIPv4address(), 0xc0a80107u);
    EXPECT_STREQ(n.IPAddressChars(), "192.168.1.7");
}

// The scope has to appear as the number 1. Asio's own to_string may write an interface name for a
// link-local address, which would make the text depend on the machine.
TEST_F(NetworkInfoTest, SetIPAddressFromAddressWritesScopeNumber)
{
    NetworkInfo n;
    ip::address_v6 v6 = ip::make_address_v6("fe80::2");
    v6.scope_id(1);
    ASSERT_TRUE(n.SetIPAddress(ip::address(v6)));
    EXPECT_EQ(n.GetIPAddressStr(), "fe80::2%1");
}

TEST_F(NetworkInfoTest, SubnetMask)
{
    NetworkInfo n;
    ASSERT_TRUE(n.SetSubnetMask("255.255.255.0"));
    EXPECT_EQ(n.SubnetMask(), 0xffffff00u);
    EXPECT_EQ(n.GetSubnet(), ip::make_address("255.255.255.0"));
    EXPECT_EQ(n.SubnetMaskStr(), "255.255.255.0");

    // A valid IPv6 text is still no mask. The number from the earlier call must remain.
    EXPECT_FALSE(n.SetSubnetMask("ffff::"));
    EXPECT_TRUE(Logged("QN6803E Subnet-mask is not valid (ffff::)"));
    EXPECT_EQ(n.SubnetMask(), 0xffffff00u);

    // The numeric overload has to update all three forms: number, text and subnet address.
    ASSERT_TRUE(n.SetSubnetMask(uint32_t{0xffff0000}));
    EXPECT_EQ(n.SubnetMaskStr(), "255.255.0.0");
    EXPECT_EQ(n.GetSubnet(), ip::make_address("255.255.0.0"));
}

TEST_F(NetworkInfoTest, Gateway)
{
    NetworkInfo n;
    EXPECT_TRUE(n.SetGateway("192.168.1.1"));
    EXPECT_EQ(n.Gateway(), 0xc0a80101u);
    EXPECT_EQ(n.GatewayStr(), "192.168.1.1");
    EXPECT_TRUE(Logged("QN6100I SetGateway s (192.168.1.1)"));
    EXPECT_TRUE(Logged("QN6100I SetGateway _gateway_s (192.168.1.1)"));

    EXPECT_TRUE(n.SetGateway("no gateway"));
    EXPECT_EQ(n.Gateway(), 0u);
    EXPECT_EQ(n.GatewayStr(), "0.0.0.0");

    EXPECT_TRUE(n.SetGateway(uint32_t{0x0a000001}));
    EXPECT_EQ(n.GatewayStr(), "10.0.0.1");
}

TEST_F(NetworkInfoTest, MacAddress)
{
    NetworkInfo n;
    ASSERT_TRUE(n.SetMACAddress("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(n.MACAddress(), "00:1a:2b:3c:4d:5e");
    // Three pairs are too few, so the MAC set above stays in place.
    EXPECT_FALSE(n.SetMACAddress("00:1a:2b"));
    EXPECT_EQ(n.MACStr(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(n.MacAddressToString(), "00:1a:2b:3c:4d:5e");
    // The pointer leads to the characters of the text, which is why it can be compared as a C
    // string.
    EXPECT_EQ(std::strcmp(reinterpret_cast<const char*>(n.MACAddressBytes()), "00:1a:2b:3c:4d:5e"), 0);
}

TEST_F(NetworkInfoTest, PortFromText)
{
    // The last digits-only entry is 10^20 - 1. As 10^20 is a multiple of 2^16, the low 16 bits are
    // those of -1, which is 65535. "65536" wraps to 0 in the same way, and a text without leading
    // digits gives 0.
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{"80abc", 80}, {"  4197", 4197}, {"+22", 22}, {"abc", 0}, {"", 0}, {"65536", 0},
                 {"65537", 1}, {"-1", 65535}, {"99999999999999999999", 65535}};
    for (const auto& c : cases) {
        NetworkInfo n;
        n.SetPortNo(c.text);
        // The text is kept whole even where the number comes from only part of it.
        EXPECT_EQ(n.PortNoStr(), c.text);
        EXPECT_EQ(n.PortNo(), c.port) << c.text;
    }
    NetworkInfo n;
    n.SetPortNo(uint16_t{4197});
    EXPECT_EQ(n.PortNoStr(), "4197");
    EXPECT_STREQ(n.PortNoChars(), "4197");
}

TEST_F(NetworkInfoTest, ConstructorsAndToString)
{
    NetworkInfo n("192.168.1.7", 4197, "255.255.255.0", "192.168.1.1", true, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(n.ToString(), "NetworkInfo:\n\tDhcpEnabled: true\n\tMacAddress: 00:1a:2b:3c:4d:5e\n"
                            "\tIP Address: 192.168.1.7\n\tPort No: 4197\n\tSubnet mask: 255.255.255.0\n"
                            "\tGateway: 192.168.1.1\n");
    NetworkInfo m(std::string("::1"), 80);
    EXPECT_TRUE(m.GetIPAddress().is_v6());
    EXPECT_EQ(m.PortNo(), 80);
    NetworkInfo k(ip::make_address("10.1.2.3"), 81, "255.0.0.0", "", false, "bad");
    EXPECT_EQ(k.GetIPAddressStr(), "10.1.2.3");
    EXPECT_EQ(k.MACAddress(), "");
    EXPECT_EQ(k.GatewayStr(), "0.0.0.0");
}

TEST_F(NetworkInfoTest, ResetKeepsAddresses)
{
    NetworkInfo n("192.168.1.7", 4197, "255.255.255.0", "192.168.1.1", true, "00:1a:2b:3c:4d:5e");
    n.SetName("eth0");
    n.Reset();
    EXPECT_EQ(n.GetIPAddressStr(), "");
    EXPECT_EQ(n.Name(), "");
    EXPECT_EQ(n.MACAddress(), "");
    EXPECT_EQ(n.PortNo(), 0);
    EXPECT_FALSE(n.DhcpEnabled());
    // After Reset the address text is empty but the address object still holds its value, so the
    // two disagree until the next SetIPAddress. The subnet address is kept in the same way.
    EXPECT_EQ(n.GetIPAddress(), ip::make_address("192.168.1.7"));
    EXPECT_EQ(n.GetSubnet(), ip::make_address("255.255.255.0"));
    EXPECT_EQ(n.IPv6Address().size(), 16u);
}

TEST_F(NetworkInfoTest, CopyNetworkInfo)
{
    NetworkInfo source("192.168.1.7", 4197, "255.255.255.0", "192.168.1.1", true, "00:1a:2b:3c:4d:5e");
    source.SetName("eth0");
    source.SetDynamicDNS(true);
    // A null destination must simply return.
    Quintrel::CopyNetworkInfo(source, nullptr);
    NetworkInfo dest;
    Quintrel::CopyNetworkInfo(source, &dest);
    EXPECT_EQ(dest.GetIPAddressStr(), "192.168.1.7");
    EXPECT_TRUE(dest.DhcpEnabled());
    EXPECT_EQ(dest.PortNo(), 4197);
    EXPECT_EQ(dest.MACAddress(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(dest.SubnetMaskStr(), "255.255.255.0");
    EXPECT_EQ(dest.GatewayStr(), "192.168.1.1");
    // The name and the dynamic DNS flag were set on the source, so these two checks prove that
    // they are left out of the copy.
    EXPECT_EQ(dest.Name(), "");
    EXPECT_FALSE(dest.DynamicDNS());

    NetworkInfo v6(std::string("fd00::2"), 4197);
    NetworkInfo dest6;
    Quintrel::CopyNetworkInfo(v6, &dest6);
    EXPECT_EQ(dest6.GetIPAddressStr(), "fd00::2");
    // The mask is skipped for an IPv6 source, so the new record's empty text is still there.
    EXPECT_EQ(dest6.SubnetMaskStr(), "");
}

} // namespace
