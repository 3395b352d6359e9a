// What the DSP-object abstractions write on activation and in the corner
// cases of their sends, seen on a link that keeps the frames.

#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"

#include "Ryn/ZorvaDA/testsupport/DspObjectRig.h"

#include <gtest/gtest.h>

#include <set>

namespace zorva_send_tests {

using SendRig = zorvatest::DspObjectRig;

const std::vector<std::pair<std::string, unsigned>> kCounts{
    {"channels", 4}, {"stereo", 2}, {"auxes", 2}, {"groups", 1}, {"directOut", 1}};

std::set<std::uint32_t> asSet(const std::vector<std::uint32_t>& v)
{
    return {v.begin(), v.end()};
}

// Every word of the object, once: no element lands on another's word.
std::set<std::uint32_t> words(unsigned n)
{
    std::set<std::uint32_t> out;
    for (std::uint32_t i = 0; i < n; ++i)
        out.insert(4 * i);
    return out;
}

TEST(DspObjectSends, MixerActivationFillsEachWordOfItsSectionsOnce)
{
    SendRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaMixer>(kCounts, false);
    mixer->sendAllParameters();
    EXPECT_EQ(rig.offsets().size(), 46u);
    EXPECT_EQ(asSet(rig.offsets()), words(46));
    const zorva::ZorvaMixerLayout& l = mixer->layout();
    EXPECT_EQ((std::vector<std::uint32_t>{l.inputs, l.main, l.auxSends, l.auxMasters, l.groupRouting, l.groupMasters,
                                          l.direct}),
              (std::vector<std::uint32_t>{0, 20, 24, 32, 38, 42, 45}));
}

TEST(DspObjectSends, AutomaticMixerActivationAddsItsTwoSections)
{
    SendRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaAutoMixer>(kCounts, false);
    mixer->sendAllParameters();
    EXPECT_EQ(rig.offsets().size(), 60u);
    EXPECT_EQ(asSet(rig.offsets()), words(60));
    EXPECT_EQ(mixer->layout().autoPerChannel, 46u);
    EXPECT_EQ(mixer->layout().autoGlobal, 58u);
}

TEST(DspObjectSends, MixerChannelsThatGrewWaitForTheNextInitialize)
{
    SendRig rig;
    auto mixer = rig.make<zorva::DA_KelZorvaMixer>({{"channels", 2}, {"stereo", 2}}, false);
    mixer->sendAllParameters();
    rig.link.frames.clear();
    mixer->setProperty("channels", XModel::AnyValue(3u));
    mixer->resizeParameters();
    mixer->setParameterNumber(0, -6.0, {2, 0});
    EXPECT_TRUE(rig.offsets().empty()) << "channel 2's strip would be the main section's word 10";
    mixer->initialize();
    mixer->setParameterNumber(0, -7.0, {2, 0});
    EXPECT_EQ(rig.offsets(), (std::vector<std::uint32_t>{40}));
}

TEST(DspObjectSends, DelayMaxdelayBoundsTheStoredDelay)
{
    SendRig rig;
    auto delay = std::make_unique<zorva::DA_KelZorvaDelay>(&rig.host, 7, "da", nullptr);
    delay->setParentPO(&rig.owner);
    delay->setProperty("maxdelay", XModel::AnyValue(0.25f));
    delay->resizeParameters();
    delay->initialize();
    delay->setParameterNumber(0, 0.75, {0, 0});
    EXPECT_DOUBLE_EQ(delay->getParameter(0).getAsDouble({0, 0}), 0.25);
}

TEST(DspObjectSends, AnUnresolvedAddressWritesNothingAndStillHandsTheChange)
{
    SendRig rig;
    rig.host.addresses.clear();
    auto aec = rig.make<zorva::DA_KelZorvaAec>({{"channels", 1}}, false);
    ASSERT_FALSE(aec->isAddressResolved());
    aec->sendAllParameters();
    EXPECT_TRUE(rig.offsets().empty());
    EXPECT_EQ(rig.owner.handed.size(), 6u) << "the six controls reach the processing object";
}

} // namespace zorva_send_tests
