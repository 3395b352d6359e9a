#include "Ryn/ZorvaDA/DA_KelZorvaMediaPlayer.h"

#include "Address/LocalObjectAddress.h"
#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

namespace {

using namespace XModel;

// A player object with "Stop" and three slot children, each with its
// play-back status, play and pause; two players on one host.
struct PlayerRig : ::testing::Test {
    std::unique_ptr<LibContext> context = testsupport::makeContext();
    Device device{context.get(), 7, "velmor.test.Box", "dev"};
    std::unique_ptr<ParameterDefinition<bool>> flagDefinition;
    std::unique_ptr<ParameterDefinition<unsigned int>> statusDefinition;
    ModelObject* po = nullptr;
    std::recursive_mutex deviceLock;
    sditest::ServiceHost host;
    std::unique_ptr<zorva::DA_KelZorvaMediaPlayer> player;

    PlayerRig()
    {
        context->initialize();
        context->responseLockProvider = [this](const XModel::DeviceAbstraction&) { return &deviceLock; };
        flagDefinition = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false, .step = false,
                                                    .law = "velmor.common.boolean", .name = "flag"}),
            *context);
        statusDefinition = testsupport::registered(
            *testsupport::makeDefinition(testsupport::DefinitionFields<unsigned int>{
                .min = 0u, .max = 100u, .defaultValue = 9u, .step = 1u, .law = "velmor.common.enum", .name = "status"}), *context);
        po = new ModelObject(0, "velmor.test.Box", "player");
        device.getRootObject().addChild(po);
        addFlag(*po, "Stop", 0);
        for (int slot = 1; slot <= 3; ++slot) {
            auto* child = new ModelObject(0, "velmor.test.Box", "Slot-" + std::to_string(slot));
            po->addChild(child);
            auto* status = new Parameter<unsigned int>(statusDefinition.get(), 0, child);
            status->setName("PlaybackStatus");
            child->addParameter(status, "PlaybackStatus");
            addFlag(*child, "Play", 1);
            addFlag(*child, "Pause", 2);
        }
        player = makePlayer();
    }
    ~PlayerRig() override { player.reset(); }

    void addFlag(ModelObject& object, const char* name, std::uint32_t id)
    {
        auto* p = new Parameter<bool>(flagDefinition.get(), id, &object);
        p->setName(name);
        object.addParameter(p, name);
    }
    std::unique_ptr<zorva::DA_KelZorvaMediaPlayer> makePlayer()
    {
        auto da = std::make_unique<zorva::DA_KelZorvaMediaPlayer>(&host, 4, "player", nullptr);
        da->setParentPO(po);
        da->setProperty("slots", AnyValue(3u));
        da->completeSetup();
        return da;
    }
    double slotValue(int slot, const char* name)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        return po->findChild("Slot-" + std::to_string(slot), kAdministratorAddress)
            .findParameter(name, false, kAdministratorAddress)
            ->getNumber(kAdministratorAddress, {});
    }
    void answer(const std::string& name, const std::string& payload)
    {
        const std::size_t before = host.last->delivered();
        host.last->respond(name, static_cast<std::int32_t>(player->contextId()), payload);
        ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == before + 1; }));
    }
};

TEST_F(PlayerRig, TwoPlayersShareMediaAndTheLastClosesIt)
{
    const std::size_t before = sdi::Device::channelTableSize();
    player->initialize();
    auto second = makePlayer();
    second->initialize();
    EXPECT_EQ(host.askedFor(), std::vector<std::string>{"Media"});
    ASSERT_TRUE(player->instanceId() && second->instanceId());
    EXPECT_NE(*player->instanceId(), *second->instanceId());
    EXPECT_EQ(sdi::Device::channelTableSize(), before + 1);
    player->release();
    EXPECT_EQ(sdi::Device::channelTableSize(), before + 1);
    second.reset();
    EXPECT_EQ(sdi::Device::channelTableSize(), before);
}

TEST_F(PlayerRig, A257thLivePlayerIsRefused)
{
    std::vector<std::uint8_t> taken;
    while (auto id = sdi::MediaPlayerDevice::takeInstanceId())
        taken.push_back(*id);
    player->initialize();
    EXPECT_FALSE(player->isInitialized());
    for (std::uint8_t id : taken)
        sdi::MediaPlayerDevice::giveBackInstanceId(id);
    player->initialize();
    EXPECT_TRUE(player->isInitialized());
}

TEST_F(PlayerRig, AsyncPlaybackUpdatesItsSlotAndStopUpdatesEverySlot)
{
    player->initialize();
    const std::size_t sentBefore = host.last->sent().size();
    answer("AsyncPlaybackRsp",
           "{\"objectuniqueid\":0,\"slotid\":0,\"playbackstatus\":0,\"playbackcomplete\":true,\"error\":\"\"}");
    EXPECT_EQ(slotValue(1, "PlaybackStatus"), 0.0);
    EXPECT_EQ(slotValue(1, "Play"), 1.0);
    EXPECT_EQ(slotValue(1, "Pause"), 0.0);
    EXPECT_EQ(slotValue(2, "PlaybackStatus"), 9.0);
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        EXPECT_TRUE(player->parameterValue<bool>(1, {0, 0}));
    }
    // The device's own report is not sent back as a "SetPlay".
    EXPECT_EQ(host.last->sent().size(), sentBefore);
    answer("SetStopRsp", "{\"stop\":true,\"objectuniqueid\":0,\"playbackstatus\":2,\"error\":\"\"}");
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(slotValue(slot, "PlaybackStatus"), 2.0) << slot;
        EXPECT_EQ(slotValue(slot, "Play"), 0.0) << slot;
    }
}

TEST_F(PlayerRig, PlayAtASlotSendsItsSlotAndFalseSendsNothing)
{
    player->initialize();
    const std::size_t from = host.last->sent().size();
    player->typedParameter<bool>(1).setValue(true, {2, 0});
    player->sendParameter(player->parameter(1), {2, 0}, true);
    player->typedParameter<bool>(1).setValue(false, {2, 0});
    player->sendParameter(player->parameter(1), {2, 0}, true);
    const auto sent = host.last->sent();
    ASSERT_EQ(sent.size(), from + 1);
    EXPECT_EQ(sent.back(), "SetPlay/" + std::to_string(player->contextId()) + "/{\"objectuniqueid\":" +
                               std::to_string(*player->instanceId()) + ",\"play\":true,\"slotid\":2}\n");
}

TEST_F(PlayerRig, ConfigureFollowsStereo)
{
    player->setProperty("stereo", AnyValue(0u));
    EXPECT_EQ(player->configure("m", DspSettings{}).OutputBuffers, std::vector<std::int32_t>{0});
    player->setProperty("stereo", AnyValue(1u));
    EXPECT_EQ(player->configure("m", DspSettings{}).OutputBuffers, (std::vector<std::int32_t>{0, 1}));
}

// Two players against svc-sim: one channel "Media", play-back reports per
// slot and a stop for every slot.
struct PlayersOverSvcSim : PlayerRig {
    ryntest::XtpSimProcess sim{SVC_SIM_PATH};
    PlayersOverSvcSim() { host.simPort = sim.port(); }
    void pressUnderLock(zorva::DA_KelZorvaMediaPlayer& da, std::int32_t id, std::int32_t slot)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        da.typedParameter<bool>(id).setValue(true, {slot, 0});
        da.sendParameter(da.parameter(id), {slot, 0}, true);
    }
};

TEST_F(PlayersOverSvcSim, PlayReportsReachTheirSlotAndStopReachesEverySlot)
{
    player->initialize();
    auto second = makePlayer();
    second->initialize();
    EXPECT_EQ(host.askedFor(), std::vector<std::string>{"Media"});
    ASSERT_NE(host.lastSim, nullptr);
    ASSERT_TRUE(host.lastSim->connected());
    pressUnderLock(*player, 1, 1);
    ASSERT_TRUE(ryntest::eventually([&] { return slotValue(2, "Play") == 1.0; }));
    EXPECT_EQ(slotValue(2, "PlaybackStatus"), 0.0);
    EXPECT_EQ(slotValue(1, "PlaybackStatus"), 9.0);
    pressUnderLock(*second, 3, 0);
    ASSERT_TRUE(ryntest::eventually([&] { return slotValue(3, "PlaybackStatus") == 2.0; }));
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(slotValue(slot, "PlaybackStatus"), 2.0) << slot;
        EXPECT_EQ(slotValue(slot, "Play"), 0.0) << slot;
    }
}

} // namespace
