#include "transport/TcpSocket.h"

#include "transport/CryptoInfo.h"
#include "transport/TcpServer.h"
#include "transport/testsupport/SocketTestSupport.h"
#include "transport/testsupport/TestPki.h"
#include "testsupport/TempFolder.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

using namespace Quintrel::Test;
using boost::asio::ip::make_address;

// A TcpServer on 127.0.0.1 with a recording sink; each test talks to the
// accepted connection through a raw peer or through a second TcpSocket.
class TcpSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = loop.Run([this] {
            auto s = std::make_shared<TcpServer>(loop.io, ServerContext(), true);
            s->SetEventSink(&serverSink);
            s->Listen(make_address("127.0.0.1"), 0);
            return s;
        });
        port = loop.Run([this] { return server->LocalEndpoint().port(); });
    }

    void TearDown() override
    {
        loop.Run([this] {
            if (client)
                client->Close();
            client.reset();
            server->Close();
            server.reset();
            serverSink.Forget();
            clientSink.Forget();
        });
        loop.Stop();
    }

    // The TLS context of the accepted connections.
    virtual boost::asio::ssl::context& ServerContext() { return TestTlsContext(); }

    // The accepted socket for the next raw peer.
    std::shared_ptr<TcpSocket> AcceptRaw(std::unique_ptr<RawClient>& raw)
    {
        const auto before = serverSink.Accepted().size();
        raw = std::make_unique<RawClient>(port);
        EXPECT_TRUE(WaitFor([&] { return serverSink.Accepted().size() > before; }));
        EXPECT_TRUE(WaitFor([&] { return serverSink.Count("connected:in") > before; }));
        return serverSink.LastAccepted();
    }

    // An outgoing TcpSocket connected to the server, with its accepted peer.
    std::shared_ptr<TcpSocket> ConnectClient()
    {
        const auto before = serverSink.Accepted().size();
        client = loop.Run([this] {
            auto c = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, port);
            c->SetSink(&clientSink);
            c->Connect(make_address("127.0.0.1"), port, "", nullptr);
            return c;
        });
        EXPECT_TRUE(WaitFor([&] { return clientSink.Count("connected:out") == 1; }));
        EXPECT_TRUE(WaitFor([&] { return serverSink.Accepted().size() > before; }));
        return serverSink.LastAccepted();
    }

    ScopedLogCapture log{7};
    LoopThread loop;
    FakeSink serverSink;
    FakeSink clientSink;
    std::shared_ptr<TcpServer> server;
    std::shared_ptr<TcpSocket> client;
    uint16_t port = 0;
};

// ---- receiving ----

struct StreamCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::vector<bool> replies;
};

class TcpFraming : public TcpSocketTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(TcpFraming, DeliversCleanedLinesInOrder)
{
    const StreamCase& c = GetParam();
    std::unique_ptr<RawClient> raw;
    AcceptRaw(raw);
    for (const auto& chunk : c.chunks) {
        raw->Send(chunk);
        std::this_thread::sleep_for(2ms); // encourages separate segments; the result must not depend on it
    }
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() >= c.lines.size(); }));
    const auto lines = serverSink.Lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, c.lines[i]);
        EXPECT_EQ(lines[i].reply, c.replies[i]) << lines[i].text;
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Stream, TcpFraming,
    ::testing::Values(
        StreamCase{"SplitMidLine", {"ge", "t {\"a\"", ":1}\n"}, {"get {\"a\":1}\n"}, {false}},
        StreamCase{"CrLf", {"get {}\r\n"}, {"get {}\r\n"}, {false}},
        StreamCase{"BlankLinesSkipOnlyThemselves", {"\n\r\nget {}\n\nset {}\n"}, {"get {}\n", "set {}\n"},
                   {false, false}},
        StreamCase{"SeveralLinesPerChunk", {"a {}\n@b {}\nc {}\n"}, {"a {}\n", "@b {}\n", "c {}\n"},
                   {false, true, false}},
        StreamCase{"LeadingGarbage", {"\x00\r \xff"s "get {}\n"}, {"get {}\n"}, {false}},
        StreamCase{"ReplyBehindRoutingHeader", {"[ctl][dev] @get {}\n"}, {"[ctl][dev] @get {}\n"}, {true}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A line's handler holds and resumes the connection's receive while the
// rest of its read waits to be handed over, and more bytes wait in the
// socket: the lines are viewed in the receive buffer, so the next receive
// starts once the read is framed, and every line comes out once, whole and
// in order.
TEST_F(TcpSocketTest, ReceiveResumedDuringALineStartsAfterItsRead)
{
    std::unique_ptr<RawClient> raw;
    AcceptRaw(raw);
    const std::string later = "later {\"x\":\"" + std::string(200, 'z') + "\"}\n";
    serverSink.onTcpLine = [&](const std::shared_ptr<TcpSocket>& socket, const std::string& line) {
        if (line != "first {}\n")
            return;
        raw->Send(later);
        socket->HoldReceive();
        socket->ResumeReceive();
    };
    raw->Send("first {}\nsecond {\"a\":1}\nthird {}\n");
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() >= 4; }));
    loop.Run([this] { serverSink.onTcpLine = nullptr; });
    const auto lines = serverSink.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "first {}\n");
    EXPECT_EQ(lines[1].text, "second {\"a\":1}\n");
    EXPECT_EQ(lines[2].text, "third {}\n");
    EXPECT_EQ(lines[3].text, later);
}

TEST_F(TcpSocketTest, OverLongLineClosesTheConnection)
{
    loop.Run([&] { server->SetMaxLineLength(1024); });
    std::unique_ptr<RawClient> raw;
    AcceptRaw(raw);
    raw->Send("get {}\n");
    raw->Send(std::string(2000, 'x')); // never ends
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    EXPECT_EQ(serverSink.LineTexts(), std::vector<std::string>{"get {}\n"});
    EXPECT_TRUE(log.Contains("QN7234W TCP line longer than 1024 bytes"));
}

TEST_F(TcpSocketTest, PeerClosingMidLineDeliversOnlyCompleteLines)
{
    std::unique_ptr<RawClient> raw;
    auto accepted = AcceptRaw(raw);
    raw->Send("get {}\nhalf a li");
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 1; }));
    raw->Close();
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    EXPECT_EQ(serverSink.LineTexts(), std::vector<std::string>{"get {}\n"});
    EXPECT_FALSE(loop.Run([&] { return accepted->IsOpen(); }));
}

// Lines longer than the socket's receive buffer (a file's blocks), sent in
// one write and followed by the peer's close: a read that fills the buffer
// is followed by the next at once, and every line still arrives whole, in
// order, before the close is reported once.
TEST_F(TcpSocketTest, LinesLongerThanTheReceiveBufferArriveWholeAndInOrder)
{
    const std::size_t buffer = Socket::ReceiveBufferSize;
    const auto line = [](char fill, std::size_t size) { return "block " + std::string(size - 7, fill) + "\n"; };
    const std::vector<std::string> lines = {line('a', buffer + 34), line('b', buffer), line('c', 3 * buffer + 1),
                                            "end {}\n", line('d', 2 * buffer)};
    std::string stream;
    for (const auto& l : lines)
        stream += l;
    std::unique_ptr<RawClient> raw;
    AcceptRaw(raw);
    raw->Send(stream);
    raw->Close();
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    EXPECT_EQ(serverSink.LineTexts(), lines);
}

// A connection that carries a file's blocks reads into a buffer that holds
// a whole block line: it grows to the size asked for (never smaller
// again) before the next receive, and lines shorter
// and longer than it still arrive whole and in order.
TEST_F(TcpSocketTest, ReceiveBufferSizedForABlockLineKeepsLinesWhole)
{
    const std::size_t buffer = Socket::ReceiveBufferSize;
    std::unique_ptr<RawClient> raw;
    auto accepted = AcceptRaw(raw);
    const std::size_t sized = loop.Run([&] {
        accepted->SetReceiveBufferSize(buffer / 2);
        const std::size_t before = accepted->ReceiveBufferBytes();
        accepted->SetReceiveBufferSize(2 * buffer);
        accepted->SetReceiveBufferSize(buffer);
        return before;
    });
    EXPECT_EQ(sized, buffer);
    const auto line = [](char fill, std::size_t size) { return "block " + std::string(size - 7, fill) + "\n"; };
    const std::vector<std::string> first = {"get {}\n"};
    raw->Send(first.front());
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 1; }));
    // The receive after that line reads into the grown buffer.
    EXPECT_EQ(loop.Run([&] { return accepted->ReceiveBufferBytes(); }), 2 * buffer);
    const std::vector<std::string> lines = {line('a', 2 * buffer - 1), line('b', 2 * buffer), line('c', 2 * buffer + 1),
                                            "end {}\n", line('d', 5 * buffer + 3)};
    std::string stream;
    for (const auto& l : lines)
        stream += l;
    raw->Send(stream);
    raw->Close();
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    std::vector<std::string> all = first;
    all.insert(all.end(), lines.begin(), lines.end());
    EXPECT_EQ(serverSink.LineTexts(), all);
}

// A device handle asks whether its connections are open from its caller's
// thread (a script's, a handler's) while the loop closes one as its peer
// leaves: the answer is read under the handle's own lock.
TEST_F(TcpSocketTest, IsOpenMayBeAskedFromAnotherThreadWhileTheLoopCloses)
{
    std::unique_ptr<RawClient> raw;
    auto accepted = AcceptRaw(raw);
    std::atomic<bool> sawClosed{false};
    std::thread asker([&] {
        while (!sawClosed.load())
            sawClosed = !accepted->IsOpen();
    });
    raw->Close();
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    asker.join();
    EXPECT_TRUE(sawClosed.load());
}

TEST_F(TcpSocketTest, ExceptionFromSinkIsCaughtAndLaterLinesStillArrive)
{
    serverSink.throwOnFirstLine = true;
    std::unique_ptr<RawClient> raw;
    AcceptRaw(raw);
    raw->Send("first {}\nsecond {}\n");
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 2; }));
    EXPECT_TRUE(log.Contains("QN7235E Exception from socket sink in OnTcpReceived (handler failed)"));
    EXPECT_EQ(serverSink.Count("closed"), 0u);
}

// ---- sending ----

TEST_F(TcpSocketTest, LockStepSecondRequestWaitsForTheReplyToTheFirst)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->SendData("get {\"n\":1}\n", true);
        s->SendData("get {\"n\":2}\n", true);
    });
    EXPECT_EQ(raw->ReadLine(), "get {\"n\":1}\n");
    EXPECT_EQ(loop.Run([&] { return s->QueuedLines(); }), 1u);
    EXPECT_NE(loop.Run([&] { return s->RequestSentTicks(); }), 0);

    // A reply is written at once, ahead of the waiting request.
    loop.Run([&] { s->SendData("@identify {}\n", false); });
    EXPECT_EQ(raw->ReadLine(), "@identify {}\n");

    raw->Send("@get {}\n");
    EXPECT_EQ(raw->ReadLine(), "get {\"n\":2}\n");
    const auto lines = serverSink.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].reply);
    // The reply carries the send time of the request it answers, for the
    // round-trip statistics.
    EXPECT_NE(lines[0].requestSentTicks, 0);
    EXPECT_EQ(loop.Run([&] { return s->QueuedLines(); }), 0u);
    EXPECT_NE(loop.Run([&] { return s->RequestSentTicks(); }), 0); // waiting for the second reply
}

TEST_F(TcpSocketTest, SendQueueBoundDropsRequestsPastTheLimit)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    const auto queued = loop.Run([&] {
        s->SetQueueLimit(2);
        s->SendData("a {}\n", true); // written, wait starts
        s->SendData("b {}\n", true);
        s->SendData("c {}\n", true);
        s->SendData("d {}\n", true); // dropped
        s->SendData("poll {}\n", true);
        return s->QueuedLines();
    });
    EXPECT_EQ(queued, 2u);
    EXPECT_TRUE(log.Contains("QN7219W TCP message not queued for"));
    EXPECT_EQ(raw->ReadLine(), "a {}\n");
    raw->Send("@a {}\n");
    EXPECT_EQ(raw->ReadLine(), "b {}\n");
    raw->Send("@b {}\n");
    EXPECT_EQ(raw->ReadLine(), "c {}\n");
}

TEST_F(TcpSocketTest, EqualPollRequestsAreQueuedOnce)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    const auto queued = loop.Run([&] {
        s->SendData("get {}\n", true);
        s->SendData("poll {}\n", true);
        s->SendData("poll {}\n", true);
        return s->QueuedLines();
    });
    EXPECT_EQ(queued, 1u);
}

TEST_F(TcpSocketTest, PeerThatStopsReadingIsDroppedAtTheWriteBound)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    const std::string reply = "@get {\"v\":\"" + std::string(1000, 'v') + "\"}\n";
    loop.Run([&] {
        s->SetMaxWriteBytes(64 * 1024);
        // Nothing completes inside this job, so every line after the first
        // waits behind the outstanding write.
        for (int i = 0; i < 200 && !s->IsClosed(); ++i)
            s->SendData(reply, false);
    });
    EXPECT_TRUE(loop.Run([&] { return s->IsClosed(); }));
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    EXPECT_TRUE(log.Contains("QN7231W TCP peer 127.0.0.1"));
}

TEST_F(TcpSocketTest, ManyRepliesLeaveWholeAndInOrder)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    constexpr int count = 2000;
    loop.Run([&] {
        for (int i = 0; i < count; ++i)
            s->SendData("@n {\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(200, 'p') + "\"}\n", false);
    });
    for (int i = 0; i < count; ++i) {
        const auto line = raw->ReadLine();
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(*line, "@n {\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(200, 'p') + "\"}\n");
    }
}

TEST_F(TcpSocketTest, BlockNoticesFollowTheWrite)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] { s->SendData("[dev][ctl] block {\"n\":1}\n", true); });
    EXPECT_EQ(raw->ReadLine(), "[dev][ctl] block {\"n\":1}\n");
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("blocksent:[dev][ctl]") == 1; }));
    loop.Run([&] { s->SendData("@block {}\n", false); });
    EXPECT_EQ(raw->ReadLine(), "@block {}\n");
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("blockreplysent") == 1; }));
}

// A sink that answers every block line on its connection and keeps, in
// one order, the lines delivered and the answers' notices.
class AnsweringSink : public FakeSink {
public:
    std::string answerPadding;
    std::vector<std::string> Order() const
    {
        std::lock_guard<std::mutex> guard(_orderLock);
        return _order;
    }
    void OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, std::string_view view, bool isReply,
                       int64_t requestSentTicks, int64_t replyTicks) override
    {
        const std::string line(view);
        Add("line " + line.substr(0, line.find(',')));
        FakeSink::OnTcpReceived(socket, view, isReply, requestSentTicks, replyTicks);
        const std::size_t number = line.find("\"blockno\":");
        if (number == std::string::npos)
            return;
        const std::string blockno = line.substr(number + 10, line.find_first_of(",}", number) - number - 10);
        socket->SendData("@block {\"blockno\":" + blockno + answerPadding + "}\n", false);
    }
    void OnBlockReplySent(const std::shared_ptr<TcpSocket>& socket) override
    {
        Add("answered");
        FakeSink::OnBlockReplySent(socket);
    }

private:
    void Add(std::string entry)
    {
        std::lock_guard<std::mutex> guard(_orderLock);
        _order.push_back(std::move(entry));
    }
    mutable std::mutex _orderLock;
    std::vector<std::string> _order;
};

class AnsweredBlocksTest : public TcpSocketTest {
protected:
    // A raw peer whose accepted connection reports to the answering sink.
    std::unique_ptr<RawClient> Answered()
    {
        std::unique_ptr<RawClient> raw;
        auto s = AcceptRaw(raw);
        loop.Run([&] { s->SetSink(&answering); });
        return raw;
    }
    AnsweringSink answering;
};

// An answer written while its block line is handled is done before the next
// line is: its notice (which stores the block) comes first, even for lines
// that arrived in one read, and the answers leave byte for byte in order.
TEST_F(AnsweredBlocksTest, AnswerNoticeComesBeforeTheNextLine)
{
    auto raw = Answered();
    const std::string data(3000, 'A');
    raw->Send("block {\"blockno\":1,\"data\":\"" + data + "\"}\nblock {\"blockno\":2,\"data\":\"" + data +
              "\"}\nblock {\"blockno\":3,\"data\":\"" + data + "\"}\n");
    EXPECT_EQ(raw->ReadLine(), "@block {\"blockno\":1}\n");
    EXPECT_EQ(raw->ReadLine(), "@block {\"blockno\":2}\n");
    EXPECT_EQ(raw->ReadLine(), "@block {\"blockno\":3}\n");
    ASSERT_TRUE(WaitFor([&] { return answering.Count("blockreplysent") == 3; }));
    EXPECT_EQ(answering.Order(), (std::vector<std::string>{"line block {\"blockno\":1", "answered",
                                                           "line block {\"blockno\":2", "answered",
                                                           "line block {\"blockno\":3", "answered"}));
}

// An answer longer than the connection takes at once leaves its rest from
// the loop, whole and after what went before; its notice follows the write.
TEST_F(AnsweredBlocksTest, AnswerTakenInPartIsFinishedByTheLoop)
{
    auto raw = Answered();
    answering.answerPadding = ",\"pad\":\"" + std::string(16 << 20, 'p') + "\"";
    raw->Send("block {\"blockno\":7,\"data\":\"AAAA\"}\n");
    EXPECT_EQ(raw->ReadLine(), "@block {\"blockno\":7" + answering.answerPadding + "}\n");
    EXPECT_TRUE(WaitFor([&] { return answering.Count("blockreplysent") == 1; }));
    answering.answerPadding.clear();
    raw->Send("block {\"blockno\":8,\"data\":\"AAAA\"}\n");
    EXPECT_EQ(raw->ReadLine(), "@block {\"blockno\":8}\n");
    EXPECT_TRUE(WaitFor([&] { return answering.Count("blockreplysent") == 2; }));
}

// A long line handed over by its buffer is written from that buffer, which
// comes back once written, so a writer of file blocks builds the next one
// without new memory; short lines and copies leave nothing to take.
TEST_F(TcpSocketTest, LongLineWrittenFromItsOwnBufferWhichComesBack)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    const std::string expected = "block {\"data\":\"" + std::string(200 * 1024, 'Q') + "\"}\n";
    std::string line = expected;
    const char* buffer = line.data();
    loop.Run([&] { s->SendData(std::move(line), true); });
    EXPECT_EQ(raw->ReadLine(), expected);
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("blocksent:") == 1; }));
    const std::string spare = loop.Run([&] { return s->TakeSpareLine(); });
    EXPECT_EQ(spare.data(), buffer);
    EXPECT_TRUE(spare.empty());
    EXPECT_GE(spare.capacity(), expected.size());
    EXPECT_EQ(loop.Run([&] { return s->TakeSpareLine().capacity(); }), std::string().capacity());

    loop.Run([&] { s->SendData(std::string("@block {}\n"), false); });
    EXPECT_EQ(raw->ReadLine(), "@block {}\n");
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("blockreplysent") == 1; }));
    EXPECT_EQ(loop.Run([&] { return s->TakeSpareLine().capacity(); }), std::string().capacity());
}

TEST_F(TcpSocketTest, CloseAfterSendClosesOnceTheReplyIsWritten)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->SetCloseAfterSend(true);
        s->SendData("@goodbye {}\n", false);
    });
    EXPECT_EQ(raw->ReadLine(), "@goodbye {}\n");
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
}

TEST_F(TcpSocketTest, SendDataSyncWritesOutsideTheLockStep)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->SendData("get {}\n", true);
        s->SendData("set {}\n", true); // waits for the reply to get
    });
    EXPECT_EQ(raw->ReadLine(), "get {}\n");
    loop.Run([&] { s->SendDataSync("goodbye {\"reason\":\"shutdown\"}\n"); });
    EXPECT_EQ(raw->ReadLine(), "goodbye {\"reason\":\"shutdown\"}\n");
}

TEST_F(TcpSocketTest, CloseReportsOnceAndDropsLaterSends)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->Close();
        s->Close();
        s->SendData("get {}\n", true);
    });
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_EQ(serverSink.Count("closed"), 1u);
}

// ---- connecting ----

TEST_F(TcpSocketTest, OutgoingConnectReportsAndCallsBack)
{
    std::promise<boost::system::error_code> result;
    auto c = loop.Run([&] {
        auto sock = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, port);
        sock->SetSink(&clientSink);
        sock->Connect(make_address("127.0.0.1"), port, "",
                      [&](std::shared_ptr<TcpSocket>, const boost::system::error_code& ec) { result.set_value(ec); });
        return sock;
    });
    EXPECT_FALSE(result.get_future().get());
    EXPECT_EQ(clientSink.Count("connected:out"), 1u);
    EXPECT_EQ(loop.Run([&] { return c->RemotePort(); }), port);
    EXPECT_EQ(loop.Run([&] { return c->RemoteAddress().to_string(); }), "127.0.0.1");
    // This side asked for the connection; the listener's side did not.
    EXPECT_TRUE(loop.Run([&] { return c->OpenedHere(); }));
    EXPECT_TRUE(WaitFor([&] { return serverSink.LastAccepted() != nullptr; }));
    EXPECT_FALSE(loop.Run([&] { return serverSink.LastAccepted()->OpenedHere(); }));
    loop.Run([&] { c->Close(); });
}

TEST_F(TcpSocketTest, RefusedConnectReportsFailureAndStaysUnclosed)
{
    // A port that was just free: bind, read it, release it.
    const uint16_t closedPort = loop.Run([&] {
        boost::asio::ip::tcp::acceptor a(loop.io, {make_address("127.0.0.1"), 0});
        return a.local_endpoint().port();
    });
    std::promise<boost::system::error_code> result;
    auto c = loop.Run([&] {
        auto sock = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, closedPort);
        sock->SetSink(&clientSink);
        sock->Connect(make_address("127.0.0.1"), closedPort, "",
                      [&](std::shared_ptr<TcpSocket>, const boost::system::error_code& ec) { result.set_value(ec); });
        return sock;
    });
    EXPECT_EQ(result.get_future().get(), boost::asio::error::connection_refused);
    EXPECT_EQ(clientSink.Events(), std::vector<std::string>{"connectfailed"});
    EXPECT_FALSE(loop.Run([&] { return c->IsClosed(); }));
    EXPECT_TRUE(log.Contains("QN7204W Connect failed to 127.0.0.1:" + std::to_string(closedPort)));
    loop.Run([&] { c->Close(); });
}

TEST_F(TcpSocketTest, CloseBeforeConnectCompletesReportsNothing)
{
    bool called = false;
    loop.Run([&] {
        auto sock = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, port);
        sock->SetSink(&clientSink);
        sock->Connect(make_address("127.0.0.1"), port, "",
                      [&](std::shared_ptr<TcpSocket>, const boost::system::error_code&) { called = true; });
        sock->Close();
    });
    // Further rounds of the loop let the aborted connect complete.
    loop.Run([] {});
    loop.Run([] {});
    EXPECT_FALSE(loop.Run([&] { return called; }));
    // Only the close itself is reported: neither connected nor failed.
    EXPECT_EQ(clientSink.Events(), std::vector<std::string>{"closed"});
}

TEST_F(TcpSocketTest, ConnectionFlagsAndCallback)
{
    auto s = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), false, 4197);
    EXPECT_TRUE(s->IsReliable());
    EXPECT_EQ(s->RemoteAddress().to_string(), "0.0.0.0");
    EXPECT_EQ(s->RemotePort(), 0);
    s->SetGenuine(true);
    EXPECT_TRUE(s->Authenticated());
    s->SetAuthenticated(false);
    EXPECT_FALSE(s->Genuine());
    int calls = 0;
    s->SetConnectionCallback([&](int32_t code, const std::string& text) {
        ++calls;
        EXPECT_EQ(code, 2);
        EXPECT_EQ(text, "timeout");
    });
    s->FireConnectionCallback(2, "timeout");
    s->FireConnectionCallback(2, "timeout");
    EXPECT_EQ(calls, 1);
}

// ---- TLS ----

// Both ends of a "starttls" exchange as the engine drives it: the asking side
// holds its lines while it waits, the asked side replies and starts TLS.
class TlsUpgradeTest : public TcpSocketTest {
protected:
    void SetUp() override
    {
        TcpSocketTest::SetUp();
        AnswerStartTls(serverSink);
        FollowStartTlsReply(clientSink);
    }
};

TEST_F(TlsUpgradeTest, UpgradesInPlaceAndSendsHeldLinesAfterTheHandshake)
{
    auto accepted = ConnectClient();
    loop.Run([&] {
        client->SendData("starttls {}\n", true);
        client->SetWaitingForTls(true);
        client->SendData("get {\"held\":1}\n", true);
        client->SendData("@identify {\"held\":2}\n", false);
    });
    ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1 && serverSink.Count("tls") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 3; }));
    EXPECT_EQ(serverSink.LineTexts(),
              (std::vector<std::string>{"starttls {}\n", "get {\"held\":1}\n", "@identify {\"held\":2}\n"}));
    EXPECT_TRUE(loop.Run([&] { return client->TlsActive() && accepted->TlsActive(); }));
    EXPECT_TRUE(loop.Run([&] { return client->IsOpen() && client->LowestLayer().is_open(); }));

    // Encrypted both ways; the reply ends the client's wait for "get".
    loop.Run([&] { accepted->SendData("@get {}\n", false); });
    ASSERT_TRUE(WaitFor([&] { return clientSink.LineCount() == 2; }));
    EXPECT_EQ(clientSink.LineTexts()[1], "@get {}\n");
    EXPECT_EQ(loop.Run([&] { return client->RequestSentTicks(); }), 0);
    EXPECT_TRUE(log.Contains("QN7212I TLS handshake OK"));
    EXPECT_TRUE(log.Contains("QN7211I TLS verify cert (/CN=test)"));

    loop.Run([&] { client->Close(); });
    EXPECT_TRUE(WaitFor([&] { return serverSink.Count("closed") == 1; }));
    EXPECT_EQ(clientSink.Count("closed"), 1u);
}

// Makes its certificate only once let go, so that a test acts while the
// certificate is being made.
class HeldCryptoInfo : public CryptoInfo {
public:
    ~HeldCryptoInfo() override
    {
        LetGo();
        AwaitMaterial();
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(_holdLock);
        _letGo = true;
        _holdChanged.notify_all();
    }

protected:
    void MakeSelfSigned(const std::string& guid, std::string& key, std::string& cert) const override
    {
        {
            std::unique_lock<std::mutex> lock(_holdLock);
            _holdChanged.wait(lock, [this] { return _letGo; });
        }
        CryptoInfo::MakeSelfSigned(guid, key, cert);
    }

private:
    mutable std::mutex _holdLock;
    mutable std::condition_variable _holdChanged;
    bool _letGo = false;
};

// Accepted connections whose context holds nothing until the device's
// certificate is made and loaded into it.
class EarlyTlsTest : public TcpSocketTest {
protected:
    boost::asio::ssl::context& ServerContext() override { return _serverContext; }
    boost::asio::ssl::context _serverContext = CryptoInfo::NewContext();
};

// A "starttls" that arrives while the device's certificate is still being
// made: the reply goes out at once, the handshake waits for the certificate
// (the context has nothing else to offer) and then completes with it, and
// the lines held behind the request follow.
TEST_F(EarlyTlsTest, HandshakeWaitsForTheCertificateBeingMade)
{
    HeldCryptoInfo crypto;
    crypto.StartSelfSignedCertificate([] { return std::string("early-guid"); });
    crypto.ProvisionWhenReady(_serverContext);
    ASSERT_FALSE(crypto.MaterialReady());
    serverSink.onTcpLine = [&crypto](const std::shared_ptr<TcpSocket>& s, const std::string& line) {
        if (line.rfind("starttls", 0) != 0)
            return;
        s->SetCryptoInfo(&crypto);
        s->SendData("@starttls {}\n", false);
        s->SetWaitingForTls(true);
        s->SetTlsClient(false);
        s->StartTls();
    };
    FollowStartTlsReply(clientSink);
    auto accepted = ConnectClient();
    loop.Run([&] {
        client->SendData("starttls {}\n", true);
        client->SetWaitingForTls(true);
        client->SendData("get {\"held\":1}\n", true);
    });
    // The reply is in and the client's handshake has begun; the certificate
    // is still on hold.
    ASSERT_TRUE(WaitFor([&] { return clientSink.LineCount() == 1; }));
    EXPECT_FALSE(crypto.MaterialReady());
    EXPECT_FALSE(loop.Run([&] { return accepted->TlsActive(); }));

    crypto.LetGo();
    ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1 && serverSink.Count("tls") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 2; }));
    EXPECT_EQ(serverSink.LineTexts(), (std::vector<std::string>{"starttls {}\n", "get {\"held\":1}\n"}));
    EXPECT_TRUE(log.Contains("CN=early-guid"));
}

TEST_F(TlsUpgradeTest, TlsWritesDoNotBlockTheLoop)
{
    auto accepted = ConnectClient();
    loop.Run([&] {
        client->SendData("starttls {}\n", true);
        client->SetWaitingForTls(true);
    });
    ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1 && serverSink.Count("tls") == 1; }));
    // More than the system buffers of both ends hold: a blocking write would
    // stall this job, and with it the client's reads on the same loop.
    constexpr int count = 3000;
    const std::string pad(8000, 'p');
    loop.Run([&] {
        accepted->SetMaxWriteBytes(64 * 1024 * 1024);
        for (int i = 0; i < count; ++i)
            accepted->SendData("@n {\"i\":" + std::to_string(i) + ",\"p\":\"" + pad + "\"}\n", false);
    });
    ASSERT_TRUE(WaitFor([&] { return clientSink.LineCount() == count + 1; }, 60s));
    const auto lines = clientSink.LineTexts();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[i + 1], "@n {\"i\":" + std::to_string(i) + ",\"p\":\"" + pad + "\"}\n");
}

TEST_F(TlsUpgradeTest, SecondStartTlsIsRefused)
{
    auto accepted = ConnectClient();
    loop.Run([&] {
        client->SendData("starttls {}\n", true);
        client->SetWaitingForTls(true);
    });
    ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1; }));
    EXPECT_THROW(loop.Run([&] { client->StartTls(); }), boost::system::system_error);
}

TEST_F(TlsUpgradeTest, HandshakeTimeOutClosesAndReportsOnce)
{
    serverSink.onAccept = [](const std::shared_ptr<TcpSocket>& s) {
        s->SetHandshakeTimeout(std::chrono::milliseconds(200));
    };
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    raw->Send("starttls {}\n"); // and then never a ClientHello
    EXPECT_EQ(raw->ReadLine(), "@starttls {}\n");
    EXPECT_TRUE(raw->WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("connectfailed") == 1; }));
    loop.Run([] {});
    EXPECT_EQ(serverSink.Count("closed"), 0u);
    EXPECT_TRUE(loop.Run([&] { return s->IsClosed() && !s->WaitingForTls(); }));
    EXPECT_TRUE(log.Contains("QN7233W TLS handshake timed out"));
}

TEST_F(TlsUpgradeTest, FailedHandshakeClosesAndReportsOnce)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    raw->Send("starttls {}\n");
    EXPECT_EQ(raw->ReadLine(), "@starttls {}\n");
    raw->Send("this is not a TLS record\n");
    EXPECT_TRUE(raw->WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return serverSink.Count("connectfailed") == 1; }));
    loop.Run([] {});
    EXPECT_EQ(serverSink.Count("closed"), 0u);
    EXPECT_EQ(serverSink.LineCount(), 1u); // nothing after "starttls" is read as a line
    EXPECT_TRUE(loop.Run([&] { return s->IsClosed(); }));
    EXPECT_TRUE(log.Contains("QN7232W TLS handshake failed"));
}

// The previews of both ends show the line a changed verification code came
// in, never the codes, on TLS as on plain TCP.
const std::string kCodeLine = "setverificationcode {\"current\":\"b2xkLWNvZGUtb2YtdGhlLWRldmljZQ==\",\"new\":"
                              "\"bmV3LWNvZGUtb2YtdGhlLWRldmljZQ==\"}\n";

void ExpectPreviewsWithoutCodes(const ScopedLogCapture& log, const std::string& transport)
{
    ASSERT_TRUE(WaitFor([&] { return log.Count("QN7213I " + transport + " read") >= 1; }));
    bool received = false;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.find("b2xkLWNvZGUt"), std::string::npos) << line;
        EXPECT_EQ(line.find("bmV3LWNvZGUt"), std::string::npos) << line;
        received = received || (line.find("QN7213I " + transport + " read") != std::string::npos &&
                                line.find("(setverificationcode {\"current\":\"***\",\"new\":\"***\"}...)") !=
                                    std::string::npos);
    }
    EXPECT_TRUE(received) << "the receive preview names the line, masked";
}

TEST_F(TcpSocketTest, PreviewsOfAVerificationCodeLineShowNoCode)
{
    auto accepted = ConnectClient();
    loop.Run([&] { client->SendData(kCodeLine, true); });
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 1; }));
    EXPECT_EQ(serverSink.LineTexts()[0], kCodeLine) << "the line itself arrives whole";
    ExpectPreviewsWithoutCodes(log, "TCP");
    EXPECT_TRUE(log.Contains("QN7224I TCP wrote"));
}

TEST_F(TlsUpgradeTest, PreviewsOfAVerificationCodeLineShowNoCode)
{
    auto accepted = ConnectClient();
    loop.Run([&] {
        client->SendData("starttls {}\n", true);
        client->SetWaitingForTls(true);
        client->SendData(kCodeLine, true);
    });
    ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1 && serverSink.Count("tls") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return serverSink.LineCount() == 2; }));
    EXPECT_EQ(serverSink.LineTexts()[1], kCodeLine);
    ExpectPreviewsWithoutCodes(log, "TLS");
    EXPECT_TRUE(log.Contains("QN7222I TLS wrote"));
}

TEST_F(TlsUpgradeTest, CloseWhileWaitingForTheStartTlsReplyClosesTheConnection)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->SendData("starttls {}\n", true);
        s->SetWaitingForTls(true);
    });
    EXPECT_EQ(raw->ReadLine(), "starttls {}\n");
    loop.Run([&] { s->Close(); });
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_EQ(serverSink.Count("closed"), 1u);
}

// Lines given after "starttls" were meant for the encrypted connection:
// when the peer does not start TLS they fail, and are never sent in plain.
TEST_F(TlsUpgradeTest, RefusedStartTlsFailsHeldLines)
{
    struct Case {
        const char* name;
        const char* refusal;
    };
    const Case cases[] = {
        {"word unknown to the peer", "@unrecognized {}\n"},
        {"peer refuses", "@starttls {\"error\":\"not provisioned\"}\n"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<RawClient> raw;
        auto s = AcceptRaw(raw);
        std::vector<std::pair<int32_t, std::string>> callbacks;
        loop.Run([&] {
            s->SetConnectionCallback([&](int32_t code, const std::string& text) { callbacks.emplace_back(code, text); });
            // The socket marks the wait itself when it writes "starttls".
            s->SendData("starttls {}\n", true);
            s->SendData("get {\"secret\":1}\n", true);
            s->SendData("@identify {\"secret\":2}\n", false);
        });
        EXPECT_EQ(raw->ReadLine(), "starttls {}\n") << c.name;
        EXPECT_TRUE(loop.Run([&] { return s->WaitingForTls(); })) << c.name;
        // The engine clears the flag on a refusal.
        serverSink.onTcpLine = [](const std::shared_ptr<TcpSocket>& sock, const std::string& line) {
            if (line.rfind("@unrecognized", 0) == 0 || line.rfind("@starttls", 0) == 0)
                sock->SetWaitingForTls(false);
        };
        raw->Send(c.refusal);
        ASSERT_TRUE(WaitFor([&] { return loop.Run([&] { return callbacks.size(); }) == 1; })) << c.name;
        EXPECT_EQ(callbacks[0], std::make_pair(TcpSocket::HeldLinesNotSent, std::string("TLS refused"))) << c.name;
        EXPECT_EQ(loop.Run([&] { return s->QueuedLines(); }), 0u) << c.name;
        EXPECT_TRUE(log.Contains("QN7252W TCP 2 line(s) held for TLS not sent on ")) << c.name;
        // The connection keeps working in plain for what is given later.
        loop.Run([&] { s->SendData("get {\"later\":1}\n", true); });
        EXPECT_EQ(raw->ReadLine(), "get {\"later\":1}\n") << c.name;
        serverSink.onTcpLine = nullptr;
    }
}

// A reply answers only a request of its word written on the same
// connection; the flag is up only while that reply is being delivered.
TEST_F(TcpSocketTest, RepliesAreAnswersOnlyToRequestsThisSideWrote)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    std::vector<std::pair<std::string, bool>> seen;
    serverSink.onTcpLine = [&](const std::shared_ptr<TcpSocket>& sock, const std::string& line) {
        seen.emplace_back(line, sock->DeliveringAnswer());
    };
    raw->Send("@authenticate {}\n");
    // Read before the request goes out, or it would be taken for the answer.
    ASSERT_TRUE(WaitFor([&] { return loop.Run([&] { return seen.size(); }) == 1; }));
    loop.Run([&] { s->SendData("authenticate {\"code\":\"x\"}\n", true); });
    EXPECT_EQ(raw->ReadLine(), "authenticate {\"code\":\"x\"}\n");
    raw->Send("@starttls {}\n@authenticate {}\n@authenticate {}\nget {}\n");
    ASSERT_TRUE(WaitFor([&] { return loop.Run([&] { return seen.size(); }) == 5; }));
    const std::vector<std::pair<std::string, bool>> expected = {
        {"@authenticate {}\n", false}, // before anything was asked
        {"@starttls {}\n", false},     // another word
        {"@authenticate {}\n", true},  // the answer
        {"@authenticate {}\n", false}, // a second answer to one request
        {"get {}\n", false},           // requests never are
    };
    EXPECT_EQ(loop.Run([&] { return seen; }), expected);
    EXPECT_FALSE(loop.Run([&] { return s->DeliveringAnswer(); }));
    serverSink.onTcpLine = nullptr;
}

TEST_F(TcpSocketTest, DelayedRepliesLeaveInOrderAndNotAfterClose)
{
    std::unique_ptr<RawClient> raw;
    auto s = AcceptRaw(raw);
    loop.Run([&] {
        s->SendReplyAfter("@a {\"n\":1}\n", std::chrono::milliseconds(60));
        // Given later with a shorter delay: still behind the first.
        s->SendReplyAfter("@a {\"n\":2}\n", std::chrono::milliseconds(1));
        s->SendData("@now {}\n", false);
    });
    EXPECT_EQ(raw->ReadLine(), "@now {}\n");
    EXPECT_EQ(raw->ReadLine(), "@a {\"n\":1}\n");
    EXPECT_EQ(raw->ReadLine(), "@a {\"n\":2}\n");
    loop.Run([&] {
        s->SendReplyAfter("@late {}\n", std::chrono::milliseconds(50));
        s->Close();
    });
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_EQ(raw->ReadLine(std::chrono::milliseconds(100)), std::nullopt);
    EXPECT_TRUE(loop.Run([&] { return s->IsClosed(); }));
}

// The client side of a "starttls" switch checks the device's certificate
// when verification is on, against a CA made here; off stays the default.
class TlsVerificationTest : public ::testing::Test {
protected:
    struct Outcome {
        bool clientTls = false;
        bool clientFailed = false;
    };

    std::string TrustFile(const std::string& pem)
    {
        const auto path = _dir / "trust.pem";
        std::ofstream(path) << pem;
        return path.string();
    }

    // One connection: the client asks for TLS, the server answers and both
    // handshake. The client's material (and its verification) is clientInfo.
    Outcome Switch(const TestPki::Issued& serverMaterial, CryptoInfo& clientInfo)
    {
        CryptoInfo serverInfo;
        serverInfo.SetCert(serverMaterial.cert);
        serverInfo.SetKey(serverMaterial.key);
        auto serverContext = CryptoInfo::NewContext();
        auto clientContext = CryptoInfo::NewContext();
        EXPECT_TRUE(serverInfo.ProvisionTls(serverContext));
        EXPECT_TRUE(clientInfo.ProvisionTls(clientContext));

        LoopThread loop;
        FakeSink serverSink, clientSink;
        AnswerStartTls(serverSink);
        FollowStartTlsReply(clientSink);
        auto server = loop.Run([&] {
            auto srv = std::make_shared<TcpServer>(loop.io, serverContext, true);
            srv->SetEventSink(&serverSink);
            srv->Listen(make_address("127.0.0.1"), 0);
            return srv;
        });
        const uint16_t port = loop.Run([&] { return server->LocalEndpoint().port(); });
        auto client = loop.Run([&] {
            auto c = std::make_shared<TcpSocket>(loop.io, clientContext, true, port);
            c->SetSink(&clientSink);
            c->SetCryptoInfo(&clientInfo);
            c->Connect(make_address("127.0.0.1"), port, "", nullptr);
            return c;
        });
        EXPECT_TRUE(WaitFor([&] { return clientSink.Count("connected:out") == 1; }));
        loop.Run([&] { client->SendData("starttls {}\n", true); });
        EXPECT_TRUE(WaitFor([&] { return clientSink.Count("tls") + clientSink.Count("connectfailed") == 1; }));
        Outcome out{clientSink.Count("tls") == 1, clientSink.Count("connectfailed") == 1};
        loop.Run([&] {
            client->Close();
            server->Close();
            serverSink.Forget();
        });
        loop.Stop();
        return out;
    }

    ScopedLogCapture log{7};
    const QntlTestSupport::TempFolder _folder{"qntl_verify"};
    const std::filesystem::path _dir = _folder.Path();
};

TEST_F(TlsVerificationTest, ChainIsCheckedAgainstTheTrustFileWhenOn)
{
    const TestPki deviceCa("Device CA");
    const TestPki otherCa("Other CA");
    const auto device = deviceCa.Issue("device");
    const auto controller = otherCa.Issue("controller");
    struct Case {
        const char* name;
        bool verify;
        const TestPki* trusted;
        bool handshakes;
    };
    const Case cases[] = {
        {"verification off, any certificate", false, &otherCa, true},
        {"trusted CA signed the device", true, &deviceCa, true},
        {"only another CA trusted", true, &otherCa, false},
    };
    for (const auto& c : cases) {
        log.Clear();
        CryptoInfo clientInfo;
        clientInfo.SetCert(controller.cert);
        clientInfo.SetKey(controller.key);
        clientInfo.SetVerifyPeer(c.verify);
        clientInfo.SetTrustFile(TrustFile(c.trusted->CaCert()));
        const Outcome out = Switch(device, clientInfo);
        EXPECT_EQ(out.clientTls, c.handshakes) << c.name;
        EXPECT_EQ(out.clientFailed, !c.handshakes) << c.name;
        EXPECT_EQ(log.Contains("QN7251W TLS peer certificate refused"), !c.handshakes) << c.name;
        if (!c.handshakes) {
            EXPECT_TRUE(log.Contains("(/CN=device) depth 0: unable to get local issuer certificate")) << c.name;
            EXPECT_TRUE(log.Contains("QN7232W TLS handshake failed")) << c.name;
        }
    }
}

} // namespace
} // namespace Quintrel
