// Meters of the DSP-object abstractions: the polled mirror, its reads and
// what each meter element takes from it, answered by hand.

#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"

#include "Ryn/RynDACommon/testsupport/SimRynHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zorva_meter_tests {

using Bytes = std::vector<std::uint8_t>;

struct ReadFrame {
    std::uint64_t handle;
    Bytes bytes;
    std::uint8_t id() const { return bytes[0]; }
    std::uint32_t offset() const
    {
        return (std::uint32_t{bytes[7]} << 24) | (std::uint32_t{bytes[8]} << 16) | (std::uint32_t{bytes[9]} << 8) |
               bytes[10];
    }
    std::size_t words() const { return bytes[11] / 4u; }
};

struct KeepingLink : XtpDeviceLink {
    std::vector<ReadFrame> frames;
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        frames.push_back({handle, Bytes(data, data + length)});
    }
};

// A host with one object, a link that keeps the frames, and the means to
// answer the reads from a block of words.
struct MeterRig {
    ryntest::SimRynHost host;
    KeepingLink link;
    ryntest::RecordingOwner owner;

    MeterRig()
    {
        host.deviceIds["dev"] = 2;
        host.objects[{2, "obj1"}] = 0x0102;
        host.addresses["/dev/po/da"] = "dev:0:1:obj1:0";
        host.transport().setLink(2, &link);
    }
    ~MeterRig() { host.transport().setLink(2, nullptr); }

    template <class DA>
    std::unique_ptr<DA> make(const std::vector<std::pair<std::string, unsigned>>& counts)
    {
        auto da = std::make_unique<DA>(&host, 7, "da", nullptr);
        da->setParentPO(&owner);
        for (const auto& [name, n] : counts)
            da->setProperty(name, XModel::AnyValue(n));
        da->resizeParameters();
        da->initialize();
        da->sendAllParameters();
        link.frames.clear();
        return da;
    }
    void answer(const std::vector<float>& block)
    {
        const std::vector<ReadFrame> reads = std::exchange(link.frames, {});
        for (const ReadFrame& f : reads) {
            Bytes r(f.bytes.begin(), f.bytes.begin() + 11);
            for (std::size_t i = f.offset() / 4; i < std::min(block.size(), f.offset() / 4 + f.words()); ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &block[i], 4);
                for (int b = 0; b < 4; ++b)
                    r.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
            }
            host.transport().deliver(f.handle, r.data(), r.size());
        }
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> reads() const
    {
        std::vector<std::pair<std::uint32_t, std::size_t>> out;
        for (const ReadFrame& f : link.frames)
            out.emplace_back(f.offset(), f.words());
        return out;
    }
};

double valueOf(DA_OAryn& da, std::uint32_t id, std::int32_t x)
{
    return da.getParameter(id).getAsDouble({x, 0});
}

TEST(DspObjectMeters, LevelLedsFollowTheirChannelsLevel)
{
    MeterRig rig;
    auto level = rig.make<DA_KelZorvaLevelMonitor>({{"channels", 2}, {"leds", 2}});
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
    auto level = rig.make<DA_KelZorvaLevelMonitor>({{"channels", 1}});
    level->poll(0);
    rig.answer({-150.0f});
    level->updateMeters(18, {0, 0});
    EXPECT_EQ(valueOf(*level, 18, 0), -120.0);
}

TEST(DspObjectMeters, AnLedBeyondTheChannelsKeepsItsState)
{
    MeterRig rig;
    auto level = rig.make<DA_KelZorvaLevelMonitor>({{"channels", 1}, {"leds", 3}});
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
    auto level = rig.make<DA_KelZorvaLevelMonitor>({{"channels", 25}});
    level->poll(0);
    EXPECT_EQ(rig.reads(), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 10}, {40, 10}, {80, 5}}));
}

TEST(DspObjectMeters, EchoCancellerMetersPerChannel)
{
    MeterRig rig;
    auto aec = rig.make<DA_KelZorvaAec>({{"channels", 2}});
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
    auto aec = rig.make<DA_KelZorvaAec>({{"channels", 1}});
    aec->poll(0);
    rig.answer({0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()});
    aec->updateMeters(9, {0, 0});
    EXPECT_TRUE(aec->typedParameter<bool>(9).getValue({0, 0}));
}

TEST(DspObjectMeters, EchoCancellerChannelsThatGrewKeepTheirMeters)
{
    MeterRig rig;
    auto aec = rig.make<DA_KelZorvaAec>({{"channels", 1}});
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
    auto mixer = rig.make<DA_KelZorvaAutoMixer>({{"channels", 6}});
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
    auto mixer = rig.make<DA_KelZorvaAutoMixer>({{"channels", 14}});
    mixer->poll(0);
    EXPECT_EQ(rig.reads(), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 10}, {40, 4}}));
}

TEST(DspObjectMeters, AutomaticMixerChannelsThatGrewKeepTheirValue)
{
    MeterRig rig;
    auto mixer = rig.make<DA_KelZorvaAutoMixer>({{"channels", 2}});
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
    auto aec = rig.make<DA_KelZorvaAec>({{"channels", 1}});
    aec->poll(0);
    rig.answer({1.0f, 2.0f, 3.0f});
    aec->poll(0);
    const std::vector<ReadFrame> reads = std::exchange(rig.link.frames, {});
    ASSERT_EQ(reads.size(), 1u);
    const Bytes error{0xED, 7};
    rig.host.transport().deliver(reads[0].handle, error.data(), error.size());
    EXPECT_EQ(aec->meters(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

} // namespace zorva_meter_tests
