#include "transport/ListenerTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace Quintrel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// Records what the table opens and closes; can be told to refuse endpoints.
class FakeSockets : public IListenerSockets {
public:
    bool OpenEndpoint(const ListenerEndpoint& ep) override
    {
        std::string key = ep.address + ":" + std::to_string(ep.port);
        if (refuse.count(key))
            return false;
        opened.push_back(key);
        return true;
    }
    void CloseEndpoint(const std::string& address, uint16_t port) override
    {
        closed.push_back(address + ":" + std::to_string(port));
    }
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    std::set<std::string> refuse;
};

ListenerInfo Record(std::string name, std::string mac, std::string v4, std::string v6 = {}, bool up = true)
{
    ListenerInfo r;
    r.name = std::move(name);
    r.mac = std::move(mac);
    r.ipv4 = std::move(v4);
    r.ipv6 = std::move(v6);
    r.isUp = up;
    if (!r.ipv4.empty())
        r.subnetMask = "255.255.255.0";
    return r;
}

const char* kMacA = "02:00:00:00:00:0a";
const char* kMacB = "02:00:00:00:00:0b";

class ListenerTableTest : public ::testing::Test {
protected:
    ListenerTableTest()
        : table(sockets, [this](std::vector<ListenerInfo>& out) {
              if (failEnumeration)
                  return false;
              out = adapters;
              return true;
          })
    {
        adapters = {Record("eth0", kMacA, "10.0.0.5"), Record("eth0", kMacA, "", "fd00::5"),
                    Record("eth1", kMacB, "192.168.7.2")};
    }

    std::vector<std::pair<std::string, uint16_t>> Open() const
    {
        std::vector<std::pair<std::string, uint16_t>> out;
        table.GetListenAddresses(out);
        return out;
    }

    std::vector<ListenerInfo> adapters;
    bool failEnumeration = false;
    FakeSockets sockets;
    ListenerTable table;
};

TEST_F(ListenerTableTest, PortZeroIsRefusedEverywhere)
{
    std::vector<std::string> list;
    EXPECT_EQ(table.AddListener("10.0.0.5", 0), 1);
    EXPECT_TRUE(table.AddInterface(kMacA, 0));
    EXPECT_EQ(table.AddAllInterfaces(0, list), 1);
    EXPECT_FALSE(table.AddNetwork("eth0", 0));
    EXPECT_TRUE(table.RemoveListener("10.0.0.5", 0));
    table.RemoveInterface(kMacA, 0);
    table.RemoveAllListeners(0);
    table.RemoveNetwork("eth0", 0);
    EXPECT_THAT(sockets.opened, IsEmpty());
    EXPECT_THAT(table.Exclude(), IsEmpty());
}

TEST_F(ListenerTableTest, AddListenerOpensOneAddressOnce)
{
    EXPECT_EQ(table.AddListener("10.0.0.5", 4197), 0);
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197)));
    // Already configured: no second reconciliation, nothing opened again.
    EXPECT_EQ(table.AddListener("10.0.0.5", 4197), 0);
    EXPECT_THAT(sockets.opened, ElementsAre("10.0.0.5:4197"));
}

TEST_F(ListenerTableTest, AddListenerOfUnknownAddressIsRefusedButLiftsExclusions)
{
    table.RemoveListener("10.9.9.9");
    table.RemoveListener("10.9.9.9", 4197);
    EXPECT_EQ(table.AddListener("10.9.9.9", 4197), 1);
    EXPECT_THAT(table.Exclude(), IsEmpty());
    EXPECT_THAT(table.IpPort(), IsEmpty());
}

TEST_F(ListenerTableTest, InterfaceOpensIPv4OnlyUntilIPv6IsSwitchedOn)
{
    EXPECT_TRUE(table.AddInterface(kMacA, 4197));
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197)));
    table.SetUseIPv6(true);
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197))); // applies at the next reconciliation
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197), Pair("fd00::5", 4197)));
    table.SetUseIPv6(false);
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197)));
    EXPECT_THAT(sockets.closed, ElementsAre("fd00::5:4197"));
}

TEST_F(ListenerTableTest, UnknownMacIsRefusedAndSecondAddReconciles)
{
    EXPECT_FALSE(table.AddInterface("02:00:00:00:00:ff", 4197));
    EXPECT_THAT(table.MacPort(), IsEmpty());
    // Upper case never matches the table's lower-case text.
    EXPECT_FALSE(table.AddInterface("02:00:00:00:00:0A", 4197));
    EXPECT_TRUE(table.AddInterface(kMacA, 4197));
    EXPECT_TRUE(table.AddInterface(kMacA, 4197));
    EXPECT_EQ(table.MacPort().size(), 1u);
}

TEST_F(ListenerTableTest, AddNetworkAcceptsUnknownNameAndWaitsForIt)
{
    EXPECT_TRUE(table.AddNetwork("eth9", 4197));
    EXPECT_FALSE(table.AddNetwork("eth9", 4197));
    EXPECT_THAT(Open(), IsEmpty());
    adapters.push_back(Record("eth9", "02:00:00:00:00:09", "172.16.0.5"));
    table.BuildNetworkInfo();
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("172.16.0.5", 4197)));
}

TEST_F(ListenerTableTest, RemoveListenerExcludesAddressOnEveryPortUntilAnAddLiftsIt)
{
    table.AddNetwork("eth0", 4197);
    table.AddNetwork("eth0", 4198);
    ASSERT_EQ(Open().size(), 2u);
    table.RemoveListener("10.0.0.5");
    EXPECT_THAT(Open(), IsEmpty());
    EXPECT_THAT(table.Exclude(), ElementsAre(Pair("10.0.0.5", 0)));
    // Adding the network at one port lifts the any-port exclusion.
    table.AddNetwork("eth0", 4199);
    EXPECT_THAT(table.Exclude(), IsEmpty());
    EXPECT_EQ(Open().size(), 3u);
}

TEST_F(ListenerTableTest, RemoveInterfaceDropsNamesAndAddressesWithoutExcluding)
{
    table.AddNetwork("eth0", 4197);
    table.AddListener("10.0.0.5", 4197);
    table.RemoveInterface(kMacA, 4197);
    EXPECT_THAT(table.NetPort(), IsEmpty());
    EXPECT_THAT(table.IpPort(), IsEmpty());
    EXPECT_THAT(table.Exclude(), IsEmpty());
    EXPECT_THAT(Open(), IsEmpty());
    table.AddNetwork("eth0", 4197);
    EXPECT_THAT(Open(), ElementsAre(Pair("10.0.0.5", 4197)));
}

TEST_F(ListenerTableTest, RemoveNetworkAtPortExcludesItsAddressesAtThatPort)
{
    table.AddInterface(kMacA, 4197);
    table.RemoveNetwork("eth0", 4197);
    EXPECT_THAT(table.Exclude(), ElementsAre(Pair("10.0.0.5", 4197), Pair("fd00::5", 4197)));
    // The interface entry still wants it, yet the exclusion wins.
    EXPECT_THAT(Open(), IsEmpty());
}

TEST_F(ListenerTableTest, RemoveAllListenersAtPortEmptiesEveryExclusion)
{
    table.AddNetwork("eth1", 4197);
    table.AddNetwork("eth1", 5000);
    table.RemoveListener("10.0.0.5", 4197);
    table.RemoveListener("192.168.7.2", 6000);
    table.RemoveAllListeners(4197);
    EXPECT_THAT(table.Exclude(), IsEmpty());
    EXPECT_THAT(table.NetPort(), ElementsAre(Pair("eth1", 5000)));
    EXPECT_THAT(Open(), ElementsAre(Pair("192.168.7.2", 5000)));
}

TEST_F(ListenerTableTest, AddAllInterfacesReplacesListsAndReportsOpenEndpoints)
{
    table.AddNetwork("eth1", 5000);
    std::vector<std::string> listening{"stale"};
    EXPECT_EQ(table.AddAllInterfaces(4197, listening), 0);
    EXPECT_THAT(table.MacPort(), ElementsAre(Pair(kMacA, 4197), Pair(kMacB, 4197)));
    EXPECT_THAT(table.NetPort(), ElementsAre(Pair("eth0", 4197), Pair("eth1", 4197)));
    EXPECT_THAT(table.IpPort(),
                ElementsAre(Pair("10.0.0.5", 4197), Pair("fd00::5", 4197), Pair("192.168.7.2", 4197)));
    EXPECT_THAT(listening, ElementsAre("10.0.0.5:4197", "192.168.7.2:4197"));
}

TEST_F(ListenerTableTest, AdapterGoingDownClosesAndComingBackReopens)
{
    std::vector<std::string> removed;
    std::vector<std::string> added;
    table.SetListenerAddedCallback([&](const std::string& a, uint16_t p) { added.push_back(a + ":" + std::to_string(p)); });
    table.SetListenerRemovedCallback(
        [&](const std::string& a, uint16_t p) { removed.push_back(a + ":" + std::to_string(p)); });
    table.AddNetwork("eth1", 4197);
    adapters[2].isUp = false;
    table.BuildNetworkInfo();
    table.UpdateListenState();
    EXPECT_THAT(Open(), IsEmpty());
    EXPECT_THAT(table.NetPort(), ElementsAre(Pair("eth1", 4197))); // configuration is kept
    adapters[2].isUp = true;
    table.BuildNetworkInfo();
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("192.168.7.2", 4197)));
    EXPECT_THAT(added, ElementsAre("192.168.7.2:4197", "192.168.7.2:4197"));
    EXPECT_THAT(removed, ElementsAre("192.168.7.2:4197"));
}

TEST_F(ListenerTableTest, FailedEnumerationKeepsPreviousTable)
{
    table.AddNetwork("eth1", 4197);
    failEnumeration = true;
    table.BuildNetworkInfo();
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("192.168.7.2", 4197)));
    EXPECT_EQ(table.Adapters().size(), 3u);
    // A successful enumeration without adapters is believed.
    failEnumeration = false;
    adapters.clear();
    table.BuildNetworkInfo();
    table.UpdateListenState();
    EXPECT_THAT(Open(), IsEmpty());
}

TEST_F(ListenerTableTest, FailedOpenIsRetriedAtTheNextReconciliation)
{
    sockets.refuse.insert("192.168.7.2:4197");
    table.AddNetwork("eth1", 4197);
    EXPECT_THAT(Open(), IsEmpty());
    sockets.refuse.clear();
    table.UpdateListenState();
    EXPECT_THAT(Open(), ElementsAre(Pair("192.168.7.2", 4197)));
}

TEST_F(ListenerTableTest, BadRecordsAreNotOpened)
{
    adapters = {Record("bad0", "not-a-mac", "10.1.1.1"), Record("bad1", kMacB, "10.1.1.2")};
    adapters[1].subnetMask = "";
    table.AddNetwork("bad0", 4197);
    table.AddNetwork("bad1", 4197);
    EXPECT_THAT(Open(), IsEmpty());
}

TEST_F(ListenerTableTest, NetworkInfoListsEachNameOnce)
{
    table.SetUseIPv6(true);
    table.AddNetwork("eth0", 4197);
    table.AddNetwork("eth1", 4197);
    std::vector<std::string> names;
    table.GetListenNetworkInfo(names);
    EXPECT_THAT(names, ElementsAre("eth0", "eth1"));
}

// An IPv6 requester belongs to the interface of its link-local scope id,
// or to the one that has an address in its /64; otherwise the name stays.
TEST_F(ListenerTableTest, Ipv6PeerBelongsToTheInterfaceOfItsScopeOrPrefix)
{
    adapters.push_back(Record("eth1", kMacB, "", "fe80::b%7"));
    struct Case {
        const char* peer;
        const char* name;
    };
    for (const Case& c : {Case{"fd00::1", "eth0"}, Case{"fd00::5:6:7", "eth0"}, Case{"fe80::99%7", "eth1"},
                          Case{"fe80::99%8", "keep"}, Case{"fe80::99", "eth1"}, Case{"fd01::1", "keep"}}) {
        std::string name = "keep";
        table.GetSubnetInterface(boost::asio::ip::make_address(c.peer), name);
        EXPECT_EQ(name, c.name) << c.peer;
    }
}

TEST_F(ListenerTableTest, LinkLocalPeerFindsTheEndpointOfItsOwnLink)
{
    adapters.push_back(Record("eth1", kMacB, "", "fe80::b%7"));
    adapters.push_back(Record("eth0", kMacA, "", "fe80::a%3"));
    table.SetUseIPv6(true);
    table.AddNetwork("eth1", 4197);
    table.AddNetwork("eth0", 4197);
    namespace ip = boost::asio::ip;
    ListenerEndpoint ep;
    ASSERT_TRUE(table.FindInterfaceForAddress(ip::make_address("fe80::1%3"), ep));
    EXPECT_EQ(ep.address, "fe80::a%3");
    ASSERT_TRUE(table.FindInterfaceForAddress(ip::make_address("fe80::1%7"), ep));
    EXPECT_EQ(ep.address, "fe80::b%7");
    EXPECT_FALSE(table.FindInterfaceForAddress(ip::make_address("fe80::1%9"), ep)) << "a link listened on by none";
}

TEST_F(ListenerTableTest, LookupsOnOpenEndpoints)
{
    table.SetUseIPv6(true);
    table.AddNetwork("eth0", 4197);
    table.AddNetwork("eth1", 4197);
    namespace ip = boost::asio::ip;
    ListenerEndpoint ep;
    EXPECT_TRUE(table.FindInterfaceForAddress(ip::make_address("192.168.7.200"), ep));
    EXPECT_EQ(ep.name, "eth1");
    EXPECT_TRUE(table.FindInterfaceForAddress(ip::make_address("::ffff:192.168.7.9"), ep));
    EXPECT_EQ(ep.address, "192.168.7.2");
    EXPECT_TRUE(table.FindInterfaceForAddress(ip::make_address("fd00::77"), ep));
    EXPECT_EQ(ep.address, "fd00::5");
    EXPECT_FALSE(table.FindInterfaceForAddress(ip::make_address("172.20.0.1"), ep));

    EXPECT_TRUE(table.IsOwnEndpoint(ip::make_address("10.0.0.5"), 4197));
    EXPECT_FALSE(table.IsOwnEndpoint(ip::make_address("10.0.0.5"), 4198));
    EXPECT_FALSE(table.IsOwnEndpoint(ip::make_address("::ffff:10.0.0.5"), 4197));

    std::string text = "keep";
    uint16_t port = 1;
    table.GetNetworkIPv4(text, port, "eth9");
    EXPECT_EQ(text, "keep");
    table.GetNetworkIPv4(text, port, "eth0");
    EXPECT_EQ(text, "10.0.0.5");
    EXPECT_EQ(port, 4197);
}

TEST_F(ListenerTableTest, LookupsOnFreshEnumeration)
{
    namespace ip = boost::asio::ip;
    // 10.x is class A: the whole 10.0.0.0/8 network belongs to eth0.
    EXPECT_EQ(table.GetEndPointInterface(ip::make_address("10.200.1.1")), "eth0");
    EXPECT_EQ(table.GetEndPointInterface(ip::make_address("192.168.7.99")), "eth1");
    EXPECT_EQ(table.GetEndPointInterface(ip::make_address("192.168.8.1")), "");
    EXPECT_EQ(table.GetEndPointInterface(ip::make_address("fd00::5")), "eth0");
    std::string name = "none";
    table.GetSubnetInterface(ip::make_address("10.0.0.77"), name);
    EXPECT_EQ(name, "eth0");
    table.GetSubnetInterface(ip::make_address("::ffff:192.168.7.40"), name);
    EXPECT_EQ(name, "eth1");
    EXPECT_TRUE(table.IsHostMacAddress("02:00:00:00:00:0A"));
    EXPECT_FALSE(table.IsHostMacAddress("02:00:00:00:00:0c"));
}

} // namespace
