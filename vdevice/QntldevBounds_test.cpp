// Bounds across connections, tried on a real qntldev as a flood would:
// past the connection limit new connections are closed, past the byte cap
// the connections holding the longest unfinished lines are; a client that
// was there before keeps being answered, and each bound logs once.

#include "vdevice/testsupport/QntldevProcess.h"
#include "vdevice/testsupport/TextCount.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string BoundsConf(uint16_t port, const std::string& extra)
{
    return "listener = 127.0.0.1:" + std::to_string(port) +
           "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
           "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\nmeterstimeout = 100\n"
           "storage-root-path = storage\n" + extra;
}

// A flood connection: sends what it is given and tells whether the device
// has closed it.
class Flooder {
public:
    // from: the loopback address it connects from (127.0.0.1 unless given).
    explicit Flooder(uint16_t port, const char* from = nullptr)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!BindSource(_fd, from)) {
            ::close(_fd);
            _fd = -1;
            return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~Flooder()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    bool Connected() const { return _fd >= 0; }
    void Send(const std::string& data)
    {
        for (std::size_t done = 0; done < data.size();) {
            const auto n = ::send(_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next line, without its "\n"; empty when none comes within the
    // wait or the connection closes.
    std::string ReadLine(int milliseconds)
    {
        std::string line;
        char c;
        while (true) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, milliseconds) <= 0 || ::recv(_fd, &c, 1, 0) <= 0)
                return {};
            if (c == '\n')
                return line;
            line += c;
        }
    }
    // True once the device has closed the connection (within the wait).
    bool Closed(int milliseconds) const
    {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0)
            return false;
        char c;
        return ::recv(_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    int _fd = -1;
};

// Starts qntldev from the example with the extra settings on its port.
::testing::AssertionResult Start(QntldevProcess& dev, uint16_t port, const std::string& extra)
{
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    dev.WriteFile("qntldev.conf", BoundsConf(port, extra));
    if (!dev.Start() || !dev.WaitFor("QND004I Networking started"))
        return ::testing::AssertionFailure() << dev.Output();
    return ::testing::AssertionSuccess();
}

const char* kGet = R"(get {"path":"/Audio/Main/Gain"})";
const char* kGot = R"(@get {"path":"/Audio/Main/Gain","value":0})";

TEST(QntldevBounds, PastTheConnectionLimitNewConnectionsAreClosedAndTheOthersServed)
{
    QntldevProcess dev("bounds_conns");
    const uint16_t port = FreeLoopbackPort();
    ASSERT_TRUE(Start(dev, port, "max-connections = 4\n"));

    std::vector<std::unique_ptr<LineConnection>> honest;
    for (int i = 0; i < 4; ++i) {
        honest.push_back(std::make_unique<LineConnection>());
        ASSERT_TRUE(honest.back()->Connect(port));
        ASSERT_EQ(honest.back()->Request(kGet), kGot) << "client " << i;
    }
    std::vector<std::unique_ptr<Flooder>> flood;
    for (int i = 0; i < 50; ++i) {
        flood.push_back(std::make_unique<Flooder>(port));
        ASSERT_TRUE(flood.back()->Connected());
    }
    for (std::size_t i = 0; i < flood.size(); ++i)
        EXPECT_TRUE(flood[i]->Closed(5000)) << "flood connection " << i;
    for (std::size_t i = 0; i < honest.size(); ++i)
        EXPECT_EQ(honest[i]->Request(kGet), kGot) << "client " << i << " after the flood";
    const std::string out = dev.Output();
    EXPECT_EQ(Occurrences(out, "QN7507W TCP connection limit of 4 reached"), 1u) << out;

    // A place given up is taken again.
    honest.pop_back();
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        LineConnection c;
        ASSERT_TRUE(c.Connect(port));
        served = c.Request(kGet) == kGot;
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

// Every place held by connections that never say a word: new clients, each
// from an address that holds no place, are still served, each in place of a
// silent connection; the silent peer itself gets no more.
TEST(QntldevBounds, SilentConnectionsAtTheLimitLeaveRoomForNewClients)
{
    QntldevProcess dev("bounds_silent");
    const uint16_t port = FreeLoopbackPort();
    constexpr int kLimit = 30;
    constexpr int kNew = 20;
    ASSERT_TRUE(Start(dev, port, "max-connections = " + std::to_string(kLimit) + "\nidle-connection-timeout = 0\n"));
    std::vector<std::unique_ptr<Flooder>> silent;
    for (int i = 0; i < kLimit; ++i) {
        silent.push_back(std::make_unique<Flooder>(port));
        ASSERT_TRUE(silent.back()->Connected());
    }
    // Accepted in order: when one more from the same address is refused,
    // the silent ones hold every place.
    {
        LineConnection more;
        ASSERT_TRUE(more.Connect(port));
        EXPECT_EQ(more.Request(kGet), "");
    }
    int served = 0;
    std::vector<std::unique_ptr<LineConnection>> clients;
    for (int i = 0; i < kNew; ++i) {
        clients.push_back(std::make_unique<LineConnection>());
        const std::string from = "127.0.1." + std::to_string(i + 1);
        ASSERT_TRUE(clients.back()->Connect(port, from.c_str()));
        served += clients.back()->Request(kGet) == kGot;
    }
    std::cout << kLimit << " silent connections held (the limit): " << served << " of " << kNew
              << " new clients served" << std::endl;
    EXPECT_EQ(served, kNew) << dev.Output();
    std::size_t closed = 0;
    for (const auto& s : silent)
        closed += s->Closed(2000);
    EXPECT_EQ(closed, static_cast<std::size_t>(kNew));
    for (int i = 0; i < kNew; ++i)
        EXPECT_EQ(clients[i]->Request(kGet), kGot) << "client " << i;
    EXPECT_EQ(Occurrences(dev.Output(), "QN7523W"), 1u) << dev.Output();
}

// Every place held by connections that each sent one "get" and then went
// quiet: an honest client is served every time, the first time in place of
// the quietest of them, while a subscriber among them, quiet longest of
// all, keeps its place.
TEST(QntldevBounds, QuietConnectionsThatSpokeGiveWayToAnHonestClientAtTheLimit)
{
    QntldevProcess dev("bounds_quiet");
    const uint16_t port = FreeLoopbackPort();
    constexpr int kLimit = 200;
    constexpr int kProbes = 30;
    ASSERT_TRUE(Start(dev, port, "max-connections = " + std::to_string(kLimit) + "\n"));
    LineConnection subscriber;
    ASSERT_TRUE(subscriber.Connect(port, "127.0.3.1"));
    ASSERT_EQ(subscriber.Request(R"(subscribe {"path":"/Audio/Main/Gain"})").rfind("@subscribe ", 0), 0u);
    std::vector<std::unique_ptr<Flooder>> quiet;
    for (int i = 1; i < kLimit; ++i) {
        const std::string from = "127.0.2." + std::to_string(1 + i % 50);
        quiet.push_back(std::make_unique<Flooder>(port, from.c_str()));
        ASSERT_TRUE(quiet.back()->Connected());
        quiet.back()->Send(std::string(kGet) + "\n");
        ASSERT_EQ(quiet.back()->ReadLine(10000), kGot) << "quiet connection " << i;
    }
    int served = 0;
    std::vector<double> roundTrips;
    for (int i = 0; i < kProbes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        LineConnection honest;
        if (honest.Connect(port) && honest.Request(kGet) == kGot) {
            ++served;
            roundTrips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                     .count());
        }
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    std::cout << kLimit << " quiet connections that each sent a get: honest client served " << served << " of "
              << kProbes;
    if (!roundTrips.empty())
        std::cout << ", connect and get median " << roundTrips[roundTrips.size() / 2] << " ms, p95 "
                  << roundTrips[roundTrips.size() * 95 / 100] << " ms";
    std::cout << std::endl;
    EXPECT_EQ(served, kProbes) << dev.Output();
    EXPECT_TRUE(quiet[0]->Closed(10000)) << "the quietest gave its place up";
    quiet[1]->Send(std::string(kGet) + "\n");
    EXPECT_EQ(quiet[1]->ReadLine(10000), kGot) << "the next quiet one stays";
    EXPECT_EQ(subscriber.Request(kGet), kGot) << "the subscriber keeps its place";
    EXPECT_EQ(Occurrences(dev.Output(), "QN7523W"), 1u) << dev.Output();
}

// Every place held by subscribers from a few addresses, as anyone may
// subscribe while no verification code is set: an honest client from
// another address is still served, in place of the subscriber quiet
// longest, which may come back once there is room.
TEST(QntldevBounds, SubscribersAtTheLimitGiveWayToAnHonestClient)
{
    QntldevProcess dev("bounds_subscribers");
    const uint16_t port = FreeLoopbackPort();
    constexpr int kLimit = 60;
    constexpr int kProbes = 10;
    const std::string subscribe = R"(subscribe {"path":"/configuration/device/location"})";
    ASSERT_TRUE(Start(dev, port, "max-connections = " + std::to_string(kLimit) + "\n"));
    std::vector<std::unique_ptr<Flooder>> subscribers;
    for (int i = 0; i < kLimit + 10; ++i) {
        const std::string from = "127.0.5." + std::to_string(1 + i % 5);
        subscribers.push_back(std::make_unique<Flooder>(port, from.c_str()));
        ASSERT_TRUE(subscribers.back()->Connected());
        subscribers.back()->Send(subscribe + "\n");
        if (i < kLimit)
            ASSERT_EQ(subscribers.back()->ReadLine(10000).rfind("@subscribe ", 0), 0u) << "subscriber " << i;
        else
            EXPECT_TRUE(subscribers.back()->Closed(10000)) << "no room for a subscriber's address: " << i;
    }
    for (int i = 0; i < kProbes; ++i) {
        LineConnection honest;
        ASSERT_TRUE(honest.Connect(port));
        EXPECT_EQ(honest.Request(kGet), kGot) << "probe " << i << dev.Output();
    }
    EXPECT_TRUE(subscribers[0]->Closed(10000)) << "the subscriber quiet longest gave its place up";
    Flooder back(port, "127.0.5.1");
    ASSERT_TRUE(back.Connected());
    back.Send(subscribe + "\n");
    EXPECT_EQ(back.ReadLine(10000).rfind("@subscribe ", 0), 0u) << "room again: it subscribes anew";
    subscribers[1]->Send(std::string(kGet) + "\n");
    EXPECT_EQ(subscribers[1]->ReadLine(10000), kGot) << "the other subscribers stay";
    EXPECT_EQ(Occurrences(dev.Output(), "QN7523W"), 1u) << dev.Output();
}

// Connections that each send "starttls" and nothing more: past the limit of
// handshakes under way the oldest are closed, not left to their time-out,
// and a client is still served.
TEST(QntldevBounds, PendingHandshakesPastTheLimitCloseTheOldest)
{
    QntldevProcess dev("bounds_handshakes");
    const uint16_t port = FreeLoopbackPort();
    constexpr int kLimit = 64; // the default
    constexpr int kFlood = 100;
    ASSERT_TRUE(Start(dev, port, ""));
    std::vector<std::unique_ptr<Flooder>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<Flooder>(port));
        ASSERT_TRUE(flood.back()->Connected());
        flood.back()->Send("starttls {}\n");
        ASSERT_EQ(flood.back()->ReadLine(10000), "@starttls {}") << "connection " << i;
    }
    for (int i = 0; i < kFlood - kLimit; ++i)
        EXPECT_TRUE(flood[i]->Closed(5000)) << "connection " << i << " is among the oldest";
    LineConnection honest;
    ASSERT_TRUE(honest.Connect(port));
    EXPECT_EQ(honest.Request(kGet), kGot);
    EXPECT_FALSE(flood[kFlood - 1]->Closed(0)) << "the newest handshake is still under way";
    EXPECT_EQ(Occurrences(dev.Output(), "QN7529W TLS handshakes under way at their limit of 64"), 1u)
        << dev.Output();
}

// A connection that sends no line within the time-out, since its accept or
// its last line, is closed; one that holds a subscription is not, however
// quiet it is after.
TEST(QntldevBounds, AQuietConnectionIsClosedAfterTheIdleTimeoutUnlessItHoldsASubscription)
{
    QntldevProcess dev("bounds_idle");
    const uint16_t port = FreeLoopbackPort();
    ASSERT_TRUE(Start(dev, port, "idle-connection-timeout = 500\n"));
    LineConnection subscriber;
    ASSERT_TRUE(subscriber.Connect(port));
    ASSERT_EQ(subscriber.Request(R"(subscribe {"path":"/Audio/Main/Gain"})").rfind("@subscribe ", 0), 0u);
    Flooder talker(port);
    ASSERT_TRUE(talker.Connected());
    talker.Send(std::string(kGet) + "\n");
    ASSERT_EQ(talker.ReadLine(10000), kGot);
    Flooder silent(port);
    ASSERT_TRUE(silent.Connected());
    EXPECT_TRUE(talker.Closed(20000)) << "one get does not keep a connection for ever";
    EXPECT_TRUE(silent.Closed(20000));
    EXPECT_EQ(subscriber.Request(kGet), kGot) << "subscribed before the others spoke, so past their time-out too";
    EXPECT_EQ(Occurrences(dev.Output(), "QN7522W TCP connection sent no line within 500 ms"), 1u) << dev.Output();
}

TEST(QntldevBounds, OverTheByteCapTheLongestUnfinishedLinesAreClosed)
{
    QntldevProcess dev("bounds_bytes");
    const uint16_t port = FreeLoopbackPort();
    ASSERT_TRUE(Start(dev, port, "max-buffered-line-bytes = 4194304\n"));

    LineConnection honest;
    ASSERT_TRUE(honest.Connect(port));
    ASSERT_EQ(honest.Request(kGet), kGot);
    // 30 lines of 1 MiB less one byte, none ended, against a cap of 4 MiB.
    std::vector<std::unique_ptr<Flooder>> flood;
    for (int i = 0; i < 30; ++i) {
        flood.push_back(std::make_unique<Flooder>(port));
        ASSERT_TRUE(flood.back()->Connected());
        flood.back()->Send(std::string(1024 * 1024 - 1, 'x'));
    }
    std::size_t closed = 0;
    for (const auto& f : flood)
        closed += f->Closed(3000) ? 1 : 0;
    // Four whole lines fit under the cap; one more may be under way when the
    // check runs.
    EXPECT_GE(closed, 25u) << "before the cap none was closed";
    EXPECT_EQ(honest.Request(kGet), kGot);
    const std::string out = dev.Output();
    EXPECT_EQ(Occurrences(out, "QN7237W Unfinished lines over 4194304 bytes"), 1u) << out;
}

} // namespace
