#include "services/DeviceStateService.h"

#include "services/IDeviceState.h"
#include "messages/ListPresets.h"
#include "messages/MessageSignalData.h"
#include "messages/SetIP.h"
#include "services/testsupport/FakeServiceEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::FakeServiceEngine;

Socket* const StatePeer = reinterpret_cast<Socket*>(0x2000);

class FakeDeviceState : public IDeviceState {
public:
    std::string GetStateText() override
    {
        if (throwOnText)
            throw std::runtime_error("no state");
        return "running";
    }
    std::string GetPresetPath() override { return "/presets/a"; }
    bool SetIP(const std::string& ip, const std::string& mask, const std::string& gateway, const std::string& mac,
               const bool& dhcp) override
    {
        calls.push_back(ip + "|" + mask + "|" + gateway + "|" + mac + "|" + (dhcp ? "dhcp" : "static"));
        return applies;
    }
    bool EnterFirmwareUpdateMode(std::string&, std::string) override { return false; }

    std::vector<std::string> calls;
    bool applies = true;
    bool throwOnText = false;
};

struct StateFixture {
    StateFixture()
    {
        engine.hostMacs = {"02:00:00:00:00:0A"};
        service.GiveMessageMapToMessageReceiver(&engine);
    }

    // A request over UDP unless reliable; no TCP connection handle here.
    void Request(const std::string& word, const std::string& body, bool reliable = false,
                 const MessageForwardInfo& info = MessageForwardInfo())
    {
        std::string error;
        ASSERT_TRUE(engine.Deliver(word, body, false, StatePeer, nullptr, reliable, info, &error)) << error;
    }

    FakeServiceEngine engine;
    FakeDeviceState state;
    DeviceStateService service{&engine, &state};
};

TEST(DeviceStateService, AnswersStateAndPresetWithoutRoutingHeader)
{
    StateFixture f;
    MessageForwardInfo info;
    info.SetTargetPaths("devB");
    info.SetSourcePaths("ctrlA");
    f.Request("getdevicestate", "{}", true, info);
    f.Request("getpresetinfo", "{}", true, info);
    ASSERT_EQ(f.engine.sent.size(), 2u);
    EXPECT_EQ(f.engine.sent[0].line, "@getdevicestate {\"devicestate\":\"running\"}\n");
    EXPECT_EQ(f.engine.sent[1].line, "@getpresetinfo {\"isdirty\":\"False\",\"path\":\"/presets/a\"}\n");
    for (const auto& sent : f.engine.sent) {
        EXPECT_EQ(sent.socket, StatePeer);
        EXPECT_FALSE(sent.isRequest);
        EXPECT_FALSE(sent.toSource);
    }
}

TEST(DeviceStateService, RepliesListsAndAFailingProgramGetNoSurprises)
{
    StateFixture f;
    ASSERT_TRUE(f.engine.Deliver("getdevicestate", R"({"devicestate":"x"})", true, StatePeer));
    ASSERT_TRUE(f.engine.Deliver("setip", R"({"mac":"02:00:00:00:00:0a","dhcp":true})", true, StatePeer));
    EXPECT_TRUE(f.engine.sent.empty());
    // The list router hands "list" with "presets" straight to the observer.
    auto* list = new ListPresets;
    list->SetParameter("command", "presets");
    MessageSignalData data(StatePeer, nullptr, true, list);
    f.service.OnSignal(data);
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_TRUE(f.state.calls.empty());
    // A program that throws gives an empty state, and the service goes on.
    f.state.throwOnText = true;
    f.Request("getdevicestate", "{}", true);
    ASSERT_EQ(f.engine.sent.size(), 1u);
    EXPECT_EQ(f.engine.Last().line, "@getdevicestate {\"devicestate\":\"\"}\n");
}

TEST(DeviceStateService, SetIPRequests)
{
    struct Step {
        const char* body;
        bool reliable;
        const char* call;  // the SetIP call, "" for none
        const char* reply; // the reply line, "" for none
    };
    struct Case {
        const char* name;
        bool applies;
        std::vector<Step> steps;
    };
    const char* hostV4 = R"({"mac":"02-00-00-00-00-0A","ipv4":"10.0.0.5","subnetmask":"255.0.0.0","dhcp":false})";
    const Case cases[] = {
        {"host MAC by UDP is applied and answered",
         true,
         {{hostV4, false, "10.0.0.5|255.0.0.0||02:00:00:00:00:0a|static",
           "@setip {\"dhcp\":false,\"ipv4\":\"10.0.0.5\",\"mac\":\"02:00:00:00:00:0a\",\"subnetmask\":\"255.0.0.0\"}\n"}}},
        {"program refuses",
         false,
         {{hostV4, false, "10.0.0.5|255.0.0.0||02:00:00:00:00:0a|static",
           "@setip {\"dhcp\":false,\"error\":\"Unable to update network settings\",\"ipv4\":\"10.0.0.5\","
           "\"mac\":\"02:00:00:00:00:0a\",\"subnetmask\":\"255.0.0.0\"}\n"}}},
        {"repeat of the same settings is ignored, even after a refusal",
         false,
         {{hostV4, false, "10.0.0.5|255.0.0.0||02:00:00:00:00:0a|static", "*"}, {hostV4, false, "", ""}}},
        {"a change after a repeat is acted on again",
         true,
         {{hostV4, false, "10.0.0.5|255.0.0.0||02:00:00:00:00:0a|static", "*"},
          {R"({"mac":"02:00:00:00:00:0a","ipv4":"10.0.0.6","subnetmask":"255.0.0.0"})", false,
           "10.0.0.6|255.0.0.0||02:00:00:00:00:0a|static", "*"}}},
        {"foreign MAC by UDP is not answered", true, {{R"({"mac":"02:00:00:00:00:0b","ipv4":"10.0.0.5"})", false, "", ""}}},
        {"no MAC at all by UDP", true, {{R"({"ipv4":"10.0.0.5"})", false, "", ""}}},
        {"TCP without a connection handle is dropped", true, {{hostV4, true, "", ""}}},
        {"dhcp as the text TRUE reads as false",
         true,
         {{R"({"mac":"02:00:00:00:00:0a","dhcp":"TRUE"})", false, "|||02:00:00:00:00:0a|static", "*"}}},
        {"dhcp as JSON true",
         true,
         {{R"({"mac":"02:00:00:00:00:0a","dhcp":true,"gateway":"10.0.0.1"})", false,
           "||10.0.0.1|02:00:00:00:00:0a|dhcp",
           "@setip {\"dhcp\":true,\"gateway\":\"10.0.0.1\",\"mac\":\"02:00:00:00:00:0a\"}\n"}}},
        {"ipv4 wins over ipv6",
         true,
         {{R"({"mac":"02:00:00:00:00:0a","ipv4":"10.0.0.5","ipv6":"fe80::1"})", false,
           "10.0.0.5|||02:00:00:00:00:0a|static", "*"}}},
        {"ipv6 alone", true, {{R"({"mac":"02:00:00:00:00:0a","ipv6":"fe80::1"})", false, "fe80::1|||02:00:00:00:00:0a|static",
           "@setip {\"dhcp\":false,\"ipv6\":\"fe80::1\",\"mac\":\"02:00:00:00:00:0a\"}\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFixture f;
        f.state.applies = c.applies;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.body);
            f.state.calls.clear();
            f.engine.sent.clear();
            f.Request("setip", step.body, step.reliable);
            EXPECT_EQ(f.state.calls, std::string(step.call).empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{step.call});
            if (std::string(step.reply).empty()) {
                EXPECT_TRUE(f.engine.sent.empty());
                continue;
            }
            ASSERT_EQ(f.engine.sent.size(), 1u);
            EXPECT_TRUE(f.engine.Last().toSource);
            EXPECT_FALSE(f.engine.Last().isRequest);
            EXPECT_EQ(f.engine.Last().socket, StatePeer);
            if (std::string(step.reply) != "*") {
                EXPECT_EQ(f.engine.Last().line, step.reply);
            }
        }
    }
}

TEST(DeviceStateService, RefusedRequestsStillBecomeTheLastSettings)
{
    StateFixture f;
    f.Request("setip", R"({"mac":"02:00:00:00:00:0b","ipv4":"10.0.0.9","error":"x"})");
    EXPECT_EQ(f.service.LastSettings().mac, "02:00:00:00:00:0b");
    EXPECT_EQ(f.service.LastSettings().ip, "10.0.0.9");
    EXPECT_FALSE(f.service.LastSettings().success);
}

TEST(DeviceStateService, CopySettingsIfChangedIgnoresTheErrorText)
{
    StateFixture f;
    SETIP_SETTINGS source;
    source.mac = "02:00:00:00:00:0a";
    source.ip = "10.0.0.1";
    source.success = true;
    source.error = "kept out";
    SETIP_SETTINGS target;
    EXPECT_TRUE(f.service.CopySettingsIfChanged(source, target));
    EXPECT_EQ(target.mac, source.mac);
    EXPECT_EQ(target.ip, source.ip);
    EXPECT_TRUE(target.success);
    EXPECT_TRUE(target.error.empty());
    source.error = "other";
    source.success = false;
    EXPECT_FALSE(f.service.CopySettingsIfChanged(source, target));
    EXPECT_TRUE(target.success);
    source.dhcp = true;
    EXPECT_TRUE(f.service.CopySettingsIfChanged(source, target));
}

TEST(DeviceStateService, SettingsToMessage)
{
    struct Case {
        const char* name;
        SETIP_SETTINGS settings;
        bool reply;
        const char* line;
    };
    auto make = [](const char* ip, const char* mac, bool success, const char* error) {
        SETIP_SETTINGS s;
        s.ip = ip;
        s.mac = mac;
        s.success = success;
        s.error = error;
        return s;
    };
    const Case cases[] = {
        {"IPv4", make("192.168.1.2", "02:00:00:00:00:0A", true, ""), false,
         "setip {\"dhcp\":false,\"ipv4\":\"192.168.1.2\",\"mac\":\"02:00:00:00:00:0a\"}\n"},
        {"IPv6", make("2001:db8::2", "", true, ""), false, "setip {\"dhcp\":false,\"ipv6\":\"2001:db8::2\"}\n"},
        {"no address", make("not-an-ip", "zz", true, ""), false, "setip {\"dhcp\":false}\n"},
        {"request never carries error", make("", "", false, "bad"), false, "setip {\"dhcp\":false}\n"},
        {"reply with error text", make("", "", false, "Unknown MAC address"), true,
         "@setip {\"dhcp\":false,\"error\":\"Unknown MAC address\"}\n"},
        {"reply with default error", make("", "", false, ""), true,
         "@setip {\"dhcp\":false,\"error\":\"Unable to update network settings\"}\n"},
        {"reply of success", make("", "", true, "ignored"), true, "@setip {\"dhcp\":false}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetIP message;
        WriteSetIPSettings(c.settings, message, c.reply);
        EXPECT_EQ(message.Build(!c.reply), c.line);
    }
}

TEST(DeviceStateService, Senders)
{
    StateFixture f;
    SETIP_SETTINGS settings;
    settings.mac = "02:00:00:00:00:0a";
    settings.dhcp = true;
    f.service.SendGetDeviceState(StatePeer);
    f.service.SendDeviceState(StatePeer);
    f.service.SendGetPresetInfo(StatePeer);
    f.service.SendPresetInfo(StatePeer, "ignored", "ignored", true);
    f.service.SendListPresets(StatePeer);
    f.service.SendListPresetsReply(StatePeer);
    f.service.SendSetIPToAll(settings);
    f.service.SendSetIP(StatePeer, settings);
    f.service.SendSetIPReply(nullptr, settings); // nowhere to answer: nothing sent
    struct Expect {
        Socket* socket;
        bool isRequest;
        const char* line;
    };
    const Expect expected[] = {
        {StatePeer, true, "getdevicestate {}\n"},
        {StatePeer, false, "@getdevicestate {\"devicestate\":\"running\"}\n"},
        {StatePeer, true, "getpresetinfo {}\n"},
        {StatePeer, false, "@getpresetinfo {\"isdirty\":\"true\",\"path\":\"/presets/a\"}\n"},
        {StatePeer, true, "list {\"command\":\"presets\"}\n"},
        {StatePeer, false, "@list {}\n"},
        {nullptr, true, "setip {\"dhcp\":true,\"mac\":\"02:00:00:00:00:0a\"}\n"},
        {StatePeer, true, "setip {\"dhcp\":true,\"mac\":\"02:00:00:00:00:0a\"}\n"},
    };
    ASSERT_EQ(f.engine.sent.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.engine.sent[i].socket, expected[i].socket);
        EXPECT_EQ(f.engine.sent[i].isRequest, expected[i].isRequest);
        EXPECT_EQ(f.engine.sent[i].line, expected[i].line);
    }
}

} // namespace
} // namespace Quintrel
