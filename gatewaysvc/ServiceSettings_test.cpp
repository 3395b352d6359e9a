// The engine settings the service reads from its model at start-up, each
// seen in what the running process does: where it listens, how long it
// waits for a silent device, and TLS for its peers.
#include "gatewaysvc/testsupport/ServiceProcess.h"

#include "core/testsupport/NetworkNamespace.h"
#include "entry/testsupport/WsTestClient.h"
#include "messages/testsupport/NeedComponent.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <istream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Quintrel::Testing::NamespaceRun;
using Quintrel::Testing::RunInNetworkNamespace;

// Ends a blocking exchange on a socket that stays silent: after `seconds`
// the socket is shut down, which wakes any read waiting on it.
class Patience {
public:
    Patience(int fd, int seconds)
        : _thread([this, fd, seconds] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return _over; }))
                ::shutdown(fd, SHUT_RDWR);
        })
    {
    }
    ~Patience()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _over = true;
        }
        _done.notify_all();
        _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _over = false;
    std::thread _thread;
};

std::string ReadLine(boost::asio::streambuf& buffer)
{
    std::istream in(&buffer);
    std::string line;
    std::getline(in, line);
    return line;
}

// A peer of the service's listener: asks for TLS in plain text, upgrades the
// connection and sends the request `line` over it. Gives the reply, or what
// failed.
std::string AskOverTls(uint16_t port, const std::string& line)
{
    boost::asio::io_context io;
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
    // The service's certificate is made by itself at start-up.
    tls.set_verify_mode(boost::asio::ssl::verify_none);
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, tls);
    boost::system::error_code error;
    stream.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    if (error)
        return "connect: " + error.message();
    const Patience patience(stream.next_layer().native_handle(), 20);
    boost::asio::write(stream.next_layer(), boost::asio::buffer(std::string("starttls {}\n")), error);
    boost::asio::streambuf plain;
    boost::asio::read_until(stream.next_layer(), plain, '\n', error);
    if (error)
        return "starttls: " + error.message();
    const std::string accepted = ReadLine(plain);
    if (accepted.find("starttls") == std::string::npos)
        return "starttls answered: " + accepted;
    stream.handshake(boost::asio::ssl::stream_base::client, error);
    if (error)
        return "handshake: " + error.message();
    boost::asio::write(stream, boost::asio::buffer(line + "\n"), error);
    // The service asks the new peer things of its own ("disco"); the answer
    // is the first reply line.
    boost::asio::streambuf answer;
    for (int lines = 0; lines < 20; ++lines) {
        boost::asio::read_until(stream, answer, '\n', error);
        if (error)
            return "over TLS: " + error.message();
        const std::string next = ReadLine(answer);
        if (next.rfind('@', 0) == 0)
            return next;
    }
    return "no reply over TLS";
}

// Each case starts the service on a data folder of its own.
class ServiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("QCVGW_DATA_PATH");
        ::unsetenv("NOTIFY_SOCKET");
    }
};

// Listening on every interface takes their IPv6 addresses only with the
// exact text "true". Every interface of the machine would be the network:
// the service runs in a namespace of the test's own, with loopback alone.
TEST_F(ServiceSettingsTest, UseIpv6AddsTheIpv6AddressesOnlyForTheExactTextTrue)
{
    struct Case {
        const char* value;
        bool ipv6;
    };
    const Case cases[] = {{"true", true}, {"TRUE", false}, {"false", false}, {"", false}};
    for (const Case& c : cases) {
        const NamespaceRun run = RunInNetworkNamespace({"ip link set lo up"}, [&] {
            ServiceFolder own;
            ServiceProcess::UseFreePorts(own);
            // Without the listener's MAC the service listens on every interface.
            own.Remove("/gateway/quintrel/listener/mac");
            const std::string port = std::to_string(FreeLoopbackPort());
            own.Set("/gateway/quintrel/port", port);
            own.Set("/gateway/quintrel/use_ipv6", c.value);
            ServiceProcess service(own, ServiceProcess::Form::Console);
            ASSERT_TRUE(service.WaitReady()) << service.Output();
            const std::string output = service.Output();
            EXPECT_NE(output.find("Listening to : 127.0.0.1:" + port), std::string::npos) << output;
            EXPECT_EQ(output.find("Listening to : ::1:" + port) != std::string::npos, c.ipv6) << output;

            boost::asio::io_context io;
            boost::asio::ip::tcp::socket peer(io);
            boost::system::error_code error;
            peer.connect({boost::asio::ip::make_address("::1"), static_cast<uint16_t>(std::stoi(port))}, error);
            EXPECT_EQ(!error, c.ipv6) << error.message();
            peer.close();
            service.Signal(SIGTERM);
            EXPECT_EQ(service.Finish(), 0) << service.Output();
        });
        if (run.refused)
            QNTL_COMPONENT_MISSING("no network namespace for a service on every interface: " << run.reason);
        EXPECT_EQ(run.exitCode, 0) << "use_ipv6 \"" << c.value << "\" (failures printed above) " << run.reason;
    }
}

// The time-out of a request to a device that stays silent: the setting's
// milliseconds, 5000 when it is absent or no positive number (0 would switch
// the time-out off: never unbounded).
TEST_F(ServiceSettingsTest, DeviceTimeoutBoundsTheWaitForASilentDevice)
{
    struct Case {
        const char* value;
        int atLeastMs;
        bool warned;
    };
    for (const Case& c : {Case{"7000", 6900, false}, Case{nullptr, 4900, false}, Case{"abc", 4900, true}}) {
        ServiceFolder own;
        ServiceProcess::UseFreePorts(own);
        Node device("svcto", "SvcTimeout", 72);
        ASSERT_TRUE(device.Start()) << device.process.Output();
        Json::Value model = own.Read();
        model["configuration"]["network"]["routes"] = StaticRoutes({device.port});
        if (c.value)
            model["gateway"]["quintrel"]["devicetimeout"][".value"] = c.value;
        else
            model["gateway"]["quintrel"].removeMember("devicetimeout");
        own.Write(model);
        const std::string guid = GuidFor(72).substr(1, 36);

        ServiceProcess service(own, ServiceProcess::Form::Console);
        ASSERT_TRUE(service.WaitReady()) << service.Output();
        ASSERT_TRUE(service.WaitFor("Connected to IP: 127.0.0.1 GUID: " + guid)) << service.Output();
        WsTestClient client(static_cast<uint16_t>(std::stoi(own.Value("/gateway/connectioninfo/webendpointport"))));
        ASSERT_TRUE(device.process.Pause());
        const auto sent = std::chrono::steady_clock::now();
        const Json::Value reply =
            client.Ask(R"({"type":"reboot","data":{"mac":"02:00:00:00:00:0b","deviceid":[")" + guid + "\"]}}");
        const auto waited = std::chrono::steady_clock::now() - sent;
        device.process.Resume();
        const std::string label = c.value ? c.value : "absent";
        EXPECT_EQ(reply["status"], 8) << label << " " << reply;
        EXPECT_EQ(reply["message"], "Time Out Error") << label;
        EXPECT_GE(waited, std::chrono::milliseconds(c.atLeastMs)) << label;
        EXPECT_EQ(service.Output().find("Setting /gateway/quintrel/devicetimeout 'abc' is refused: a duration from "
                                        "5000 to 60000 milliseconds (a whole number, or with ms or s: 60s); 5000 "
                                        "serves") != std::string::npos,
                  c.warned)
            << label << "\n" << service.Output();
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Finish(), 0) << service.Output();
    }
}

// The TLS level is a number from 0 to 3 ("abc" is refused by name, and 0
// serves) and leaves the peers' TLS working.
TEST_F(ServiceSettingsTest, AnyTlsLevelKeepsTlsForPeers)
{
    for (const char* level : {"", "3", "abc"}) {
        ServiceFolder own;
        ServiceProcess::UseFreePorts(own);
        own.Set("/gateway/quintrel/crypto/tlslevel", level);
        ServiceProcess service(own, ServiceProcess::Form::Console);
        ASSERT_TRUE(service.WaitReady()) << service.Output();
        const std::string answer =
            AskOverTls(static_cast<uint16_t>(std::stoi(own.Value("/gateway/quintrel/listener/port"))),
                       R"(get {"path":"/configuration/device/name","format":"variant"})");
        EXPECT_NE(answer.find("@get"), std::string::npos) << "tlslevel \"" << level << "\": " << answer;
        EXPECT_NE(answer.find("gateway"), std::string::npos) << answer;
        EXPECT_EQ(service.Output().find("Setting /gateway/quintrel/crypto/tlslevel 'abc' is refused: a whole number "
                                        "from 0 to 3; 0 serves") != std::string::npos,
                  std::string(level) == "abc")
            << service.Output();
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Finish(), 0) << service.Output();
    }
}

} // namespace
