// The device commands that go out as UDP broadcasts ("devicelocate" without
// devices, "reboot" by MAC, "setipparams" without a device), end to end in a
// network namespace of the test's own: qntldev devices listening on the
// protocol port, the gateway as its host runs it with a listener on
// loopback, and a WebSocket client. A veth pair gives the namespace a MAC
// address the devices own.
#include "core/testsupport/NetworkNamespace.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/testsupport/NeedComponent.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Quintrel::Testing::NamespaceRun;
using Quintrel::Testing::RunInNetworkNamespace;

// The MAC address of the namespace's veth end that the devices see as their
// host's, and one no host of the namespace has.
const std::string kHostMac = "02:00:00:00:77:42";
const std::string kForeignMac = "02:00:00:00:77:99";
constexpr uint16_t kProtocolPort = 4197;

const std::vector<std::string> kNamespaceSetup = {
    "ip link set lo up",
    // The devices listen only on addresses of the host's networks.
    "ip addr add 127.0.0.2/8 dev lo",
    "ip addr add 127.0.0.3/8 dev lo",
    "ip link add qbc0 address 02:00:00:00:77:41 type veth peer name qbc1 address " + kHostMac,
    "ip addr add 10.77.0.1/24 dev qbc0",
    "ip addr add 10.77.0.2/24 dev qbc1",
    "ip link set qbc0 up",
    "ip link set qbc1 up",
};

// What runs inside the namespace: devices on 127.0.0.(2 + i) at the protocol
// port, whose broadcast socket (any address, that port) they share; the
// gateway, which reaches them by static routes and broadcasts from its
// listener on 127.0.0.1 to the loopback network's broadcast address.
class BroadcastNetwork {
public:
    ~BroadcastNetwork()
    {
        if (::testing::Test::HasFailure())
            PrintFailureContext(host.get(), nodes);
        client.reset();
        host.reset();
    }

    void Start(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto node = std::make_unique<Node>("gwbc", "BcDev" + std::to_string(i), 70 + i);
            node->port = kProtocolPort;
            node->conf = CommonConf(kProtocolPort, node->name, 70 + i);
            const std::string from = "listener = 127.0.0.1:";
            node->conf.replace(node->conf.find(from), from.size(), "listener = " + Address(i) + ":");
            nodes.push_back(std::move(node));
            ASSERT_TRUE(nodes.back()->Start()) << nodes.back()->process.Output();
        }
        Json::Value root;
        {
            std::istringstream in(SettingsStore::Document(
                {{"/gateway/datapath", data.Path().string()},
                 {"/configuration/device/name", "BcGateway"},
                 {"/configuration/device/guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c5e}"},
                 {"/gateway/connectioninfo/webendpointport", std::to_string(webPort)}}));
            Json::CharReaderBuilder builder;
            std::string errors;
            ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
        }
        Json::Value routes = StaticRoutes(std::vector<uint16_t>(static_cast<std::size_t>(count), kProtocolPort));
        for (int i = 0; i < count; ++i)
            routes[std::to_string(i + 1)]["ipaddress"][".value"] = Address(i);
        root["configuration"]["network"][".kind"] = "obj";
        root["configuration"]["network"]["routes"] = routes;
        host = std::make_unique<GatewayTestHost>(SettingsStore::DocumentText{Compact(root)});
        ASSERT_TRUE(host->Start([this] {
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            // Broadcasts go out through the listeners' datagram sockets.
            EXPECT_EQ(host->Engine().AddListener("127.0.0.1", GatewayTestHost::FreePort()), 0);
        }));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WaitUntil([&] { return Device(i) && Device(i)->IsConnected(); })) << "device " << i;
        client = std::make_unique<WsTestClient>(webPort);
    }

    static std::string Address(int i) { return "127.0.0." + std::to_string(2 + i); }
    std::string Guid(int i) const { return GuidFor(70 + i).substr(1, 36); }
    std::shared_ptr<Quintrel::IDevice> Device(int i)
    {
        return host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid(i));
    }

    // Nothing more came for the commands before: the next reply is the
    // version's.
    void ExpectNothingMore()
    {
        const Json::Value next = client->Ask(R"({"type":"version"})");
        EXPECT_EQ(next["command"], "version") << Compact(next);
    }

    unsigned short webPort = GatewayTestHost::FreePort();
    TempFolder data;
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<WsTestClient> client;
};

// Runs the body in a namespace of its own; skips where none can be made.
#define RUN_IN_NAMESPACE(body)                                                                                       \
    do {                                                                                                             \
        const NamespaceRun run = RunInNetworkNamespace(kNamespaceSetup, body);                                       \
        if (run.refused)                                                                                             \
            QNTL_COMPONENT_MISSING("no network namespace for the broadcasts: " << run.reason);                       \
        EXPECT_EQ(run.exitCode, 0) << "the run in the namespace failed (its failures are printed above) "            \
                                   << run.reason;                                                                   \
    } while (false)

TEST(GatewayBroadcast, LocateWithoutDevicesReachesOnlyTheNamedOne)
{
    RUN_IN_NAMESPACE([] {
        BroadcastNetwork net;
        ASSERT_NO_FATAL_FAILURE(net.Start(2));
        const std::size_t other = net.nodes[0]->Mark();
        const std::size_t named = net.nodes[1]->Mark();
        const Json::Value reply =
            net.client->Ask(R"({"type":"devicelocate","data":{"deviceid":[],"name":"BcDev1","timeout":3}})");
        EXPECT_EQ(reply["status"], 0) << Compact(reply);
        EXPECT_EQ(Compact(reply["data"]), R"({"name":"BcDev1","timeout":3})");
        ASSERT_TRUE(net.nodes[1]->WaitAfter(named, "QND602I Received locate request Device: BcDev1"))
            << net.nodes[1]->Since(named);
        // The same datagram reached the other device, which is not named.
        const Json::Value byGuid = net.client->Ask(R"({"type":"devicelocate","data":{"deviceid":[],"guid":")" +
                                                   net.Guid(0) + R"(","timeout":2}})");
        EXPECT_EQ(byGuid["status"], 0) << Compact(byGuid);
        ASSERT_TRUE(net.nodes[0]->WaitAfter(other, "QND602I Received locate request Device:  IP"))
            << net.nodes[0]->Since(other);
        EXPECT_EQ(net.nodes[0]->Since(other).find("BcDev1"), std::string::npos) << net.nodes[0]->Since(other);
        EXPECT_EQ(net.nodes[1]->Since(named).find(net.Guid(0)), std::string::npos) << net.nodes[1]->Since(named);
        net.ExpectNothingMore();
    });
}

TEST(GatewayBroadcast, RebootByMacReachesTheDeviceThatOwnsIt)
{
    RUN_IN_NAMESPACE([] {
        BroadcastNetwork net;
        ASSERT_NO_FATAL_FAILURE(net.Start(1));
        const std::size_t mark = net.nodes[0]->Mark();
        // A MAC no host here owns goes first: by the time the device takes
        // the second datagram it has dealt with the first.
        for (const std::string& mac : {kForeignMac, kHostMac}) {
            const Json::Value reply = net.client->Ask(R"({"type":"reboot","data":{"mac":")" + mac + "\"}}");
            EXPECT_EQ(reply["status"], 0) << Compact(reply);
            EXPECT_EQ(Compact(reply["data"]), R"({"mac":")" + mac + "\"}");
        }
        ASSERT_TRUE(net.nodes[0]->WaitAfter(mark, "QND610I Received reboot request MAC: " + kHostMac))
            << net.nodes[0]->Since(mark);
        EXPECT_EQ(net.nodes[0]->Since(mark).find(kForeignMac), std::string::npos) << net.nodes[0]->Since(mark);
        net.ExpectNothingMore();
    });
}

TEST(GatewayBroadcast, SetIpWithoutADeviceIsAnsweredByTheOwnerOfTheMac)
{
    RUN_IN_NAMESPACE([] {
        BroadcastNetwork net;
        ASSERT_NO_FATAL_FAILURE(net.Start(1));
        const Json::Value reply =
            net.client->Ask(R"({"type":"setipparams","data":{"dhcp":true,"mac":")" + kHostMac + "\"}}");
        EXPECT_EQ(reply["status"], 0) << Compact(reply);
        EXPECT_EQ(reply["message"], "Success");
        EXPECT_EQ(reply["data"]["dhcp"], "true");
        EXPECT_EQ(reply["data"]["mac"], kHostMac);
        EXPECT_EQ(reply["data"]["success"], true);
        // A fixed address for a MAC nobody owns: no answer, the time-out.
        const Json::Value unanswered = net.client->Ask(
            R"({"type":"setipparams","data":{"dhcp":false,"mac":")" + kForeignMac +
            R"(","ip":"10.77.0.9","subnetmask":"255.255.255.0","gateway":"10.77.0.1"}})");
        EXPECT_EQ(unanswered["status"], 17) << Compact(unanswered);
        EXPECT_EQ(unanswered["message"], "Time Out");
        net.ExpectNothingMore();
    });
}

// Two devices in one namespace own the same MAC: both apply the broadcast
// and both answer. The first answer ends the request; the second comes when
// no request waits and is dropped, not sent to anyone.
TEST(GatewayBroadcast, SetIpAnswerNobodyWaitsForIsDropped)
{
    RUN_IN_NAMESPACE([] {
        BroadcastNetwork net;
        ASSERT_NO_FATAL_FAILURE(net.Start(2));
        const Json::Value reply =
            net.client->Ask(R"({"type":"setipparams","data":{"dhcp":true,"mac":")" + kHostMac + "\"}}");
        EXPECT_EQ(reply["status"], 0) << Compact(reply);
        ASSERT_TRUE(WaitUntil([&] { return net.host->log.Contains("while no request waits: dropped"); }));
        net.ExpectNothingMore();
        // The handler serves the next request as usual.
        const Json::Value next = net.client->Ask(R"({"type":"setipparams","data":{"dhcp":true,"deviceid":")" +
                                                 net.Guid(0) + "\"}}");
        EXPECT_EQ(next["command"], "setipparams") << Compact(next);
        net.ExpectNothingMore();
    });
}

} // namespace
