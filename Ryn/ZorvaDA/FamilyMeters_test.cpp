/*
 * Runs the family's abstractions against a simulated host whose device link keeps the frames it is
 * given, so a test can count writes, look at offsets and answer reads itself. A poll sends reads,
 * the answers fill a mirror inside the object, and onParameterChanged brings a mirrored word into
 * its meter parameter. The tests cover read sizes, the moment at which counts and ranges take
 * effect, wrong value types, unresolved addresses and creation through a factory.
 */
#include "Ryn/RynDACommon/testsupport/HostCreator.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/XtpFrameView.h"
#include "Ryn/ZorvaDA/testsupport/FamilyMakers.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ryntest::PropertyList;
using XModel::AnyValue;
using Bytes = std::vector<std::uint8_t>;

// Holds write frames as well as reads. Byte 0 is the id and, in a read, byte 11 is the number of
// bytes asked for.
struct ReadFrame {
    std::uint64_t handle;
    Bytes bytes;
    std::uint8_t id() const { return bytes[0]; }
    std::uint32_t offset() const { return ryntest::frameOffset(bytes.data()); }
};

// Keeps every frame; the test answers them.
struct HeldFrames : ryn::XtpDeviceLink {
    std::vector<ReadFrame> frames;
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        frames.push_back({handle, Bytes(data, data + length)});
    }
};

struct FamilyMeters : ::testing::Test {
    ryntest::SimRynHost host;
    HeldFrames link;
    ryntest::RecordingOwner owner;

    FamilyMeters()
    {
        // The id 2 given to "dev" also keys the object and the link. All three must agree, or the
        // frames would not reach the link held here.
        host.deviceIds["dev"] = 2;
        host.objects[{2, "obj"}] = 0x0300;
        host.addresses["/dev/po/da"] = "dev:0:1:obj:0";
        host.transport().setLink(2, &link);
    }
    // The link is declared after the host and so destroyed before it; the pointer is taken back
    // first.
    ~FamilyMeters() override { host.transport().setLink(2, nullptr); }

    // Properties are set before initialize, because that is where counts and ranges are taken from
    // them. The full send and the two clears then leave a known start, so a test sees just the
    // frames and hand-ons it causes itself.
    std::unique_ptr<ryn::DA_OAryn> make(const char* type, const PropertyList& properties)
    {
        std::unique_ptr<ryn::DA_OAryn> da = ryntest::makeFamilyDA(type, &host, 1, "da");
        da->setParentPO(&owner);
        ryntest::applyProperties(*da, properties);
        da->initialize();
        EXPECT_TRUE(da->isAddressResolved());
        da->sendAllParameters();
        link.frames.clear();
        owner.handed.clear();
        return da;
    }
    // Polls and answers every read from the block, word for word.
    void pollWith(ryn::DA_OAryn& da, const std::vector<float>& block)
    {
        da.poll(0);
        // Takes the frames out first, so the loop does not run over a vector that a send during
        // deliver could grow.
        const std::vector<ReadFrame> reads = std::exchange(link.frames, {});
        for (const ReadFrame& f : reads) {
            // The answer repeats the request's first 11 bytes and appends the words. A read of 16
            // bytes at offset 0 gets words 0 to 3, 11 + 16 = 27 bytes in all. If the block ends
            // sooner, the answer is shorter.
            Bytes r(f.bytes.begin(), f.bytes.begin() + 11);
            const std::size_t from = f.offset() / 4;
            for (std::size_t w = 0; w < f.bytes[11] / 4u && from + w < block.size(); ++w) {
                // memcpy takes the float's bits unconverted, and they go low byte first: 1.0f is
                // 0x3F800000 and is sent as 00 00 80 3F.
                std::uint32_t bits;
                std::memcpy(&bits, &block[from + w], 4);
                for (int b = 0; b < 4; ++b)
                    r.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
            }
            host.transport().deliver(f.handle, r.data(), r.size());
        }
    }
    // The reads a poll asks for, as (byte offset, byte count).
    std::vector<std::pair<std::uint32_t, std::uint8_t>> readsOfPoll(ryn::DA_OAryn& da)
    {
        da.poll(0);
        std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
        for (const ReadFrame& f : std::exchange(link.frames, {})) {
            EXPECT_EQ(f.id(), 0x6A);
            out.emplace_back(f.offset(), f.bytes[11]);
        }
        return out;
    }
    // Announces the change before reading, which lets the object bring the polled word into the
    // parameter.
    static double meter(ryn::DA_OAryn& da, const char* name, XModel::DAParameterIndex at)
    {
        const std::uint32_t id = da.parameterId(name);
        da.onParameterChanged(da.getParameter(id), at);
        return da.getParameter(id).getAsDouble(at);
    }
};

using Reads = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// The block has one entry for each word read, but expected has one for each channel, so the two
// can differ in length.
struct MeterCase {
    const char* type;
    PropertyList properties;
    const char* meter;
    Reads reads;                   // what one poll asks for
    std::vector<float> block;      // the object's readable words
    std::vector<double> expected;  // the meter element by element after the poll
};

// Elements whose word the mirror does not hold keep their earlier reading,
// preset here to 7.0.
constexpr double kEarlier = 7.0;

// Read sizes are in bytes: four compressor channels ask for 16. With two channels and mode 2 the
// compressor asks for 4, so the 5 goes to element 0 and element 1 still shows the preset 7.0.
TEST_F(FamilyMeters, EachMeterElementReadsItsWordAndOnlyItsWord)
{
    const std::vector<MeterCase> cases = {
        {"KelZorvaCompressorDA", {{"channels", AnyValue(4u)}}, "p_gain_reduction", {{0, 16}}, {1, 2, 3, 4},
         {1, 2, 3, 4}},
        // One word for all channels when "mode" is not 0.
        {"KelZorvaCompressorDA", {{"channels", AnyValue(2u)}, {"mode", AnyValue(2u)}}, "p_gain_reduction", {{0, 4}},
         {5}, {5, kEarlier}},
        {"KelZorvaLimiterDA",
         {{"channels", AnyValue(4u)}, {"mode", AnyValue(0u)}},
         "p_gain_reduction_db", {{0, 16}}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"KelZorvaLimiterDA", {{"channels", AnyValue(3u)}}, "p_gain_reduction_db", {{0, 4}}, {9}, {9, kEarlier, kEarlier}},
        {"KelZorvaLimiterDA",
         {{"channels", AnyValue(2u)}, {"mode", AnyValue(0u)}, {"sidechain", AnyValue(1u)}},
         "p_gain_reduction_db", {{0, 4}}, {3}, {3, kEarlier}},
        // Two words whatever the channel count.
        {"KelZorvaAGCDA", {{"channels", AnyValue(3u)}}, "p_gain_reduction", {{0, 8}}, {-3, 4}, {-3, 4, kEarlier}},
        {"KelZorvaDuckerDA", {}, "p_gain_reduction_db", {{0, 4}}, {12}, {12}},
        // Declared, never read back.
        {"KelZorvaExpanderDA", {{"channels", AnyValue(2u)}}, "p_gain_reduction", {}, {}, {kEarlier, kEarlier}},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<ryn::DA_OAryn> da = make(c.type, c.properties);
        const std::uint32_t id = da->parameterId(c.meter);
        // No block contains the preset value, so an element left alone can be told from one that
        // was written.
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            da->setParameterValue(id, kEarlier, XModel::DAParameterIndex{static_cast<std::int32_t>(x), 0});
        EXPECT_EQ(readsOfPoll(*da), c.reads);
        pollWith(*da, c.block);
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_DOUBLE_EQ(meter(*da, c.meter, {static_cast<std::int32_t>(x), 0}), c.expected[x]) << "element " << x;
    }
}

// Sidechain 2 with mode 0 gives initialize no size for the mirror, so a new object has nothing to
// read and one already sized keeps its four words. Sidechain 1 does give a size: the mirror
// becomes one word, reset to 0.
TEST_F(FamilyMeters, ALimiterWithoutASizeKeepsItsMirror)
{
    auto none = make("KelZorvaLimiterDA", {{"sidechain", AnyValue(2u)}, {"mode", AnyValue(0u)}});
    EXPECT_TRUE(readsOfPoll(*none).empty()) << "never sized";

    auto four = make("KelZorvaLimiterDA", {{"channels", AnyValue(4u)}, {"mode", AnyValue(0u)}});
    pollWith(*four, {1, 2, 3, 4});
    four->setProperty("sidechain", AnyValue(2u));
    four->initialize();
    EXPECT_EQ(dynamic_cast<zorva::DA_KelZorvaLimiter&>(*four).meters(), (std::vector<float>{1, 2, 3, 4}));
    four->setProperty("sidechain", AnyValue(1u));
    four->initialize();
    EXPECT_EQ(dynamic_cast<zorva::DA_KelZorvaLimiter&>(*four).meters(), std::vector<float>(1, 0.0f));
}

// An unforced AGC send returns false and reaches neither the link nor the parent. With force, the
// same unchanged value gives one frame and one hand-on.
TEST_F(FamilyMeters, TheDuckerStartsBypassedAndTheAgcWritesOnlyWhenForced)
{
    auto ducker = make("KelZorvaDuckerDA", {});
    EXPECT_EQ(ducker->getParameter(5).getAsDouble({0, 0}), 1.0);

    auto agc = make("KelZorvaAGCDA", {});
    XModel::DAParameterBase& attack = agc->getParameter(5);
    // Unforced, the base hands nothing on either, and says so.
    EXPECT_FALSE(agc->sendParameter(attack, {0, 0}, false));
    EXPECT_TRUE(link.frames.empty());
    EXPECT_TRUE(agc->sendParameter(attack, {0, 0}, true));
    EXPECT_EQ(link.frames.size(), 1u);
    EXPECT_EQ(owner.handed.size(), 1u);
}

TEST_F(FamilyMeters, AnUnresolvedAbstractionWritesNothingAndStillTellsItsParent)
{
    // With no addresses known to the host, initialize cannot resolve one. sendParameter still
    // returns true and hands the value to the parent once, so a true result does not prove that
    // anything went to the device.
    host.addresses.clear();
    for (const char* type : {"KelZorvaExpanderDA", "KelZorvaCompressorDA", "KelZorvaLimiterDA", "KelZorvaAGCDA",
                             "KelZorvaDuckerDA", "KelZorvaBiQuadEqualizerDA", "KelZorvaBiQuadParameterDA",
                             "KelZorvaProEqualizerDA", "KelZorvaGraphicEqualizerDA", "KelZorvaCrossoverDA",
                             "KelZorvaFirFilterDA", "KelZorvaIIRFilterDA", "KelZorvaPhaseFilterDA",
                             "KelZorvaMatrixMixerDA"}) {
        SCOPED_TRACE(type);
        std::unique_ptr<ryn::DA_OAryn> da = ryntest::makeFamilyDA(type, &host, 1, "da");
        da->setParentPO(&owner);
        da->initialize();
        ASSERT_FALSE(da->isAddressResolved());
        // Cleared after initialize, so the count of 1 below belongs to the single send.
        owner.handed.clear();
        EXPECT_TRUE(da->sendParameter(da->getParameter(0), {0, 0}, true));
        da->poll(0);
        EXPECT_TRUE(link.frames.empty());
        EXPECT_EQ(owner.handed.size(), 1u);
    }
}

TEST_F(FamilyMeters, TheCountIsOneUntilInitialize)
{
    zorva::DA_KelZorvaBiQuadEqualizer eq(&host, 1, "da", nullptr);
    eq.setParentPO(&owner);
    eq.setProperty("channels", AnyValue(2u));
    eq.setProperty("bands", AnyValue(4u));
    // Done by hand because the class's own initialize is not run here; element (1, 2) needs the
    // two channels by four bands to exist.
    eq.resizeParameters();
    // The qualified call runs just the base's initialize, which resolves the address but leaves
    // the band count alone.
    eq.DA_OAryn::initialize();
    ASSERT_TRUE(eq.isAddressResolved());
    EXPECT_EQ(eq.bandCount(), 1u);
    // Element (1, 2) at (1 + 2) x 8 + 2 while the band count is still 1.
    eq.sendParameter(eq.getParameter(2), {1, 2}, true);
    ASSERT_EQ(link.frames.size(), 1u);
    // 26 words are 104 bytes. With a band count of 4 the same element would be at (4 + 2) x 8 + 2
    // = 50 words, or 200 bytes.
    EXPECT_EQ(link.frames[0].offset(), 4u * 26);
}

// A maxslope of exactly 1 raises the slope's maximum from 10 to 20, and a later 0 does not lower
// it. 257 leaves it at 10, although configure puts its low byte, 1, into the record.
TEST_F(FamilyMeters, TheIirSlopeWidensOnlyForMaxslopeOneAndStaysWide)
{
    auto wide = make("KelZorvaIIRFilterDA", {{"maxslope", AnyValue(1u)}});
    auto& slope = dynamic_cast<XModel::DAParameter<unsigned int>&>(wide->getParameter(2));
    EXPECT_EQ(slope.getMax(), 20u);
    wide->setParameterNumber(2, 25.0, {0, 0});
    EXPECT_EQ(slope.getValue({0, 0}), 20u);
    wide->setProperty("maxslope", AnyValue(0u));
    wide->initialize();
    EXPECT_EQ(slope.getMax(), 20u) << "not lowered again";

    auto narrow = make("KelZorvaIIRFilterDA", {{"maxslope", AnyValue(257u)}});
    EXPECT_EQ(dynamic_cast<XModel::DAParameter<unsigned int>&>(narrow->getParameter(2)).getMax(), 10u);
}

// Mode 1 moves the gain's range to -128..0 and its default to -128, while mode 2 has 0..1. Values
// already held are not reset: element (1, 0) keeps 0.0, now the top of the range. An element added
// by a later resize starts at -128.
TEST_F(FamilyMeters, TheMatrixInDbWidensItsGainAndKeepsWhatItHeld)
{
    auto db = make("KelZorvaMatrixMixerDA", {{"inputs", AnyValue(2u)}, {"mode", AnyValue(1u)}});
    auto& gain = dynamic_cast<XModel::DAParameter<float>&>(db->getParameter(0));
    EXPECT_EQ(gain.getMin(), -128.0f);
    EXPECT_EQ(gain.getMax(), 0.0f);
    EXPECT_EQ(gain.getDefault(), -128.0f);
    EXPECT_EQ(gain.getValue({1, 0}), 0.0f) << "held before the range moved";
    db->setProperty("outputs", AnyValue(2u));
    db->resizeParameters();
    EXPECT_EQ(gain.getValue({1, 1}), -128.0f) << "added with the new default";

    auto two = make("KelZorvaMatrixMixerDA", {{"mode", AnyValue(2u)}});
    auto& linear = dynamic_cast<XModel::DAParameter<float>&>(two->getParameter(0));
    EXPECT_EQ(linear.getMin(), 0.0f);
    EXPECT_EQ(linear.getMax(), 1.0f);
}

// Element (1, 1) lies one full row of inputs plus one word in. The property says 3 but initialize
// ran with 4, so the offset is 4 x 5 = 20 bytes; a stride of 3 would give 16. After a change of
// "inputs", initialize must run before writes follow the new layout.
TEST_F(FamilyMeters, TheMatrixStrideChangesOnlyAtInitialize)
{
    auto m = make("KelZorvaMatrixMixerDA", {{"inputs", AnyValue(4u)}, {"outputs", AnyValue(2u)}});
    m->setProperty("inputs", AnyValue(3u));
    m->setParameterNumber(0, 0.25, {1, 1});
    ASSERT_EQ(link.frames.size(), 1u);
    EXPECT_EQ(link.frames[0].offset(), 4u * (4 + 1));
}

} // namespace

namespace {

struct TypeCheckCase {
    const char* type;
    std::uint32_t id;
};

// A record whose control of that id holds another value type than the
// type's encoding needs, as a stream from elsewhere could carry it.
void replaceWithOtherType(ryn::DA_OAryn& da, std::uint32_t id)
{
    const XModel::DAParameterBase& real = da.getParameter(id);
    XModel::DeviceAbstractionInterface other(da.getTypeName());
    // Id and name come from the real control, so the stream addresses the same one. Type 6 is
    // replaced by an unsigned control and any other type by a float one.
    if (real.getType() == 6)
        other.addUInt32Parameter({.id = id, .name = real.getName(), .min = 0, .max = 100, .defaultValue = 1});
    else
        other.addFloatParameter({.id = id, .name = real.getName(), .min = 0.0f, .max = 100.0f, .defaultValue = 1.0f});
    XModel::DeviceAbstraction source(other, da.getTypeName(), da.getName());
    XModel::MemoryStream stream;
    source.serialize(stream);
    da.deserialize(stream);
}

// The type is checked before either effect, so a failed send leaves neither a frame nor a hand-on,
// and the parent does not learn of a value the device never got.
TEST_F(FamilyMeters, AControlOfAnotherValueTypeFailsBeforeAnythingIsSent)
{
    const std::vector<TypeCheckCase> cases = {
        {"KelZorvaExpanderDA", 6},         {"KelZorvaExpanderDA", 1},     {"KelZorvaCompressorDA", 7},
        {"KelZorvaLimiterDA", 5},          {"KelZorvaLimiterDA", 0},      {"KelZorvaAGCDA", 0},
        {"KelZorvaAGCDA", 10},             {"KelZorvaDuckerDA", 5},       {"KelZorvaBiQuadEqualizerDA", 3},
        {"KelZorvaBiQuadParameterDA", 4},  {"KelZorvaProEqualizerDA", 0}, {"KelZorvaProEqualizerDA", 7},
        {"KelZorvaGraphicEqualizerDA", 2}, {"KelZorvaCrossoverDA", 3},    {"KelZorvaFirFilterDA", 1},
        {"KelZorvaFirFilterDA", 3},        {"KelZorvaIIRFilterDA", 4},    {"KelZorvaPhaseFilterDA", 2},
        {"KelZorvaMatrixMixerDA", 0},
    };
    for (const TypeCheckCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
        std::unique_ptr<ryn::DA_OAryn> da = make(c.type, {});
        replaceWithOtherType(*da, c.id);
        // The parameter is fetched anew, since a reference taken before the deserialize could
        // belong to the replaced control.
        EXPECT_THROW(da->sendParameter(da->getParameter(c.id), {0, 0}, true), XModel::BadDAParameterTypeException);
        EXPECT_TRUE(link.frames.empty());
        EXPECT_TRUE(owner.handed.empty()) << "the base is not reached";
    }
}

} // namespace

namespace {

// create is not given the host; the creator carries it and must pass it on, which the host() check
// confirms for each type.
TEST_F(FamilyMeters, ACreatorMakesEachTypeWithItsHostAndActivationWritesEachControlOnce)
{
    XModel::DeviceAbstractionFactory factory;
    ryntest::HostCreator creator(&host);
    creator.add<zorva::DA_KelZorvaExpander, zorva::DA_KelZorvaExpanderInterface>();
    creator.add<zorva::DA_KelZorvaCompressor, zorva::DA_KelZorvaCompressorInterface>();
    creator.add<zorva::DA_KelZorvaLimiter, zorva::DA_KelZorvaLimiterInterface>();
    creator.add<zorva::DA_KelZorvaAGC, zorva::DA_KelZorvaAGCInterface>();
    creator.add<zorva::DA_KelZorvaDucker, zorva::DA_KelZorvaDuckerInterface>();
    creator.add<zorva::DA_KelZorvaBiQuadEqualizer, zorva::DA_KelZorvaBiQuadEqualizerInterface>();
    creator.add<zorva::DA_KelZorvaBiQuadParameter, zorva::DA_KelZorvaBiQuadParameterInterface>();
    creator.add<zorva::DA_KelZorvaProEqualizer, zorva::DA_KelZorvaProEqualizerInterface>();
    creator.add<zorva::DA_KelZorvaGraphicEqualizer, zorva::DA_KelZorvaGraphicEqualizerInterface>();
    creator.add<zorva::DA_KelZorvaCrossover, zorva::DA_KelZorvaCrossoverInterface>();
    creator.add<zorva::DA_KelZorvaFirFilter, zorva::DA_KelZorvaFirFilterInterface>();
    creator.add<zorva::DA_KelZorvaIIRFilter, zorva::DA_KelZorvaIIRFilterInterface>();
    creator.add<zorva::DA_KelZorvaPhaseFilter, zorva::DA_KelZorvaPhaseFilterInterface>();
    creator.add<zorva::DA_KelZorvaAdder, zorva::DA_KelZorvaAdderInterface>();
    creator.add<zorva::DA_KelZorvaMatrixMixer, zorva::DA_KelZorvaMatrixMixerInterface>();
    factory.addCreator(&creator);
    // One word per control element of a one-element instance; none for
    // meters and ports.
    const std::vector<std::pair<const char*, std::size_t>> writes = {
        {"KelZorvaExpanderDA", 8},        {"KelZorvaCompressorDA", 8},      {"KelZorvaLimiterDA", 9},
        {"KelZorvaAGCDA", 11},            {"KelZorvaDuckerDA", 6},          {"KelZorvaBiQuadEqualizerDA", 8},
        {"KelZorvaBiQuadParameterDA", 5}, {"KelZorvaProEqualizerDA", 9},    {"KelZorvaGraphicEqualizerDA", 4},
        {"KelZorvaCrossoverDA", 8},       {"KelZorvaFirFilterDA", 0},       {"KelZorvaIIRFilterDA", 5},
        {"KelZorvaPhaseFilterDA", 3},     {"KelZorvaAdderDA", 0},           {"KelZorvaMatrixMixerDA", 1},
    };
    for (const auto& [type, count] : writes) {
        SCOPED_TRACE(type);
        EXPECT_EQ(factory.getInterface(type).getName(), type);
        std::unique_ptr<XModel::DeviceAbstraction> made =
            factory.create(XModel::ValueMap{}, 1, "da", type, &owner, XModel::ValueMap{});
        auto* da = dynamic_cast<ryn::DA_OAryn*>(made.get());
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(da->getTypeName(), type);
        EXPECT_EQ(da->host(), &host);
        EXPECT_TRUE(da->isAddressResolved()) << "initialised by the factory";
        // Drops whatever initialization sent, so the count below is that of sendAllParameters
        // alone.
        link.frames.clear();
        da->sendAllParameters();
        // The biquad equalizer, with one channel and one band, writes 8 frames, which matches the
        // 8 words a band takes in the offset formula above.
        EXPECT_EQ(link.frames.size(), count);
        for (const ReadFrame& f : link.frames)
            EXPECT_EQ(f.id(), 0x61);
    }
}

} // namespace
