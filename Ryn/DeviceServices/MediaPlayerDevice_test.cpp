#include "Ryn/DeviceServices/EthernetTriggerDevice.h"
#include "Ryn/DeviceServices/MediaPlayerDevice.h"

#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ObservedPlayer : sdi::MediaPlayerDevice {
    ~ObservedPlayer() override { retire(); }
    void OnAsyncPlaybackRsp(const sdi::MediaPlayerResponse& r) override { seen.push_back("async " + r.error); }
    void OnSetStopRsp(const sdi::MediaPlayerResponse& r) override { seen.push_back("stop " + std::to_string(r.playbackstatus)); }
    void OnSetPauseRsp(const sdi::MediaPlayerResponse& r) override { seen.push_back("pause " + std::to_string(r.flag)); }
    void OnSetPlayRsp(const sdi::MediaPlayerResponse& r) override
    {
        seen.push_back("play " + std::to_string(r.objectuniqueid) + " " + std::to_string(r.slotid));
    }
    std::vector<std::string> seen;
};

struct PlayerFixture : ::testing::Test {
    sditest::ServiceHost host;
    sditest::ChannelOwner owner{&host};
    std::shared_ptr<XModel::testsupport::RecordingLog> log = std::make_shared<XModel::testsupport::RecordingLog>();
    std::recursive_mutex deviceLock;

    template <class B>
    void preparePlayer(B& b, const std::string& path = "Media-0")
    {
        sditest::prepareClient(b, log, deviceLock, path, owner.da);
    }
    bool playerLogged(const std::string& line) const
    {
        const auto lines = log->described();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(PlayerFixture, RequestsFollowTheParameterName)
{
    sdi::MediaPlayerDevice player;
    preparePlayer(player);
    EXPECT_EQ(player.serviceName(), "Media");
    ASSERT_NE(host.last, nullptr);
    const std::string c = "/" + std::to_string(player.contextId()) + "/";
    player.SendParameter("Play", 1.0f, 3, 1);
    player.SendParameter("Stop", 1.0f, 3, 1);
    player.SendParameter("Playback Status", 2.9f, 3, 1);
    player.SendParameter("Volume", 1.0f, 3, 1);
    player.SendParameter("Loop", static_cast<std::uint8_t>(0), 3, 0);
    player.SendParameter("Gain", std::nanf(""), 3, 0);
    player.ConfigureInstance(0, 4);
    player.SetFileSelect("a.wav", 3, 2);
    const std::vector<std::string> expected = {
        "SetPlay" + c + "{\"objectuniqueid\":3,\"play\":true,\"slotid\":1}\n",
        "SetStop" + c + "{\"objectuniqueid\":3,\"stop\":true}\n",
        "SetPlaybackStatus" + c + "{\"objectuniqueid\":3,\"playbackstatus\":2,\"slotid\":1}\n",
        "SetLoop" + c + "{\"loop\":false,\"objectuniqueid\":3}\n",
        "SetGain" + c + "{\"gain\":null,\"objectuniqueid\":3}\n",
        "configureMediaPlayerInstance" + c + "{\"numSlots\":4,\"objectuniqueid\":0}\n",
        "SetFileSelect" + c + "{\"fileselect\":\"a.wav\",\"objectuniqueid\":3,\"slotid\":2}\n",
    };
    EXPECT_EQ(host.last->sent(), expected);
}

struct StatusCase {
    float value;
    std::int32_t status;
};

TEST(MediaPlayerStatus, FloatsConvertWithoutUndefinedBehaviour)
{
    const std::vector<StatusCase> cases = {
        {2.9f, 2}, {-1.5f, -1}, {0.0f, 0}, {std::nanf(""), std::numeric_limits<std::int32_t>::min()},
        {3e9f, std::numeric_limits<std::int32_t>::min()}, {-3e9f, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(sdi::MediaPlayerDevice::statusFromFloat(c.value), c.status) << c.value;
}

TEST(MediaPlayerIds, InstanceIdsComeFromAFreeSetAndA257thIsRefused)
{
    std::vector<std::uint8_t> held;
    while (auto id = sdi::MediaPlayerDevice::takeInstanceId())
        held.push_back(*id);
    ASSERT_GE(held.size(), 1u);
    EXPECT_FALSE(sdi::MediaPlayerDevice::takeInstanceId().has_value());
    sdi::MediaPlayerDevice::giveBackInstanceId(held[0]);
    EXPECT_EQ(sdi::MediaPlayerDevice::takeInstanceId(), held[0]);
    for (std::uint8_t id : held)
        sdi::MediaPlayerDevice::giveBackInstanceId(id);
    EXPECT_EQ(sdi::MediaPlayerDevice::takeInstanceId(), std::uint8_t{0});
    sdi::MediaPlayerDevice::giveBackInstanceId(0);
}

struct PlayerResponseCase {
    const char* name;
    const char* payload;
    std::vector<std::string> seen;
    const char* line;
};

TEST_F(PlayerFixture, ResponsesReachTheirCallbacksUnlessTheServiceReportsAnError)
{
    const std::vector<PlayerResponseCase> cases = {
        {"SetPlayRsp", "{\"play\":true,\"objectuniqueid\":258,\"slotid\":1,\"playbackstatus\":0,\"error\":\"\"}",
         {"play 2 1"}, "300 MediaPlayer: OnResponse: SetPlayRsp"},
        {"SetPauseRsp", "{\"pause\":true,\"objectuniqueid\":1,\"slotid\":0,\"playbackstatus\":1,\"error\":\"busy\"}",
         {}, "500 MediaPlayer: SetPauseRsp: busy\n"},
        {"AsyncPlaybackRsp",
         "{\"objectuniqueid\":1,\"slotid\":0,\"playbackstatus\":0,\"playbackcomplete\":false,\"error\":\"eof\"}",
         {"async eof"}, "300 MediaPlayer: OnResponse: AsyncPlaybackRsp"},
        {"SetStopRsp", "{\"stop\":true,\"objectuniqueid\":1,\"error\":\"\"}", {},
         "500 MediaPlayer: OnResponse: parse error: SetStopRsp"},
        {"SetStopRsp", "{\"stop\":true,\"objectuniqueid\":1,\"playbackstatus\":2,\"error\":\"\"}", {"stop 2"},
         "300 MediaPlayer: OnResponse: SetStopRsp"},
    };
    for (const PlayerResponseCase& c : cases) {
        ObservedPlayer player;
        preparePlayer(player);
        host.last->respond(c.name, static_cast<std::int32_t>(player.contextId()), c.payload);
        ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 1; }));
        EXPECT_EQ(player.seen, c.seen) << c.name << " " << c.payload;
        EXPECT_TRUE(playerLogged(c.line)) << c.name << " " << c.payload;
        player.retire();
        log = std::make_shared<XModel::testsupport::RecordingLog>();
    }
}

TEST_F(PlayerFixture, WithoutALockProviderAResponseIsDroppedSilently)
{
    ObservedPlayer player;
    preparePlayer(player);
    player.setLockProvider({});
    host.last->respond("SetStopRsp", static_cast<std::int32_t>(player.contextId()), "{}");
    ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 1; }));
    EXPECT_TRUE(log->described().empty());
}

TEST_F(PlayerFixture, EthernetTriggerRequestsAreSentAndNeverLogged)
{
    sdi::EthernetTriggerDevice trigger;
    preparePlayer(trigger, "Trigger");
    ASSERT_NE(host.last, nullptr);
    const std::string c = "/" + std::to_string(trigger.contextId()) + "/";
    trigger.SendConnect("tcp", "192.0.2.1", 5000);
    trigger.SendMessage(7, "hello");
    trigger.SendDisconnect(7);
    const std::vector<std::string> expected = {
        "Connect" + c + "{\"ipAddr\":\"192.0.2.1\",\"port\":5000,\"type\":\"tcp\"}\n",
        "Send" + c + "{\"connectId\":7,\"message\":\"hello\"}\n",
        "Disconnect" + c + "{\"connectId\":7}\n",
    };
    EXPECT_EQ(host.last->sent(), expected);
    for (const std::string& line : log->described())
        EXPECT_EQ(line.find(" sdi: "), std::string::npos) << line;
}

} // namespace
