#include "DeviceManager/ChangeCallbacks.h"

#include "Log/testsupport/LogCapture.h"
#include "Records/ModelAccessRecords.h"
#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::objectRecord;
using testsupport::takeBytes;

// What the host heard: which callback, the handle and the record's first
// text (a name), the second text, and the whole payload.
struct CallbackHeard {
    char which;
    std::int32_t handle;
    std::string first;
    std::string second;
};
std::vector<CallbackHeard> callbacksHeard;

void record(char which, std::int32_t handle, XData* data)
{
    const std::vector<unsigned char> bytes = takeBytes(data);
    MemoryStream stream;
    stream.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CallbackHeard h{which, handle, {}, {}};
    stream.readString(h.first);
    stream.readString(h.second);
    callbacksHeard.push_back(h);
}
void hostA(std::int32_t handle, XData* data) { record('A', handle, data); }
void hostB(std::int32_t handle, XData* data) { record('B', handle, data); }
void hostC(std::int32_t handle, XData* data) { record('C', handle, data); }

std::string whoHeard()
{
    std::string out;
    for (const CallbackHeard& h : callbacksHeard)
        out += h.which;
    callbacksHeard.clear();
    return out;
}

struct ChangeCallbacksTest : ::testing::Test {
    void SetUp() override { callbacksHeard.clear(); }
    void TearDown() override
    {
        // As the device's destruction does: the holders go first.
        eraseChangeCallbacks(d.handle);
        eraseDeviceCallbackClients(d.handle);
    }
    void changeGain(float value) { d.gain->setValue(value, kAdministratorAddress, {.notify = true}); }
    AccessDevice d;
};

TEST_F(ChangeCallbacksTest, OneDeviceLevelCallbackOfEachKind)
{
    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, hostA));
    changeGain(1.0f);
    ASSERT_EQ(callbacksHeard.size(), 1u);
    EXPECT_EQ(callbacksHeard[0].handle, d.handle);
    EXPECT_EQ(callbacksHeard[0].first, "Gain");
    EXPECT_EQ(whoHeard(), "A");

    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, hostB));
    changeGain(2.0f);
    EXPECT_EQ(whoHeard(), "B") << "the second registration replaces the first";
    // A set that changes nothing still notifies.
    changeGain(2.0f);
    EXPECT_EQ(whoHeard(), "B");

    EXPECT_TRUE(libDeviceRegisterAttributeChangeCallback(d.handle, hostC));
    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, nullptr));
    changeGain(3.0f);
    d.mixer->setAttribute(0x8000, AnyValue(4.0f), kAdministratorAddress);
    ASSERT_EQ(callbacksHeard.size(), 1u);
    EXPECT_EQ(callbacksHeard[0].first, "Gain") << "the attribute's name";
    EXPECT_EQ(callbacksHeard[0].second, "") << "no owner class in a change";
    EXPECT_EQ(whoHeard(), "C");

    // The top object's own parameters are not below it.
    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, hostA));
    d.level->setValue(5.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(whoHeard(), "");

    EXPECT_TRUE(libDeviceUnregisterChangeCallbacks(d.handle));
    changeGain(4.0f);
    d.mixer->setAttribute(0x8000, AnyValue(5.0f), kAdministratorAddress);
    EXPECT_EQ(whoHeard(), "");
}

TEST_F(ChangeCallbacksTest, ParameterAttributeKindsAndForms)
{
    EXPECT_TRUE(libDeviceRegisterParameterAttributeChangeCallback(d.handle, hostA, false));
    struct Case {
        std::uint16_t kind;
        const char* name; // null: nothing heard
    };
    const Case cases[] = {{0, nullptr}, {1, nullptr}, {2, "StepSize"}, {3, "Min"},   {4, "Max"},     {5, nullptr},
                          {6, "Flags"}, {7, "Default"}, {8, nullptr}, {999, nullptr}, {0xFFFF, "Flags"}};
    for (const Case& c : cases) {
        d.mixer->onParameterAttributeChanged(*d.gain, c.kind, kAdministratorAddress);
        if (c.name == nullptr) {
            EXPECT_TRUE(callbacksHeard.empty()) << c.kind;
            callbacksHeard.clear();
            continue;
        }
        ASSERT_EQ(callbacksHeard.size(), 1u) << c.kind;
        EXPECT_EQ(callbacksHeard[0].first, "Gain") << "long form: the parameter first";
        EXPECT_EQ(callbacksHeard[0].second, c.name) << c.kind;
        callbacksHeard.clear();
    }
    // The descriptor form starts with the attribute name.
    EXPECT_TRUE(libDeviceRegisterParameterAttributeChangeCallback(d.handle, hostA, true));
    // Building the short form logs nothing.
    testsupport::LogCapture log;
    d.mixer->onParameterAttributeChanged(*d.gain, 3, kAdministratorAddress);
    for (const auto& line : log.snapshot())
        ADD_FAILURE() << line.channel << ": " << line.text;
    ASSERT_EQ(callbacksHeard.size(), 1u);
    EXPECT_EQ(callbacksHeard[0].first, "Min");
    EXPECT_EQ(callbacksHeard[0].second, "Gain");
}

TEST_F(ChangeCallbacksTest, ObjectHoldersHearOnlyTheirObject)
{
    auto mixer = objectRecord(d.mixer->getObjectId());
    libAddObjectCallback(d.handle, &mixer, nullptr, hostA);
    libAddObjectCallback(d.handle, &mixer, hostB, hostB);
    EXPECT_EQ(copyDeviceCallbackClients(d.handle).size(), 2u);
    libAddObjectCallback(d.handle, &mixer, nullptr, nullptr);
    EXPECT_EQ(copyDeviceCallbackClients(d.handle).size(), 2u) << "no holder without a callback";

    changeGain(1.0f);
    std::string order = whoHeard();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "AB");

    // A child's change is not the object's.
    auto* busParameter = d.parameter(*d.bus, 0, "Send");
    busParameter->setValue(1.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(whoHeard(), "");

    // Emptying the object holders' parameter callbacks leaves their
    // attribute callbacks and the device-level callback.
    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, hostC));
    libDeviceRemoveParameterChangeCallback(d.handle);
    changeGain(2.0f);
    EXPECT_EQ(whoHeard(), "C");
    d.mixer->setAttribute(0x8000, AnyValue(4.0f), kAdministratorAddress);
    EXPECT_EQ(whoHeard(), "B");
    libDeviceRemoveAttributeChangeCallback(d.handle);
    d.mixer->setAttribute(0x8000, AnyValue(5.0f), kAdministratorAddress);
    EXPECT_EQ(whoHeard(), "");

    EXPECT_TRUE(libDeviceUnregisterChangeCallbacks(d.handle));
    libAddObjectCallback(d.handle, &mixer, nullptr, hostA);
    changeGain(3.0f);
    EXPECT_EQ(whoHeard(), "A") << "object holders outlive the device-level one";
}

TEST_F(ChangeCallbacksTest, AnObjectHolderFollowsItsOwnObjectThroughARebuild)
{
    auto mixer = objectRecord(d.mixer->getObjectId());
    libAddObjectCallback(d.handle, &mixer, nullptr, hostA);
    const std::uint32_t mixerId = d.mixer->getObjectId();

    // The rebuild as a parent does it: announced, the old one removed, and
    // meanwhile another object is added elsewhere.
    d.top->onObjectModifying(d.mixer);
    d.top->removeChild(mixerId, false);
    ModelObject* other = d.child(*d.top, "Other");
    auto* otherGain = d.parameter(*other, 0, "Gain");
    ModelObject* rebuilt = d.child(*d.top, "Mixer");
    auto* rebuiltGain = d.parameter(*rebuilt, 0, "Gain");
    d.top->onObjectModified(rebuilt);

    otherGain->setValue(1.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(whoHeard(), "") << "an unrelated object added meanwhile is not followed";
    rebuiltGain->setValue(2.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(whoHeard(), "A");
}

TEST_F(ChangeCallbacksTest, ARecordThatCannotBeBuiltIsLoggedAndNeverThrown)
{
    testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                .law = "velmor.common.float"};
    fields.flags = ParameterFlag::WriteOnly;
    auto definition = testsupport::registered(*testsupport::makeDefinition(fields), *d.device->getLibContext());
    auto secret = std::make_unique<Parameter<float>>(definition.get(), 3, d.mixer);
    secret->setName("Secret");
    d.mixer->addParameter(secret.get(), "Secret");
    Parameter<float>* p = secret.release();

    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, hostA));
    testsupport::LogCapture log;
    EXPECT_NO_THROW(p->setValue(2.0f, kAdministratorAddress, {.notify = true}));
    EXPECT_EQ(whoHeard(), "");
    bool logged = false;
    for (const auto& line : log.snapshot())
        if (line.channel == "CirrovaneCallback" && line.level == Log::Error &&
            line.text.find("name: Secret, exception: ") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    // The model went on: the value is set and later changes are heard.
    changeGain(6.0f);
    EXPECT_EQ(whoHeard(), "A");
}

std::vector<std::vector<unsigned char>> payloads;
void keepPayload(std::int32_t, XData* data) { payloads.push_back(takeBytes(data)); }

std::vector<unsigned char> freshRecordOf(ParameterBase& parameter)
{
    MemoryStream stream;
    Interop::writeParameterOf(stream, parameter);
    return {stream.data(), stream.data() + stream.size()};
}

TEST_F(ChangeCallbacksTest, EachRecordIsWholeAfterLongerAndFailedOnes)
{
    // One parameter whose record is far longer than the others, and one
    // whose record cannot be built: the records after them carry nothing of
    // theirs.
    testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                .law = "velmor.common.float"};
    auto definition = testsupport::registered(*testsupport::makeDefinition(fields), *d.device->getLibContext());
    const std::string longName(300, 'L');
    auto made = std::make_unique<Parameter<float>>(definition.get(), 4, d.mixer);
    made->setName(longName);
    d.mixer->addParameter(made.get(), longName);
    Parameter<float>* longer = made.release();
    fields.flags = ParameterFlag::WriteOnly;
    auto hiddenDefinition =
        testsupport::registered(*testsupport::makeDefinition(fields), *d.device->getLibContext());
    made = std::make_unique<Parameter<float>>(hiddenDefinition.get(), 5, d.mixer);
    made->setName("Hidden");
    d.mixer->addParameter(made.get(), "Hidden");
    Parameter<float>* hidden = made.release();

    payloads.clear();
    EXPECT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, keepPayload));
    changeGain(1.0f);
    longer->setValue(2.0f, kAdministratorAddress, {.notify = true});
    changeGain(3.0f);
    hidden->setValue(4.0f, kAdministratorAddress, {.notify = true});
    changeGain(5.0f);
    ASSERT_EQ(payloads.size(), 4u) << "the hidden parameter's record is never handed out";
    EXPECT_GT(payloads[1].size(), longName.size());
    EXPECT_EQ(payloads[1], freshRecordOf(*longer));
    EXPECT_EQ(payloads[3], freshRecordOf(*d.gain));
    EXPECT_EQ(payloads[2].size(), payloads[0].size());
    EXPECT_NE(payloads[2], payloads[0]) << "each record holds its own value";

    // The second text is the class-name attribute's.
    MemoryStream first;
    first.writeRaw(payloads[3].data(), static_cast<std::uint32_t>(payloads[3].size()));
    std::string name, definitionText;
    first.readString(name);
    first.readString(definitionText);
    EXPECT_EQ(name, "Gain");
    EXPECT_EQ(definitionText, d.gain->getAttribute(ParameterAttribute::ClassName).toString());
    EXPECT_FALSE(definitionText.empty());
}

TEST_F(ChangeCallbacksTest, UnknownHandlesAndDevicesWithoutTree)
{
    ApiLogScope log(0);
    EXPECT_FALSE(libDeviceRegisterParameterChangeCallback(4321, hostA));
    libDeviceRemoveAttributeChangeCallback(4321);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libDeviceRegisterParameterChangeCallback: handle: 4321, error: invalid handle.\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libDeviceRemoveAttributeChangeCallback: handle: 4321, error: invalid handle\n"),
              std::string::npos)
        << lines;
    auto unknown = objectRecord(777);
    libAddObjectCallback(d.handle, &unknown, hostA, hostA);
    EXPECT_TRUE(copyDeviceCallbackClients(d.handle).empty());
}

} // namespace
} // namespace XModel
