/*
 * Drives UdpSocket over loopback with real system sockets and checks what reaches the sink, the
 * peer and the log. A LoopThread runs the io_context, and the tests reach the socket through
 * loop.Run so that its state is touched on the event-loop thread. Results that arrive later are
 * awaited with WaitFor. The IPv4 tests share a fixture, while the IPv6 tests bind their own
 * sockets and report a missing component when that throws. Many checks match log texts of
 * UdpSocket, so a reworded message there has to be changed here too.
 */
#include "transport/UdpSocket.h"

#include "transport/testsupport/SocketTestSupport.h"
#include "messages/testsupport/NeedComponent.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/v6_only.hpp>

#include <net/if.h>
#include <netinet/ip.h>

namespace Quintrel {
namespace {

using namespace Quintrel::Test;
using boost::asio::ip::make_address;

// A blocking POSIX UDP endpoint on 127.0.0.1.
class RawUdp {
public:
    // The port is left 0 in the zeroed address, so the system picks a free one and getsockname
    // reads it back. Tests can then run side by side without fixed ports.
    RawUdp()
    {
        _fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // getsockname takes the size of the buffer from len and writes the size used back to it.
        socklen_t len = sizeof(addr);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    ~RawUdp() { ::close(_fd); }
    uint16_t Port() const { return _port; }
    void SendTo(uint16_t port, const std::string& data)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    // Gives nullopt on a timeout or an error and an empty string for an empty datagram. The poll
    // keeps a datagram that never comes from blocking the test for good.
    std::optional<std::string> Receive(std::chrono::milliseconds deadline = 10s)
    {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0)
            return std::nullopt;
        // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
        char buf[65536];
        const ssize_t n = ::recv(_fd, buf, sizeof(buf), 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }

private:
    int _fd = -1;
    uint16_t _port = 0;
};

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        udp = loop.Run([this] {
            auto s = std::make_shared<UdpSocket>(loop.io, 0);
            // The sink is set before BindTo, because BindTo starts receiving and a line that
            // arrives without a sink is discarded.
            s->SetSink(&sink);
            s->SetNetworkName("lo-test");
            s->BindTo(make_address("127.0.0.1"), 0, "lo");
            return s;
        });
        // BindTo was asked for port 0, so the real port is known only now.
        port = loop.Run([this] { return udp->LocalPort(); });
    }
    void TearDown() override
    {
        // Close lets the pending receive complete and drop its shared reference, which takes a
        // running loop, so the loop is stopped only afterwards.
        loop.Run([this] {
            udp->Close();
            udp.reset();
        });
        loop.Stop();
    }

    ScopedLogCapture log{7};
    LoopThread loop;
    // Members are destroyed in reverse order, this one before the loop. TearDown therefore has to
    // close the socket and stop the loop first, or a late handler could call a dead sink.
    FakeSink sink;
    std::shared_ptr<UdpSocket> udp;
    uint16_t port = 0;
};

// The lines and replies lists run in parallel: the test reads replies[i] for each line i, so both
// need the same length.
struct DatagramCase {
    const char* name;
    std::vector<std::string> datagrams; // sent alternately from two senders
    std::vector<std::string> lines;
    std::vector<bool> replies;
};

class UdpFraming : public UdpSocketTest, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(UdpFraming, FramesEachDatagramOnItsOwn)
{
    const DatagramCase& c = GetParam();
    RawUdp a;
    RawUdp b;
    // Even positions come from a, odd ones from b. A case with two datagrams thus puts a different
    // sender behind each of them.
    for (std::size_t i = 0; i < c.datagrams.size(); ++i)
        (i % 2 == 0 ? a : b).SendTo(port, c.datagrams[i]);
    // A last marker datagram tells when everything before it was handled.
    a.SendTo(port, "end\n");
    ASSERT_TRUE(WaitFor([&] {
        const auto t = sink.LineTexts();
        return !t.empty() && t.back() == "end\n";
    }));
    auto lines = sink.Lines();
    // Takes the marker off the copy, leaving only the lines of the case.
    lines.pop_back();
    // Has to be an ASSERT, since the loop below indexes c.lines by the number of received lines.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, c.lines[i]);
        EXPECT_EQ(lines[i].reply, c.replies[i]);
    }
}

// The first case sends "abc\ndef" from one sender and "gh\n" from the other; joining across
// datagrams would give "defgh\n" instead of "gh\n". The lambda turns the case names into test
// names, so they may hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, UdpFraming,
    ::testing::Values(
        DatagramCase{"TailIsNotJoinedToTheNextSender", {"abc\ndef", "gh\n"}, {"abc\n", "gh\n"}, {false, false}},
        DatagramCase{"BlankLinesSkipOnlyThemselves", {"\n\r\ndisco {}\n\nidentify {}\n"},
                     {"disco {}\n", "identify {}\n"}, {false, false}},
        DatagramCase{"LeadingBlanksAndControlBytes", {" \t\x01 disco {}\r\n"}, {"disco {}\r\n"}, {false}},
        DatagramCase{"ReplyBehindRoutingHeader", {"[ctl][dev] @disco {}\n"}, {"[ctl][dev] @disco {}\n"}, {true}},
        DatagramCase{"SeveralLinesPerDatagram", {"a {}\nb {}\n"}, {"a {}\n", "b {}\n"}, {false, false}}),
    [](const ::testing::TestParamInfo<DatagramCase>& info) { return std::string(info.param.name); });

TEST_F(UdpSocketTest, DatagramsFromOwnEndpointsAreDropped)
{
    RawUdp own;
    RawUdp other;
    sink.AddOwnEndpoint("127.0.0.1", own.Port());
    // Sent first on purpose: once the second line has arrived, this one has already been judged.
    // Had the filter let it through, it would show up in the texts compared below.
    own.SendTo(port, "disco {}\n");
    other.SendTo(port, "identify {}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    EXPECT_EQ(sink.LineTexts(), std::vector<std::string>{"identify {}\n"});
    EXPECT_TRUE(log.Contains("QN7313I UDP local source (127.0.0.1:" + std::to_string(own.Port())));
}

TEST_F(UdpSocketTest, SwitchedOffReceiveDropsDatagrams)
{
    RawUdp sender;
    loop.Run([&] { udp->SetBroadcastUdp(false); });
    sender.SendTo(port, "disco {}\n");
    // The drop has to be seen in the log before the switch is turned back on, or the datagram
    // might be handled under the new setting.
    ASSERT_TRUE(WaitFor([this] { return log.Contains("QN7314I UDP broadcast-udp disabled"); }));
    loop.Run([&] {
        // The broadcast switch is tested before the subnet switch, so it must be on again for the
        // second message to appear at all.
        udp->SetBroadcastUdp(true);
        udp->SetSubnetUdp(false);
    });
    sender.SendTo(port, "disco {}\n");
    ASSERT_TRUE(WaitFor([this] { return log.Contains("QN7315I UDP subnet-udp disabled"); }));
    EXPECT_EQ(sink.LineCount(), 0u);
}

TEST_F(UdpSocketTest, ReceiveErrorDoesNotEndTheLoop)
{
    // With IP_RECVERR the port-unreachable report of our own send comes back
    // as an error of the next receive.
    const int on = 1;
    loop.Run([&] {
        ::setsockopt(udp->GetSocket().native_handle(), IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    });
    uint16_t closedPort = 0;
    {
        // The block closes this socket at its end, which leaves a port that nobody listens on. A
        // datagram sent there makes the system answer with port unreachable.
        RawUdp gone;
        closedPort = gone.Port();
    }
    loop.Run([&] { udp->SendDataTo("disco {}\n", make_address("127.0.0.1"), closedPort); });
    ASSERT_TRUE(WaitFor([this] { return log.Contains("QN7312I UDP receive error"); }));
    RawUdp sender;
    // This line can only arrive if OnReceive returned true for the error and a new receive was
    // armed.
    sender.SendTo(port, "identify {}\n");
    EXPECT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
}

TEST_F(UdpSocketTest, ExceptionFromSinkIsCaught)
{
    struct ThrowingSink : FakeSink {
        void OnUdpReceived(const std::shared_ptr<UdpSocket>& s, const std::string& line, bool reply) override
        {
            // Records the line before throwing, so the count shows how many lines were handed
            // over.
            FakeSink::OnUdpReceived(s, line, reply);
            throw std::runtime_error("bad handler");
        }
    } throwing;
    loop.Run([&] { udp->SetSink(&throwing); });
    RawUdp sender;
    // Both lines travel in one datagram: a count of 2 proves that the exception for the first did
    // not stop delivery of the second.
    sender.SendTo(port, "a {}\nb {}\n");
    ASSERT_TRUE(WaitFor([&] { return throwing.LineCount() == 2; }));
    EXPECT_TRUE(log.Contains("QN7328E Exception from socket sink in OnUdpReceived (bad handler)"));
    // The throwing sink is a local that dies before TearDown runs, so the socket must be given the
    // fixture's sink again.
    loop.Run([&] { udp->SetSink(&sink); });
}

TEST_F(UdpSocketTest, SendsUnicastAndRecordsTheSender)
{
    RawUdp peer;
    // Both broadcast switches are on but must not matter, because the address names a single peer.
    loop.Run([&] { udp->SendMulticastMessage("@disco {}\n", make_address("127.0.0.1"), peer.Port(), true, true); });
    EXPECT_EQ(peer.Receive(), "@disco {}\n");
    EXPECT_TRUE(WaitFor([this] { return log.Contains("QN7324I Calling SendDataTo (unicast) to (127.0.0.1)"); }));

    peer.SendTo(port, "disco {}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    // RemoteAddress and RemotePort report the sender of the latest datagram, a value the loop
    // thread writes, so it is read there.
    loop.Run([&] {
        EXPECT_EQ(udp->RemoteAddress().to_string(), "127.0.0.1");
        EXPECT_EQ(udp->RemotePort(), peer.Port());
        EXPECT_FALSE(udp->IsReliable());
    });
}

TEST_F(UdpSocketTest, BroadcastFromLocalhostCanBeSwitchedOff)
{
    loop.Run([&] {
        udp->SetLocalhostBroadcast(false);
        udp->SendMulticastMessage("disco {}\n", boost::asio::ip::address_v4::broadcast(), 4197, true, false);
    });
    EXPECT_TRUE(WaitFor([this] { return log.Contains("QN7319I UDP broadcast from localhost disabled"); }));
    RawUdp peer;
    // The switch holds back limited broadcasts only; a datagram to one localhost peer still goes
    // out.
    loop.Run([&] { udp->SendDataTo("disco {}\n", make_address("127.0.0.1"), peer.Port()); });
    EXPECT_EQ(peer.Receive(), "disco {}\n");
}

TEST_F(UdpSocketTest, SubnetMaskGivesTheDirectedBroadcastAddress)
{
    loop.Run([&] {
        udp->SetSubnetMask(boost::asio::ip::make_address_v4("255.0.0.0"));
        EXPECT_EQ(udp->NetAddress().to_string(), "127.255.255.255");
        EXPECT_EQ(udp->NetMask().to_string(), "255.0.0.0");
    });
}

TEST_F(UdpSocketTest, SubnetBroadcastGoesToTheDirectedAddressOnly)
{
    loop.Run([&] {
        udp->SetSubnetMask(boost::asio::ip::make_address_v4("255.0.0.0"));
        // With localBroadcast false and subnetBroadcast true only the first of the two possible
        // sends may happen. The choice is logged inside this call, so the checks below need no
        // wait.
        udp->SendMulticastMessage("disco {}\n", boost::asio::ip::address_v4::broadcast(), port, false, true);
    });
    EXPECT_TRUE(log.Contains(
        "QN7326I Calling SendDataTo (subnetwork broadcast) to (127.255.255.255)"));
    EXPECT_FALSE(log.Contains("QN7327I"));
}

TEST_F(UdpSocketTest, FailedSendAsksTheEngineToRemoveTheListener)
{
    // Larger than any datagram: the system refuses the send.
    loop.Run([&] { udp->SendDataTo(std::string(70000, 'x'), make_address("127.0.0.1"), port); });
    EXPECT_TRUE(WaitFor([&] { return sink.Count("removelistener:127.0.0.1:" + std::to_string(port)) == 1; }));
    EXPECT_TRUE(log.Contains("QN7320I UDP write failed from 127.0.0.1 to 127.0.0.1:"));
}

TEST_F(UdpSocketTest, SendAcrossFamiliesSendsNothing)
{
    // If this were sent and failed, it would count as a failed send to one peer and remove a
    // healthy listener.
    loop.Run([&] { udp->SendDataTo("disco {}\n", make_address("::1"), 4197); });
    // An empty task gives the loop a turn to run a completion from the call above before its
    // absence is checked.
    loop.Run([] {});
    EXPECT_EQ(sink.Count("removelistener:127.0.0.1:" + std::to_string(port)), 0u);
}

TEST_F(UdpSocketTest, CloseEndsReceivingQuietly)
{
    RawUdp sender;
    loop.Run([&] { udp->Close(); });
    // The port was read in SetUp, so it is still known although the socket is closed.
    sender.SendTo(port, "disco {}\n");
    loop.Run([] {});
    EXPECT_EQ(sink.LineCount(), 0u);
    EXPECT_TRUE(loop.Run([&] { return udp->IsClosed() && !udp->IsOpen(); }));
}

TEST(UdpSocketV6, Ipv6SocketIsV6OnlyAndReachesLoopback)
{
    ScopedLogCapture log(7);
    LoopThread loop;
    FakeSink sink;
    std::shared_ptr<UdpSocket> udp;
    // BindTo throws on the loop thread, and the exception comes out of loop.Run here. It covers a
    // host without IPv6 as well as one that refuses the group join.
    try {
        udp = loop.Run([&] {
            auto s = std::make_shared<UdpSocket>(loop.io, 0);
            s->SetSink(&sink);
            s->BindTo(make_address("::1"), 0, "lo");
            return s;
        });
    } catch (const boost::system::system_error& e) {
        // udp is still null on this path, so nothing below could run.
        QNTL_COMPONENT_MISSING("no IPv6 multicast here: " << e.what());
    }
    const auto port = loop.Run([&] { return udp->LocalPort(); });
    // Never bound, so the system chooses the source address and port at the first send.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    const std::string line = "disco {}\n";
    ::sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    EXPECT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    loop.Run([&] {
        boost::asio::ip::v6_only v6only;
        // Reads the option back from the system, which shows that BindTo really applied it.
        udp->GetSocket().get_option(v6only);
        EXPECT_TRUE(v6only.value());
        // An IPv4 mask on an IPv6 socket is logged and ignored, so no subnet address is computed.
        udp->SetSubnetMask(boost::asio::ip::make_address_v4("255.255.255.0"));
        EXPECT_TRUE(udp->NetAddress().is_unspecified());
        // The IPv4 relay of a limited broadcast obeys that broadcast's
        // switch: switched off, the network's IPv4 address is not even
        // asked for.
        const auto limited = boost::asio::ip::address_v4::broadcast();
        // The subnet switch is on but has no say for an IPv6 listener; localBroadcast being false
        // ends the call before the sink is asked.
        udp->SendMulticastMessage("disco {}\n", limited, 4197, false, true);
        EXPECT_EQ(sink.networkIPv4Asks.load(), 0);
        udp->SendMulticastMessage("disco {}\n", limited, 4197, true, true);
        EXPECT_EQ(sink.networkIPv4Asks.load(), 1);
        udp->Close();
        udp.reset();
    });
    EXPECT_TRUE(log.Contains("QN7307W UDP IPv6 subnet setting ignored"));
    ::close(fd);
}

// Also keeps the destination of every datagram the socket sends.
class DumpingSink : public FakeSink {
public:
    // Called on the loop thread while the test thread reads the list through Sent, hence the lock
    // and the returned copy.
    void DumpUdpTraffic(bool received, const boost::asio::ip::udp::endpoint& endpoint, const std::string&) override
    {
        if (received)
            return;
        std::lock_guard<std::mutex> guard(_sentLock);
        _sent.push_back(endpoint);
    }
    std::vector<boost::asio::ip::udp::endpoint> Sent() const
    {
        std::lock_guard<std::mutex> guard(_sentLock);
        return _sent;
    }

private:
    mutable std::mutex _sentLock;
    std::vector<boost::asio::ip::udp::endpoint> _sent;
};

// The group is link-scoped: a listener joins it and sends to it on its own
// interface, found by its interface name or else by the address it is
// bound to. Loopback routes no multicast, so there the send fails, and a
// failed group send leaves the listener alone.
TEST(UdpSocketV6, GroupDatagramGoesOutOnTheListenersOwnInterface)
{
    const unsigned loopback = ::if_nametoindex("lo");
    if (loopback == 0)
        GTEST_SKIP() << "no interface named lo here";
    // "lo" is resolved by name. The empty name skips that lookup and the unknown one fails it, and
    // both then find the interface by searching for the holder of ::1. All three must end at the
    // same index.
    for (const char* name : {"lo", "", "no-such-interface"}) {
        SCOPED_TRACE(name);
        ScopedLogCapture log(7);
        LoopThread loop;
        DumpingSink sink;
        std::shared_ptr<UdpSocket> udp;
        try {
            udp = loop.Run([&] {
                auto s = std::make_shared<UdpSocket>(loop.io, 0);
                s->SetSink(&sink);
                s->SetNetworkName(name);
                s->BindTo(make_address("::1"), 0, name);
                return s;
            });
        } catch (const boost::system::system_error& e) {
            QNTL_COMPONENT_MISSING("no IPv6 on loopback here: " << e.what());
        }
        const uint16_t port = loop.Run([&] { return udp->LocalPort(); });
        loop.Run([&] {
            EXPECT_EQ(udp->InterfaceIndex(), loopback);
            // Both switches are off to show that a group send does not depend on them.
            udp->SendMulticastMessage("disco {}\n", make_address("ff12::1"), 4197, false, false);
        });
        // SendDataTo reports to DumpUdpTraffic before it starts the send, so the list is complete
        // as soon as loop.Run returns, whatever becomes of the datagram.
        const auto sent = sink.Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Compared as bytes because address equality also takes in the scope id, which the socket
        // has set; the next line checks that separately.
        EXPECT_EQ(sent[0].address().to_v6().to_bytes(), make_address("ff12::1").to_v6().to_bytes());
        EXPECT_EQ(sent[0].address().to_v6().scope_id(), loopback);
        EXPECT_EQ(sent[0].port(), 4197);
        // Either outcome is accepted, as it depends on the host's routes. One of them must have
        // been logged first, or the checks below would run before OnSendComplete had decided about
        // the listener.
        ASSERT_TRUE(WaitFor([&] {
            return log.Contains("QN7333I UDP group send failed; listener kept") ||
                   log.Contains("QN7322I UDP wrote");
        }));
        loop.Run([&] {
            EXPECT_TRUE(udp->IsOpen());
            udp->Close();
            udp.reset();
        });
        EXPECT_EQ(sink.Count("removelistener:::1:" + std::to_string(port)), 0u);
    }
}

// One IPv6 peer, as a reply to an IPv6 requester goes out: to that peer,
// not to the group.
TEST(UdpSocketV6, UnicastDestinationReachesThePeerItself)
{
    LoopThread loop;
    DumpingSink sink;
    // Never run: the peer uses blocking calls only and needs a context just to be constructed.
    boost::asio::io_context own;
    boost::asio::ip::udp::socket peer(own);
    std::shared_ptr<UdpSocket> udp;
    try {
        peer.open(boost::asio::ip::udp::v6());
        peer.bind({make_address("::1"), 0});
        udp = loop.Run([&] {
            auto s = std::make_shared<UdpSocket>(loop.io, 0);
            s->SetSink(&sink);
            // Bound to ::, the socket joins no group, so this test does not depend on multicast
            // support.
            s->BindTo(boost::asio::ip::address_v6::any(), 0, "");
            return s;
        });
    } catch (const boost::system::system_error& e) {
        QNTL_COMPONENT_MISSING("no IPv6 on loopback here: " << e.what());
    }
    const uint16_t to = peer.local_endpoint().port();
    loop.Run([&] { udp->SendMulticastMessage("disco {}\n", make_address("::1"), to, true, true); });
    pollfd wait{peer.native_handle(), POLLIN, 0};
    // The deadline only keeps a broken run from hanging.
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    char buffer[64];
    const auto n = peer.receive(boost::asio::buffer(buffer));
    EXPECT_EQ(std::string(buffer, n), "disco {}\n");
    const auto sent = sink.Sent();
    // Exactly one send, so the message did not go to the group as well.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address(), make_address("::1"));
    loop.Run([&] {
        udp->Close();
        udp.reset();
    });
}

// A socket bound to :: joins nothing and has no interface to send the
// group datagram through.
TEST(UdpSocketV6, AnyAddressSocketSendsNoGroupDatagram)
{
    LoopThread loop;
    DumpingSink sink;
    std::shared_ptr<UdpSocket> udp;
    try {
        udp = loop.Run([&] {
            auto s = std::make_shared<UdpSocket>(loop.io, 0);
            s->SetSink(&sink);
            s->BindTo(boost::asio::ip::address_v6::any(), 0, "");
            return s;
        });
    } catch (const boost::system::system_error& e) {
        QNTL_COMPONENT_MISSING("no IPv6 here: " << e.what());
    }
    loop.Run([&] {
        EXPECT_EQ(udp->InterfaceIndex(), 0u);
        // Stops at the check for interface index 0, before SendDataTo, even with both switches on.
        udp->SendMulticastMessage("disco {}\n", make_address("ff12::1"), 4197, true, true);
        udp->Close();
        udp.reset();
    });
    // A send would have been recorded during the call itself, so an empty list is conclusive
    // without waiting.
    EXPECT_TRUE(sink.Sent().empty());
}

} // namespace
} // namespace Quintrel
