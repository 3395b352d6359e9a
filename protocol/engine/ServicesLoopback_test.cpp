// The services inside a real engine, reached over real loopback connections.

#include "services/IDeviceState.h"
#include "messages/MessageSignalData.h"
#include "messages/ScopedLogCapture.h"
#include "services/CommandInterfaceService.h"
#include "engine/DeviceServiceFactory.h"
#include "services/DeviceStateService.h"
#include "services/EventSubscriptionService.h"
#include "engine/QuintrelDriver.h"
#include "engine/testsupport/EngineOnLoop.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "transport/testsupport/LineClient.h"
#include "discovery/testsupport/MapStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace Quintrel {
namespace {

using Testing::FakeDiscovery;
using Testing::FreeLoopbackPort;
using Testing::LineClient;
using Testing::MapStorage;
using ::testing::HasSubstr;

bool LoopbackAddressesOnly(std::vector<ListenerInfo>& out)
{
    out = {Testing::LoopbackAdapter("02:00:00:00:00:0a")};
    return true;
}

class RecordingDeviceState : public IDeviceState {
public:
    std::string GetStateText() override { return "running"; }
    std::string GetPresetPath() override { return "/presets/one"; }
    bool SetIP(const std::string& ip, const std::string&, const std::string&, const std::string& mac,
               const bool&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(ip + "|" + mac);
        return true;
    }
    bool EnterFirmwareUpdateMode(std::string&, std::string) override { return false; }

    std::mutex mutex;
    std::vector<std::string> calls;
};

// One engine on its own loop thread, listening on a loopback port, with the
// device services made by their factory slots.
class ServicesLoopback : public ::testing::Test, protected Testing::EngineOnLoop {
protected:
    void SetUp() override
    {
        driver->SetAdapterSource(&LoopbackAddressesOnly, &LoopbackAddressesOnly);
        ServiceFactory factory;
        factory.discovery = [this](QuintrelDriver&, IStorage*) {
            discovery = std::make_shared<FakeDiscovery>("dev-a");
            return discovery;
        };
        AddDeviceServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        driver->RegisterDeviceState(&state);
        commands = driver->CreateCommandInterfaceService();
        ASSERT_NE(commands, nullptr);
        ASSERT_NE(driver->GetDeviceStateService(), nullptr);
        events = dynamic_cast<EventSubscriptionService*>(driver->GetEventSubscriptionService());
        ASSERT_NE(events, nullptr);
        port = FreeLoopbackPort();
        ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
    }
    void TearDown() override { Stop(); }
    bool Logged(const std::string& text) { return log.Contains(text); }

    // The lines of the case at the program's usual level; the engine writes
    // them from its loop thread.
    ScopedLogCapture log{3};
    MapStorage store;
    RecordingDeviceState state;
    std::shared_ptr<FakeDiscovery> discovery;
    ICommandInterfaceService* commands = nullptr;
    EventSubscriptionService* events = nullptr;
    uint16_t port = 0;
};

TEST_F(ServicesLoopback, ExecReachesItsCallbackAndIsAnswered)
{
    std::atomic<void*> seenSource{nullptr};
    // Set from the test thread before the loop runs; the change is posted.
    commands->SetExecSourceCallback([&](void* source, const std::string& path, const std::string& command,
                                        const ICommandInterfaceService::NamedArgs& args, std::string& result) {
        seenSource = source;
        result = path + ":" + command + ":" + (args.count("a") ? args.at("a") : "");
        return true;
    });
    StartLoop();
    LineClient client(port);
    EXPECT_EQ(client.Ask("exec {\"arguments\":{\"a\":\"1\"},\"command\":\"load\",\"path\":\"/x\",\"requestid\":\"9\"}\n"),
              "@exec {\"command\":\"load\",\"path\":\"/x\",\"requestid\":\"9\",\"result\":\"/x:load:1\",\"status\":\"true\"}");
    EXPECT_NE(seenSource.load(), nullptr);
    EXPECT_TRUE(Logged("CMDS QN5700I Exec command (load) received from (127.0.0.1)"));
    EXPECT_EQ(client.Ask("exec {\"command\":\"Load\"}\n"),
              "@exec {\"command\":\"Load\",\"path\":\"\",\"requestid\":\"\",\"result\":\":Load:\",\"status\":\"true\"}");
    EXPECT_FALSE(Logged("QN5700I Exec command (Load)"));
}

TEST_F(ServicesLoopback, BadRequestsGetErrorRepliesAndTheConnectionKeepsWorking)
{
    commands->SetExecTextCallback(
        [](const std::string&, const std::string&, const std::string& args, std::string& result) {
            result = args;
            return true;
        });
    StartLoop();
    LineClient client(port);
    struct Case {
        const char* line;
        const char* expected; // substring of the reply
    };
    const Case cases[] = {
        {"exec {not json\n", "@exec {\"error\":"},
        {"exec {\"path\":\"/x\"}\n", "@exec {\"error\":\"Missing command\"}"},
        {"exec {\"command\":7}\n", "@exec {\"error\":\"Missing command\"}"},
        {"event {\"value\":\"1\"}\n", "@event {\"error\":\"Name is required\"}"},
        {"subscribeevent [1,2]\n", "@subscribeevent "},
        {"getdevicestate {}\n", "@getdevicestate {\"devicestate\":\"running\"}"},
        {"exec {\"command\":\"c\",\"arguments\":{\"a\":{\"b\":1}}}\n", "\"result\":{\"a\":{\"b\":1}}"},
    };
    // (The text callback echoes its arguments; the structured ones arrive as
    // their compact JSON text, which goes back as a JSON result.)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_THAT(client.Ask(c.line), HasSubstr(c.expected));
    }
}

TEST_F(ServicesLoopback, DeviceStateAndSetIP)
{
    StartLoop();
    LineClient client(port);
    EXPECT_EQ(client.Ask("getdevicestate {}\n"), "@getdevicestate {\"devicestate\":\"running\"}");
    EXPECT_EQ(client.Ask("getpresetinfo {}\n"), "@getpresetinfo {\"isdirty\":\"False\",\"path\":\"/presets/one\"}");
    EXPECT_EQ(client.Ask("setip {\"mac\":\"02:00:00:00:00:0b\",\"ipv4\":\"10.1.1.1\",\"dhcp\":false}\n"),
              "@setip {\"dhcp\":false,\"error\":\"Unknown MAC address\",\"ipv4\":\"10.1.1.1\",\"mac\":\"02:00:00:00:00:0b\"}");
    EXPECT_EQ(client.Ask("setip {\"mac\":\"02:00:00:00:00:0A\",\"ipv4\":\"10.1.1.2\",\"dhcp\":false}\n"),
              "@setip {\"dhcp\":false,\"ipv4\":\"10.1.1.2\",\"mac\":\"02:00:00:00:00:0a\"}");
    // A repeat of the same settings is neither applied nor answered, and a
    // "list" of presets gets no answer: the next reply is the state's.
    client.Send("setip {\"mac\":\"02:00:00:00:00:0A\",\"ipv4\":\"10.1.1.2\",\"dhcp\":false}\n");
    client.Send("list {\"command\":\"presets\"}\n");
    EXPECT_EQ(client.Ask("getdevicestate {}\n"), "@getdevicestate {\"devicestate\":\"running\"}");
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"10.1.1.2|02:00:00:00:00:0a"}));
}

TEST_F(ServicesLoopback, SetIPByDatagramIsAnsweredToTheSenderOnlyForThisHost)
{
    StartLoop();
    boost::asio::io_context clientIo;
    boost::asio::ip::udp::socket udp(clientIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    timeval tv{2, 0};
    ::setsockopt(udp.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const boost::asio::ip::udp::endpoint device(boost::asio::ip::make_address("127.0.0.1"), port);
    auto receive = [&udp] {
        std::string buffer(2048, '\0');
        boost::asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        const std::size_t n = udp.receive_from(boost::asio::buffer(buffer), from, 0, ec);
        return ec ? std::string() : buffer.substr(0, n);
    };
    // Another host's MAC: silence. This host's: applied and answered.
    udp.send_to(boost::asio::buffer(std::string("setip {\"mac\":\"02:00:00:00:00:0b\",\"ipv4\":\"10.2.2.2\"}\n")),
                device);
    udp.send_to(boost::asio::buffer(std::string("setip {\"mac\":\"02:00:00:00:00:0a\",\"ipv4\":\"10.2.2.3\"}\n")),
                device);
    EXPECT_EQ(receive(), "@setip {\"dhcp\":false,\"ipv4\":\"10.2.2.3\",\"mac\":\"02:00:00:00:00:0a\"}\n");
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"10.2.2.3|02:00:00:00:00:0a"}));
}

TEST_F(ServicesLoopback, EventsReachSubscribersUntilTheyLeave)
{
    StartLoop();
    LineClient subscriber(port);
    LineClient other(port);
    EXPECT_EQ(subscriber.Ask("subscribeevent {\"path\":\"/mix\"}\n"), "@subscribeevent {\"path\":\"/mix\"}");
    EXPECT_EQ(other.Ask("subscribeevent {\"path\":\"/other\"}\n"), "@subscribeevent {\"path\":\"/other\"}");
    // Published from this thread: the service moves the work to the loop.
    events->PublishEvent("/mix/ch1", std::vector<std::string>{"gain", "-3"});
    EXPECT_EQ(subscriber.ReadLine(), "event {\"arguments\":[\"gain\",\"-3\"],\"path\":\"/mix/ch1\"}");
    subscriber.Send("@event {\"path\":\"/mix/ch1\"}\n");
    events->PublishEvent("/mix", "on");
    EXPECT_EQ(subscriber.ReadLine(), "event {\"path\":\"/mix\",\"value\":\"on\"}");
    subscriber.Send("@event {\"path\":\"/mix\"}\n");

    std::size_t count = 0;
    OnLoop([&] { count = events->SubscriberCount(); });
    EXPECT_EQ(count, 2u);
    subscriber.Socket().close();
    // The close reaches the service through the engine's connection result;
    // the bound only keeps a broken run from hanging, so it is generous.
    for (int i = 0; i < 1000 && count != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        OnLoop([&] { count = events->SubscriberCount(); });
    }
    EXPECT_EQ(count, 1u);
    events->PublishEvent("/mix", "off");
    // The other connection is untouched and still answered.
    EXPECT_EQ(other.Ask("unsubscribeevent {\"path\":\"/other\"}\n"), "@unsubscribeevent {\"path\":\"/other\"}");
}

} // namespace
} // namespace Quintrel
