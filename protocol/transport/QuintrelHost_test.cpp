#include "transport/QuintrelHost.h"

#include "transport/testsupport/FakeAdapterSource.h"

#include <gtest/gtest.h>

namespace {

using namespace Quintrel;
namespace ip = boost::asio::ip;

ip::address Address(const char* text)
{
    return ip::make_address(text);
}

AdapterTable SampleTable()
{
    AdapterTable t;
    t.adapters.push_back(MakeAdapter("lo", IfType::SoftwareLoopback, true, {0, 0, 0, 0, 0, 0},
                                     {{Address("127.0.0.1"), 8}, {Address("::1"), 128}}));
    t.adapters.push_back(MakeAdapter("eth0", IfType::Ethernet, true, {0x02, 0xfc, 0, 0, 0, 1},
                                     {{Address("192.0.2.2"), 24}, {Address("fd00::2"), 64}},
                                     {Address("192.0.2.1"), Address("fd00::1")}, {Address("192.0.2.53")}));
    t.adapters.push_back(MakeAdapter("tun0", IfType::Tunnel, true, {}, {{Address("10.8.0.2"), 24}}));
    t.adapters.push_back(MakeAdapter("eth1", IfType::Ethernet, false, {1, 2, 3, 4, 5, 6, 7, 8}, {}));
    auto noIp = MakeAdapter("eth2", IfType::Ethernet, true, {9, 9, 9, 9, 9, 9}, {});
    noIp.ipv4Enabled = false;
    noIp.ipv6Enabled = false;
    t.adapters.push_back(noIp);
    t.adapters.push_back(MakeAdapter("wlan0", IfType::Ieee80211, true, {0xa, 0xb, 0xc}, {{Address("172.16.5.9"), 16}}));
    return t;
}

TEST(QuintrelHost, ListsOnlyKnownTypesWithIp)
{
    auto source = std::make_shared<FakeAdapterSource>(SampleTable());
    const QuintrelHost host(source);
    std::vector<std::string> names;
    host.EnumerateInterface([&](NetworkInterface& ni) {
        names.push_back(ni.Name());
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "eth0", "eth1", "wlan0"}));
}

TEST(QuintrelHost, FillsInterfaceFromTable)
{
    auto source = std::make_shared<FakeAdapterSource>(SampleTable());
    std::vector<NetworkInterface> list;
    std::string error;
    ASSERT_TRUE(QuintrelHost(source).ReadInterfaces(list, error));
    ASSERT_EQ(list.size(), 4u);

    const NetworkInterface& eth0 = list[1];
    EXPECT_TRUE(eth0.IsUp());
    EXPECT_EQ(eth0.MAC_as_str(), "02:fc:00:00:00:01");
    EXPECT_EQ(eth0.IPv4(), "192.0.2.2");
    EXPECT_EQ(eth0.IPv6(), "fd00::2");
    EXPECT_EQ(eth0.SubnetMask(Address("192.0.2.2")), Address("255.255.255.0"));
    EXPECT_EQ(eth0.SubnetIPGateway(Address("255.255.255.0"), Address("192.0.2.2")), Address("192.0.2.1"));
    EXPECT_EQ(eth0.Gateway(), "192.0.2.1, fd00::1");
    EXPECT_EQ(eth0.Dns(), std::vector<ip::address>{Address("192.0.2.53")});

    EXPECT_FALSE(list[2].IsUp());
    EXPECT_EQ(list[2].MAC_as_str(), "01:02:03:04:05:06");
    EXPECT_EQ(list[3].MAC_as_str(), "0a:0b:0c:00:00:00");
    EXPECT_EQ(list[3].SubnetMask(Address("172.16.5.9")), Address("255.255.0.0"));
}

TEST(QuintrelHost, CallbackFalseStops)
{
    auto source = std::make_shared<FakeAdapterSource>(SampleTable());
    int calls = 0;
    QuintrelHost(source).EnumerateInterface([&](NetworkInterface&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(QuintrelHost, FailedReadIsReportedAndCallsNothing)
{
    auto source = std::make_shared<FakeAdapterSource>(SampleTable());
    source->SetFailure("netlink: permission denied");
    const QuintrelHost host(source);
    int calls = 0;
    host.EnumerateInterface([&](NetworkInterface&) { return ++calls > 0; });
    EXPECT_EQ(calls, 0);

    std::vector<NetworkInterface> previous(1);
    previous[0].SetName("kept");
    std::string error;
    EXPECT_FALSE(host.ReadInterfaces(previous, error));
    EXPECT_EQ(error, "netlink: permission denied");
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(previous[0].Name(), "kept");

    source->ClearFailure();
    EXPECT_TRUE(host.ReadInterfaces(previous, error));
    EXPECT_EQ(previous.size(), 4u);
}

TEST(QuintrelHost, TwoReadingsCompareEqualUntilSomethingChanges)
{
    auto source = std::make_shared<FakeAdapterSource>(SampleTable());
    AdapterTable first, second;
    std::string error;
    ASSERT_TRUE(source->Read(first, error));
    ASSERT_TRUE(source->Read(second, error));
    EXPECT_EQ(first, second);
    EXPECT_EQ(QuintrelHost::ToInterfaces(first), QuintrelHost::ToInterfaces(second));

    AdapterTable changed = SampleTable();
    changed.adapters[1].up = false;
    source->SetTable(changed);
    ASSERT_TRUE(source->Read(second, error));
    EXPECT_NE(first, second);
    EXPECT_NE(QuintrelHost::ToInterfaces(first), QuintrelHost::ToInterfaces(second));
}

TEST(QuintrelHost, Ipv4MaskFromPrefix)
{
    const struct {
        uint8_t prefix;
        const char* mask;
    } cases[] = {{0, "0.0.0.0"}, {1, "128.0.0.0"}, {8, "255.0.0.0"}, {23, "255.255.254.0"},
                 {32, "255.255.255.255"}, {64, "255.255.255.255"}};
    for (const auto& c : cases)
        EXPECT_EQ(QuintrelHost::Ipv4Mask(c.prefix).to_string(), c.mask) << int(c.prefix);
}

TEST(QuintrelHost, NameIsTheHostName)
{
    EXPECT_FALSE(QuintrelHost().Name().empty());
}

} // namespace
