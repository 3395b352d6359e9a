// The discovery service inside a real engine, as a program reaches it
// through IDiscoveryService: what it sends on a controller's connection, and
// the listing of the device's own store.

#include "device/JsonModel.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/SETIP_SETTINGS.h"
#include "engine/DeviceServiceFactory.h"
#include "engine/DiscoveryServiceFactory.h"
#include "engine/StoreServiceFactory.h"
#include "engine/testsupport/EngineOnLoop.h"
#include "messages/MessageSignalData.h"
#include "messages/ScopedLogCapture.h"
#include "services/testsupport/PlainDeviceState.h"
#include "services/testsupport/TimedLineClient.h"
#include "transport/testsupport/LineClient.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {
namespace {

using Testing::FreeLoopbackPort;
using TimedClient = testing::TimedLineClient;

class DiscoveryLoopback : public ::testing::Test, protected Testing::EngineOnLoop {
protected:
    void SetUp() override
    {
        std::ifstream in(std::string(QNTL_TEST_DATA_DIR) + "/store.json");
        store = std::make_unique<JsonModel>(in);
        ServiceFactory factory;
        AddDiscoveryService(factory);
        AddStoreServices(factory);
        AddDeviceServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(store.get());
        driver->RegisterDeviceState(&state);
        discovery = driver->GetDiscoveryService();
        ASSERT_NE(discovery, nullptr);
        port = FreeLoopbackPort();
        ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
        // The engine's end of a controller's connection, taken from the
        // request the controller sends first.
        ASSERT_TRUE(driver->ConnectMessageHandler("getdevicestate", [this](MessageSignalData& data) {
            connection = data.ConnHandle();
        }).connected());
        StartLoop();
    }
    void TearDown() override { Stop(); }

    ScopedLogCapture log{3};
    std::unique_ptr<JsonModel> store;
    Testing::PlainDeviceState state;
    IDiscoveryService* discovery = nullptr;
    std::shared_ptr<TcpSocket> connection;
    uint16_t port = 0;
};

TEST_F(DiscoveryLoopback, RequestsReachTheControllersConnection)
{
    TimedClient client(port);
    ASSERT_EQ(client.Ask("getdevicestate {}\n"), "@getdevicestate {\"devicestate\":\"ok\"}");
    std::shared_ptr<TcpSocket> on;
    OnLoop([&] { on = connection; });
    ASSERT_TRUE(on);

    SETIP_SETTINGS settings;
    settings.mac = "02:00:00:00:00:0b";
    settings.ip = "10.1.1.9";
    settings.subnetmask = "255.255.255.0";
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* line;
    };
    const Case cases[] = {
        {"setip", [&] { discovery->SendSetIP(on.get(), settings); },
         R"(setip {"dhcp":false,"ipv4":"10.1.1.9","mac":"02:00:00:00:00:0b","subnetmask":"255.255.255.0"})"},
        {"authenticate", [&] { discovery->SendAuthenticate(on.get(), MessageForwardInfo(), "cHJvb2Y="); },
         R"(authenticate {"code":"cHJvb2Y="})"},
        {"setverificationcode",
         [&] { discovery->SendSetVerificationCode(on.get(), MessageForwardInfo(), "", "bmV3"); },
         R"(setverificationcode {"new":"bmV3"})"},
        {"goodbye", [&] { discovery->SendGoodbye(on.get(), 6, MessageForwardInfo()); },
         R"(goodbye {"reason":"guidchanged"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop(c.send);
        const std::string line = client.ReadLine();
        EXPECT_EQ(line, c.line);
        // Answered, as a controller does: the next request waits for it.
        client.Send("@" + line.substr(0, line.find(' ')) + " {}\n");
    }
}

TEST_F(DiscoveryLoopback, LsAndRlsLogTheOwnStoreAndSendNothing)
{
    TimedClient client(port);
    ASSERT_EQ(client.Ask("getdevicestate {}\n"), "@getdevicestate {\"devicestate\":\"ok\"}");
    discovery->SendLs("/Dev");
    discovery->SendRls("/Dev");
    EXPECT_TRUE(log.WaitFor("QN2031I [rls]", std::chrono::seconds(5)));
    const auto lines = log.Lines();
    auto line = [&lines](const std::string& start) {
        for (const auto& l : lines)
            if (l.find(start) != std::string::npos)
                return l;
        return std::string();
    };
    EXPECT_NE(line("DISC QN2031I [ls] (").find("/Dev/Gain"), std::string::npos) << line("QN2031I [ls]");
    EXPECT_NE(line("DISC QN2031I [rls] (").find("0.25"), std::string::npos) << line("QN2031I [rls]");
    // The connection stays quiet: the next line is the answer to the next request.
    EXPECT_EQ(client.Ask("getdevicestate {}\n"), "@getdevicestate {\"devicestate\":\"ok\"}");
}

} // namespace
} // namespace Quintrel
