/*
 * Drives one control of an abstraction per table row against a simulator process and checks the
 * exact frame that results. For each row the test builds the abstraction on the device thread,
 * sends its starting state, waits until nothing is pending and discards the record. Then it sets
 * one parameter and compares the recorded frame, or the absence of one, with the row. A recorder
 * between the transport and the UDP link catches the frames. An expected word is also read back
 * from the simulator, so the object's stored value is checked too.
 */
#include "Ryn/RynDACommon/testsupport/DeviceThread.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "Ryn/RynDACommon/testsupport/XtpFrameView.h"
#include "Ryn/ZorvaDA/testsupport/FamilyMakers.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;
using ryntest::PropertyList;
using XModel::AnyValue;

// What went out: the message id, the byte offset and the first word's bit
// pattern of each frame, on its way to the UDP link of the simulator.
class SentFrames : public ryn::XtpDeviceLink {
public:
    explicit SentFrames(ryn::XtpDeviceLink& next) : next_(next) {}
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back({data[0], ryntest::frameOffset(data), length >= 15 ? ryntest::frameWordBits(data) : 0});
        }
        // Recorded first, sent second: an answer cannot arrive before its request is in the list,
        // so a take() after settled() sees the frame.
        next_.send(handle, data, length);
    }
    struct Sent {
        std::uint8_t id;
        std::uint32_t offset;
        std::uint32_t word;
    };
    std::vector<Sent> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(sent_, {});
    }

private:
    ryn::XtpDeviceLink& next_;
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

struct Written {
    std::uint32_t byteOffset;
    // Compared as bits, which tells a float from an integer: 1.0 is 0x3F800000, integer 1 is
    // 0x00000001.
    std::uint32_t word;
    std::uint8_t messageId;
};

struct WordCase {
    const char* type;
    PropertyList properties;
    const char* parameter;
    // What the two indices mean depends on the type: {3, 1} is input 3, output 1 for the matrix,
    // while {2, 0} is band 2 for the pro equalizer.
    XModel::DAParameterIndex element;
    double value;
    std::optional<Written> expected; // none: nothing goes out
};

// Offsets are in bytes, four to a word. The crossover rows fit eight words a channel: word 5 of
// channel 3 is (3 * 8 + 5) * 4 = 116. The IIR rows fit five words a band: channel 2, band 4 of six
// is band 16 overall, so its slope is word 16 * 5 + 2 = 82. In the matrix, input 3, output 1 of
// four inputs is word 1 * 4 + 3 = 7, byte 28. For the graphic equalizer {1, 5} is still word 5:
// the channel does not move it.
const std::vector<WordCase>& wordCases()
{
    // The patterns show the scaling: the expander's 0.1 goes out as 100.0 (0x42C80000), while the
    // limiter's 25.0 and the ducker's 0.5 go out as they are. Bypass is a float 1.0 in the
    // dynamics rows but the integer 1 in the biquad and IIR rows. A slope of 15 is held to 10 when
    // "maxslope" is 2, and also when it is 257, whose low byte is 1: the property must not be cut
    // to eight bits.
    static const std::vector<WordCase> cases = {
        // Dynamics: times in milliseconds where the type says so.
        {"KelZorvaExpanderDA", {}, "p_attack_time", {0, 0}, 0.1, Written{4, 0x42C80000, 0x61}},
        {"KelZorvaExpanderDA", {}, "p_bypass", {0, 0}, 1.0, Written{24, 0x3F800000, 0x61}},
        {"KelZorvaCompressorDA", {}, "p_makeup_gain", {0, 0}, 6.0, Written{0, 0x40C00000, 0x61}},
        {"KelZorvaCompressorDA", {}, "p_threshold", {0, 0}, -20.0, Written{4, 0xC1A00000, 0x61}},
        // Unchanged, and written all the same.
        {"KelZorvaCompressorDA", {}, "p_attack_time", {0, 0}, 0.05, Written{8, 0x42480000, 0x61}},
        {"KelZorvaLimiterDA", {}, "p_bypass", {0, 0}, 1.0, Written{32, 0x3F800000, 0x61}},
        {"KelZorvaLimiterDA", {}, "p_attack_time", {0, 0}, 25.0, Written{4, 0x41C80000, 0x61}},
        {"KelZorvaAGCDA", {}, "p_attack_ms", {0, 0}, 1500.0, Written{20, 0x44BB8000, 0x61}},
        {"KelZorvaAGCDA", {}, "p_limiter_auto", {0, 0}, 1.0, Written{32, 0x3F800000, 0x61}},
        // The AGC's default attack again: not forced, so not written.
        {"KelZorvaAGCDA", {}, "p_attack_ms", {0, 0}, 1000.0, std::nullopt},
        {"KelZorvaDuckerDA", {}, "p_attack_time_s", {0, 0}, 0.5, Written{8, 0x3F000000, 0x61}},
        {"KelZorvaDuckerDA", {}, "p_bypass", {0, 0}, 0.0, Written{20, 0x00000000, 0x61}},
        // Equalizers.
        {"KelZorvaBiQuadEqualizerDA",
         {{"channels", AnyValue(2u)}, {"bands", AnyValue(4u)}},
         "p_quality",
         {1, 2},
         3.5,
         Written{200, 0x40600000, 0x61}},
        {"KelZorvaBiQuadEqualizerDA",
         {{"channels", AnyValue(2u)}, {"bands", AnyValue(4u)}},
         "p_bypass",
         {1, 2},
         1.0,
         Written{(50 + 2) * 4, 0x00000001, 0x61}},
        {"KelZorvaBiQuadParameterDA",
         {{"sets", AnyValue(3u)}, {"elements", AnyValue(3u)}},
         "p_type",
         {2, 1},
         7.0,
         Written{38 * 4, 0x00000007, 0x61}},
        {"KelZorvaProEqualizerDA", {{"bands", AnyValue(3u)}}, "p_master_bypass", {0, 0}, 1.0,
         Written{0, 0x3F800000, 0x61}},
        {"KelZorvaProEqualizerDA", {{"bands", AnyValue(3u)}}, "p_bypass", {2, 0}, 1.0,
         Written{21 * 4, 0x00000001, 0x61}},
        {"KelZorvaProEqualizerDA", {{"bands", AnyValue(3u)}}, "p_slope", {1, 0}, 12.0,
         Written{16 * 4, 0x41400000, 0x61}},
        {"KelZorvaGraphicEqualizerDA",
         {{"channels", AnyValue(2u)}, {"bands", AnyValue(31u)}},
         "p_gain",
         {1, 5},
         3.0,
         Written{5 * 4, 0x40400000, 0x61}},
        {"KelZorvaGraphicEqualizerDA", {{"bands", AnyValue(31u)}}, "p_bypass", {0, 0}, 0.0,
         Written{31 * 4, 0x00000000, 0x61}},
        {"KelZorvaGraphicEqualizerDA", {{"bands", AnyValue(31u)}}, "p_flat", {0, 0}, 0.0,
         Written{32 * 4, 0x00000000, 0x61}},
        {"KelZorvaGraphicEqualizerDA", {{"bands", AnyValue(31u)}}, "p_selectivity", {0, 0}, 1.25,
         Written{33 * 4, 0x3FA00000, 0x61}},
        // Filters.
        {"KelZorvaCrossoverDA", {{"channels", AnyValue(4u)}}, "p_lp_frequency", {3, 0}, 1000.0,
         Written{116, 0x447A0000, 0x61}},
        {"KelZorvaCrossoverDA", {{"channels", AnyValue(4u)}}, "p_hp_slope", {1, 0}, 12.0,
         Written{(8 + 3) * 4, 0x0000000C, 0x61}},
        {"KelZorvaCrossoverDA", {{"channels", AnyValue(4u)}}, "p_polarity", {0, 0}, 1.0,
         Written{4, 0x3F800000, 0x61}},
        {"KelZorvaIIRFilterDA",
         {{"channels", AnyValue(3u)}, {"bands", AnyValue(6u)}},
         "p_slope",
         {2, 4},
         5.0,
         Written{82 * 4, 0x00000005, 0x61}},
        {"KelZorvaIIRFilterDA",
         {{"channels", AnyValue(3u)}, {"bands", AnyValue(6u)}},
         "p_bypass",
         {2, 4},
         1.0,
         Written{84 * 4, 0x00000001, 0x61}},
        // Only "maxslope" 1 widens the slope to 20.
        {"KelZorvaIIRFilterDA", {{"maxslope", AnyValue(1u)}}, "p_slope", {0, 0}, 15.0, Written{8, 0x0000000F, 0x61}},
        {"KelZorvaIIRFilterDA", {{"maxslope", AnyValue(2u)}}, "p_slope", {0, 0}, 15.0, Written{8, 0x0000000A, 0x61}},
        {"KelZorvaIIRFilterDA", {{"maxslope", AnyValue(257u)}}, "p_slope", {0, 0}, 15.0,
         Written{8, 0x0000000A, 0x61}},
        {"KelZorvaPhaseFilterDA", {{"channels", AnyValue(2u)}}, "p_phase", {1, 0}, 90.0, Written{16, 0x42B40000, 0x61}},
        {"KelZorvaPhaseFilterDA", {{"channels", AnyValue(2u)}}, "p_bypass", {1, 0}, 0.0, Written{20, 0x00000000, 0x61}},
        // The FIR object has no control words.
        {"KelZorvaFirFilterDA", {}, "p_frequency", {0, 0}, 2000.0, std::nullopt},
        // Matrix: output by output; an unchanged crosspoint is not written.
        {"KelZorvaMatrixMixerDA",
         {{"inputs", AnyValue(4u)}, {"outputs", AnyValue(2u)}},
         "p_gain",
         {3, 1},
         0.5,
         Written{28, 0x3F000000, 0x61}},
        {"KelZorvaMatrixMixerDA", {{"inputs", AnyValue(4u)}, {"outputs", AnyValue(2u)}}, "p_gain", {3, 1}, 0.0,
         std::nullopt},
        {"KelZorvaMatrixMixerDA", {{"inputs", AnyValue(4u)}, {"mode", AnyValue(1u)}}, "p_gain", {1, 0}, -6.0,
         Written{4, 0xC0C00000, 0x61}},
    };
    return cases;
}

// Each case's abstraction on an object of its own of device 2, whose link
// is an xtp-sim process; abstractions and handlers run on one device
// thread.
struct FamilyOverSim : ::testing::Test {
    ryntest::XtpSimProcess sim{XTP_SIM_PATH, "normal"};
    ryntest::SimRynHost host;
    ryntest::DeviceThread device;
    std::unique_ptr<ryntest::UdpXtpLink> udp;
    std::unique_ptr<SentFrames> frames;
    ryntest::RecordingOwner owner;
    std::vector<std::unique_ptr<ryn::DA_OAryn>> made;

    FamilyOverSim()
    {
        host.deviceIds["dev"] = 2;
        host.transport().setDispatcher(
            [this](std::uint8_t, std::function<void()> work) { device.post(std::move(work)); });
        // The UDP link has to exist before the recorder, which refers to it; the recorder is set
        // last so that the transport's frames pass through it.
        udp = std::make_unique<ryntest::UdpXtpLink>(host.transport(), 2, sim.port());
        frames = std::make_unique<SentFrames>(*udp);
        host.transport().setLink(2, frames.get());
    }
    ~FamilyOverSim() override
    {
        // The abstractions are destroyed on the thread they ran on, while the transport and both
        // links still exist.
        device.run([this] { made.clear(); });
        host.transport().setLink(2, udp.get());
        udp.reset();
        // One hour ahead lies past the deadline of what is still pending, so it is failed now; the
        // empty run then waits for the device thread while the fixture is still whole.
        host.transport().expire(ryn::XtpTransport::Clock::now() + 1h);
        device.run([] {});
    }
    bool settled()
    {
        return ryntest::eventually([this] { return host.transport().pendingCount() == 0; });
    }
    // The object's word at the byte offset, read back from the simulator.
    std::uint32_t wordAt(const ryn::XtpAddress& object, std::uint32_t byteOffset)
    {
        // Blocks until the handler, which runs on the device thread, fills the promise. Calling
        // this from the device thread would therefore wait for itself.
        std::promise<std::uint32_t> got;
        auto future = got.get_future();
        ryn::XtpAddress at = object;
        at.offset = byteOffset;
        host.transport().readWords(ryn::XtpMessageId::Read, at, 1,
                                   [&got](const std::vector<float>& w, std::exception_ptr e) {
                                       // A failed or empty read yields a pattern that no row
                                       // expects, so it shows up as a mismatch and not as a hang.
                                       if (e || w.empty())
                                           got.set_value(0xDEADBEEF);
                                       else
                                           got.set_value(xtp::bitsOf(w[0]));
                                   });
        return future.get();
    }
};

TEST_F(FamilyOverSim, EachControlLandsAsItsWordAtItsOffset)
{
    const std::vector<WordCase>& cases = wordCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const WordCase& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.type + " " + c.parameter);
        const std::string name = "da" + std::to_string(i);
        // An object of its own per row, row 5 getting id 0x205, keeps words written by one row
        // from satisfying another.
        host.objects[{2, "obj" + std::to_string(i)}] = static_cast<std::uint16_t>(0x200 + i);
        host.addresses["/dev/po/" + name] = "dev:0:1:obj" + std::to_string(i) + ":0";
        ryn::DA_OAryn* da = device.run([&] {
            made.push_back(ryntest::makeFamilyDA(c.type, &host, static_cast<std::int32_t>(i), name));
            ryn::DA_OAryn* d = made.back().get();
            d->setParentPO(&owner);
            // Properties such as the channel and band counts are set before initialize(), and the
            // full send afterwards brings the object to the abstraction's starting values.
            ryntest::applyProperties(*d, c.properties);
            d->initialize();
            d->sendAllParameters();
            return d;
        });
        ASSERT_TRUE(da->isAddressResolved());
        ASSERT_TRUE(settled());
        // Drops the frames of the full send. Without the wait before it, a late one could be
        // counted as the control's.
        frames->take();
        device.run([&] {
            da->setParameterNumber(da->parameterId(c.parameter), c.value, c.element);
        });
        ASSERT_TRUE(settled());
        const std::vector<SentFrames::Sent> sent = frames->take();
        if (!c.expected) {
            EXPECT_TRUE(sent.empty()) << sent.size() << " frames";
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", sent[0].word);
        EXPECT_EQ(sent[0].id, c.expected->messageId);
        EXPECT_EQ(sent[0].offset, c.expected->byteOffset);
        EXPECT_EQ(sent[0].word, c.expected->word) << hex;
        // The read-back also passes the recorder, but after its list was taken; the next round's
        // first take() throws that read frame away.
        EXPECT_EQ(wordAt(da->address(), c.expected->byteOffset), c.expected->word) << "kept by the object";
    }
    EXPECT_EQ(host.transport().failedHandlerCount(), 0u);
}

} // namespace
