#include "Ryn/RynDACommon/DA_ryn.h"

#include "DeviceAbstraction/SystemInterfaces.h"
#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Log/testsupport/RecordingLog.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/XtpTransport.h"

#include <gtest/gtest.h>

namespace da_ryn_test {

using ryntest::SimRynHost;

// A DA_ryn whose meter refreshes are recorded.
class MeterDA : public ryn::DA_OAryn {
public:
    MeterDA(ryn::RynHost* host, const XModel::DeviceAbstractionInterface& d)
        : ryn::DA_OAryn(host, 1, "da", d, nullptr)
    {
    }
    void updateMeters(std::int32_t id, const XModel::DAParameterIndex& index) override { updates.push_back({id, index.x}); }
    void sendUpdate() override { ++flushes; }
    std::vector<std::pair<std::int32_t, std::int32_t>> updates;
    int flushes = 0;
};

struct Owner : XModel::DeviceAbstractionOwner {
    void appendPath(std::string& text) const override { text += "/dev/po"; }
    bool onDeviceAbstractionValue(std::int32_t, std::uint32_t, const XModel::DAParameterIndex&,
                                  XModel::DAParameterBase&) override
    {
        return true;
    }
};

struct DARynTest : ::testing::Test {
    SimRynHost host;
    XModel::DeviceAbstractionInterface declaration{"TestDA"};
    DARynTest()
    {
        host.deviceIds["dev"] = 4;
        host.objects[{4, "obj"}] = 0x0102;
        declaration.addFloatParameter({.id = 9, .name = "p_level", .flags = 1, .min = -10.0f, .max = 10.0f,
                                       .defaultValue = 0.0f, .width = 2});
        declaration.addBoolParameter({.id = 2, .name = "p_on", .min = false, .max = true, .defaultValue = true});
        declaration.addUInt32Parameter({.id = 3, .name = "p_mode", .min = 0, .max = 9, .defaultValue = 4});
    }
};

struct AddressCase {
    const char* text;
    bool resolved;
    ryn::XtpAddress address;
};

TEST_F(DARynTest, AddressTextsAreReadStrictly)
{
    const std::vector<AddressCase> cases = {
        {"dev:1:2:obj:3", true, {4, 1, 2, 0x0102, 3, 0}},
        {"dev: 1 / 2 /obj:3x", true, {4, 1, 2, 0x0102, 3, 0}},
        {"dev:255:0:obj:0", true, {4, 255, 0, 0x0102, 0, 0}},
        {"dev:258:2:obj:3", false, {}},
        {"dev:1:2:obj", false, {}},
        {"dev:1:2:obj:", false, {}},
        {"dev:1:2:obj:3:4", false, {}},
        {"dev:a:2:obj:3", false, {}},
        {":1:2:obj:3", false, {}},
        {"dev:1:2:obj:3456", false, {}},
        // Well formed, but naming what the host does not know.
        {" dev:1:2:obj:3", false, {}},
        {"other:1:2:obj:3", false, {}},
        {"dev:1:2:obj2:3", false, {}},
        {"dev:1:2: obj:3", false, {}},
    };
    for (const AddressCase& c : cases) {
        const std::optional<ryn::XtpAddress> a = ryn::DA_ryn::parseAddress(host, c.text);
        EXPECT_EQ(a.has_value(), c.resolved) << c.text;
        if (a && c.resolved) {
            EXPECT_TRUE(*a == c.address) << c.text;
        }
    }
}

// Keeps each frame it is handed.
struct CountingLink : ryn::XtpDeviceLink {
    int frames = 0;
    void send(std::uint64_t, const std::uint8_t*, std::size_t) override { ++frames; }
};

// A DA whose mirror of readable words is polled.
class PolledDA : public ryn::DA_OAryn {
public:
    PolledDA(ryn::RynHost* host, const XModel::DeviceAbstractionInterface& d)
        : ryn::DA_OAryn(host, 1, "gate", d, nullptr)
    {
        meterBlock().resize(4);
    }
    void poll(std::uint32_t) override { pollMeterBlock(); }
};

// An address that does not resolve sends nothing on any link and is told
// once with its text and why; a malformed one is told too.
TEST_F(DARynTest, AnUnresolvedAddressSendsNothingAndIsLoggedOnce)
{
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {" dev:1:2:obj:3", "unknown device \" dev\""},
        {"other:1:2:obj:3", "unknown device \"other\""},
        {"dev:1:2:nothing:3", "unknown object \"nothing\""},
        {"dev:1:2:obj", "malformed"},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<XModel::testsupport::RecordingLog>();
        SimRynHost own(log);
        own.deviceIds["dev"] = 4;
        own.objects[{4, "obj"}] = 0x0102;
        CountingLink link;
        for (unsigned device = 0; device < 256; ++device)
            own.transport().setLink(static_cast<std::uint8_t>(device), &link);
        Owner owner;
        PolledDA da(&own, declaration);
        da.setParentPO(&owner);
        own.addresses["/dev/po/gate"] = c.text;
        for (int i = 0; i < 3; ++i) {
            da.initialize();
            da.poll(100);
        }
        EXPECT_FALSE(da.isAddressResolved()) << c.text;
        EXPECT_EQ(link.frames, 0) << c.text;
        const std::vector<std::string> lines = log->described();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0], std::string("500 Ryn: Address \"") + c.text + "\" of gate not resolved: " + c.why);
        // The same abstraction with a text that resolves sends again.
        own.addresses["/dev/po/gate"] = "dev:1:2:obj:3";
        da.initialize();
        da.poll(100);
        EXPECT_EQ(link.frames, 1) << c.text;
        for (unsigned device = 0; device < 256; ++device)
            own.transport().setLink(static_cast<std::uint8_t>(device), nullptr);
    }
}

TEST_F(DARynTest, ResolvesFromTheProperty)
{
    ryn::DA_ryn da(&host, 1, "da", declaration, nullptr);
    da.setProperty("RYN.address", XModel::AnyValue(XModel::MString("")));
    da.initialize();
    EXPECT_FALSE(da.isAddressResolved()) << "an empty text";
    da.setProperty("RYN.address", XModel::AnyValue(XModel::MString("dev:258:2:obj:3")));
    da.initialize();
    EXPECT_FALSE(da.isAddressResolved()) << "258 is no selector";
    da.setProperty("RYN.address", XModel::AnyValue(XModel::MString("dev:1:2:obj:3")));
    da.initialize();
    ASSERT_TRUE(da.isAddressResolved());
    EXPECT_TRUE((da.address() == ryn::XtpAddress{4, 1, 2, 0x0102, 3, 0}));
    da.setProperty("RYN.address", XModel::AnyValue(XModel::MString("")));
    da.initialize();
    EXPECT_TRUE(da.isAddressResolved()) << "an address resolved earlier stays";
}

TEST_F(DARynTest, OAResolvesByItsPathAndIgnoresTheProperty)
{
    Owner owner;
    ryn::DA_OAryn da(&host, 1, "gate", declaration, nullptr);
    da.setParentPO(&owner);
    da.setProperty("RYN.address", XModel::AnyValue(XModel::MString("dev:1:2:obj:3")));
    da.initialize();
    EXPECT_FALSE(da.isAddressResolved()) << "the host has no text for its path";
    host.addresses["/dev/po/gate"] = "dev:7:8:obj:9";
    da.initialize();
    ASSERT_TRUE(da.isAddressResolved());
    EXPECT_EQ(da.address().selector1, 7);
    EXPECT_THROW(da.configure("x", XModel::DspSettings{}), std::invalid_argument);
}

TEST_F(DARynTest, TellsTheHostWhenDestroyedAndConvertsThroughIt)
{
    host.scale = 2.0;
    auto* da = new ryn::DA_ryn(&host, 1, "da", declaration, nullptr);
    EXPECT_DOUBLE_EQ(da->convertToFS(3.0), 6.0);
    EXPECT_DOUBLE_EQ(da->convertFromFS(3.0), 1.5);
    delete da;
    ASSERT_EQ(host.destroyed.size(), 1u);
    EXPECT_EQ(host.destroyed[0], da);
    ryn::DA_ryn hostless(nullptr, 1, "da", declaration, nullptr);
    EXPECT_DOUBLE_EQ(hostless.convertToFS(3.0), 3.0);
}

TEST_F(DARynTest, ARequestedElementIsRefreshedAtOnceWithoutFlush)
{
    MeterDA da(&host, declaration);
    da.onParameterChanged(da.getParameter(9), {1, 0});
    ASSERT_EQ(da.updates.size(), 1u);
    EXPECT_EQ(da.updates[0], std::make_pair(9, 1));
    EXPECT_EQ(da.flushes, 0);
    EXPECT_FALSE(da.getParameter(9).takeChanged({1, 0}, false)) << "nothing marked";
}

TEST_F(DARynTest, TypedAccessChecksIdAndType)
{
    ryn::DA_OAryn da(&host, 1, "da", declaration, nullptr);
    EXPECT_TRUE(da.parameterValue<bool>(2, {0, 0}));
    EXPECT_EQ(da.parameterValue<unsigned int>(3, {0, 0}), 4u);
    EXPECT_THROW(da.parameterValue<float>(2, {0, 0}), XModel::BadDAParameterTypeException);
    EXPECT_THROW(da.typedParameter<float>(77), XModel::BadDAParameterException);
    EXPECT_THROW(da.parameterValue<float>(9, {2, 0}), XModel::BadDAParameterIndexException);
}

TEST_F(DARynTest, AServiceChannelGetsBothHandlers)
{
    ryn::DA_OAryn da(&host, 1, "da", declaration, nullptr);
    EXPECT_EQ(da.openServiceChannel("voip", {}, {}), nullptr);
    host.channels = true;
    int responses = 0;
    std::unique_ptr<ryn::ServiceChannel> channel(da.openServiceChannel(
        "voip", [](const std::string&, std::int32_t, const std::string&) {},
        [&](const std::string&, std::int32_t, const std::string&) { ++responses; }));
    ASSERT_NE(channel, nullptr);
    auto& recording = static_cast<ryntest::RecordingChannel&>(*channel);
    ASSERT_TRUE(recording.error);
    recording.response("x", 1, "{}");
    EXPECT_EQ(responses, 1);
    EXPECT_EQ(host.opened, (std::vector<std::string>{"voip", "voip"}));
}

TEST(DARynAudio, TheInputNeedsAPathAndGivesOneOutputBuffer)
{
    ryn::DA_rynOAAudioInput in(nullptr, 0, "compilerDA", nullptr);
    EXPECT_EQ(in.getTypeName(), "Source");
    try {
        in.configure("mic", XModel::DspSettings{});
        FAIL();
    } catch (const XModel::XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Audio input 'mic' requires path information", 0), 0u) << e.what();
    }
    in.setProperty("path", XModel::AnyValue(XModel::MString("/dante/rx/1")));
    const XModel::DspObjectConfig c = in.configure("mic", XModel::DspSettings{48000, 64});
    EXPECT_EQ(c.InstanceName, "mic");
    EXPECT_EQ(c.TypeId, "1001");
    EXPECT_TRUE(c.InputBuffers.empty());
    EXPECT_EQ(c.OutputBuffers, std::vector<std::int32_t>{0});
    EXPECT_EQ(c.Properties.at("Source").get<std::string>(), "/dante/rx/1");
    EXPECT_EQ(c.Properties.size(), 1u);
}

TEST(DARynAudio, TheOutputTakesItsChannelsFromTheInstance)
{
    ryn::DA_rynOAAudioOutput out(nullptr, 0, "compilerDA", nullptr);
    EXPECT_EQ(out.getTypeName(), "Sink");
    out.setProperty("path", XModel::AnyValue(XModel::MString("/amp/1")));
    EXPECT_EQ(out.configure("spk", XModel::DspSettings{}).InputBuffers, std::vector<std::int32_t>{0}) << "1 without";
    out.setProperty("channels", XModel::AnyValue(3u));
    const XModel::DspObjectConfig c = out.configure("spk", XModel::DspSettings{});
    EXPECT_EQ(c.TypeId, "1001");
    EXPECT_EQ(c.InputBuffers, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(c.OutputBuffers.empty());
    EXPECT_EQ(c.Properties.at("Mode").get<int>(), 1);
    EXPECT_EQ(c.Properties.at("Sink").get<std::string>(), "/amp/1");
    out.setProperty("channels", XModel::AnyValue(3));
    EXPECT_THROW(out.configure("spk", XModel::DspSettings{}), XModel::AnyValueTypeException) << "an int32 count";
    out.setProperty("channels", XModel::AnyValue(1u));
    out.setProperty("path", XModel::AnyValue(XModel::MString("")));
    try {
        out.configure("spk", XModel::DspSettings{});
        FAIL();
    } catch (const XModel::XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Audio output 'spk' requires path information", 0), 0u);
    }
}

} // namespace da_ryn_test
