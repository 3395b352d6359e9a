// Engines in separate processes (one engine per process), talking over
// loopback TCP; a TLS upgrade checked from an independent peer.

#include "transport/testsupport/HostProcess.h"
#include "transport/testsupport/LineClient.h"
#include "messages/testsupport/NeedComponent.h"
#include "testsupport/BuildPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <memory>

using namespace Quintrel::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string TestHost()
{
    return HostProcess::Built("protocol/qntl_test_host");
}

TEST(EngineProcess, LinePassedOnToAnotherProcessAndBack)
{
    const uint16_t portB = FreeLoopbackPort();
    HostProcess b(TestHost(), {"--port", std::to_string(portB), "--name", "dev-b"});
    ASSERT_TRUE(b.WaitFor("READY")) << b.Output();
    const uint16_t portA = FreeLoopbackPort();
    HostProcess a(TestHost(), {"--port", std::to_string(portA), "--name", "dev-a", "--peer-name", "dev-b", "--peer-port",
                   std::to_string(portB)});
    ASSERT_TRUE(a.WaitFor("READY")) << a.Output();

    LineClient client(portA);
    EXPECT_EQ(client.Ask("frobnicate {\"n\":\"1\"}\n"), "@frobnicate {\"n\":\"1\"}");
    // dev-b answers; its reply comes back through dev-a to this client.
    const auto reply = client.Ask("[dev-a&dev-b][c1] reboot\n");
    EXPECT_THAT(reply, HasSubstr("[c1]"));
    EXPECT_THAT(reply, HasSubstr("dev-b"));
    EXPECT_THAT(reply, HasSubstr("@reboot {\"error\":\"No message signal data\"}"));
    // A device that dev-a does not know.
    EXPECT_THAT(client.Ask("[dev-a&dev-q][c1] reboot\n"), HasSubstr("Device not found"));
    a.Stop();
    b.Stop();
    EXPECT_EQ(a.ExitStatus(), 0) << a.Output();
    EXPECT_EQ(b.ExitStatus(), 0) << b.Output();
}

TEST(EngineProcess, StartTlsUpgradeSeenByAnIndependentPeer)
{
    if (std::system("python3 -c 'import ssl' >/dev/null 2>&1") != 0)
        QNTL_COMPONENT_MISSING("python3 with the ssl module is not available");
    const uint16_t port = FreeLoopbackPort();
    HostProcess host(TestHost(), {"--port", std::to_string(port)});
    ASSERT_TRUE(host.WaitFor("READY")) << host.Output();
    const std::string cmd = "python3 " + std::string(QNTL_TEST_DATA_DIR) + "/starttls_client.py " + std::to_string(port) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    EXPECT_THAT(out, HasSubstr("PLAIN @starttls {}"));
    EXPECT_THAT(out, HasSubstr("VERSION TLSv1."));
    EXPECT_THAT(out, Not(HasSubstr("CERT 0")));
    EXPECT_THAT(out, HasSubstr("TLSREPLY @frobnicate {\"over\":\"tls\"}"));
}

TEST(EngineProcess, GateAndMaskedDumpInTheHost)
{
    const uint16_t port = FreeLoopbackPort();
    HostProcess host(TestHost(), {"--port", std::to_string(port), "--code", "--dump"});
    ASSERT_TRUE(host.WaitFor("READY")) << host.Output();
    {
        LineClient client(port);
        EXPECT_EQ(client.Ask("reboot\n"), "@reboot {\"error\":\"Not authenticated\"}");
        // "authenticate" passes the gate; its code must not reach the log.
        client.Send("authenticate {\"code\":\"U0VDUkVUU0VDUkVU\"}\n");
        EXPECT_EQ(client.Ask("frobnicate {}\n"), "@frobnicate {\"error\":\"Not authenticated\"}");
    }
    const auto log = host.Stop();
    EXPECT_THAT(log, HasSubstr("QDUMP   IN  TCP 127.0.0.1:"));
    EXPECT_THAT(log, HasSubstr("authenticate {\"code\":\"***\"}"));
    EXPECT_THAT(log, Not(HasSubstr("U0VDUkVUU0VDUkVU")));
}

} // namespace

namespace {

std::string RunCommand(const std::string& cmd)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
    std::string out;
    if (!pipe)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}

// Broadcasts stay inside a namespace the test makes itself: loopback up,
// multicast on, with the subnet address 10.77.0.1/24.
TEST(EngineUdp, UnicastAnswerAndSubnetBroadcastInANamespace)
{
    if (std::system("unshare --net --map-root-user true >/dev/null 2>&1") != 0)
        QNTL_COMPONENT_MISSING("network namespaces are not allowed here (unshare --net failed); UDP broadcast not tested");
    if (std::system("python3 -c 'import socket' >/dev/null 2>&1") != 0)
        QNTL_COMPONENT_MISSING("python3 is not available");
    const std::string setup = "ip link set lo up && ip link set lo multicast on && ip addr add 10.77.0.1/24 dev lo"
                              " && ip -6 route add multicast ff00::/8 dev lo table local";
    const std::string cmd = "unshare --net --map-root-user sh -c '" + setup + " && exec python3 " + QNTL_TEST_DATA_DIR +
                            "/udp_netns.py " + TestHost() + " 47920 47921' 2>&1";
    const auto out = RunCommand(cmd);
    EXPECT_THAT(out, HasSubstr("UNICAST 10.77.0.1 @reboot {\"error\":\"No message signal data\"}"));
    EXPECT_THAT(out, HasSubstr("BROADCAST 10.77.0.1 frobnicate {\"via\":\"broadcast\"}"));
    EXPECT_THAT(out, HasSubstr("EXIT 0"));
}

// Unicast only, on the real loopback: the gate applies to datagrams too,
// except for the discovery words.
TEST(EngineUdp, GateAppliesToDatagrams)
{
    const uint16_t port = FreeLoopbackPort();
    HostProcess host(TestHost(), {"--port", std::to_string(port), "--code"});
    ASSERT_TRUE(host.WaitFor("READY")) << host.Output();
    boost::asio::io_context io;
    boost::asio::ip::udp::socket s(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    timeval tv{5, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const boost::asio::ip::udp::endpoint engine(boost::asio::ip::make_address("127.0.0.1"), port);
    auto ask = [&](const std::string& line) {
        s.send_to(boost::asio::buffer(line), engine);
        char buf[2048];
        boost::asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        const auto n = s.receive_from(boost::asio::buffer(buf), from, 0, ec);
        return ec ? std::string() : std::string(buf, n);
    };
    EXPECT_EQ(ask("reboot\n"), "@reboot {\"error\":\"Not authenticated\"}\n");
    EXPECT_EQ(ask("identify {}\n"), "@identify {}\n");
}

} // namespace
