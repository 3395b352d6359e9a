#include "cloud/WebSocketServer.h"

#include "cloud/testsupport/RecordingWebSocketSink.h"
#include "cloud/testsupport/StrandWork.h"
#include "cloud/testsupport/WebSocketTestClient.h"
#include "core/testsupport/SettingsStore.h"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

// What a client of the local WebSocket server sees of its session's idle
// watch and of the way large replies leave: an active client stays, a
// silent one goes; large replies come whole, in the order they were sent,
// in frames of 64 KiB.
namespace WebSocketSessionWatch {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const std::string Guid = "0b8f3c2e-6a4d-4e91-9f27-5c1d8e7a3b60";

class WebSocketSessionWatchTest : public ::testing::Test {
protected:
    WebSocketSessionWatchTest() : _loop([this] { _io.run(); }) {}

    ~WebSocketSessionWatchTest() override
    {
        if (_server)
            _server->Stop();
        OnStrand([] {});
        _io.stop();
        _loop.join();
    }

    void Start(std::chrono::seconds idleTimeout = std::chrono::seconds(0),
               std::shared_ptr<WebSocketParsers> parsers = nullptr)
    {
        WebSocketSettings settings;
        settings.endpoint = tcp::endpoint(net::ip::make_address("127.0.0.1"), 0);
        settings.idleTimeout = idleTimeout;
        _server = std::make_shared<WebSocketServer>(_io, settings, _sink.Sink(), _strand, std::move(parsers));
        ASSERT_TRUE(_server->Run());
    }

    template <typename Work>
    void OnStrand(Work work)
    {
        ASSERT_TRUE(RunOnStrand(_strand, work, RecordingWebSocketSink::Patience));
    }

    std::unique_ptr<WebSocketTestClient> Connect()
    {
        const std::size_t before = _sink.Registered().size();
        auto client = std::make_unique<WebSocketTestClient>(_server->LocalEndpoint());
        EXPECT_TRUE(client->Connected()) << client->Error().message();
        EXPECT_TRUE(_sink.WaitForRegistered(before + 1));
        return client;
    }

    std::shared_ptr<IClientConnection> Connection(std::size_t index) { return _sink.Registered().at(index).second; }

    bool Dropped(const std::shared_ptr<IClientConnection>& connection) const
    {
        const auto gone = _sink.Disconnected();
        return std::find(gone.begin(), gone.end(), connection) != gone.end();
    }

    SettingsStore _store{{"/configuration/device/guid", Guid}};
    net::io_context _io;
    WebSocketStrand _strand = net::make_strand(_io);
    net::executor_work_guard<net::io_context::executor_type> _work = net::make_work_guard(_io);
    RecordingWebSocketSink _sink;
    std::shared_ptr<WebSocketServer> _server;
    std::thread _loop;
};

// A message restarts the idle watch: a client that spoke before a second
// one and then again after it outlives it, and once silent is dropped
// too. Only the order of the drops is checked: without the restart the
// first client's time would run out first.
TEST_F(WebSocketSessionWatchTest, AMessageRestartsTheIdleWatchAndASilentClientIsDropped)
{
    Start(std::chrono::seconds(1));
    const std::string version = R"({"type":"version"})";
    auto talker = Connect();
    const std::shared_ptr<IClientConnection> talking = Connection(0);
    talker->Send(version);
    ASSERT_TRUE(_sink.WaitForCommands(1));
    auto silent = Connect();
    const std::shared_ptr<IClientConnection> quiet = Connection(1);
    silent->Send(version);
    ASSERT_TRUE(_sink.WaitForCommands(2));
    talker->Send(version);
    ASSERT_TRUE(_sink.WaitForCommands(3));

    ASSERT_TRUE(_sink.WaitForDisconnected(2));
    const auto gone = _sink.Disconnected();
    EXPECT_EQ(gone.at(0), quiet) << "the client silent since its one message goes first";
    EXPECT_EQ(gone.at(1), talking) << "then the one that spoke after it";
}

// Replies of 64 KiB and more are written out by the parsers' workers, those
// of a mebibyte and more never by the first; the test runs each worker
// itself. The jobs of one client are done one after another: whichever
// comes first, the client gets both whole, in the order they were sent.
TEST_F(WebSocketSessionWatchTest, LargeRepliesInARowArriveWholeAndInOrder)
{
    net::io_context lane;
    net::io_context hugeLane;
    Start(std::chrono::seconds(0),
          std::make_shared<WebSocketParsers>(lane.get_executor(), hugeLane.get_executor()));
    Json::Value large;
    large["context"] = std::string(WebSocketParsers::MinBytes + 1000, 'l');
    Json::Value huge;
    huge["context"] = std::string(WebSocketParsers::HugeBytes, 'h');
    const struct {
        const char* name;
        bool largeFirst;
    } cases[] = {{"the smaller first", true}, {"the larger first", false}};
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        const std::shared_ptr<IClientConnection> connection = Connection(index++);
        const Json::Value& first = c.largeFirst ? large : huge;
        const Json::Value& second = c.largeFirst ? huge : large;
        OnStrand([&] {
            EXPECT_TRUE(connection->Send(first));
            EXPECT_TRUE(connection->Send(second));
        });
        net::io_context& firstLane = c.largeFirst ? lane : hugeLane;
        net::io_context& secondLane = c.largeFirst ? hugeLane : lane;
        firstLane.restart();
        EXPECT_EQ(firstLane.run(), 1u);
        OnStrand([] {}); // what the lane wrote out is with the session
        secondLane.restart();
        EXPECT_EQ(secondLane.run(), 1u);
        EXPECT_EQ(client->Read(), WebSocketSession::StampedLine(first, Guid));
        EXPECT_EQ(client->Read(), WebSocketSession::StampedLine(second, Guid));
    }
}

// A client that upgrades by hand and reads the server's frames one by one.
class FrameReader {
public:
    struct Frame {
        bool last = false;
        int opcode = 0;
        std::size_t size = 0;
    };

    explicit FrameReader(const tcp::endpoint& server) : _socket(_io)
    {
        _socket.connect(server);
        // A guard, so that a server that sends nothing fails the test.
        timeval patience{20, 0};
        ::setsockopt(_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        net::write(_socket, net::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                                    "Connection: Upgrade\r\nSec-WebSocket-Key: "
                                                    "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")));
        boost::system::error_code error;
        const std::size_t head = net::read_until(_socket, net::dynamic_buffer(_bytes), "\r\n\r\n", error);
        if (!error)
            _answer = _bytes.substr(0, head);
        _bytes.erase(0, head);
    }

    const std::string& Answer() const { return _answer; }

    // The next frame, or nothing when none came.
    std::optional<Frame> Next()
    {
        std::uint8_t head[2];
        if (!Take(head, 2))
            return std::nullopt;
        Frame frame;
        frame.last = (head[0] & 0x80) != 0;
        frame.opcode = head[0] & 0x0F;
        std::uint64_t size = head[1] & 0x7F;
        if (size >= 126) {
            std::uint8_t more[8];
            const std::size_t bytes = size == 126 ? 2 : 8;
            if (!Take(more, bytes))
                return std::nullopt;
            size = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                size = size << 8 | more[i];
        }
        std::string payload(size, '\0');
        if (!Take(payload.data(), payload.size()))
            return std::nullopt;
        frame.size = payload.size();
        return frame;
    }

private:
    bool Take(void* out, std::size_t bytes)
    {
        boost::system::error_code error;
        if (_bytes.size() < bytes)
            net::read(_socket, net::dynamic_buffer(_bytes), net::transfer_at_least(bytes - _bytes.size()), error);
        if (_bytes.size() < bytes)
            return false;
        std::copy_n(_bytes.data(), bytes, static_cast<char*>(out));
        _bytes.erase(0, bytes);
        return true;
    }

    net::io_context _io;
    tcp::socket _socket;
    // What was read and not taken yet.
    std::string _bytes;
    std::string _answer;
};

// A reply of 200 KiB leaves in frames of 64 KiB, the last holding the rest.
TEST_F(WebSocketSessionWatchTest, ALargeReplyLeavesInFramesOf64KiB)
{
    Start();
    FrameReader reader(_server->LocalEndpoint());
    ASSERT_EQ(reader.Answer().rfind("HTTP/1.1 101", 0), 0u) << reader.Answer();
    ASSERT_TRUE(_sink.WaitForRegistered(1));
    Json::Value reply;
    reply["context"] = std::string(200 * 1024, 'f');
    const std::size_t total = WebSocketSession::StampedLine(reply, Guid).size();
    OnStrand([&] { EXPECT_TRUE(Connection(0)->Send(reply)); });
    std::vector<std::size_t> sizes;
    for (std::optional<FrameReader::Frame> frame = reader.Next(); frame; frame = reader.Next()) {
        EXPECT_EQ(frame->opcode, sizes.empty() ? 1 : 0) << "a text message, continued";
        sizes.push_back(frame->size);
        if (frame->last)
            break;
    }
    std::vector<std::size_t> expected(total / (64 * 1024), 64 * 1024);
    expected.push_back(total % (64 * 1024));
    EXPECT_EQ(sizes, expected);
}

} // namespace WebSocketSessionWatch
