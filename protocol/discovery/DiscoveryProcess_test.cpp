// Discovery between processes on loopback: each peer is a test host
// program with the real engine and discovery service.

#include "transport/testsupport/HostProcess.h"
#include "transport/testsupport/LineClient.h"
#include "messages/testsupport/NeedComponent.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


using Quintrel::Testing::FreeLoopbackPort;
using Quintrel::Testing::HostProcess;

namespace {

const std::string kHost = std::string(QNTL_BINARY_DIR) + "/bin/qntl_discovery_test_host";

// A host process. Its log lines go nowhere, so that its standard output
// holds whole lines as it printed them; it ends by SIGKILL.
class Host : public HostProcess {
public:
    explicit Host(const std::vector<std::string>& args) : Host(kHost, args) {}
    // Any program, looked up on PATH when the name has no slash.
    Host(const std::string& program, const std::vector<std::string>& args)
        : HostProcess(program, args, ErrorOutput::Discarded, Ending::Kill)
    {
    }
};

const char* kDevGuid = "11111111-2222-3333-4444-555555555555";
const char* kCtlGuid = "22222222-2222-3333-4444-555555555555";
const char* kPeerGuid = "33333333-2222-3333-4444-555555555555";

TEST(DiscoveryProcess, TcpDiscoveryFindsConnectsAndLosesAKilledDevice)
{
    const uint16_t devPort = FreeLoopbackPort();
    Host device({"--name", "dev", "--guid", kDevGuid, "--port", std::to_string(devPort)});
    ASSERT_TRUE(device.WaitForLine("ready"));
    Host controller({"--name", "ctl", "--guid", kCtlGuid, "--port", std::to_string(FreeLoopbackPort()),
                            "--controller", "--route", std::to_string(devPort)});
    ASSERT_TRUE(controller.WaitForLine("ready"));
    ASSERT_TRUE(controller.WaitForLine("state dev 3 0")) << "found over its static route and connected";

    device.Kill();
    ASSERT_TRUE(controller.WaitForLine("state dev 4 3")) << "its connection closed";
    // Silence of 30 s, without waiting for it.
    controller.Send("advance 40");
    EXPECT_TRUE(controller.WaitForLine("state dev 5 4"));
}

// The engine's own device proxies as discovery's handles: the controller
// finds the device by its static route and then talks to it through the
// handle discovery made.
TEST(DiscoveryProcess, ControllerSetsAndGetsThroughTheHandleDiscoveryMade)
{
    const uint16_t devPort = FreeLoopbackPort();
    Host device({"--name", "dev", "--guid", kDevGuid, "--port", std::to_string(devPort), "--table"});
    ASSERT_TRUE(device.WaitForLine("ready"));
    Host controller({"--name", "ctl", "--guid", kCtlGuid, "--port", std::to_string(FreeLoopbackPort()),
                            "--controller", "--route", std::to_string(devPort), "--table", "--real-handles"});
    ASSERT_TRUE(controller.WaitForLine("state dev 3 0")) << "found over its static route and connected";

    controller.Send("set dev /ch1 gain 7");
    ASSERT_TRUE(controller.WaitForLine("setsent dev ok"));
    ASSERT_TRUE(controller.WaitForLine("setreply dev"));
    controller.Send("get dev /ch1 gain");
    ASSERT_TRUE(controller.WaitForLine("getsent dev ok"));
    ASSERT_TRUE(controller.WaitForLine("getreply dev"));
    EXPECT_TRUE(controller.HasLineWith("getreply dev", ": 7]")) << "the value set comes back";
    controller.Send("quit");
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Transfers through the handle discovery made: the engine finds the
// device's connection by the GUID the handle hands over, the file lands in
// the device's storage root and comes back byte for byte, and a remote path
// that climbs out of the root is refused.
TEST(DiscoveryProcess, ControllerPutsAndGetsAFileThroughTheHandleDiscoveryMade)
{
    const QntlTestSupport::TempFolder deviceFolder("qntl-files"), controllerFolder("qntl-files");
    const std::string deviceRoot = deviceFolder.Path().string();
    const std::string controllerDir = controllerFolder.Path().string();
    // Several blocks and a short last one, with every byte value.
    std::string content;
    for (size_t i = 0; i < 3 * 49152 + 1001; ++i)
        content += static_cast<char>((i * 131 + i / 7) & 0xFF);
    const std::string source = controllerDir + "/source.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out << content;
    }

    const uint16_t devPort = FreeLoopbackPort();
    Host device({"--name", "dev", "--guid", kDevGuid, "--port", std::to_string(devPort), "--files",
                        deviceRoot});
    ASSERT_TRUE(device.WaitForLine("ready"));
    Host controller({"--name", "ctl", "--guid", kCtlGuid, "--port", std::to_string(FreeLoopbackPort()),
                            "--controller", "--route", std::to_string(devPort), "--real-handles", "--files",
                            controllerDir});
    ASSERT_TRUE(controller.WaitForLine("state dev 3 0")) << "found over its static route and connected";

    controller.Send("putfile dev " + source + " copy.bin");
    ASSERT_TRUE(controller.WaitForLine("putfile done dev"));
    ASSERT_TRUE(controller.HasLineWith("putfile done dev 1", "")) << "upload succeeded";
    EXPECT_EQ(ReadAll(deviceRoot + "/copy.bin"), content);

    const std::string back = controllerDir + "/back.bin";
    controller.Send("getfile dev " + back + " copy.bin");
    ASSERT_TRUE(controller.WaitForLine("getfile done dev"));
    ASSERT_TRUE(controller.HasLineWith("getfile done dev 1", "")) << "download succeeded";
    EXPECT_EQ(ReadAll(back), content);

    const std::string escape = "escape-" + std::to_string(devPort) + ".bin";
    controller.Send("putfile dev " + source + " ../" + escape);
    ASSERT_TRUE(controller.WaitForLine("putfile done dev 0")) << "a path out of the root is refused";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(deviceRoot).parent_path() / escape));
    controller.Send("quit");
    device.Send("quit");
}

TEST(DiscoveryProcess, ControllerLearnsADeviceFromAnotherPeersList)
{
    const uint16_t devPort = FreeLoopbackPort();
    const uint16_t peerPort = FreeLoopbackPort();
    Host device({"--name", "dev", "--guid", kDevGuid, "--port", std::to_string(devPort)});
    ASSERT_TRUE(device.WaitForLine("ready"));
    Host peer({"--name", "peer", "--guid", kPeerGuid, "--port", std::to_string(peerPort), "--controller",
                      "--route", std::to_string(devPort)});
    ASSERT_TRUE(peer.WaitForLine("state dev 3 0"));
    Host controller({"--name", "ctl", "--guid", kCtlGuid, "--port", std::to_string(FreeLoopbackPort()),
                            "--controller", "--route", std::to_string(peerPort)});
    ASSERT_TRUE(controller.WaitForLine("state peer 3 0"));
    EXPECT_TRUE(controller.WaitForLine("state dev 1 0")) << "the peer's list names the device";
}

// Hosts in network namespaces of their own, each a machine on a veth link,
// all inside one user and network namespace this test makes: broadcasts
// and connections stay inside it. Separate namespaces rather than two
// addresses of one: on one stack a datagram sent to a local address comes
// from that address, which the receiver takes for its own.
class NetnsDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
            QNTL_COMPONENT_MISSING("user and network namespaces cannot be made here (unshare -rn failed)");
    }

    // The controller of the scene, the other hosts started by the script.
    std::unique_ptr<Host> Start(const std::string& mode)
    {
        return std::make_unique<Host>(
            "unshare", std::vector<std::string>{"-rn", "sh", std::string(QNTL_TEST_DATA_DIR) + "/netns_discovery.sh", kHost, _dir,
                                                mode});
    }

    // The log of a host the script started, for a failure's message.
    std::string Log(const std::string& name) const
    {
        std::ifstream in(_dir + "/" + name + ".log");
        std::ostringstream text;
        text << in.rdbuf();
        return name + ":\n" + text.str();
    }

    // Waits for the log of a host the script started to hold the text; the
    // deadline only keeps a broken run from hanging.
    bool WaitForLog(const std::string& name, const std::string& text) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Log(name).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    const QntlTestSupport::TempFolder _folder{"qntl_netns"};
    const std::string _dir = _folder.Path().string();
};

// The controller knows no address of the device: it finds it only by the
// device's answer to its UDP disco request, then connects to it. Over IPv4
// the request is the subnet broadcast; on a link with IPv6 addresses only
// (unique local, or link-local alone) it is the datagram to the group
// ff12::1, the only way a request can reach the device there.
struct UdpDiscoCase {
    const char* mode;
    const char* deviceIp; // as the device announces it
};

void PrintTo(const UdpDiscoCase& c, std::ostream* os) { *os << c.mode; }

class NetnsUdpDiscovery : public NetnsDiscovery, public ::testing::WithParamInterface<UdpDiscoCase> {};

TEST_P(NetnsUdpDiscovery, ControllerFindsADeviceByUdpDiscoAndConnects)
{
    auto controller = Start(GetParam().mode);
    const std::string first = controller->WaitForOneOf({"ready", "SKIP"});
    if (first.rfind("SKIP", 0) == 0)
        QNTL_COMPONENT_MISSING(first.substr(5));
    ASSERT_EQ(first, "ready") << controller->Output() << Log("dev");
    ASSERT_TRUE(controller->WaitForLine(std::string("state dev 1 0 ") + GetParam().deviceIp))
        << "new, from its UDP disco reply\n" << controller->Output() << Log("dev");
    EXPECT_TRUE(controller->WaitForLine("state dev 3 ")) << "then connected\n" << controller->Output() << Log("dev");
    controller->Send("quit");
}

INSTANTIATE_TEST_SUITE_P(Families, NetnsUdpDiscovery,
                         ::testing::Values(UdpDiscoCase{"udp", "10.77.0.2"}, UdpDiscoCase{"ipv6", "fd77::2"},
                                           UdpDiscoCase{"linklocal", "fe80::2"}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A controller on two IPv6 links, with another controller on each: its
// group datagram goes out on both links, each with its own interface, and
// it hears the group on both, having joined it on each.
TEST_F(NetnsDiscovery, ControllerOnTwoIpv6LinksFindsAndIsFoundOnEach)
{
    auto controller = Start("ipv6links");
    const std::string first = controller->WaitForOneOf({"ready", "SKIP"});
    if (first.rfind("SKIP", 0) == 0)
        QNTL_COMPONENT_MISSING(first.substr(5));
    ASSERT_EQ(first, "ready") << controller->Output() << Log("peera") << Log("peerb");
    EXPECT_TRUE(controller->WaitForLine("state peera 1 0 fd77:1::2")) << controller->Output() << Log("peera");
    EXPECT_TRUE(controller->WaitForLine("state peerb 1 0 fd77:2::2")) << controller->Output() << Log("peerb");
    EXPECT_TRUE(WaitForLog("peera", "state ctl 1 0 fd77:1::1")) << Log("peera");
    EXPECT_TRUE(WaitForLog("peerb", "state ctl 1 0 fd77:2::1")) << Log("peerb");
    controller->Send("quit");
}

// Three machines on two links: the controller reaches the peer only, and
// the device is on the peer's other link. The controller learns the device
// from the peer's list and sets and gets through its handle; the lines go
// by the peer, addressed by their routing header.
TEST_F(NetnsDiscovery, ControllerSetsAndGetsADeviceReachableOnlyThroughAProxy)
{
    auto controller = Start("proxy");
    const std::string first = controller->WaitForOneOf({"ready", "SKIP"});
    if (first.rfind("SKIP", 0) == 0)
        QNTL_COMPONENT_MISSING(first.substr(5));
    ASSERT_EQ(first, "ready") << controller->Output() << Log("peer") << Log("dev");
    ASSERT_TRUE(controller->WaitForLine("state dev 1 0 10.77.2.2"))
        << "named by the peer's list\n" << controller->Output() << Log("peer") << Log("dev");

    controller->Send("set dev /ch1 gain 7");
    ASSERT_TRUE(controller->WaitForLine("setsent dev ok")) << controller->Output();
    ASSERT_TRUE(controller->WaitForLine("setreply dev")) << controller->Output() << Log("peer") << Log("dev");
    controller->Send("get dev /ch1 gain");
    ASSERT_TRUE(controller->WaitForLine("getsent dev ok")) << controller->Output();
    ASSERT_TRUE(controller->WaitForLine("getreply dev")) << controller->Output() << Log("peer") << Log("dev");
    EXPECT_TRUE(controller->HasLineWith("getreply dev", ": 7]")) << "the device's table kept the value";
    EXPECT_FALSE(controller->HasLineWith("state dev 3", "")) << "no direct connection exists to be made";
    controller->Send("quit");
}

} // namespace
