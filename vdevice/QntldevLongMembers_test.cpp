// A real qntldev fed members as long as a line may carry: a code with the
// traffic dump on, and, as a controller, a disco reply with a protocol
// version of 30,000 digits. Each once killed the process (a matcher that
// recursed once per character overflowed the loop thread's stack); now the
// process answers the next request, and its log shows no code.

#include "vdevice/testsupport/QntldevProcess.h"
#include "transport/testsupport/FreePort.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace {

using Quintrel::Testing::FreePort;

void SendDatagram(uint16_t port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto n = ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    ASSERT_EQ(n, static_cast<ssize_t>(text.size()));
}

const std::string kLongCode(30000, 'A');
const std::string kLongDigits(30000, '9');

// One qntldev on loopback with the extra keys, started.
struct LongMembersDevice {
    explicit LongMembersDevice(const std::string& tag, const std::string& extra) : process(tag), port(FreePort())
    {
        process.CopyExample(QNTLDEV_EXAMPLE_DIR);
        process.WriteFile("qntldev.conf",
                          "listener = 127.0.0.1:" + std::to_string(port) +
                              "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
                              "storage-root-path = storage\n" + extra);
    }
    bool Start() { return process.Start(90) && process.WaitFor("QND004I Networking started"); }
    // The process still reads and answers lines.
    bool Answers()
    {
        LineConnection c;
        return c.Connect(port) && c.Request("disco {}").rfind("@disco {", 0) == 0;
    }

    QntldevProcess process;
    uint16_t port;
};

TEST(QntldevLongMembers, TrafficDumpMasksA30000CharacterCodeOverTcpAndUdp)
{
    LongMembersDevice device("longcode", "log-level = info\ndump-traffic = true\n");
    ASSERT_TRUE(device.Start()) << device.process.Output();
    {
        LineConnection c;
        ASSERT_TRUE(c.Connect(device.port));
        c.Send("authenticate {\"code\":\"" + kLongCode + "\"}");
        EXPECT_TRUE(device.process.WaitFor("QDUMP   IN  TCP 127.0.0.1:")) << device.process.Output();
    }
    SendDatagram(device.port, "authenticate {\"code\":\"" + kLongCode + "\",\"new\":\"" + kLongCode + "\"}\n");
    EXPECT_TRUE(device.process.WaitFor("QDUMP   IN  UDP 127.0.0.1:")) << device.process.Output();
    EXPECT_TRUE(device.Answers()) << device.process.Output().substr(0, 4000);

    const std::string out = device.process.Output();
    EXPECT_NE(out.find("authenticate {\"code\":\"***\"}"), std::string::npos);
    EXPECT_NE(out.find("authenticate {\"code\":\"***\",\"new\":\"***\"}"), std::string::npos);
    EXPECT_EQ(out.find("AAAAAAAA"), std::string::npos) << "no part of a code reaches the log";
}

// The device's own log, at the level that shows the receive previews and
// with the dump on, never shows a changed verification code.
TEST(QntldevLongMembers, VerificationCodeNeverReachesTheLogAtSummary)
{
    LongMembersDevice device("setcode", "log-level = summary\ndump-traffic = true\n");
    ASSERT_TRUE(device.Start()) << device.process.Output();
    {
        LineConnection c;
        ASSERT_TRUE(c.Connect(device.port));
        c.Request("setverificationcode {\"current\":\"Y3VycmVudC1zZWNyZXQtdmFsdWU=\",\"new\":"
                  "\"bmV3LXNlY3JldC12YWx1ZS1vZi10aGUtZGV2aWNl\"}");
    }
    EXPECT_TRUE(device.process.WaitFor("QN7213I TCP read")) << device.process.Output();
    EXPECT_TRUE(device.Answers());
    const std::string out = device.process.Output();
    EXPECT_NE(out.find("setverificationcode {\"current\":\"***\",\"new\":\"***\"}"), std::string::npos) << out;
    EXPECT_EQ(out.find("Y3VycmVudC1z"), std::string::npos) << out;
    EXPECT_EQ(out.find("bmV3LXNlY3J"), std::string::npos) << out;
}

// A controller takes disco replies by datagram and on a connection; a
// version of 30,000 digits is a version like any other.
TEST(QntldevLongMembers, ControllerTakesADiscoReplyWithA30000DigitProtocolVersion)
{
    LongMembersDevice controller("longversion", "log-level = info\nmode = controller\ndisco-send = true\n");
    ASSERT_TRUE(controller.Start()) << controller.process.Output();
    const std::string closedPort = std::to_string(FreePort());
    const auto reply = [&](const std::string& guid, const std::string& name) {
        return "@disco {\"guid\":\"" + guid + "\",\"name\":\"" + name +
               "\",\"ip\":\"127.0.0.1\",\"port\":\"" + closedPort + "\",\"protocolversion\":\"" + kLongDigits +
               ".1.1.1\"}";
    };
    SendDatagram(controller.port, reply("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a51", "LongUdp") + "\n");
    {
        LineConnection c;
        ASSERT_TRUE(c.Connect(controller.port));
        c.Send(reply("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a52", "LongTcp"));
        EXPECT_TRUE(controller.process.WaitFor("QN2021I New device added")) << controller.process.Output();
        EXPECT_TRUE(controller.Answers()) << controller.process.Output().substr(0, 4000);
    }
    controller.process.Send("list devices");
    EXPECT_TRUE(controller.process.WaitFor("LongUdp")) << controller.process.Output().substr(0, 4000);
    EXPECT_TRUE(controller.process.WaitFor("LongTcp")) << controller.process.Output().substr(0, 4000);
    EXPECT_TRUE(controller.Answers());
}

} // namespace
