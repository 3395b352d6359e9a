// What each DSP-object abstraction writes for one control element, seen on
// the wire and in the word memory of xtp-sim behind it.

#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"

#include "Ryn/RynDACommon/testsupport/DeviceThread.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zorva_word_table {

using namespace std::chrono_literals;
// The tables name the abstractions and their bases as their own files do.
using namespace ryn;
using namespace zorva;

// A frame as it left for the device: id, byte offset, first word.
struct SentFrame {
    std::uint8_t id = 0;
    std::uint32_t offset = 0;
    std::uint32_t word = 0;
    std::uint8_t readBytes = 0;
};

// Records each frame, then hands it to the UDP link of xtp-sim.
class TapLink : public XtpDeviceLink {
public:
    explicit TapLink(XtpDeviceLink& next) : next_(next) {}
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        SentFrame f;
        f.id = data[0];
        f.offset = (std::uint32_t{data[7]} << 24) | (std::uint32_t{data[8]} << 16) | (std::uint32_t{data[9]} << 8) |
                   data[10];
        if (length >= 15)
            for (int b = 3; b >= 0; --b)
                f.word = (f.word << 8) | data[11 + b];
        if (length == 12)
            f.readBytes = data[11];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(f);
        }
        next_.send(handle, data, length);
    }
    std::vector<SentFrame> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(frames_, {});
    }

private:
    XtpDeviceLink& next_;
    std::mutex mutex_;
    std::vector<SentFrame> frames_;
};

using Make = std::function<std::unique_ptr<DA_OAryn>(RynHost*)>;

template <class DA>
Make make()
{
    return [](RynHost* host) { return std::make_unique<DA>(host, 7, "da", nullptr); };
}

struct Expected {
    std::uint32_t offset;
    std::uint32_t word;
    std::uint8_t id;
};

struct WordCase {
    const char* what;
    Make create;
    std::vector<std::pair<std::string, unsigned>> counts;
    std::uint32_t parameter;
    XModel::DAParameterIndex element;
    double value;
    bool force;
    std::optional<Expected> expected;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.what; }

constexpr std::uint8_t W = 0x61;
constexpr std::uint8_t AEC = 0x79;

const std::vector<std::pair<std::string, unsigned>> kMixerCounts{
    {"channels", 4}, {"stereo", 2}, {"auxes", 2}, {"groups", 1}, {"directOut", 1}};

// The cases: mixer sections 0, 20, 24, 32, 38, 42, 45, the automatic
// mixer's 46 and 58, and each type's encodings.
const std::vector<WordCase> kWordCases = {
    {"mixer strip gain, section 0", make<DA_KelZorvaMixer>(), kMixerCounts, 0, {0, 0}, -6.0, true, Expected{0, 0xC0C00000, W}},
    {"mixer main gain, section 20", make<DA_KelZorvaMixer>(), kMixerCounts, 5, {0, 0}, -3.0, true, Expected{80, 0xC0400000, W}},
    {"mixer aux send (0, 0), section 24", make<DA_KelZorvaMixer>(), kMixerCounts, 7, {0, 0}, -10.0, true, Expected{96, 0xC1200000, W}},
    {"mixer aux post fade, section 32", make<DA_KelZorvaMixer>(), kMixerCounts, 8, {0, 0}, 1.0, true, Expected{128, 0x00000001, W}},
    {"mixer group route (0, 0), section 38", make<DA_KelZorvaMixer>(), kMixerCounts, 11, {0, 0}, 1.0, true, Expected{152, 0x3F800000, W}},
    {"mixer group post fade, section 42", make<DA_KelZorvaMixer>(), kMixerCounts, 12, {0, 0}, 1.0, true, Expected{168, 0x00000001, W}},
    {"mixer direct out, section 45", make<DA_KelZorvaMixer>(), kMixerCounts, 15, {0, 0}, 1.0, true, Expected{180, 0x00000001, W}},
    {"mixer pan of channel 3 / 100", make<DA_KelZorvaMixer>(), kMixerCounts, 2, {3, 0}, 50.0, true, Expected{68, 0x3F000000, W}},
    {"mixer aux send (3, 1)", make<DA_KelZorvaMixer>(), kMixerCounts, 7, {3, 1}, 0.0, true, Expected{124, 0x00000000, W}},
    {"mixer group route (2, 0)", make<DA_KelZorvaMixer>(), kMixerCounts, 11, {2, 0}, 1.0, true, Expected{160, 0x3F800000, W}},
    {"mixer group mute 0", make<DA_KelZorvaMixer>(), kMixerCounts, 14, {0, 0}, 1.0, true, Expected{176, 0x3F800000, W}},
    {"mixer mute as the float 1.0", make<DA_KelZorvaMixer>(), kMixerCounts, 1, {0, 0}, 1.0, true, Expected{4, 0x3F800000, W}},
    {"mixer without stereo holds the main gain back", make<DA_KelZorvaMixer>(), {{"channels", 2}, {"auxes", 1}}, 5, {0, 0}, -3.0, true, std::nullopt},
    {"mixer without channels holds the strip back", make<DA_KelZorvaMixer>(), {{"channels", 0}, {"stereo", 2}}, 0, {0, 0}, -3.0, true, std::nullopt},
    {"mixer without auxes holds the aux send back", make<DA_KelZorvaMixer>(), {{"channels", 2}, {"auxes", 0}}, 7, {0, 0}, -3.0, true, std::nullopt},
    {"automatic mixer off gain, section 46", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 15, {0, 0}, -20.0, true, Expected{184, 0xC1A00000, W}},
    {"automatic mixer override of channel 3 as the integer 1", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 17, {3, 0}, 1.0, true, Expected{228, 0x00000001, W}},
    {"automatic mixer speed in ms, section 58", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 18, {0, 0}, 0.05, true, Expected{232, 0x42480000, W}},
    {"automatic mixer slope at 59", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 19, {0, 0}, 1.5, true, Expected{236, 0x3FC00000, W}},
    {"automatic mixer mute as the integer 1", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 1, {0, 0}, 1.0, true, Expected{4, 0x00000001, W}},
    {"automatic mixer without channels holds the per-channel word back", make<DA_KelZorvaAutoMixer>(), {{"channels", 0}}, 16, {0, 0}, 1.0, true, std::nullopt},
    {"automatic mixer never writes p_inp_on", make<DA_KelZorvaAutoMixer>(), kMixerCounts, 22, {0, 0}, 1.0, true, std::nullopt},
    {"router -1 on output 2", make<DA_KelZorvaRouter>(), {{"inputs", 4}, {"outputs", 3}}, 0, {2, 0}, -1.0, true, Expected{8, 0xFFFFFFFF, W}},
    {"router 3 as the integer", make<DA_KelZorvaRouter>(), {{"inputs", 4}, {"outputs", 3}}, 0, {0, 0}, 3.0, true, Expected{0, 0x00000003, W}},
    {"volume mute of set 2", make<DA_KelZorvaVolume>(), {{"sets", 3}}, 1, {2, 0}, 1.0, true, Expected{40, 0x3F800000, W}},
    {"volume gain of set 0", make<DA_KelZorvaVolume>(), {{"sets", 3}}, 0, {0, 0}, -100.0, true, Expected{12, 0xC2C80000, W}},
    {"delay of channel 1 with force", make<DA_KelZorvaDelay>(), {{"channels", 2}}, 0, {1, 0}, 0.5, true, Expected{4, 0x3F000000, W}},
    {"delay silent without force", make<DA_KelZorvaDelay>(), {{"channels", 2}}, 0, {1, 0}, 0.5, false, std::nullopt},
    {"mute has no word", make<DA_KelZorvaMute>(), {}, 0, {0, 0}, 1.0, true, std::nullopt},
    {"level offset on set 1 at word 33", make<DA_KelZorvaLevelMonitor>(), {{"sets", 2}}, 16, {1, 0}, 3.0, true, Expected{132, 0x40400000, W}},
    {"level weighting 2 as the float 2.0", make<DA_KelZorvaLevelMonitor>(), {{"sets", 2}}, 11, {0, 0}, 2.0, true, Expected{44, 0x40000000, W}},
    {"level meter is not written", make<DA_KelZorvaLevelMonitor>(), {}, 18, {0, 0}, 1.0, true, std::nullopt},
    {"echo canceller NC level of channel 1", make<DA_KelZorvaAec>(), {{"channels", 3}}, 2, {1, 0}, -20.0, true, Expected{32, 0xC1A00000, AEC}},
    {"echo canceller threshold of channel 2", make<DA_KelZorvaAec>(), {{"channels", 3}}, 5, {2, 0}, -40.0, true, Expected{68, 0xC2200000, AEC}},
    {"echo canceller ERL is not written", make<DA_KelZorvaAec>(), {{"channels", 3}}, 7, {0, 0}, 1.0, true, std::nullopt},
    {"noise level of channel 3", make<DA_KelZorvaNoiseGenerator>(), {{"channels", 4}}, 0, {3, 0}, -20.0, true, Expected{12, 0xC1A00000, W}},
    {"sweep loop type 2 as an integer", make<DA_KelZorvaSweepGenerator>(), {{"channels", 3}}, 6, {0, 0}, 2.0, true, Expected{24, 0x00000002, W}},
    {"sweep end frequency of channel 1", make<DA_KelZorvaSweepGenerator>(), {{"channels", 3}}, 1, {1, 0}, 1000.0, true, Expected{32, 0x447A0000, W}},
    {"sweep bypass of channel 2", make<DA_KelZorvaSweepGenerator>(), {{"channels", 3}}, 4, {2, 0}, 1.0, true, Expected{72, 0x3F800000, W}},
    {"tone enabled writes 0.0", make<DA_KelZorvaToneGenerator>(), {{"channels", 3}}, 0, {1, 0}, 1.0, true, Expected{12, 0x00000000, W}},
    {"tone disabled writes 1.0", make<DA_KelZorvaToneGenerator>(), {{"channels", 3}}, 0, {1, 0}, 0.0, true, Expected{12, 0x3F800000, W}},
    {"tone frequency of channel 2", make<DA_KelZorvaToneGenerator>(), {{"channels", 3}}, 2, {2, 0}, 500.0, true, Expected{32, 0x43FA0000, W}},
};

using ryntest::eventually;

// One abstraction on device 2 of a host whose link is xtp-sim, tapped.
struct WordsOverSim {
    ryntest::XtpSimProcess sim{XTP_SIM_PATH, "normal"};
    ryntest::SimRynHost host;
    ryntest::DeviceThread device;
    std::unique_ptr<ryntest::UdpXtpLink> link;
    std::unique_ptr<TapLink> tap;
    ryntest::RecordingOwner owner;
    std::unique_ptr<DA_OAryn> da;

    WordsOverSim()
    {
        host.deviceIds["dev"] = 2;
        host.objects[{2, "obj1"}] = 0x0102;
        host.addresses["/dev/po/da"] = "dev:0:1:obj1:0";
        host.transport().setDispatcher(
            [this](std::uint8_t, std::function<void()> work) { device.post(std::move(work)); });
        link = std::make_unique<ryntest::UdpXtpLink>(host.transport(), 2, sim.port());
        tap = std::make_unique<TapLink>(*link);
        host.transport().setLink(2, tap.get());
    }
    ~WordsOverSim()
    {
        if (da)
            device.run([this] { da.reset(); });
        host.transport().setLink(2, nullptr);
        link.reset();
        host.transport().expire(XtpTransport::Clock::now() + 1h);
        device.run([] {});
    }
    void create(const Make& makeDa, const std::vector<std::pair<std::string, unsigned>>& counts)
    {
        device.run([&] {
            da = makeDa(&host);
            da->setParentPO(&owner);
            for (const auto& [name, n] : counts)
                da->setProperty(name, XModel::AnyValue(n));
            da->resizeParameters();
            da->initialize();
        });
    }
    bool settled()
    {
        return eventually([this] { return host.transport().pendingCount() == 0; });
    }
    std::uint32_t wordInSim(std::uint32_t offset)
    {
        std::promise<std::vector<float>> got;
        auto future = got.get_future();
        XtpAddress a = device.run([this] { return da->address(); });
        a.offset = offset;
        host.transport().readWords(XtpMessageId::Read, a, 1, [&got](const std::vector<float>& w, std::exception_ptr e) {
            if (e)
                got.set_exception(e);
            else
                got.set_value(w);
        });
        const std::vector<float> words = future.get();
        return words.empty() ? 0xDEADBEEF : std::bit_cast<std::uint32_t>(words[0]);
    }
};

class DspObjectWordTable : public ::testing::TestWithParam<WordCase> {};

TEST_P(DspObjectWordTable, OneElementLandsAtItsWord)
{
    const WordCase& c = GetParam();
    WordsOverSim s;
    s.create(c.create, c.counts);
    ASSERT_TRUE(s.device.run([&] { return s.da->isAddressResolved(); }));
    s.device.run([&] {
        XModel::DAParameterBase& p = s.da->getParameter(c.parameter);
        p.setFromDouble(c.value, c.element);
        s.da->sendParameter(p, c.element, c.force);
    });
    ASSERT_TRUE(s.settled());
    const std::vector<SentFrame> frames = s.tap->take();
    if (!c.expected) {
        EXPECT_TRUE(frames.empty()) << "wrote " << frames.size() << " frames";
        return;
    }
    ASSERT_EQ(frames.size(), 1u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", frames[0].word);
    EXPECT_EQ(frames[0].offset, c.expected->offset);
    EXPECT_EQ(frames[0].word, c.expected->word) << "sent " << hex;
    EXPECT_EQ(frames[0].id, c.expected->id);
    EXPECT_EQ(s.wordInSim(c.expected->offset), c.expected->word) << "the word the object holds";
    EXPECT_EQ(s.host.transport().failedHandlerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DspObjectWordTable, ::testing::ValuesIn(kWordCases));

TEST(DspObjectWordsOverSim, TheEchoCancellerReadsItsMetersWithItsOwnId)
{
    WordsOverSim s;
    s.create(make<DA_KelZorvaAec>(), {{"channels", 2}});
    s.device.run([&] {
        // Its words 0 and 1 are what the read of the first channel's meters takes.
        XModel::DAParameterBase& enable = s.da->getParameter(0);
        enable.setFromDouble(1.0, {0, 0});
        s.da->sendParameter(enable, {0, 0}, true);
    });
    ASSERT_TRUE(s.settled());
    (void)s.tap->take();
    s.device.run([&] { s.da->poll(0); });
    ASSERT_TRUE(s.settled());
    const std::vector<SentFrame> frames = s.tap->take();
    ASSERT_EQ(frames.size(), 1u) << "six words in one read";
    EXPECT_EQ(frames[0].id, 0x7C);
    EXPECT_EQ(frames[0].readBytes, 24u);
    // The answer leaves the transport's pending table before its handler
    // reaches the device thread: wait for the meters it brings.
    auto* aec = static_cast<DA_KelZorvaAec*>(s.da.get());
    const std::vector<float> answered{1.0f, 0, 0, 0, 0, 0};
    std::vector<float> meters;
    EXPECT_TRUE(eventually([&] { return (meters = s.device.run([&] { return aec->meters(); })) == answered; }))
        << "meters " << ::testing::PrintToString(meters);
    EXPECT_EQ(s.host.transport().failedHandlerCount(), 0u) << "a 0x7C answer is taken";
}

} // namespace zorva_word_table
