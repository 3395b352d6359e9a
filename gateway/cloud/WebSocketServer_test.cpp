#include "cloud/WebSocketServer.h"

#include "cloud/testsupport/JsonValueCount.h"
#include "cloud/testsupport/RecordingWebSocketSink.h"
#include "cloud/testsupport/StrandWork.h"
#include "cloud/testsupport/UuidText.h"
#include "cloud/testsupport/WebSocketTestClient.h"
#include "cloud/testsupport/WriterCases.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/WaitUntil.h"
#include "messages/testsupport/NeedComponent.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/version.hpp>

#include <json/json.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const std::string Guid = "5f0c8a52-9d1e-4b7a-8c3e-2a6b1d9e4f70";

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(WebSocketSession::ParseCommand(text, value)) << text;
    return value;
}

// What a plain TCP client gets back for `request` until the server closes
// (or the guard runs out).
std::string RawExchange(const tcp::endpoint& server, const std::string& request)
{
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(server);
    net::write(socket, net::buffer(request));
    std::string answer;
    std::array<char, 4096> chunk;
    std::function<void(boost::system::error_code, std::size_t)> onRead = [&](boost::system::error_code error,
                                                                             std::size_t n) {
        answer.append(chunk.data(), n);
        if (!error)
            socket.async_read_some(net::buffer(chunk), onRead);
    };
    socket.async_read_some(net::buffer(chunk), onRead);
    io.run_for(WebSocketTestClient::Patience);
    return answer;
}

// A server on 127.0.0.1 with a port the system picks, run by a loop thread
// of its own as the gateway's host runs it.
class WebSocketServerTest : public ::testing::Test {
protected:
    WebSocketServerTest()
        : _loop([this] { _io.run(); })
    {
    }

    ~WebSocketServerTest() override
    {
        for (const auto& server : _servers)
            server->Stop();
        OnStrand([] {});
        _io.stop();
        _loop.join();
    }

    static WebSocketSettings Loopback()
    {
        WebSocketSettings settings;
        settings.endpoint = tcp::endpoint(net::ip::make_address("127.0.0.1"), 0);
        // A connection that has not spoken gives way at once.
        settings.firstMessageGrace = std::chrono::milliseconds(0);
        return settings;
    }

    std::shared_ptr<WebSocketServer> Start(const WebSocketSettings& settings = Loopback(),
                                           std::shared_ptr<WebSocketParsers> parsers = nullptr)
    {
        auto server = std::make_shared<WebSocketServer>(_io, settings, _sink.Sink(), _strand, std::move(parsers));
        EXPECT_TRUE(server->Run());
        _servers.push_back(server);
        return server;
    }

    // Runs `work` on the server's strand and waits for it to finish.
    template <typename Work>
    void OnStrand(Work work)
    {
        ASSERT_TRUE(RunOnStrand(_strand, work, RecordingWebSocketSink::Patience));
    }

    // A connected client whose session has registered.
    std::unique_ptr<WebSocketTestClient> Connect(const WebSocketServer& server)
    {
        const size_t before = _sink.Registered().size();
        auto client = std::make_unique<WebSocketTestClient>(server.LocalEndpoint());
        EXPECT_TRUE(client->Connected()) << client->Error().message();
        EXPECT_TRUE(_sink.WaitForRegistered(before + 1));
        return client;
    }

    // The one session ended before it registered, and said so.
    void ExpectEndedInHandshake(const LogCapture& log)
    {
        ASSERT_TRUE(_sink.WaitForDisconnected(1));
        OnStrand([] {}); // the failure's log line follows the report
        EXPECT_TRUE(_sink.Registered().empty());
        EXPECT_TRUE(log.Contains("Websocket error: accept: "));
    }

    std::shared_ptr<IClientConnection> Connection(size_t index) { return _sink.Registered().at(index).second; }

    // Each command is answered with {"command": its "type"}.
    void ReplyWithTheCommandsType()
    {
        _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
            Json::Value reply;
            reply["command"] = command.message["type"];
            command.connection->Send(reply);
        };
    }

    // Parsers whose worker for jobs of any size runs only when a test runs
    // `_parseIo`; the worker for those under HugeBytes is `lane`.
    std::shared_ptr<WebSocketParsers> HugeLaneHeld(net::thread_pool& lane)
    {
        return std::make_shared<WebSocketParsers>(lane.get_executor(), _parseIo.get_executor());
    }

    // Parsers of one worker that runs only when a test runs `_parseIo`.
    std::shared_ptr<WebSocketParsers> HeldParsers()
    {
        return std::make_shared<WebSocketParsers>(_parseIo.get_executor());
    }

    SettingsStore _store{{"/configuration/device/guid", Guid}};
    // Sessions use services of the io_context: whatever holds them (the
    // recorder, the servers) goes before it.
    net::io_context _io;
    // Parsers that parse only when a test runs them.
    net::io_context _parseIo;
    WebSocketStrand _strand = net::make_strand(_io);
    net::executor_work_guard<net::io_context::executor_type> _work = net::make_work_guard(_io);
    RecordingWebSocketSink _sink;
    std::vector<std::shared_ptr<WebSocketServer>> _servers;
    std::thread _loop;
};

TEST_F(WebSocketServerTest, ACommandReachesTheSinkAndTheReplyCarriesTheGatewayId)
{
    _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
        Json::Value reply;
        reply["status"] = 0;
        reply["command"] = command.message["type"];
        reply["gatewayid"] = "someone else";
        EXPECT_TRUE(command.connection->Send(reply));
        EXPECT_EQ(reply["gatewayid"], "someone else");
    };
    auto server = Start();
    auto client = Connect(*server);
    EXPECT_EQ(client->Handshake()[boost::beast::http::field::server],
              std::string(BOOST_BEAST_VERSION_STRING) + " websocket-server-async");
    ASSERT_EQ(_sink.Registered().size(), 1u);
    EXPECT_EQ(_sink.Registered()[0].first, "register");

    client->Send(R"({"type":"version"})");
    EXPECT_EQ(client->Read(), "{\"command\":\"version\",\"gatewayid\":\"" + Guid + "\",\"status\":0}\n");
    client->Send("// a comment\n{\"type\" : \"version\", \"context\": [1, 2]}");
    EXPECT_EQ(client->Read(), "{\"command\":\"version\",\"gatewayid\":\"" + Guid + "\",\"status\":0}\n");

    const auto commands = _sink.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].message, Parse(R"({"type":"version"})"));
    EXPECT_EQ(commands[1].message, Parse(R"({"type":"version","context":[1,2]})"));
    EXPECT_EQ(commands[0].connection, Connection(0));
    EXPECT_TRUE(LooksLikeUuid(commands[0].requestId)) << commands[0].requestId;
    EXPECT_TRUE(LooksLikeUuid(commands[1].requestId)) << commands[1].requestId;
    EXPECT_NE(commands[0].requestId, commands[1].requestId);
}

TEST_F(WebSocketServerTest, TextsThatAreNoJsonObjectGetInvalidJsonAndTheSessionReadsOn)
{
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log;
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string texts[] = {"[1,2]", "42", "\"text\"", "null", "true", "version", "{\"type\":\"vers",
                                 "{\"a\":}", "}", deep, std::string("{\0}", 3)};
    for (const std::string& text : texts) {
        client->Send(text);
        EXPECT_EQ(client->Read(), "Invalid Json") << text.substr(0, 40);
    }
    EXPECT_TRUE(_sink.Commands().empty());
    EXPECT_TRUE(log.Has(ABS_DEBUG, "Data received from WebSocket:[1,2], invalid JSON"));
    // The nested text is cut short in the log, and the NUL is not written.
    EXPECT_TRUE(log.Has(ABS_DEBUG, "Data received from WebSocket:" + std::string(1024, '[') + "..., invalid JSON"));
    EXPECT_TRUE(log.Has(ABS_DEBUG, "Data received from WebSocket:{?}, invalid JSON"));

    client->Send(R"({"type":"version"})");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_EQ(_sink.Commands()[0].message["type"], "version");
}

TEST_F(WebSocketServerTest, AnEmptyMessageBringsNoReplyAndNoLogLine)
{
    _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
        command.connection->SendText("answer", command.message);
    };
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log;
    client->Send("");
    client->Send("{}");
    EXPECT_EQ(client->Read(), "answer");
    EXPECT_EQ(_sink.Commands().size(), 1u);
    EXPECT_EQ(log.Count("Data received"), 0u);
}

TEST_F(WebSocketServerTest, TwoClientsBothReceiveWhatIsSentToEveryRegisteredConnection)
{
    auto server = Start();
    auto first = Connect(*server);
    auto second = Connect(*server);
    ASSERT_EQ(_sink.Registered().size(), 2u);
    EXPECT_NE(Connection(0), Connection(1));
    OnStrand([&] {
        Json::Value event;
        event["type"] = "register";
        for (const auto& [key, connection] : _sink.Registered())
            EXPECT_TRUE(connection->Send(event));
    });
    const std::string expected = "{\"gatewayid\":\"" + Guid + "\",\"type\":\"register\"}\n";
    EXPECT_EQ(first->Read(), expected);
    EXPECT_EQ(second->Read(), expected);
}

// The line sent is the compact text of the message with the gateway's id
// set among its members in name order, whatever members come before or
// after it, are nested or need escaping.
TEST_F(WebSocketServerTest, TheGatewayIdTakesItsPlaceInTheSentLine)
{
    const std::string id = "\"gatewayid\":\"" + Guid + "\"";
    const struct {
        const char* message;
        std::string line;
    } cases[] = {
        {"null", "{" + id + "}"},
        {"{}", "{" + id + "}"},
        {R"({"a":1,"b":[true,null]})", R"({"a":1,"b":[true,null],)" + id + "}"},
        {R"({"z":"last","zz":{}})", "{" + id + R"(,"z":"last","zz":{}})"},
        {R"({"data":{"gatewayid":"kept","x":1.5},"gatewayid":7,"type":"t"})",
         R"({"data":{"gatewayid":"kept","x":1.5},)" + id + R"(,"type":"t"})"},
        {R"({"gatewayi":"","gatewayidx":""})", R"({"gatewayi":"",)" + id + R"(,"gatewayidx":""})"},
        {R"({"a\"b":"tab\tand\u00e9","A":-3})", R"({"A":-3,"a\"b":"tab\tand\u00e9",)" + id + "}"},
    };
    auto server = Start();
    auto client = Connect(*server);
    for (const auto& c : cases) {
        const Json::Value message = c.message == std::string("null") ? Json::Value() : Parse(c.message);
        OnStrand([&] { EXPECT_TRUE(Connection(0)->Send(message)); });
        EXPECT_EQ(client->Read(), c.line + "\n") << c.message;
    }
}

// Every kind of value, texts that need escaping or are no valid UTF-8,
// numbers at their ends and deep nesting: the line is the writer's text.
TEST(WebSocketSessionLine, IsTheWritersCompactTextOfTheStampedMessage)
{
    const auto object = JsonObject;
    const Json::Value deep = DeepValue(200);
    const Json::Value numbers = WriterNumbers();
    const Json::Value cases[] = {
        Json::Value(),
        Json::Value(Json::objectValue),
        object({{"command", "get"}, {"status", 0}, {"data", object({{"response", Json::Value(Json::arrayValue)}})}}),
        object({{"a", true}, {"b", false}, {"n", Json::Value()}, {"e", Json::Value(Json::objectValue)}}),
        object({{"numbers", numbers}}),
        object({{"gatewayid", "replaced"}, {"gatewayidx", 1}, {"gatewayi", 2}}),
        object({{"deep", deep}}),
        object({{"empty", Json::Value(Json::stringValue)}}),
    };
    for (const Json::Value& message : cases)
        EXPECT_EQ(WebSocketSession::StampedLine(message, Guid), WritersLine(message, Guid)) << message;
    // Each text alone in its message, so one that must be escaped does not
    // decide how the others are written.
    for (const std::string& text : WriterTexts())
        for (const Json::Value& message : {object({{"text", text}}), object({{text, "name"}, {"zz", "last"}})})
            EXPECT_EQ(WebSocketSession::StampedLine(message, Guid), WritersLine(message, Guid)) << message;
}

// A client's text may carry comments, which the reader keeps (a reply
// takes the request's "context" along). They stay out of the line: a "//"
// comment in it would hide everything behind it, up to the line's end.
TEST(WebSocketSessionLine, CommentsAClientSentStayOutOfTheLine)
{
    for (const char* text : {"{\"a\": 1 /* one */, \"b\": [2, \"x\"] // two\n, \"c\": {\"d\": null}}",
                             "{\"e\u00e9\": \"needs escaping\" // so the writer writes it\n}"}) {
        Json::Value message = Parse(text);
        const std::string line = WebSocketSession::StampedLine(message, Guid);
        EXPECT_EQ(line, WritersLine(message, Guid));
        message["gatewayid"] = Guid;
        EXPECT_EQ(Parse(line), message) << line;
    }
}

TEST_F(WebSocketServerTest, RepliesQueuedInARowLeaveInTheirOrder)
{
    auto server = Start();
    auto client = Connect(*server);
    OnStrand([&] {
        for (const char* text : {"one", "two", "three"})
            Connection(0)->SendText(text, Json::Value());
    });
    EXPECT_EQ(client->Read(), "one");
    EXPECT_EQ(client->Read(), "two");
    EXPECT_EQ(client->Read(), "three");
}

TEST_F(WebSocketServerTest, SendsFromOtherThreadsAllArriveEachThreadInItsOrder)
{
    auto server = Start();
    auto client = Connect(*server);
    const auto connection = Connection(0);
    constexpr int Threads = 4;
    constexpr int PerThread = 50;
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([connection, t] {
            for (int i = 0; i < PerThread; ++i) {
                Json::Value message;
                message["thread"] = t;
                message["n"] = i;
                EXPECT_TRUE(connection->Send(message));
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    std::vector<int> next(Threads, 0);
    for (int received = 0; received < Threads * PerThread; ++received) {
        const std::string text = client->Read();
        ASSERT_FALSE(text.empty()) << client->Error().message();
        ASSERT_EQ(text.back(), '\n');
        const Json::Value message = Parse(text);
        EXPECT_EQ(message["gatewayid"], Guid);
        const int t = message["thread"].asInt();
        ASSERT_TRUE(t >= 0 && t < Threads);
        EXPECT_EQ(message["n"].asInt(), next[t]);
        next[t] = message["n"].asInt() + 1;
    }
    EXPECT_EQ(next, std::vector<int>(Threads, PerThread));
}

// A text sent from the loop off the strand keeps its place behind those the
// strand already holds.
TEST_F(WebSocketServerTest, ATextSentOnTheLoopOffTheStrandStaysBehindTextsTheStrandHolds)
{
    auto server = Start();
    auto client = Connect(*server);
    const auto connection = Connection(0);
    net::post(_io, [connection, this] {
        net::post(_strand, [connection] { connection->SendText("first", Json::Value()); });
        connection->SendText("second", Json::Value());
    });
    EXPECT_EQ(client->Read(), "first");
    EXPECT_EQ(client->Read(), "second");
}

// With the strand free, a text sent from the loop leaves before the sender
// goes on: the loop's handler below waits for the client to have read it,
// which a text only queued behind that handler could never be.
TEST_F(WebSocketServerTest, ATextSentOnTheLoopWithTheStrandFreeLeavesBeforeTheSenderGoesOn)
{
    auto server = Start();
    auto client = Connect(*server);
    const auto connection = Connection(0);
    std::promise<void> read;
    std::promise<bool> handlerDone;
    net::post(_io, [&] {
        connection->SendText("now", Json::Value());
        handlerDone.set_value(read.get_future().wait_for(RecordingWebSocketSink::Patience) ==
                              std::future_status::ready);
    });
    EXPECT_EQ(client->Read(), "now");
    read.set_value();
    EXPECT_TRUE(handlerDone.get_future().get());
}

TEST_F(WebSocketServerTest, AClientThatDoesNotReadLosesTextsBeyondTheQueueBoundAndTheDropsAreLogged)
{
    WebSocketSettings settings = Loopback();
    settings.maxQueuedBytes = 1000;
    auto server = Start(settings);
    auto client = Connect(*server);
    LogCapture log;
    std::vector<bool> taken;
    OnStrand([&] {
        // All within one turn of the loop: the first write cannot finish
        // before the others are offered, so the queue holds them all.
        for (int i = 0; i < 10; ++i) {
            Json::Value message;
            message["n"] = i;
            // {"gatewayid":"<guid>","n":0,"pad":"<pad>"} and a line feed: 200 bytes.
            message["pad"] = std::string(200 - 32 - Guid.size(), 'x');
            taken.push_back(Connection(0)->Send(message));
        }
    });
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false}));
    EXPECT_EQ(log.Count("Websocket send queue full, message of 200 bytes dropped"), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Parse(client->Read())["n"], i);
    // Once drained, the queue takes texts again, a large one included.
    for (int turn = 0; turn < 400 && !log.Contains("Write queue is empty"); ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(log.Contains("Write queue is empty"));
    OnStrand([&] { Connection(0)->SendText(std::string(5000, 'y'), Json::Value()); });
    EXPECT_EQ(client->Read(), std::string(5000, 'y'));
}

// A message on its way in counts as it grows: a client that sends the
// frames of a message it never ends must not hold the bound for all.
TEST_F(WebSocketServerTest, AClientWhoseUnfinishedMessageTakesAllOverTheBoundIsDroppedBeforeItEnds)
{
    WebSocketSettings settings = Loopback();
    settings.maxQueuedTotalBytes = 1024 * 1024;
    auto server = Start(settings);
    auto other = Connect(*server);
    auto hoarder = Connect(*server);
    other->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    LogCapture log;
    const std::string part(256 * 1024, 'p');
    try {
        hoarder->SendPart("{\"pad\":\"");
        for (int i = 0; i < 8; ++i)
            hoarder->SendPart(part);
    } catch (const std::runtime_error&) {
        // Dropped before the last part went.
    }
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    EXPECT_EQ(_sink.Disconnected()[0], Connection(1));
    OnStrand([] {});
    EXPECT_TRUE(log.Contains("over the bound of 1048576 for all; dropping the client that holds "));
    EXPECT_TRUE(_sink.Commands().size() == 1u);
    other->Send("{}");
    EXPECT_TRUE(_sink.WaitForCommands(2));
}

// Clients that never read once held 64 MiB each, as many as connected.
TEST_F(WebSocketServerTest, PastTheBoundForAllClientsTheOneHoldingMostIsDroppedAndLogged)
{
    WebSocketSettings settings = Loopback();
    settings.maxQueuedTotalBytes = 1000;
    auto server = Start(settings);
    auto reader = Connect(*server);
    auto hoarder = Connect(*server);
    LogCapture log;
    const auto offer = [&](size_t connection, int n) {
        Json::Value message;
        message["n"] = n;
        // {"gatewayid":"<guid>","n":0,"pad":"<pad>"} and a line feed: 200 bytes.
        message["pad"] = std::string(200 - 32 - Guid.size(), 'x');
        return Connection(connection)->Send(message);
    };
    OnStrand([&] {
        // Within one turn of the loop, so no write finishes meanwhile: 200
        // bytes for the first client, 800 for the second, then 200 more
        // for the first take all of them over 1000.
        EXPECT_TRUE(offer(0, 0));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(offer(1, i));
        EXPECT_TRUE(offer(0, 1));
    });
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    EXPECT_EQ(_sink.Disconnected()[0], Connection(1));
    OnStrand([] {});
    EXPECT_TRUE(log.Has(ABS_WARNING, "WebSocket clients hold 1200 bytes of replies and messages read, over the "
                                     "bound of 1000 for all; dropping the client that holds 800 bytes"));
    EXPECT_TRUE(log.Contains("Websocket error: send queue over the bound for all clients: "));
    // The other client keeps what it was sent and goes on.
    EXPECT_EQ(Parse(reader->Read())["n"], 0);
    EXPECT_EQ(Parse(reader->Read())["n"], 1);
    EXPECT_TRUE(offer(0, 2));
    EXPECT_EQ(Parse(reader->Read())["n"], 2);
}

// One "Too many open files" once ended accepting for good.
TEST_F(WebSocketServerTest, AfterAFailedAcceptAcceptingResumes)
{
#if defined(QNTL_ASAN)
    // The undefined-behaviour checks of that build open a pipe to test the
    // memory behind a dynamic type, and with no descriptor left they report
    // any object as invalid: the ThreadSanitizer run takes this case.
    GTEST_SKIP() << "the sanitizers of this build need descriptors of their own";
#endif
    auto server = Start();
    LogCapture log;
    // The socket is made while descriptors are free; its connection then
    // waits in the backlog for an accept that finds none.
    net::io_context io;
    tcp::socket waiting(io);
    waiting.open(tcp::v4());
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Below the lowest free descriptor every one is taken.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    struct rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    waiting.connect(server->LocalEndpoint());
    const auto deadline = std::chrono::steady_clock::now() + RecordingWebSocketSink::Patience;
    while (!log.Contains("accept: Too many open files") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(log.Contains("accept: Too many open files"));

    // The waiting connection is taken once descriptors are back, and so
    // are new clients.
    while (log.Count("WebSocket session started") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(log.Count("WebSocket session started"), 1u);
    auto client = Connect(*server);
    EXPECT_TRUE(client->Connected());
}

TEST_F(WebSocketServerTest, AClientBeyondTheBoundIsClosedAndOneMayComeWhenAnotherLeaves)
{
    WebSocketSettings settings = Loopback();
    settings.maxClients = 2;
    auto server = Start(settings);
    // Both use their places, from an address each: neither gives way.
    const auto from = [&](const char* address) {
        auto client = std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt,
                                                            net::ip::make_address(address));
        EXPECT_TRUE(client->Connected());
        return client;
    };
    auto first = from("127.0.0.2");
    auto second = from("127.0.0.3");
    first->Send("{}");
    second->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(2));
    LogCapture log;
    WebSocketTestClient third(server->LocalEndpoint());
    EXPECT_FALSE(third.Connected());
    EXPECT_EQ(server->Counts().refusedAtBound, 1u);
    EXPECT_TRUE(log.Has(ABS_WARNING, "WebSocket places: 1 connections refused at the bound of 2 clients, 0 over "
                                     "the bound of 0 per address, 0 unused connections dropped for new ones, since "
                                     "the start"));

    first->Close();
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    auto fourth = Connect(*server);
    EXPECT_TRUE(fourth->Connected());
    EXPECT_EQ(_sink.Registered().size(), 3u);
}

// A raw TCP connection from `from` that never asks for the upgrade.
struct SilentConnection {
    SilentConnection(const tcp::endpoint& server, const std::string& from)
        : socket(io)
    {
        socket.open(tcp::v4());
        socket.bind({net::ip::make_address(from), 0});
        socket.connect(server);
    }
    // Whether the server has closed it, waiting at most the patience.
    bool ClosedByServer()
    {
        char byte = 0;
        bool ended = false;
        socket.async_read_some(net::buffer(&byte, 1), [&](boost::system::error_code error, std::size_t) {
            ended = error == net::error::eof || error == net::error::connection_reset;
        });
        io.restart();
        io.run_for(WebSocketTestClient::Patience);
        return ended;
    }
    net::io_context io;
    tcp::socket socket;
};

// 500 connections that sent nothing (upgraded or not) kept every new client
// out until the library's own time-out, 300 s, and for ever if they
// answered pings.
TEST_F(WebSocketServerTest, UnusedPlacesGoBackAndTheOldestGivesWayToANewClient)
{
    _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
        Json::Value reply;
        reply["status"] = 0;
        command.connection->Send(reply);
    };
    WebSocketSettings settings = Loopback();
    settings.maxClients = 8;
    // Longer than the test: every honest client meets a full house.
    settings.firstRequestTimeout = std::chrono::seconds(600);
    auto server = Start(settings);

    // The attack: every place held by connections that say nothing, from
    // many addresses, one more opened for each that is dropped.
    std::vector<std::unique_ptr<SilentConnection>> silent;
    std::vector<std::unique_ptr<WebSocketTestClient>> mute;
    for (int i = 0; i < 4; ++i)
        silent.push_back(std::make_unique<SilentConnection>(server->LocalEndpoint(), "127.0.0." + std::to_string(2 + i)));
    for (int i = 0; i < 4; ++i)
        mute.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt,
                                                             net::ip::make_address("127.0.0." + std::to_string(10 + i))));
    int served = 0;
    for (int round = 0; round < 30; ++round) {
        silent.push_back(std::make_unique<SilentConnection>(server->LocalEndpoint(),
                                                            "127.0.0." + std::to_string(20 + round)));
        WebSocketTestClient honest(server->LocalEndpoint());
        if (!honest.Connected())
            continue;
        honest.Send(R"({"type":"version"})");
        if (honest.Read() == "{\"gatewayid\":\"" + Guid + "\",\"status\":0}\n")
            ++served;
        honest.Close();
    }
    EXPECT_EQ(served, 30);
    // Each honest client met a full house (the silent connection of its
    // round took the place the last one left, or made one).
    EXPECT_GE(server->Counts().gaveWay, 30u);
    EXPECT_EQ(server->Counts().refusedAtBound, 0u);
    // The oldest went first.
    for (const auto& connection : mute)
        EXPECT_TRUE(connection->Read().empty());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(silent[i]->ClosedByServer());
}

TEST_F(WebSocketServerTest, ConnectionsThatSayNothingLoseTheirPlacesAfterTheTimeOut)
{
    WebSocketSettings settings = Loopback();
    settings.firstRequestTimeout = std::chrono::seconds(1);
    auto server = Start(settings);
    SilentConnection silent(server->LocalEndpoint(), "127.0.0.2");
    auto mute = Connect(*server);
    auto used = Connect(*server);
    used->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_TRUE(silent.ClosedByServer()) << "a connection without an upgrade stayed";
    EXPECT_TRUE(mute->Read().empty());
    EXPECT_TRUE(mute->Error()) << "a session without a message stayed";
    // The silent connection and the mute session; the one that has spoken
    // is not timed.
    ASSERT_TRUE(_sink.WaitForDisconnected(2));
    OnStrand([] {});
    for (const auto& gone : _sink.Disconnected())
        EXPECT_NE(gone, Connection(1));
    used->Send("{}");
    EXPECT_TRUE(_sink.WaitForCommands(2));
}

TEST_F(WebSocketServerTest, OneAddressHoldsAtMostItsShareOfThePlacesAndGivesWayToItselfCountedNotLoggedEach)
{
    WebSocketSettings settings = Loopback();
    settings.maxClients = 6;
    settings.maxClientsPerAddress = 2;
    auto server = Start(settings);
    const auto from = [](int last) { return net::ip::make_address("127.0.0." + std::to_string(last)); };
    std::vector<std::unique_ptr<WebSocketTestClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt, from(7)));
        ASSERT_TRUE(held.back()->Connected());
        held.back()->Send("{}");
        ASSERT_TRUE(_sink.WaitForCommands(1 + i));
    }
    LogCapture log;
    // Each new one of the address takes the place of its quietest: the one
    // that spoke first, then each time the last newcomer, still unused.
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt, from(7)));
        EXPECT_TRUE(held.back()->Connected()) << i;
        ASSERT_TRUE(_sink.WaitForDisconnected(1 + i));
    }
    EXPECT_EQ(_sink.Disconnected()[0], Connection(0));
    EXPECT_EQ(server->Counts().gaveWay, 20u);
    EXPECT_EQ(server->Counts().refusedForAddress, 0u);
    // The address holds two places still: other addresses get the four left.
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt, from(8 + i % 2)));
        EXPECT_TRUE(held.back()->Connected());
    }
    ASSERT_TRUE(_sink.WaitForRegistered(26));
    EXPECT_EQ(_sink.Disconnected().size(), 20u);
    const size_t lines = log.Count("WebSocket places: ");
    EXPECT_GE(lines, 1u);
    EXPECT_LT(lines, 20u) << "a line for each place given up";
    // The last counts come out when the server stops.
    server->Stop();
    OnStrand([] {});
    EXPECT_TRUE(log.Contains("0 over the bound of 2 per address, 20 unused connections dropped for new ones"));
}

// On loopback every local client shares one address: at its bound a new
// client was refused while that address's unused connections held on.
TEST_F(WebSocketServerTest, AnAddressAtItsBoundFirstTakesThePlaceOfItsOldestUnusedConnection)
{
    WebSocketSettings settings = Loopback();
    settings.maxClients = 8;
    settings.maxClientsPerAddress = 3;
    settings.firstRequestTimeout = std::chrono::seconds(600);
    auto server = Start(settings);
    const auto from = net::ip::make_address("127.0.0.7");
    WebSocketTestClient used(server->LocalEndpoint(), std::nullopt, from);
    used.Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    std::vector<std::unique_ptr<WebSocketTestClient>> mute;
    for (int i = 0; i < 2; ++i)
        mute.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt, from));
    ASSERT_TRUE(_sink.WaitForRegistered(3));
    // Another address's unused connection is no place of this one's.
    WebSocketTestClient elsewhere(server->LocalEndpoint(), std::nullopt, net::ip::make_address("127.0.0.8"));
    ASSERT_TRUE(_sink.WaitForRegistered(4));

    std::vector<std::unique_ptr<WebSocketTestClient>> honest;
    for (size_t i = 0; i < 2; ++i) {
        honest.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint(), std::nullopt, from));
        ASSERT_TRUE(honest.back()->Connected()) << i;
        honest.back()->Send("{}");
        ASSERT_TRUE(_sink.WaitForCommands(2 + i));
        // The oldest unused one of the address went.
        ASSERT_TRUE(_sink.WaitForDisconnected(1 + i));
        EXPECT_EQ(_sink.Disconnected()[i], Connection(1 + i));
    }
    EXPECT_EQ(server->Counts().gaveWay, 2u);
    EXPECT_EQ(server->Counts().refusedForAddress, 0u);
    // Every place of the address is in use now: the next one takes the
    // place of the one quiet the longest, the first.
    WebSocketTestClient next(server->LocalEndpoint(), std::nullopt, from);
    EXPECT_TRUE(next.Connected());
    ASSERT_TRUE(_sink.WaitForDisconnected(3));
    EXPECT_EQ(_sink.Disconnected()[2], Connection(0));
    EXPECT_EQ(server->Counts().refusedForAddress, 0u);
}

// Clients that sent one command and then only answered pings held every
// place for good: neither the bound nor the stream's idle time-out let go.
TEST_F(WebSocketServerTest, ClientsThatSpokeTheLongestAgoGiveWayFirstSubscribersIncluded)
{
    WebSocketSettings settings = Loopback();
    settings.maxClients = 3;
    settings.firstRequestTimeout = std::chrono::seconds(1);
    auto server = Start(settings);
    std::vector<std::unique_ptr<WebSocketTestClient>> held;
    for (size_t i = 0; i < 3; ++i) {
        held.push_back(Connect(*server));
        held.back()->Send("{}");
        ASSERT_TRUE(_sink.WaitForCommands(1 + i));
    }
    const std::shared_ptr<IClientConnection> subscriber = Connection(0);
    OnStrand([&] {
        _sink.keepsState = [subscriber](const std::shared_ptr<IClientConnection>& connection) {
            return connection == subscriber;
        };
    });
    // Each new client takes the place of the one that spoke the longest
    // ago, a subscriber as well; those that have just spoken keep theirs.
    for (size_t i = 0; i < 4; ++i) {
        auto honest = std::make_unique<WebSocketTestClient>(server->LocalEndpoint());
        ASSERT_TRUE(honest->Connected()) << i;
        ASSERT_TRUE(_sink.WaitForDisconnected(1 + i));
        EXPECT_EQ(_sink.Disconnected()[i], Connection(i)) << "the quietest";
        honest->Send("{}");
        ASSERT_TRUE(_sink.WaitForCommands(4 + i));
        held.push_back(std::move(honest));
    }
    EXPECT_EQ(server->Counts().gaveWay, 4u);
    EXPECT_EQ(server->Counts().refusedAtBound, 0u);
}

// 520 sessions from one address that each sent one subscribe and then only
// answered pings held all 500 places for good: a subscriber never gave way,
// and the idle time-out spared it. At the bound the address that holds most
// places gives up its quietest subscriber, so a client that keeps talking
// is served beside them.
TEST_F(WebSocketServerTest, AFullHouseOfQuietSubscribersMakesRoomForAClientThatTalks)
{
    _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
        Json::Value reply;
        reply["status"] = 0;
        command.connection->Send(reply);
    };
    // With no bound per address, and with one as large as the bound of all
    // (the service's own on loopback).
    for (const std::size_t perAddress : {std::size_t{0}, std::size_t{6}}) {
        SCOPED_TRACE(perAddress);
        WebSocketSettings settings = Loopback();
        settings.maxClients = 6;
        settings.maxClientsPerAddress = perAddress;
        settings.firstMessageGrace = WebSocketSettings::DefaultFirstMessageGrace;
        auto server = Start(settings);
        OnStrand([&] { _sink.keepsState = [](const std::shared_ptr<IClientConnection>&) { return true; }; });
        const auto subscribe = [&](std::vector<std::unique_ptr<WebSocketTestClient>>& into) {
            into.push_back(std::make_unique<WebSocketTestClient>(server->LocalEndpoint()));
            if (!into.back()->Connected())
                return false;
            into.back()->Send(R"({"command":"subscribe"})");
            return !into.back()->Read().empty();
        };
        std::vector<std::unique_ptr<WebSocketTestClient>> attackers;
        for (size_t i = 0; i < settings.maxClients; ++i)
            ASSERT_TRUE(subscribe(attackers)) << i;
        WebSocketTestClient honest(server->LocalEndpoint());
        ASSERT_TRUE(honest.Connected()) << "the full house of subscribers kept the client out";
        int served = 0;
        for (int round = 0; round < 4; ++round) {
            honest.Send(R"({"type":"version"})");
            if (honest.Read() == "{\"gatewayid\":\"" + Guid + "\",\"status\":0}\n")
                ++served;
            // The attacker comes back for the place it lost; a quiet one of its
            // own gives it up, not the client that talks.
            EXPECT_TRUE(subscribe(attackers)) << round;
    }
    EXPECT_EQ(served, 4);
    EXPECT_EQ(server->Counts().gaveWay, 5u);
    EXPECT_EQ(server->Counts().refusedAtBound + server->Counts().refusedForAddress, 0u);
    server->Stop();
    OnStrand([] {});
    }
}

TEST_F(WebSocketServerTest, AClientThatOnlyAnswersPingsIsDroppedAfterTheIdleTimeUnlessItHoldsASubscription)
{
    WebSocketSettings settings = Loopback();
    // The stream pings at half of it.
    settings.idleTimeout = std::chrono::seconds(2);
    auto server = Start(settings);
    auto subscriber = Connect(*server);
    auto listener = Connect(*server);
    const std::shared_ptr<IClientConnection> keeps = Connection(0);
    OnStrand([&] {
        _sink.keepsState = [keeps](const std::shared_ptr<IClientConnection>& connection) {
            return connection == keeps;
        };
    });
    subscriber->Send("{}");
    listener->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(2));
    LogCapture log;
    // Reading, each client answers every ping; neither sends a message. The
    // subscriber reads until it is sent an event.
    std::string event;
    std::thread reading([&] { event = subscriber->Read(); });
    EXPECT_TRUE(listener->Read().empty());
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    EXPECT_EQ(_sink.Disconnected()[0], Connection(1));
    OnStrand([&] {
        Json::Value message;
        message["event"] = "change";
        EXPECT_TRUE(Connection(0)->Send(message));
    });
    reading.join();
    EXPECT_EQ(Parse(event)["event"], "change");
    EXPECT_TRUE(log.Contains("Websocket error: no message within the idle time: "));
    // The subscriber has outlived its idle time too, and is served.
    subscriber->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(3));
    EXPECT_EQ(_sink.Commands()[2].connection, Connection(0));
    EXPECT_EQ(_sink.Disconnected().size(), 1u);
}

// The watch of the first message began at the connection, so a client that
// took its time over the upgrade had less than the time-out left for it.
TEST_F(WebSocketServerTest, AClientThatUpgradesLateHasTheWholeTimeOutForItsFirstMessage)
{
    WebSocketSettings settings = Loopback();
    settings.firstRequestTimeout = std::chrono::seconds(3);
    auto server = Start(settings);
    WebSocketTestClient late(server->LocalEndpoint(), WebSocketTestClient::UpgradeLater{});
    // Accepted after the late one, so its time-out ends after the late
    // one's first would have.
    SilentConnection marker(server->LocalEndpoint(), "127.0.0.2");
    std::this_thread::sleep_for(settings.firstRequestTimeout / 2);
    late.Upgrade();
    ASSERT_TRUE(late.Connected()) << late.Error().message();
    ASSERT_TRUE(marker.ClosedByServer());
    late.Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_EQ(_sink.Commands()[0].connection, Connection(0));
    // The marker only; it never registered.
    EXPECT_EQ(_sink.Disconnected().size(), 1u);
}

TEST_F(WebSocketServerTest, AClosedClientIsReportedOnceAndLaterSendsAreRefused)
{
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log;
    client->Close();
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    std::weak_ptr<IClientConnection> watch = Connection(0);
    EXPECT_EQ(_sink.Disconnected()[0], Connection(0));
    OnStrand([] {});
    // A close both ends agreed on is no error: told at INFO.
    EXPECT_TRUE(log.Has(ABS_INFO, "Websocket closed: WebSocket Closed: The WebSocket stream was gracefully closed at "
                                  "both endpoints"));
    EXPECT_FALSE(log.Contains("Websocket error: WebSocket Closed: "));

    log.Clear();
    Json::Value message;
    message["type"] = "late";
    EXPECT_FALSE(Connection(0)->Send(message));
    Connection(0)->SendText("late", message);
    EXPECT_EQ(log.Count("Websocket session is not Active"), 2u);
    EXPECT_EQ(_sink.Disconnected().size(), 1u);

    // Nothing of the server holds the session any longer.
    _sink.Forget();
    OnStrand([] {});
    EXPECT_TRUE(watch.expired());
}

TEST_F(WebSocketServerTest, AClientGoneInTheMiddleOfLongWritesIsReportedOnceThoughBothStepsFail)
{
    _sink.onCommand = [](const RecordingWebSocketSink::Command& command) {
        for (int i = 0; i < 32; ++i)
            command.connection->SendText(std::string(1024 * 1024, 'z'), Json::Value());
    };
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log(ABS_WARNING);
    client->Send("{}");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    client->Drop();
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    const auto bothFailed = [&] {
        return log.Count("Websocket error: write: ") == 1 && log.Count("Websocket error: read: ") == 1;
    };
    for (int turn = 0; turn < 200 && !bothFailed(); ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(bothFailed()) << ::testing::PrintToString(log.Texts());
    OnStrand([] {});
    EXPECT_EQ(_sink.Disconnected().size(), 1u);
    // The other clients are not affected.
    auto other = Connect(*server);
    OnStrand([&] { Connection(1)->SendText("still here", Json::Value()); });
    EXPECT_EQ(other->Read(), "still here");
}

TEST_F(WebSocketServerTest, StopClosesEveryClientWithServiceRestartAndEndsAccepting)
{
    auto server = Start();
    auto first = Connect(*server);
    auto second = Connect(*server);
    LogCapture log;
    server->Stop();
    for (WebSocketTestClient* client : {first.get(), second.get()}) {
        EXPECT_EQ(client->Read(), "");
        EXPECT_EQ(client->Error(), boost::beast::websocket::error::closed);
        EXPECT_EQ(client->CloseReason().code, boost::beast::websocket::close_code::service_restart);
    }
    ASSERT_TRUE(_sink.WaitForDisconnected(2));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "accept: Operation canceled"));
    WebSocketTestClient late(server->LocalEndpoint());
    EXPECT_FALSE(late.Connected());
}

TEST_F(WebSocketServerTest, StopWhileAWriteIsInFlightFinishesThatMessageThenCloses)
{
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log(ABS_WARNING);
    const std::string big(1024 * 1024, 'b');
    OnStrand([&] {
        // The first is being written when the close starts; the others
        // wait in the queue behind it.
        for (int i = 0; i < 3; ++i)
            Connection(0)->SendText(big, Json::Value());
        server->Stop();
    });
    EXPECT_TRUE(client->Read() == big) << client->Error().message();
    EXPECT_EQ(client->Read(), "");
    EXPECT_EQ(client->Error(), boost::beast::websocket::error::closed);
    EXPECT_EQ(client->CloseReason().code, boost::beast::websocket::close_code::service_restart);
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    OnStrand([] {});
    EXPECT_EQ(_sink.Disconnected().size(), 1u);
    EXPECT_EQ(log.Count("Websocket error: write"), 0u) << ::testing::PrintToString(log.Texts());
    EXPECT_EQ(log.Count("Websocket error: close"), 0u);
}

TEST_F(WebSocketServerTest, StopDropsAConnectionStillInItsHandshake)
{
    auto server = Start();
    LogCapture log;
    net::io_context io;
    tcp::socket raw(io);
    raw.connect(server->LocalEndpoint());
    // Stop only once the server has taken the connection in.
    for (int turn = 0; turn < 400 && !log.Contains("WebSocket session started"); ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(log.Contains("WebSocket session started"));
    server->Stop();
    char byte;
    boost::system::error_code error;
    raw.read_some(net::buffer(&byte, 1), error);
    EXPECT_EQ(error, net::error::eof);
    ExpectEndedInHandshake(log);
}

TEST_F(WebSocketServerTest, ARequestThatIsNoUpgradeIsAnsweredAndTheSessionEnds)
{
    auto server = Start();
    LogCapture log(ABS_WARNING);
    const std::string answer = RawExchange(server->LocalEndpoint(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    ExpectEndedInHandshake(log);
}

TEST_F(WebSocketServerTest, BytesSentAheadOfTheHandshakeAnswerDoNotLeakIntoTheFirstMessage)
{
    auto server = Start();
    net::io_context io;
    tcp::socket raw(io);
    raw.connect(server->LocalEndpoint());
    // A client that does not wait for the answer: its request and stray
    // bytes come in one piece.
    net::write(raw, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                            "Sec-WebSocket-Version: 13\r\n\r\njunk")));
    ASSERT_TRUE(_sink.WaitForRegistered(1));
    // One masked text frame "{}" (a zero mask leaves the bytes as they are).
    const unsigned char frame[] = {0x81, 0x82, 0, 0, 0, 0, '{', '}'};
    net::write(raw, net::buffer(frame, sizeof frame));
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_EQ(_sink.Commands()[0].message, Json::Value(Json::objectValue));
}

TEST_F(WebSocketServerTest, AMessageOverSixteenMebibytesEndsTheSession)
{
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log(ABS_WARNING);
    client->Send(std::string(16 * 1024 * 1024 + 1, ' '));
    EXPECT_EQ(client->Read(), "");
    EXPECT_EQ(client->CloseReason().code, boost::beast::websocket::close_code::too_big);
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    OnStrand([] {});
    EXPECT_TRUE(log.Contains("Websocket error: read: "));
    EXPECT_TRUE(_sink.Commands().empty());
}

TEST(WebSocketSessionValues, TheBoundCountsEveryValueOutsideTextsAndComments)
{
    struct Case {
        std::string text;
        std::size_t bound;
    };
    const Case cases[] = {
        {"", 1},
        {"0", 1},
        {"[]", 2},
        {"[0,0,0]", 4},
        // As many as a text can hold: one a byte, and the first.
        {"[[[{", 5},
        {R"({"a":1,"b":[1,2]})", 5},
        // Commas and brackets in texts are not counted, escaped quotes end none.
        {R"({"a,[{":"x,\",y"})", 2},
        // A quote in a comment opens no text that could hide what follows.
        {"/* \" */ [0,0]", 3},
        {"// \"\n[0,0]", 3},
        {"// \"\r[0,0]", 3},
        {"/* , */ [0]", 2},
        // An unended text or comment holds the rest.
        {"[\"0,0,0", 2},
        {"/* [0,0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebSocketSession::ValueBound(c.text), c.bound) << c.text;
        // Each value past the first takes a byte: a text shorter than the
        // limit is read without being counted.
        EXPECT_LE(c.bound, c.text.size() + 1) << c.text;
        // The bound is never below what the tree holds.
        Json::Value parsed;
        if (WebSocketSession::ParseCommand(c.text, parsed)) {
            EXPECT_LE(CountJsonValues(parsed), c.bound) << c.text;
        }
    }
    // Counting stops once over the limit.
    EXPECT_EQ(WebSocketSession::ValueBound("[0,0,0,0,0,0]", 3), 4u);
}

// One message of 16 MiB of values once held the loop all clients share for
// seconds, and some 800 MB while its tree was built.
TEST_F(WebSocketServerTest, AMessageOfMoreValuesThanTheBoundIsRefusedAsInvalidJson)
{
    WebSocketSettings settings = Loopback();
    settings.maxValues = 10;
    auto server = Start(settings);
    auto client = Connect(*server);
    LogCapture log;
    // 11 values: the object, "type", "data" and eight numbers.
    client->Send(R"({"type":"version","data":[1,2,3,4,5,6,7,8]})");
    EXPECT_EQ(client->Read(), "Invalid Json");
    EXPECT_TRUE(log.Has(ABS_WARNING, "WebSocket message of 43 bytes holds more than 10 values, refused unread"));
    // As short as a text of 11 values can be.
    client->Send("[[[[[[[[[[");
    EXPECT_EQ(client->Read(), "Invalid Json");
    EXPECT_TRUE(log.Has(ABS_WARNING, "WebSocket message of 10 bytes holds more than 10 values, refused unread"));
    // Ten are taken, and the session reads on.
    client->Send(R"({"type":"version","data":[1,2,3,4,5,6,7]})");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_EQ(_sink.Commands().size(), 1u);
    EXPECT_EQ(_sink.Commands()[0].message["data"].size(), 7u);
}

// Each 15 MiB message of a client was parsed on the loop all clients
// share, and an honest client's request waited behind it.
TEST_F(WebSocketServerTest, ALargeMessageIsParsedOffTheStrandWhileAnotherClientIsServed)
{
    ReplyWithTheCommandsType();
    auto parsers = HeldParsers();
    auto server = Start(Loopback(), parsers);
    auto large = Connect(*server);
    auto small = Connect(*server);
    const std::string pad(WebSocketParsers::MinBytes, 'p');
    large->Send(R"({"type":"large","pad":")" + pad + "\"}");
    ASSERT_TRUE(WaitUntil([&] { return parsers->Taken() == 1; }));

    // The large message waits with the parsers; the other client is served.
    small->Send(R"({"type":"version"})");
    EXPECT_EQ(Parse(small->Read())["command"], "version");
    ASSERT_EQ(_sink.Commands().size(), 1u);
    EXPECT_EQ(_sink.Commands()[0].connection, Connection(1));

    // Once parsed it reaches the sink on the strand, and its client reads on;
    // a small message of its own is not handed over.
    EXPECT_EQ(_parseIo.run(), 1u);
    EXPECT_EQ(Parse(large->Read())["command"], "large");
    large->Send(R"({"type":"version"})");
    EXPECT_EQ(Parse(large->Read())["command"], "version");
    const auto commands = _sink.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].connection, Connection(0));
    EXPECT_EQ(commands[1].message["pad"].asString(), pad);
    EXPECT_EQ(parsers->Taken(), 1u);
}

// On the parsers' own thread: what is no command gets the answers it gets on
// the strand, and the session reads on.
TEST_F(WebSocketServerTest, LargeTextsThatAreNoCommandsAreAnsweredFromTheParsersAsSmallOnesAre)
{
    WebSocketSettings settings = Loopback();
    settings.maxValues = 1000;
    auto parsers = std::make_shared<WebSocketParsers>();
    auto server = Start(settings, parsers);
    auto client = Connect(*server);
    LogCapture log;
    std::string values = "[0";
    while (values.size() < WebSocketParsers::MinBytes)
        values += ",0";
    values += "]";
    const std::string unended = "{\"type\":\"" + std::string(WebSocketParsers::MinBytes, 'u');
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {values, "WebSocket message of " + std::to_string(values.size()) +
                     " bytes holds more than 1000 values, refused unread"},
        {unended, "Data received from WebSocket:" + unended.substr(0, 1024) + "..., invalid JSON"},
    };
    std::size_t handed = 0;
    for (const Case& c : cases) {
        client->Send(c.text);
        EXPECT_EQ(client->Read(), "Invalid Json") << c.logged;
        EXPECT_EQ(parsers->Taken(), ++handed);
        OnStrand([] {});
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
    client->Send(R"({"type":"version"})");
    ASSERT_TRUE(_sink.WaitForCommands(1));
    EXPECT_EQ(_sink.Commands()[0].message["type"], "version");
}

// One parse thread for all: a message of 70 KiB waited behind every 15 MiB
// one other clients had sent.
TEST_F(WebSocketServerTest, AMessageOfKilobytesIsParsedWhileOneOfMegabytesWaitsForItsLane)
{
    ReplyWithTheCommandsType();
    net::thread_pool lane(1);
    auto parsers = HugeLaneHeld(lane);
    auto server = Start(Loopback(), parsers);
    auto huge = Connect(*server);
    auto mid = Connect(*server);
    huge->Send(R"({"type":"huge","pad":")" + std::string(WebSocketParsers::HugeBytes, 'p') + "\"}");
    ASSERT_TRUE(WaitUntil([&] { return parsers->Taken() == 1; }));
    mid->Send(R"({"type":"mid","pad":")" + std::string(WebSocketParsers::MinBytes, 'p') + "\"}");
    EXPECT_EQ(Parse(mid->Read())["command"], "mid");
    EXPECT_EQ(parsers->Taken(), 2u);
    // The huge one has waited in its own lane all along.
    EXPECT_EQ(_parseIo.run(), 1u);
    EXPECT_EQ(Parse(huge->Read())["command"], "huge");
    lane.join();
}

// The parsers took their jobs in the order they came: a client whose
// replies or messages of a mebibyte followed one another held another
// client's message of kilobytes (or of a mebibyte) behind all of them. Now
// the clients take turns: with one worker, the other client's message is
// taken as soon as the first job is done, before the second job of the
// client that had that turn.
TEST_F(WebSocketServerTest, AnotherClientsMessageIsTakenBeforeTheSecondJobOfAClientThatHadItsTurn)
{
    Json::Value reply;
    reply["context"] = std::string(WebSocketParsers::HugeBytes, 'r');
    const std::string line = WebSocketSession::StampedLine(reply, Guid);
    ReplyWithTheCommandsType();
    auto parsers = HeldParsers();
    auto server = Start(Loopback(), parsers);
    auto busy = Connect(*server);
    auto other = Connect(*server);
    const struct {
        const char* name;
        std::size_t bytes;
    } cases[] = {{"a message of kilobytes", WebSocketParsers::MinBytes},
                 {"a message of a mebibyte", WebSocketParsers::HugeBytes}};
    std::size_t commands = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnStrand([&] {
            EXPECT_TRUE(Connection(0)->Send(reply));
            EXPECT_TRUE(Connection(0)->Send(reply));
        });
        const std::size_t taken = parsers->Taken();
        other->Send(R"({"type":"other","pad":")" + std::string(c.bytes, 'p') + "\"}");
        ASSERT_TRUE(WaitUntil([&] { return parsers->Taken() == taken + 1; }));
        _parseIo.restart();
        EXPECT_EQ(_parseIo.run_one(), 1u);
        EXPECT_EQ(busy->Read(), line);
        // The other client's turn comes next: its message reaches the sink
        // and is answered while the second reply still waits.
        EXPECT_EQ(_parseIo.run_one(), 1u);
        ASSERT_TRUE(_sink.WaitForCommands(++commands));
        EXPECT_EQ(Parse(other->Read())["command"], "other");
        EXPECT_EQ(_parseIo.run(), 1u);
        EXPECT_EQ(busy->Read(), line);
    }
}

// The line of a reply of megabytes was written on the strand, and held
// every other client's request for as long.
TEST_F(WebSocketServerTest, ALargeReplyIsWrittenOutOffTheStrandWhileAnotherClientIsServedAndKeepsItsPlaceInLine)
{
    ReplyWithTheCommandsType();
    net::thread_pool lane(1);
    auto parsers = HugeLaneHeld(lane);
    auto server = Start(Loopback(), parsers);
    auto large = Connect(*server);
    auto other = Connect(*server);
    Json::Value reply;
    reply["context"] = std::string(WebSocketParsers::HugeBytes, 'c');
    OnStrand([&] {
        EXPECT_TRUE(Connection(0)->Send(reply));
        Json::Value next;
        next["n"] = 2;
        EXPECT_TRUE(Connection(0)->Send(next));
        Connection(0)->SendText("third", Json::Value());
    });
    EXPECT_EQ(parsers->Taken(), 1u);
    // While the large line waits with the parsers, another client is served.
    other->Send(R"({"type":"version"})");
    EXPECT_EQ(Parse(other->Read())["command"], "version");
    EXPECT_EQ(_parseIo.run(), 1u);
    // What was sent after it follows it.
    EXPECT_EQ(large->Read(), WebSocketSession::StampedLine(reply, Guid));
    EXPECT_EQ(Parse(large->Read())["n"], 2);
    EXPECT_EQ(large->Read(), "third");
    lane.join();
}

// 24 clients that each asked for six 15 MiB replies and never read took
// the process to twice the bound of all clients: a reply written out by
// the parsers was counted as 1 MiB at most while its copy and then its line
// of 15 MiB were held. Both are counted now, each while it is held, until
// the line is queued.
TEST_F(WebSocketServerTest, ALargeReplyBeingWrittenOutCountsTheCopyAndTheLineItHolds)
{
    net::thread_pool lane(1);
    auto parsers = HugeLaneHeld(lane);
    auto server = Start(Loopback(), parsers);
    auto client = Connect(*server);
    Json::Value reply;
    reply["context"] = std::string(4 * WebSocketParsers::HugeBytes, 'c');
    std::shared_ptr<WebSocketSession> session;
    OnStrand([&] {
        session = std::dynamic_pointer_cast<WebSocketSession>(Connection(0));
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->Send(reply));
    });
    ASSERT_TRUE(session);
    std::size_t held = 0;
    OnStrand([&] { held = session->HeldBytes(); });
    EXPECT_GE(held, 4 * WebSocketParsers::HugeBytes) << "the reply, while its line waits to be written out";
    EXPECT_EQ(_parseIo.run(), 1u);
    EXPECT_EQ(client->Read(), WebSocketSession::StampedLine(reply, Guid));
    OnStrand([&] { held = session->HeldBytes(); });
    EXPECT_EQ(held, 0u) << "once written";
    lane.join();
}

// While a large message is parsed its text, the tree made of it and the
// reader's own copy of its longest string are all held, and while a reply
// is written out the reply and its line: the session counted only the
// text, or both halves of a reply while it only waited, and 24 clients'
// parses and replies took the process 100 MiB past the bound of all
// clients. A job counts what it holds while it waits and what it makes once
// it has begun: past the bound its client is dropped, and what the job made
// reaches nobody.
TEST_F(WebSocketServerTest, AJobWithTheParsersCountsWhatItHoldsAndOnceBegunWhatItMakes)
{
    const std::string message = R"({"type":"large","pad":")" + std::string(WebSocketParsers::HugeBytes, 'p') + "\"}";
    Json::Value reply;
    reply["context"] = std::string(WebSocketParsers::HugeBytes, 'c');
    const struct {
        const char* name;
        bool parse;
        // The bound of all: over it only once the job has begun.
        std::size_t bound;
    } cases[] = {
        // The read buffer (2 MiB for this message), then twice the text.
        {"a message parsed", true, 3 * WebSocketParsers::HugeBytes},
        // The reply, then its line.
        {"a reply written out", false, WebSocketParsers::HugeBytes * 3 / 2},
    };
    std::size_t disconnected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketSettings settings = Loopback();
        settings.maxQueuedTotalBytes = c.bound;
        auto parsers = HeldParsers();
        auto server = Start(settings, parsers);
        auto client = Connect(*server);
        const std::size_t taken = parsers->Taken();
        std::shared_ptr<WebSocketSession> session;
        OnStrand([&] { session = std::dynamic_pointer_cast<WebSocketSession>(_sink.Registered().back().second); });
        ASSERT_TRUE(session);
        if (c.parse)
            client->Send(message);
        else
            OnStrand([&] { EXPECT_TRUE(session->SendOwned(reply)); });
        ASSERT_TRUE(WaitUntil([&] { return parsers->Taken() == taken + 1; }));
        std::size_t held = 0;
        OnStrand([&] { held = session->HeldBytes(); });
        EXPECT_GE(held, c.parse ? message.size() : WebSocketParsers::HugeBytes) << "what it holds";
        EXPECT_LE(held, c.bound) << "and no more while it waits";
        EXPECT_EQ(_sink.Disconnected().size(), disconnected);

        _parseIo.restart();
        EXPECT_EQ(_parseIo.run(), 1u);
        ASSERT_TRUE(_sink.WaitForDisconnected(++disconnected)) << "over the bound once begun";
        EXPECT_EQ(client->Read(), "");
        OnStrand([] {});
        EXPECT_TRUE(_sink.Commands().empty());
        OnStrand([&] { held = session->HeldBytes(); });
        EXPECT_EQ(held, 0u);
    }
}

TEST_F(WebSocketServerTest, AMessageLeftWithTheParsersWhenItsSessionEndsReachesNobody)
{
    auto parsers = HeldParsers();
    auto server = Start(Loopback(), parsers);
    auto client = Connect(*server);
    client->Send(R"({"type":"large","pad":")" + std::string(WebSocketParsers::MinBytes, 'p') + "\"}");
    ASSERT_TRUE(WaitUntil([&] { return parsers->Taken() == 1; }));
    server->Stop();
    EXPECT_EQ(client->Read(), "");
    ASSERT_TRUE(_sink.WaitForDisconnected(1));
    // The job finds its text let go, and hands nothing back.
    EXPECT_EQ(_parseIo.run(), 1u);
    OnStrand([] {});
    EXPECT_TRUE(_sink.Commands().empty());
}

TEST_F(WebSocketServerTest, AThrowingSinkIsLoggedAndTheSessionReadsOn)
{
    int calls = 0;
    _sink.onCommand = [&](const RecordingWebSocketSink::Command& command) {
        if (++calls == 1)
            throw std::runtime_error("handler broke");
        command.connection->SendText("second", command.message);
    };
    auto server = Start();
    auto client = Connect(*server);
    LogCapture log(ABS_ERROR);
    client->Send("{}");
    client->Send("{}");
    EXPECT_EQ(client->Read(), "second");
    EXPECT_TRUE(log.Has(ABS_ERROR, "WebSocket command failed: handler broke"));
}

TEST_F(WebSocketServerTest, BrowserPagesGetInOnlyFromListedOrigins)
{
    struct Case {
        std::vector<std::string> allowed;
        std::optional<std::string> origin;
        bool admitted;
    };
    const Case cases[] = {
        {{}, std::nullopt, true},
        {{}, "http://evil.example", false},
        {{}, "null", false},
        {{"http://localhost:8080"}, "http://localhost:8080", true},
        {{"http://localhost:8080"}, "HTTP://LOCALHOST:8080", true},
        {{"http://localhost:8080"}, "http://localhost:8081", false},
        {{"http://localhost:8080", "https://panel.example"}, "https://panel.example", true},
        {{"http://localhost:8080"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(no origin)"));
        WebSocketSettings settings = Loopback();
        settings.allowedOrigins = c.allowed;
        auto server = Start(settings);
        LogCapture log(ABS_WARNING);
        const size_t registered = _sink.Registered().size();
        const size_t disconnected = _sink.Disconnected().size();
        WebSocketTestClient client(server->LocalEndpoint(), c.origin);
        EXPECT_EQ(client.Connected(), c.admitted) << client.Error().message();
        if (c.admitted) {
            EXPECT_TRUE(_sink.WaitForRegistered(registered + 1));
            // Gone before the next case counts its reports.
            client.Close();
            EXPECT_TRUE(_sink.WaitForDisconnected(disconnected + 1));
        } else {
            EXPECT_EQ(client.Handshake().result(), boost::beast::http::status::forbidden);
            EXPECT_TRUE(_sink.WaitForDisconnected(disconnected + 1));
            OnStrand([] {});
            EXPECT_EQ(_sink.Registered().size(), registered);
            EXPECT_TRUE(log.Has(ABS_WARNING, "WebSocket origin not allowed: " + *c.origin));
            EXPECT_TRUE(log.Contains("Websocket error: origin: "));
        }
    }
}

TEST_F(WebSocketServerTest, APortInUseFailsAtBindAndRunSaysSo)
{
    auto first = Start();
    LogCapture log;
    WebSocketSettings settings = Loopback();
    settings.endpoint = first->LocalEndpoint();
    auto second = std::make_shared<WebSocketServer>(_io, settings, _sink.Sink(), _strand);
    EXPECT_FALSE(second->Run());
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "bind: Address already in use"));
    EXPECT_TRUE(log.Has(ABS_DEBUG, "WebSocket Initialization failed"));
    EXPECT_EQ(second->LocalEndpoint(), first->LocalEndpoint());
}

TEST_F(WebSocketServerTest, OnTheGatewayContextCommandsArriveOnTheGatewayStrand)
{
    struct GatewayContext {
        explicit GatewayContext(net::io_context& io) { SetGatewayIoContext(&io); }
        ~GatewayContext() { SetGatewayIoContext(nullptr); }
    } gateway(_io);
    bool onGatewayStrand = false;
    _sink.onCommand = [&](const RecordingWebSocketSink::Command& command) {
        onGatewayStrand = GetGatewayStrand().running_in_this_thread();
        command.connection->SendText("seen", command.message);
    };
    auto server = std::make_shared<WebSocketServer>(_io, Loopback(), _sink.Sink());
    ASSERT_TRUE(server->Run());
    _servers.push_back(server);
    auto client = Connect(*server);
    client->Send("{}");
    EXPECT_EQ(client->Read(), "seen");
    EXPECT_TRUE(onGatewayStrand);
}

TEST_F(WebSocketServerTest, AnIpv6LoopbackServerServesToo)
{
    WebSocketSettings settings;
    settings.endpoint = tcp::endpoint(net::ip::make_address("::1"), 0);
    auto server = std::make_shared<WebSocketServer>(_io, settings, _sink.Sink(), _strand);
    if (!server->Run())
        QNTL_COMPONENT_MISSING("no IPv6 loopback here");
    _servers.push_back(server);
    auto client = Connect(*server);
    OnStrand([&] { Connection(0)->SendText("over six", Json::Value()); });
    EXPECT_EQ(client->Read(), "over six");
}

} // namespace
