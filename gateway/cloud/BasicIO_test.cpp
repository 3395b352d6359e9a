#include "cloud/BasicIO.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "cloud/testsupport/IoTurning.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/WaitUntil.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// One IO on a gateway io_context that the test turns, its handlers recorded.
class BasicIOTest : public ::testing::Test {
protected:
    BasicIOTest() { SetGatewayIoContext(&io); }
    ~BasicIOTest() override
    {
        if (stream)
            stream->Close();
        stream.reset();
        io.restart();
        io.poll();
        SetGatewayIoContext(nullptr);
    }

    void Make(const std::string& host, int port)
    {
        stream = std::make_shared<BasicIO>(host, port);
        stream->Open([this](bool ok) { opened = ok; }, [this](const char* data, std::size_t size) { received.append(data, size); },
                     [this] { ++errors; });
    }

    bool RunUntil(const std::function<bool()>& done) { return TurnUntil(io, done, std::chrono::seconds(10)); }

    static std::string Post(std::size_t bodySize)
    {
        return "POST /bytes HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n" +
               std::string(bodySize, 'b');
    }

    boost::asio::io_context io;
    LogCapture log;
    SettingsStore store{{HttpsCaFilePath, TestCertificates::Shared().CaFile()}};
    std::shared_ptr<BasicIO> stream;
    std::optional<bool> opened;
    std::string received;
    int errors = 0;
};

HttpsTestServer::Reply Echo(const HttpsTestServer::Request& request)
{
    return HttpsTestServer::Respond(200, "got " + std::to_string(request.body().size()));
}

TEST_F(BasicIOTest, CarriesBytesBothWaysOverVerifiedTlsForNameAndAddress)
{
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // The server holds the connection after its answer until the checks
        // are done: a close of its own would count as an error here.
        std::atomic<bool> checked{false};
        HttpsTestServer server(&TestCertificates::Shared(), "server", [&checked](const HttpsTestServer::Request& request) {
            HttpsTestServer::Reply reply = Echo(request);
            reply.more = [&checked](const HttpsTestServer::Send&) { WaitUntil([&checked] { return checked.load(); }, 10); };
            return reply;
        });
        // Released before the server ends, on every way out of the loop.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = true; }
        } release{checked};
        Make(host, server.Port());
        ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
        ASSERT_TRUE(*opened);
        const std::string request = Post(40000);
        stream->Send(request.data(), request.size());
        ASSERT_TRUE(RunUntil([&] { return received.find("got 40000") != std::string::npos; })) << received;
        EXPECT_EQ(0, errors);
        EXPECT_EQ(1, log.Count("connecting to "));
        stream->Close();
        stream.reset();
        received.clear();
        opened.reset();
        log.Clear();
    }
}

TEST_F(BasicIOTest, CutsSendsIntoChunksWrittenInCallOrder)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", Echo);
    stream = std::make_shared<BasicIO>("localhost", server.Port());
    // Queued before the stream is open: the chunk counts show directly.
    const std::string request = Post(16384 * 2 + 1);
    const std::size_t head = request.size() - (16384 * 2 + 1);
    // The head alone, then the body in two sends of 16,384 and 16,385 bytes.
    stream->Send(request.data(), head);
    EXPECT_EQ(1u, stream->QueuedChunks());
    stream->Send(request.data() + head, 16384);
    EXPECT_EQ(2u, stream->QueuedChunks());
    stream->Send(request.data() + head + 16384, 16385);
    EXPECT_EQ(4u, stream->QueuedChunks());
    stream->Send(request.data(), 0);
    EXPECT_EQ(4u, stream->QueuedChunks());
    stream->Open([this](bool ok) { opened = ok; }, [this](const char* data, std::size_t size) { received.append(data, size); },
                 [this] { ++errors; });
    ASSERT_TRUE(RunUntil([&] { return received.find("got 32769") != std::string::npos; })) << received;
    EXPECT_EQ(0u, stream->QueuedChunks());
    EXPECT_EQ(std::string(16384 * 2 + 1, 'b'), server.Requests().at(0).body());
}

TEST_F(BasicIOTest, RefusesAServerWhoseCertificateNamesAnotherHostOrAnUntrustedCa)
{
    {
        HttpsTestServer server(&TestCertificates::Shared(), "other", Echo);
        Make("localhost", server.Port());
        ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
        EXPECT_FALSE(*opened);
        EXPECT_EQ(1, log.Count("handshake: "));
    }
    stream.reset();
    opened.reset();
    {
        // The system's store does not hold the test CA.
        SettingsStore systemStore{{HttpsCaFilePath, ""}};
        HttpsTestServer server(&TestCertificates::Shared(), "server", Echo);
        Make("localhost", server.Port());
        ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
        EXPECT_FALSE(*opened);
        EXPECT_EQ(2, log.Count("handshake: "));
    }
    EXPECT_EQ(0, errors);
}

TEST_F(BasicIOTest, ReportsARefusedConnectAndAnUnknownHostAsFailedOpens)
{
    boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int port = closed.local_endpoint().port();
    closed.close();
    Make("127.0.0.1", port);
    ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(1, log.Count("connect: "));
    stream.reset();
    opened.reset();
    Make("no-such-host.invalid", 5671);
    ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(1, log.Count("resolve: "));
}

TEST_F(BasicIOTest, ReportsThePeersEndOnceAndNothingAfterClose)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", Echo);
    Make("localhost", server.Port());
    ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
    const std::string request = Post(3);
    stream->Send(request.data(), request.size());
    // The server answers and ends the connection.
    ASSERT_TRUE(RunUntil([&] { return errors > 0; }));
    EXPECT_EQ(1, errors);
    EXPECT_EQ(1, log.Count("recv: "));

    // A pending read cancelled by close logs, and calls nothing.
    HttpsTestServer stalling(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply;
        reply.stall = true;
        return reply;
    });
    errors = 0;
    opened.reset();
    Make("localhost", stalling.Port());
    ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
    stream->Send(request.data(), request.size());
    ASSERT_TRUE(RunUntil([&] { return stalling.Requests().size() == 1; }));
    stream->Close();
    ASSERT_TRUE(RunUntil([&] { return log.Count("recv: ") == 2; }));
    EXPECT_EQ(0, errors);
}

// A peer that takes the link's first bytes and then reads no more: once the
// socket's buffers are full the write makes no progress, and at the
// setting's bound, here one second, the link fails once.
TEST_F(BasicIOTest, AWriteThatMakesNoProgressFailsTheLinkAtItsDeadline)
{
    SettingsStore bounded{{HttpsCaFilePath, TestCertificates::Shared().CaFile()}, {BasicIO::WriteTimeoutPath, "1"}};
    std::atomic<bool> released{false};
    HttpsTestServer server(&TestCertificates::Shared(), "server", [&released](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply;
        reply.more = [&released](const HttpsTestServer::Send&) { WaitUntil([&released] { return released.load(); }, 30); };
        return reply;
    });
    Make("localhost", server.Port());
    ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
    const std::string request = Post(3);
    stream->Send(request.data(), request.size());
    ASSERT_TRUE(RunUntil([&] { return server.Requests().size() == 1; }));
    const std::string flood(64 << 20, 'f');
    stream->Send(flood.data(), flood.size());
    EXPECT_TRUE(RunUntil([&] { return errors > 0; }));
    released = true;
    EXPECT_EQ(1, errors);
    EXPECT_EQ(1, log.Count("send: no progress for 1 s"));
}

// A peer that accepts and then sends nothing: one that never starts the TLS
// handshake ends the open, one that completed it and falls silent ends the
// open link, each once, at the setting's bound (here one second).
TEST_F(BasicIOTest, ALinkThatReceivesNothingFailsAtItsReadDeadline)
{
    SettingsStore bounded{{HttpsCaFilePath, TestCertificates::Shared().CaFile()}, {BasicIO::ReadTimeoutPath, "1"}};
    // Accepts through the backlog and never speaks.
    boost::asio::io_context silentIo;
    boost::asio::ip::tcp::acceptor silent(silentIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    HttpsTestServer server(&TestCertificates::Shared(), "server", Echo);
    struct {
        const char* name;
        int port;
        bool opens;
    } cases[] = {
        {"silent before the handshake", silent.local_endpoint().port(), false},
        {"silent once open", server.Port(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.reset();
        errors = 0;
        const std::size_t before = log.Count("recv: nothing received for 1 s");
        Make("127.0.0.1", c.port);
        ASSERT_TRUE(RunUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, c.opens);
        if (c.opens) {
            EXPECT_TRUE(RunUntil([&] { return errors > 0; }));
        }
        EXPECT_EQ(errors, c.opens ? 1 : 0);
        EXPECT_EQ(log.Count("recv: nothing received for 1 s"), before + 1);
        stream->Close();
        io.restart();
        io.poll();
    }
}

} // namespace
