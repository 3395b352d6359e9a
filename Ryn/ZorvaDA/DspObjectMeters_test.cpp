// Meters of the DSP-object abstractions: the polled mirror, its reads and
// what each meter element takes from it, answered by hand.

#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"

#include "Ryn/ZorvaDA/testsupport/DspObjectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorva_meter_tests {

using Bytes = std::vector<std::uint8_t>;
using MeterRig = zorvatest::DspObjectRig;

double valueOf(ryn::DA_OAryn& da, std::uint32_t id, std::int32_t x)
{
    return da.getParameter(id).getAsDouble({x, 0});
}

TEST(DspObjectMeters, LevelLedsFollowTheirChannelsLevel)
{
    MeterRig rig;
    auto level = rig.make<zorva::DA_KelZorvaLevelMonitor>({{"channels", 2}, {"leds", 2}});
    level->poll(0);
    rig.answer({-20.5f, 0.3f});
    level->updateMeters(18, {1, 0});
    EXPECT_FLOAT_EQ(static_cast<float>(valueOf(*level, 18, 1)), 0.3f);
    level->updateMeters(20, {0, 0});
    level->updateMeters(20, {1, 0});
    EXPECT_EQ(valueOf(*level, 20, 0), 0.0);
    EXPECT_EQ(valueOf(*level, 20, 1), 1.0);
    EXPECT_EQ(level->getParameter(19).getAsDouble({0, 0}), 0.0) << "the clip meter is never fed";
}

TEST(DspObjectMeters, ALevelBelowTheMeterFloorIsLimited)
{
    MeterRig rig;
    auto level = rig.make<zorva::DA_KelZorvaLevelMonitor>({{"channels", 1}});
    level->poll(0);
    rig.answer({-150.0f});
    level->updateMeters(18, {0, 0});
    EXPECT_EQ(valueOf(*level, 18, 0), -120.0);
}

TEST(DspObjectMeters, AnLedBeyondTheChannelsKeepsItsState)
{
    MeterRig rig;
    auto level = rig.make<zorva::DA_KelZorvaLevelMonitor>({{"channels", 1}, {"leds", 3}});
    auto& led = level->typedParameter<bool>(20);
    led.setValue(true, {2, 0});
    level->poll(0);
    rig.answer({5.0f});
    level->updateMeters(20, {0, 0});
    level->updateMeters(20, {2, 0});
    EXPECT_TRUE(led.getValue({0, 0}));
    EXPECT_TRUE(led.getValue({2, 0})) << "no meter word for it: unchanged";
}

TEST(DspObjectMeters, LevelPollReadsInChunksOfTen)
{
    MeterRig rig;
    auto level = rig.make<zorva::DA_KelZorvaLevelMonitor>({{"channels", 25}});
    level->poll(0);
    EXPECT_EQ(rig.reads(), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 10}, {40, 10}, {80, 5}}));
}

TEST(DspObjectMeters, EchoCancellerMetersPerChannel)
{
    MeterRig rig;
    auto aec = rig.make<zorva::DA_KelZorvaAec>({{"channels", 2}});
    aec->poll(0);
    ASSERT_EQ(rig.link.frames.size(), 1u);
    EXPECT_EQ(rig.link.frames[0].id(), 0x7C);
    rig.answer({-12.0f, 8.5f, 0.0f, 3.0f, 25.0f, 1.0f});
    for (std::uint32_t id : {7u, 8u, 9u})
        for (std::int32_t x : {0, 1})
            aec->updateMeters(static_cast<std::int32_t>(id), {x, 0});
    EXPECT_EQ(valueOf(*aec, 7, 0), -12.0);
    EXPECT_EQ(valueOf(*aec, 7, 1), 3.0);
    EXPECT_EQ(valueOf(*aec, 8, 0), 8.5);
    EXPECT_EQ(valueOf(*aec, 8, 1), 20.0) << "25 limited";
    EXPECT_EQ(valueOf(*aec, 9, 0), 0.0);
    EXPECT_EQ(valueOf(*aec, 9, 1), 1.0);
    EXPECT_TRUE(rig.link.frames.empty()) << "read-only elements are never written";
}

TEST(DspObjectMeters, ANaNActivityWordCountsAsActive)
{
    MeterRig rig;
    auto aec = rig.make<zorva::DA_KelZorvaAec>({{"channels", 1}});
    aec->poll(0);
    rig.answer({0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()});
    aec->updateMeters(9, {0, 0});
    EXPECT_TRUE(aec->typedParameter<bool>(9).getValue({0, 0}));
}

TEST(DspObjectMeters, EchoCancellerChannelsThatGrewKeepTheirMeters)
{
    MeterRig rig;
    auto aec = rig.make<zorva::DA_KelZorvaAec>({{"channels", 1}});
    aec->poll(0);
    rig.answer({4.0f, 5.0f, 1.0f});
    aec->setProperty("channels", XModel::AnyValue(2u));
    aec->resizeParameters();
    aec->typedParameter<bool>(9).setValue(true, {1, 0});
    for (std::uint32_t id : {7u, 8u, 9u})
        aec->updateMeters(static_cast<std::int32_t>(id), {1, 0});
    EXPECT_EQ(valueOf(*aec, 7, 1), -30.0);
    EXPECT_EQ(valueOf(*aec, 8, 1), -30.0);
    EXPECT_EQ(valueOf(*aec, 9, 1), 1.0);
    aec->updateMeters(7, {0, 0});
    EXPECT_EQ(valueOf(*aec, 7, 0), 4.0) << "the channel the mirror covers still follows it";
}

TEST(DspObjectMeters, AutomaticMixerChannelOnFollowsTheMirror)
{
    MeterRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaAutoMixer>({{"channels", 6}});
    EXPECT_EQ(mixer->meters(), std::vector<float>(6, 0.0f));
    mixer->poll(0);
    EXPECT_EQ(rig.reads(), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 6}}));
    rig.answer({0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f});
    mixer->updateMeters(22, {3, 0});
    EXPECT_EQ(valueOf(*mixer, 22, 3), 0.5);
    mixer->updateMeters(21, {1, 0});
    mixer->updateMeters(0, {1, 0});
    EXPECT_EQ(valueOf(*mixer, 22, 1), 0.0) << "only id 22 takes the mirror";
}

TEST(DspObjectMeters, AutomaticMixerPollsFourteenChannelsInTwoReads)
{
    MeterRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaAutoMixer>({{"channels", 14}});
    mixer->poll(0);
    EXPECT_EQ(rig.reads(), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 10}, {40, 4}}));
}

TEST(DspObjectMeters, AutomaticMixerChannelsThatGrewKeepTheirValue)
{
    MeterRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaAutoMixer>({{"channels", 2}});
    mixer->poll(0);
    rig.answer({1.0f, 1.0f});
    mixer->setProperty("channels", XModel::AnyValue(4u));
    mixer->resizeParameters();
    mixer->setParameterValue(22, 0.25, {3, 0});
    mixer->updateMeters(22, {3, 0});
    EXPECT_EQ(valueOf(*mixer, 22, 3), 0.25);
    mixer->updateMeters(22, {1, 0});
    EXPECT_EQ(valueOf(*mixer, 22, 1), 1.0);
}

TEST(DspObjectMeters, AFailedReadLeavesTheMirror)
{
    MeterRig rig;
    auto aec = rig.make<zorva::DA_KelZorvaAec>({{"channels", 1}});
    aec->poll(0);
    rig.answer({1.0f, 2.0f, 3.0f});
    aec->poll(0);
    const std::vector<zorvatest::KeptFrame> reads = std::exchange(rig.link.frames, {});
    ASSERT_EQ(reads.size(), 1u);
    const Bytes error{0xED, 7};
    rig.host.transport().deliver(reads[0].handle, error.data(), error.size());
    EXPECT_EQ(aec->meters(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

} // namespace zorva_meter_tests
