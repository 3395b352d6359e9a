// qntldev as a reflector: datagrams whose sender address is forged bring
// their answers down on that address. Each test runs in a network namespace
// of its own, where the test may send from any 127.x.y.z address; it prints
// the bytes that came back for the bytes sent, so that a run by hand shows
// them.

#include "vdevice/testsupport/QntldevNode.h"
#include "vdevice/testsupport/UdpProbe.h"
#include "transport/testsupport/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Quintrel::Testing::NamespaceRun;
using Quintrel::Testing::RunInNetworkNamespace;

double Ratio(std::size_t out, std::size_t in) { return in == 0 ? 0.0 : static_cast<double>(out) / in; }

void RunInNamespace(const std::function<void()>& body)
{
    const NamespaceRun run = RunInNetworkNamespace({"ip link set lo up"}, body);
    if (run.refused)
        QNTL_COMPONENT_MISSING("no network namespace for forged senders: " << run.reason);
    EXPECT_EQ(run.exitCode, 0) << "the run in the namespace failed (its failures are printed above) " << run.reason;
}

} // namespace

// One datagram packed with lines that each earn an error: the errors stop at
// the bound on answers to a datagram and weigh less than the datagram.
TEST(QntldevReflection, ADatagramOfBadLinesGetsAFewErrors)
{
    RunInNamespace([] {
        Node dev("reflect_errors", "Dev1", 1);
        ASSERT_TRUE(dev.Start()) << dev.process.Output();
        const std::string line = "get {x}\n";
        const std::string payload = PackedLines(line);
        const int fd = BoundUdpSocket("127.0.0.1");
        ASSERT_GE(fd, 0);
        SendDatagram(fd, dev.port, payload);
        const Answers got = CollectAnswers(fd, 1500);
        ::close(fd);
        std::cout << "one datagram of " << payload.size() << " bytes, " << payload.size() / line.size()
                  << " bad lines: " << got.datagrams << " error replies, " << got.bytes << " bytes ("
                  << Ratio(got.bytes, payload.size()) << "x)" << std::endl;
        ASSERT_GE(got.datagrams, 1u) << dev.process.Output();
        EXPECT_NE(got.lines[0].find("{\"error\":"), std::string::npos) << got.lines[0];
        EXPECT_LE(got.datagrams, 32u);
        EXPECT_LE(got.bytes, 2 * payload.size());
        EXPECT_EQ(dev.process.Wait(), 0);
    });
}

// A flood of short "identify" datagrams from one address gets the bucket's
// burst and then its rate, whatever the flood's size; a flood from more
// addresses than the device keeps buckets for (4096) leaves it answering a
// new one. (The bound of the buckets under 100,000 addresses is
// DatagramReplyBounds' own test.)
TEST(QntldevReflection, AnswersToOneAddressArePacedAndManyAddressesCostLittle)
{
    RunInNamespace([] {
        Node dev("reflect_identify", "Dev1", 1);
        constexpr std::size_t kRate = 4096;
        constexpr std::size_t kBurst = 8192;
        dev.conf += "udp-reply-bytes-per-second = " + std::to_string(kRate) +
                    "\nudp-reply-burst-bytes = " + std::to_string(kBurst) + "\n";
        ASSERT_TRUE(dev.Start()) << dev.process.Output();
        const std::string request = "identify {}\n";
        constexpr int kRequests = 3000;
        const int fd = BoundUdpSocket("127.0.0.1");
        ASSERT_GE(fd, 0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i)
            SendDatagram(fd, dev.port, request);
        const Answers got = CollectAnswers(fd, 2000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t in = kRequests * request.size();
        std::cout << kRequests << " identify datagrams (" << in << " bytes) from one address: " << got.datagrams
                  << " answers, " << got.bytes << " bytes (" << Ratio(got.bytes, in) << "x) in " << seconds << " s"
                  << std::endl;
        ASSERT_GE(got.datagrams, 1u) << dev.process.Output();
        EXPECT_EQ(got.lines[0].rfind("@identify {", 0), 0u) << got.lines[0];
        // Whatever the machine's speed: no more than the burst and the rate
        // over the whole time, and one answer of debt.
        EXPECT_LE(static_cast<double>(got.bytes), kBurst + kRate * seconds + got.lines[0].size());
        EXPECT_LT(got.datagrams, static_cast<std::size_t>(kRequests));

        // More addresses than buckets, one datagram each.
        constexpr uint32_t kAddresses = 6000;
        const std::size_t residentBefore = ResidentKb(dev.process.Pid());
        std::size_t sent = 0;
        for (uint32_t i = 0; i < kAddresses; ++i) {
            const uint32_t host = 0x7F010000u + i; // 127.1.0.0 upwards
            in_addr a{};
            a.s_addr = htonl(host);
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &a, text, sizeof text);
            const int one = BoundUdpSocket(text);
            if (one < 0)
                continue;
            SendDatagram(one, dev.port, request);
            ::close(one);
            ++sent;
        }
        EXPECT_EQ(sent, kAddresses);
        // A new address is answered once the device has worked through
        // them: its paced queue of answers (500) is full meanwhile, so the
        // new address asks again until it is answered.
        const int fresh = BoundUdpSocket("127.2.0.1");
        ASSERT_GE(fresh, 0);
        const timeval wait{1, 0};
        ::setsockopt(fresh, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string answer;
        std::vector<char> buffer(70000);
        for (int i = 0; i < 120 && answer.empty(); ++i) {
            SendDatagram(fresh, dev.port, request);
            const auto n = ::recv(fresh, buffer.data(), buffer.size(), 0);
            if (n > 0)
                answer.assign(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(fresh);
        const std::size_t residentAfter = ResidentKb(dev.process.Pid());
        std::cout << kAddresses << " addresses: device resident " << residentBefore << " kB before, " << residentAfter
                  << " kB after" << std::endl;
        EXPECT_EQ(answer.rfind("@identify {", 0), 0u) << answer;
        ::close(fd);
        EXPECT_EQ(dev.process.Wait(), 0);
    });
}
