// qntldev under floods from one peer on loopback: a datagram packed with
// requests, and routed requests to a device that has stopped answering. Each
// test prints the figures it measured (answers and their bytes, log bytes),
// so that a run by hand shows them before and after a change.

#include "vdevice/testsupport/QntldevNode.h"
#include "vdevice/testsupport/TextCount.h"
#include "vdevice/testsupport/UdpProbe.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>

namespace {

// Sends one datagram from a socket of its own and takes in what comes back
// to that socket.
Answers SendAndCollect(uint16_t port, const std::string& payload, int quietMs)
{
    const int fd = BoundUdpSocket();
    if (fd < 0)
        return {};
    SendDatagram(fd, port, payload);
    Answers got = CollectAnswers(fd, quietMs);
    ::close(fd);
    return got;
}

// The numbers the log's summaries give for suppressed lines with `code`.
std::size_t SuppressedCount(const std::string& output, const std::string& code)
{
    const std::regex summary("suppressed ([0-9]+) lines like \"[^\"]*" + code);
    std::size_t total = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), summary); it != std::sregex_iterator(); ++it)
        total += std::stoul((*it)[1]);
    return total;
}

} // namespace

TEST(QntldevFloods, OneDatagramOfIdentifyLinesGetsABoundedPacedAnswer)
{
    Node dev("udpflood", "Dev1", 1);
    ASSERT_TRUE(dev.Start()) << dev.process.Output();

    const std::string request = "identify {}\n";
    const std::string payload = PackedLines(request);
    const std::size_t lines = payload.size() / request.size();
    const Answers got = SendAndCollect(dev.port, payload, 1500);
    std::cout << "one datagram of " << payload.size() << " bytes, " << lines << " identify lines: " << got.datagrams
              << " answers, " << got.bytes << " bytes (" << static_cast<double>(got.bytes) / payload.size()
              << "x)" << std::endl;

    // Each answer is the device's identity; their number is the setting's
    // default, far below the number of lines.
    ASSERT_GE(got.datagrams, 1u) << dev.process.Output();
    EXPECT_EQ(got.lines[0].rfind("@identify {", 0), 0u) << got.lines[0];
    EXPECT_NE(got.lines[0].find("\"name\":\"Dev1\""), std::string::npos) << got.lines[0];
    EXPECT_EQ(got.datagrams, 32u);
    EXPECT_LT(got.bytes, payload.size());
    // The refusal of the rest is logged once for the datagram.
    EXPECT_EQ(Occurrences(dev.process.Output(), "QN2070W"), 1u) << dev.process.Output();

    // A datagram with one line is still answered, and the setting moves the bound.
    EXPECT_EQ(SendAndCollect(dev.port, request, 1500).datagrams, 1u);
    dev.process.Send("max-replies-per-datagram 3");
    ASSERT_TRUE(dev.process.WaitFor("QND030I max-replies-per-datagram set to (3)")) << dev.process.Output();
    EXPECT_EQ(SendAndCollect(dev.port, payload, 1500).datagrams, 3u);
    EXPECT_EQ(dev.process.Wait(), 0);
}

// The controller's connection to its device holds two lines; the device is
// stopped, so every request routed to it beyond them is refused by the full
// queue, each refusal one warning. The log keeps a bounded number of those
// lines and says how many it left out; the routes kept for the answers stop
// at their bound and the requests past it get an error reply.
TEST(QntldevFloods, RequestsRoutedToASilentDeviceKeepTheLogAndTheRoutesBounded)
{
    Node dev("silent", "Dev1", 1);
    Node ctl("router", "Controller", 0);
    ctl.RouteTo({&dev}, "info");
    ctl.conf += "max-queue-depth = 2\nmax-return-routes = 500\nlog-repeat-lines = 50\nlog-repeat-interval = 1000\n";
    ASSERT_TRUE(dev.Start()) << dev.process.Output();
    ASSERT_TRUE(ctl.Start()) << ctl.process.Output();
    ASSERT_TRUE(ctl.process.WaitFor("QND812I Device Connected (Dev1)", 30)) << ctl.process.Output();
    ASSERT_TRUE(dev.process.Pause());
    const std::size_t mark = ctl.Mark();

    // QNTLDEV_FLOOD_REQUESTS makes the flood larger, to measure by hand.
    const char* requests = std::getenv("QNTLDEV_FLOOD_REQUESTS");
    const int kRequests = requests ? std::max(1000, std::atoi(requests)) : 3000;
    constexpr int kRoutes = 500;
    LineConnection client;
    ASSERT_TRUE(client.Connect(ctl.port));
    // A loaded machine may hold the controller up for seconds: the refusals
    // are waited for, however long they take.
    client.SetReadTimeout(60);
    const std::size_t residentBefore = ResidentKb(ctl.process.Pid());
    const auto burstStart = std::chrono::steady_clock::now();
    std::string burst;
    for (int i = 0; i < kRequests; ++i)
        burst += "[Controller&Dev1][flood] get {\"path\":\"/Audio/Main/Gain\"}\n";
    burst.pop_back();
    client.Send(burst);
    int refused = 0;
    for (std::string line = client.ReadLine(); !line.empty(); line = client.ReadLine()) {
        EXPECT_NE(line.find("@get {\"error\":\"Device not connected\"}"), std::string::npos) << line;
        if (++refused == kRequests - kRoutes)
            break;
    }
    EXPECT_EQ(refused, kRequests - kRoutes);
    // Every queue-full warning came before the last refusal: the burst spans
    // this many of the log's 1000 ms intervals at most.
    const auto burstMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - burstStart).count();
    const std::size_t intervals = static_cast<std::size_t>(burstMs / 1000) + 2;
    const std::size_t residentAfter = ResidentKb(ctl.process.Pid());

    // A line after the end of the burst's interval brings its summary.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ctl.process.Send("log-level info");
    ASSERT_TRUE(ctl.WaitAfter(mark, "QND030I log-level set to (info)")) << ctl.Since(mark);
    const std::string log = ctl.Since(mark);
    const std::size_t written = Occurrences(log, "QN7219W TCP message not queued");
    const std::size_t suppressed = SuppressedCount(log, "QN7219W");
    std::size_t fullBytes = 0;
    if (const auto at = log.find("QN7219W TCP message not queued"); at != std::string::npos)
        fullBytes = log.find('\n', at) - log.rfind('\n', at);
    std::cout << kRequests << " routed requests: " << refused << " refused, " << written
              << " queue-full lines written, " << suppressed << " suppressed; " << log.size()
              << " bytes of log (a queue-full line is " << fullBytes << " bytes); controller resident "
              << residentBefore << " kB before, " << residentAfter << " kB after" << std::endl;
    // Every request past the first three that was passed on met the full
    // queue: the log wrote at most 50 lines in each interval the burst
    // touched and counted the rest (two intervals on an idle machine, so
    // most of the ~500 warnings are counted, not written).
    EXPECT_LE(written, intervals * 50u) << burstMs << " ms\n" << log;
    EXPECT_GE(written + suppressed, static_cast<std::size_t>(kRoutes - 3)) << log;
    EXPECT_LT(log.size(), 40000u);
    EXPECT_EQ(Occurrences(log, "QN7878W"), 1u) << log;

    dev.process.Resume();
    EXPECT_EQ(ctl.process.Wait(), 0);
}
