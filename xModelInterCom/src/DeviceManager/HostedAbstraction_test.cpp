// A device made and driven through the C interface whose gate abstraction
// is made by a creator registered with the platform's device-abstraction
// factory, with a host whose device link keeps every XTP frame: a
// parameter the host sets reaches the running gate as the word the device
// is sent, limited to the gate's own range.
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Log/Log.h"
#include "ParameterCore/ParameterBase.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"
#include "Structure/Object/ModelObject.h"
#include "xModelInterCom/src/DeviceManager/testsupport/HostedGate.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::GateHost;
using testsupport::HostedGateCreator;
using testsupport::hostedGateCreator;

// The threshold's own range is wider than the gate's, so that the gate's
// limits are the ones a word shows.
const char* const kBoxClass = R"(<ProcessingObject Version="1" ClassName="velmor.hosted.Box"/>)";
const char* const kGatedClass =
    R"(<ProcessingObject Version="1" ClassName="velmor.hosted.Gated">)"
    R"(<DeviceAbstraction Name="Gate" ID="1" TypeName="KelZorvaGateDA"/>)"
    R"(<Parameter Name="Threshold" ID="1" ClassName="velmor.common.float" Min="-200" Max="50">)"
    R"(<Binding DeviceAbstraction="Gate" DAParameter="p_threshold"/></Parameter></ProcessingObject>)";
const char* const kGatedDesign =
    R"(<Design Version="1" Name="d"><QuintrelDevice Name="hosted" ClassName="velmor.hosted.Box">)"
    R"(<ObjectInstance Name="Gated" ClassName="velmor.hosted.Gated"/></QuintrelDevice></Design>)";

struct HostedAbstraction : ::testing::Test {
    void SetUp() override
    {
        registerPlatformStartup();
        context = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(context, kBoxClass, false));
        libXDataFreePointer(libContextAddClassXML(context, kGatedClass, false));
        device = libDeviceCreate(context, "hosted", "velmor.hosted.Box", 0);
        ASSERT_NE(device, 0);
        {
            DeviceLock held = lockDevice(device);
            creator = &hostedGateCreator(held.device()->getDeviceAbstractionFactory());
        }
        creator->host = &host;
        ASSERT_TRUE(libDeviceActivateDesignFile(device, kGatedDesign, 15));
    }
    void TearDown() override
    {
        libContextDestroy(context);
        if (creator != nullptr)
            creator->host = nullptr;
    }
    // The member record of the threshold, as the host addresses it.
    testsupport::HostRecord thresholdRecord()
    {
        DeviceLock held = lockDevice(device);
        ModelObject* gated = held.device()->getRootObject().findObjectByPath("Gated", kAdministratorAddress);
        ParameterBase* threshold =
            gated == nullptr ? nullptr : gated->findParameter("Threshold", true, kAdministratorAddress);
        if (threshold == nullptr)
            return testsupport::memberRecord(0, 0);
        return testsupport::memberRecord(threshold->getId(), gated->getObjectId());
    }
    std::string read()
    {
        XData* record = libRouterPresetDebugGetParameter(device, "/Gated/Threshold");
        std::string text;
        if (record != nullptr && record->length >= 4)
            text.assign(record->data + 4, static_cast<std::size_t>(record->length - 4));
        libXDataFreePointer(record);
        return text;
    }

    GateHost host;
    HostedGateCreator* creator = nullptr;
    std::int32_t context = 0;
    std::int32_t device = 0;
};

TEST_F(HostedAbstraction, TheGateOfADesignIsTheCreatorsAndFindsItsObjectThroughTheHost)
{
    DeviceLock held = lockDevice(device);
    ModelObject* gated = held.device()->getRootObject().findObjectByPath("Gated", kAdministratorAddress);
    ASSERT_NE(gated, nullptr);
    auto* gate = dynamic_cast<zorva::DA_KelZorvaGate*>(&gated->deviceAbstractions().named("Gate"));
    ASSERT_NE(gate, nullptr) << "made by the registered creator";
    EXPECT_EQ(gate->host(), &host);
    EXPECT_TRUE(gate->isAddressResolved());
    ASSERT_FALSE(host.asked.empty());
    EXPECT_EQ(host.asked.back(), gate->getPath());
}

// The write the gate sends: its message id, the object's address (device 2,
// selectors 0 and 1, object 0x0102, selector 0, byte offset 0) and the
// threshold's float, least significant byte first.
TEST_F(HostedAbstraction, AThresholdIsSentAsOneWriteOfItsFloatToTheGatesObject)
{
    host.link.takeFrames();
    libRouterPresetDebugSetParameter(device, "/Gated/Threshold", "1");
    const std::vector<std::vector<std::uint8_t>> expected{
        {0x61, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}};
    EXPECT_EQ(host.link.takeFrames(), expected);
    libRouterPresetDebugSetParameter(device, "/Gated/Threshold", "-42.5");
    const std::vector<std::vector<std::uint8_t>> negative{
        {0x61, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0xC2}};
    EXPECT_EQ(host.link.takeFrames(), negative);
}

// Each set through the C interface sends the gate one threshold word: the
// value as the object holds it, within the gate's range of -120 to 20 dB.
TEST_F(HostedAbstraction, ASetThresholdReachesTheGateAsItsWordWithinTheGatesRange)
{
    host.link.takeThresholdWords();
    const struct {
        const char* set;
        const char* held;
        float word;
    } rows[] = {
        {"-42.5", "-42.5", -42.5f}, {"20", "20", 20.0f},     {"35", "35", 20.0f},     {"500", "50", 20.0f},
        {"-150", "-150", -120.0f},  {"-500", "-200", -120.0f}, {"-7.25", "-7.25", -7.25f},
    };
    for (const auto& row : rows) {
        libRouterPresetDebugSetParameter(device, "/Gated/Threshold", row.set);
        EXPECT_EQ(read(), row.held) << row.set;
        EXPECT_EQ(host.link.takeThresholdWords(), std::vector<float>{row.word}) << row.set;
    }
}

// What the host's read override was asked, and the value it gives.
thread_local std::vector<std::string> overrideAsked;

const char* overrideThreshold(int32_t, const char* path)
{
    overrideAsked.emplace_back(path);
    return "true|-12.5";
}

// A set through the C interface reaches the gate with the value set, or,
// while the host's read override is installed, with the override's value:
// the host is asked once for the set, which the object keeps as set.
TEST_F(HostedAbstraction, ASetFromUnitsReachesTheGateWithTheValueOrTheHostsOverride)
{
    auto threshold = thresholdRecord();
    host.link.takeThresholdWords();
    ASSERT_TRUE(libSetParameterFromUnits(device, &threshold, -30.0, nullptr));
    EXPECT_EQ(host.link.takeThresholdWords(), std::vector<float>{-30.0f});

    overrideAsked.clear();
    libDeviceRegisterOverrideGetCallback(device, &overrideThreshold, "");
    ASSERT_TRUE(libSetParameterFromUnits(device, &threshold, -31.0, nullptr));
    EXPECT_EQ(host.link.takeThresholdWords(), std::vector<float>{-12.5f});
    EXPECT_EQ(overrideAsked, std::vector<std::string>{"/Gated/Threshold"});
    libDeviceUnregisterOverrideGetCallback(device);
    EXPECT_EQ(read(), "-31");

    ASSERT_TRUE(libSetParameterFromUnits(device, &threshold, -32.0, nullptr));
    EXPECT_EQ(host.link.takeThresholdWords(), std::vector<float>{-32.0f});
}

// A word write that fails reaches the host on the API log, naming the
// gate, the word's address and the reason; the set itself is not waited
// for and succeeds.
TEST_F(HostedAbstraction, AFailedWordWriteIsToldOnTheApiLog)
{
    auto threshold = thresholdRecord();
    ApiLogScope log;
    host.gateLog = Log::defaultWriter();
    host.link.refuse("link down");
    EXPECT_TRUE(libSetParameterFromUnits(device, &threshold, -20.0, nullptr));
    host.link.refuse("");
    host.gateLog = nullptr;
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("[Interop:Ryn]  Error: Device abstraction /Gated/Gate (KelZorvaGateDA): write of 1 word "
                         "to 2:0:1:258:0 at byte offset 0 failed: link down\n"),
              std::string::npos)
        << lines;
}

} // namespace
} // namespace XModel
