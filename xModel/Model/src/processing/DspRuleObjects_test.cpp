/*
 * Tests the rules that tie the parameters of DSP processing objects together: unit conversion,
 * enabling, floors, unmuting, channel naming and the start of a clocking abstraction. A test
 * declares its classes as small XML bodies, makes objects of them under "/Audio", writes one
 * parameter with notification and reads what the rule did to the others. Order matters: creators
 * are registered first, then classes defined, then parents made before their children. Where a
 * rule object has to be activated, the test calls onModelCreationComplete itself after building
 * the objects.
 */
#include "processing/DspRuleObjects.h"

#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace XModel::dsp_rule_objects_test {
namespace {

using testsupport::ModelFixture;

// As a function template it yields one plain function pointer per class, which the table of type
// ids can store. A null pointer gives false, so an object that was not made fails the check too.
template <class T> bool isA(const ModelObject* o) { return dynamic_cast<const T*>(o) != nullptr; }

// std::to_string writes six decimals, so -1000 becomes "-1000.000000" and anything finer than a
// millionth would be lost. The name goes in unescaped and must hold no XML special characters.
std::string number(const std::string& name, double min = -1000, double max = 1000, double def = 0)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float64\" Min=\"" + std::to_string(min) +
           "\" Max=\"" + std::to_string(max) + "\" Default=\"" + std::to_string(def) + "\"/>";
}
std::string ruleText(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}
// The value travels as the attribute's Default, so an object has it from the moment it is made. It
// should lie within -100 to 100, the range written beside it.
std::string intAttribute(const std::string& name, int value)
{
    return "<Attribute Name=\"" + name + "\" Min=\"-100\" Max=\"100\" Default=\"" + std::to_string(value) + "\"/>";
}

// A device with an "/Audio" box, the platform's creators registered, and
// classes read from XML bodies, then objects made at run time.
class DspRules : public ::testing::Test, public ModelFixture {
protected:
    DspRules()
    {
        // Has to run before any object is made, because type ids are looked up among the creators
        // of this context.
        registerProcessingObjectCreators(&context);
        add(d.top(), "velmor.test.Box", "Audio");
    }

    // The class info is a local that is dropped on return; what lasts is what the parser enters
    // into the context, where make() later finds the class by name.
    void defineClass(const std::string& className, const std::string& body)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + className + "\">" + body +
                                  "</ProcessingObject>");
    }
    ModelObject& make(const std::string& path, const std::string& className)
    {
        // A fatal ASSERT cannot be used here, since it returns without a value and this function
        // returns a reference. The object belongs to the model, so the reference ends when the
        // object is deleted.
        EXPECT_TRUE(d.device->getObjectManager().createObject(path, className, {}, kAdministratorAddress)) << path;
        return *d.top().findObjectByPath(path, kAdministratorAddress);
    }
    static ParameterBase& p(ModelObject& o, const std::string& name)
    {
        return o.findParameter(name, kAdministratorAddress);
    }
    static double get(ModelObject& o, const std::string& name)
    {
        return p(o, name).getNumber(kAdministratorAddress, {});
    }
    static void set(ModelObject& o, const std::string& name, double x)
    {
        // Written with notify set, because the rules and the listeners on the root react to the
        // notification.
        p(o, name).setFromNumber(x, kAdministratorAddress, {.notify = true});
    }
    // "/Configuration/device" with its "name", and the Dante classes.
    ModelObject& deviceConfiguration()
    {
        // Also defines the Dante classes, so a test that calls this first can go straight on to
        // make the Dante object and its channels.
        defineClass("velmor.test.Config", ruleText("name"));
        defineClass("velmor.test.Channel", ruleText("Dante Name"));
        defineClass("audinate.dante", "");
        ModelObject& configuration = add(d.top(), "velmor.test.Box", "Configuration");
        return add(configuration, "velmor.test.Config", "device");
    }
    static bool enabled(ModelObject& o, const std::string& name) { return p(o, name).isEnabled(); }

    // Initialised after the ModelFixture base that provides makeDevice and before the constructor
    // body, which already uses d.top(). It is also destroyed before the base and its context.
    TestDevice d = makeDevice("Dev");
};

TEST_F(DspRules, EveryRuleClassIsMadeByItsTypeId)
{
    const struct {
        const char* typeId;
        bool (*is)(const ModelObject*);
    } rows[] = {
        {"velmor.sonivane.limiter", &isA<PO_KelZorvaLimiter>},
        {"velmor.sonivane.signalgenerator", &isA<PO_KelZorvaSignalGenerator>},
        {"velmor.sonivane.peq", &isA<PO_KelZorvaPEQ>},
        {"velmor.sonivane.matrix", &isA<PO_KelZorvaMatrix>},
        {"velmor.sonivane.gain", &isA<PO_KelZorvaGain>},
        {"velmor.sonivane.expander", &isA<PO_KelZorvaExpander>},
        {"velmor.sonivane.delay", &isA<PO_KelZorvaDelay>},
        {"audinate.dante", &isA<PO_KelZorvaDante>},
        {"velmor.sonivane.compressor", &isA<PO_KelZorvaCompressor>},
        {"velmor.sonivane.audio", &isA<PO_KelZorvaAudio>},
        {"velmor.sonivane.agc", &isA<PO_KelZorvaAGC>},
    };
    for (const auto& row : rows) {
        // Fatal, so that a type id without a creator ends the test here and is named in the
        // message.
        ASSERT_NE(classRegistryOf(context).findCreator(row.typeId), nullptr) << row.typeId;
        auto made = classRegistryOf(context).createObject(row.typeId, "x", "", false);
        EXPECT_TRUE(row.is(made.get())) << row.typeId;
        // The second way to make an object must arrive at the same C++ class as the first.
        auto streamed = classRegistryOf(context).createObjectByName(row.typeId);
        EXPECT_TRUE(row.is(streamed.get())) << row.typeId << " from a stream";
    }
    // Only the presence of a creator is checked for this one; no object is made from it.
    EXPECT_NE(classRegistryOf(context).findCreator("velmor.common.PresetPO"), nullptr);
}

// The rule works with 343 metres and 1125.3299560546875 feet per second. A time of 0.5 therefore
// gives 171.5 and 562.66497802734375, both exact in a double, which is why these are compared with
// EXPECT_EQ and the later divisions are not.
TEST_F(DspRules, DelayTimeGivesFeetAndMetersWithoutWritingBack)
{
    defineClass("velmor.sonivane.delay", number("Delay Time", 0, 10) + number("Delay Feet", 0, 10000) +
                                             number("Delay Meters", 0, 10000));
    ModelObject& delay = make("/Audio/Delay", "velmor.sonivane.delay");
    int timeChanges = 0;
    delay.getRoot()->listeners().add<ObjectEvent::ParameterChanged>(
        delay, this, [&](ParameterBase& changed, bool, const GlobalAddress&) {
            // The comparison adds 1 on a match and 0 otherwise. Feet and metres also raise the
            // event but are not counted, so a conversion back to time would show up as a count
            // above 1.
            timeChanges += changed.getName() == "Delay Time";
        });
    set(delay, "Delay Time", 0.5);
    EXPECT_EQ(get(delay, "Delay Feet"), 562.66497802734375);
    EXPECT_EQ(get(delay, "Delay Meters"), 171.5);
    EXPECT_EQ(timeChanges, 1) << "the derived values are not converted back";

    set(delay, "Delay Meters", 34.3);
    // 34.3 / 343 = 0.1. Writing any one of the three units updates the other two.
    EXPECT_DOUBLE_EQ(get(delay, "Delay Time"), 0.1);
    EXPECT_DOUBLE_EQ(get(delay, "Delay Feet"), 34.3 * 3.280845352929118);
    set(delay, "Delay Feet", 1125.3299560546875);
    EXPECT_DOUBLE_EQ(get(delay, "Delay Time"), 1.0);
    EXPECT_DOUBLE_EQ(get(delay, "Delay Meters"), 343.0);

    delay.setSafeMode(1);
    set(delay, "Delay Time", 0.25);
    // The time itself is still written. With the rule active, metres would now read 0.25 * 343 =
    // 85.75 instead of the value left by the previous step.
    EXPECT_DOUBLE_EQ(get(delay, "Delay Meters"), 343.0) << "safe mode leaves the rule out";
    // The listener holds a reference to the local counter, so it must go before the test body
    // ends; the model in the fixture lives longer than that. The key is the one given to add().
    delay.getRoot()->listeners().removeKey(this);
}

// The rule belongs to the PEQ object, while the parameters sit on a child of a plain test class.
// The band therefore has to be made below "/Audio/PEQ" for anything to happen.
TEST_F(DspRules, PeqWidthAndQFollowEachOtherAndTypeSwitchesSlopeAndGainFloor)
{
    defineClass("velmor.test.Band",
                number("Width", 0, 10) + number("Q", 0, 100) + number("Type", 0, 10) + number("Slope") +
                    number("Gain"));
    defineClass("velmor.sonivane.peq", "");
    make("/Audio/PEQ", "velmor.sonivane.peq");
    ModelObject& band = make("/Audio/PEQ/Band1", "velmor.test.Band");

    set(band, "Width", 1.0);
    // Fits the usual relation for a bandwidth of N octaves, Q = sqrt(2^N) / (2^N - 1): for N = 1
    // that is sqrt(2) / 1.
    EXPECT_EQ(get(band, "Q"), 1.4142135623730951);
    EXPECT_EQ(get(band, "Width"), 1.0) << "the derived Q does not bounce back onto the width";
    set(band, "Q", 1.4142135623730951 * 2);
    // Twice the Q is not exactly half the width: the inverse relation gives about 0.507, hence the
    // tolerance.
    EXPECT_NEAR(get(band, "Width"), 0.5, 0.01);
    set(band, "Width", 2.0);
    set(band, "Q", 1.4142135623730951);
    // Width was moved to 2 first, which takes Q to about 0.667, so the last write really changes
    // Q. The result is the double just below 1.0, the rounding left by computing the width from Q.
    EXPECT_EQ(get(band, "Width"), 0.9999999999999999);

    set(band, "Type", 2.9);
    // Slope and the gain floor switch in opposite directions: type 2 enables Slope and drops the
    // floor, type 0 disables Slope and brings the floor back.
    EXPECT_TRUE(enabled(band, "Slope"));
    EXPECT_FALSE(p(band, "Gain").useMinOut()) << "2.9 counts as 2";
    set(band, "Type", 0.0);
    EXPECT_FALSE(enabled(band, "Slope"));
    EXPECT_TRUE(p(band, "Gain").useMinOut());
}

// The floor is Target + Window, read from the child "AGC" and applied to Threshold of the child
// "Limiter". The rule object above them links the two, so both need these names and this parent.
TEST_F(DspRules, AgcThresholdNeverFallsBelowTargetPlusWindow)
{
    defineClass("velmor.test.AgcPart", number("Target", -100, 0) + number("Window", 0, 40));
    defineClass("velmor.test.LimiterPart", number("Threshold", -100, 0, -60) + number("Auto", 0, 1) +
                                               number("Attack", 0, 1) + number("Release", 0, 1));
    defineClass("velmor.sonivane.agc", "");
    ModelObject& agcObject = make("/Audio/AGC1", "velmor.sonivane.agc");
    ModelObject& agc = make("/Audio/AGC1/AGC", "velmor.test.AgcPart");
    ModelObject& limiter = make("/Audio/AGC1/Limiter", "velmor.test.LimiterPart");
    // Activation is called by hand with pass 0, after both children exist and before the first
    // write.
    EXPECT_FALSE(agcObject.onModelCreationComplete(0u));

    set(limiter, "Threshold", -50);
    EXPECT_EQ(get(limiter, "Threshold"), 0) << "target and window count as 0 until they are notified";
    set(agc, "Target", -20);
    set(agc, "Window", 6);
    // The floor is now -20 + 6 = -14, which lies under the stored 0. The floor only lifts a
    // threshold and does not pull a higher one down.
    EXPECT_EQ(get(limiter, "Threshold"), 0) << "a floor below the last threshold does not push";
    set(limiter, "Threshold", -30);
    EXPECT_EQ(get(limiter, "Threshold"), -14) << "-30 is stored as -14";
    set(agc, "Target", -18);
    // -18 + 6 = -12 is above the stored -14, so the threshold is raised although only Target was
    // written.
    EXPECT_EQ(get(limiter, "Threshold"), -12);
    set(limiter, "Threshold", -5);
    EXPECT_EQ(get(limiter, "Threshold"), -5) << "above the floor it is kept";

    set(limiter, "Auto", 1);
    // Automatic mode takes Attack and Release out of the user's hands; the Auto value 0 gives both
    // back.
    EXPECT_FALSE(enabled(limiter, "Attack"));
    EXPECT_FALSE(enabled(limiter, "Release"));
    set(limiter, "Auto", 0);
    EXPECT_TRUE(enabled(limiter, "Attack"));
    EXPECT_TRUE(enabled(limiter, "Release"));
}

// A channel gets the device name, a dash and a letter by its position, starting at A. The link to
// the device object is made on activation, so the configuration has to exist by then.
TEST_F(DspRules, DanteChannelsFollowTheDeviceNameUnlessTheUserNamedThem)
{
    ModelObject& config = deviceConfiguration();
    ModelObject& dante = make("/Audio/Dante", "audinate.dante");
    ModelObject& first = make("/Audio/Dante/Ch1", "velmor.test.Channel");
    ModelObject& second = make("/Audio/Dante/Ch2", "velmor.test.Channel");
    EXPECT_FALSE(dante.onModelCreationComplete(0u));
    const auto name = [](ModelObject& o) {
        return p(o, "Dante Name").toString(kAdministratorAddress, ControlLawStringFormat(6, 0), {});
    };
    const auto rename = [](ModelObject& o, const std::string& n) {
        p(o, "name").setFromString(n, kAdministratorAddress, {.notify = true});
    };
    rename(config, "Rack");
    EXPECT_EQ(name(first), "Rack-A");
    EXPECT_EQ(name(second), "Rack-B");
    // This name differs from the derived "Rack-B", which marks the channel as named by the user.
    p(second, "Dante Name").setFromString("Podium", kAdministratorAddress, {.notify = true});
    rename(config, "Stage");
    EXPECT_EQ(name(first), "Stage-A");
    EXPECT_EQ(name(second), "Podium") << "a name the user gave is kept";
    // A second rename shows that the user's name is kept for good and not just skipped once.
    rename(config, "Hall");
    EXPECT_EQ(name(second), "Podium");
}

// The letter is 'A' plus the zero-based position with no wrap: position 25 gives 'Z', and position
// 26 gives '[', the next ASCII character.
TEST_F(DspRules, DanteLettersGoOnPastZ)
{
    ModelObject& config = deviceConfiguration();
    ModelObject& dante = make("/Audio/Dante", "audinate.dante");
    for (int i = 1; i <= 27; ++i)
        make("/Audio/Dante/Ch" + std::to_string(i), "velmor.test.Channel");
    dante.onModelCreationComplete(0u);
    // The work is done in pass 0; a further pass must not disturb the links or the letters checked
    // below.
    EXPECT_FALSE(dante.onModelCreationComplete(1u)) << "later passes only answer";
    p(config, "name").setFromString("Rack", kAdministratorAddress, {.notify = true});
    const auto name = [&](int i) {
        return p(*dante.findChild("Ch" + std::to_string(i), true, kAdministratorAddress), "Dante Name")
            .toString(kAdministratorAddress, ControlLawStringFormat(6, 0), {});
    };
    // The letters do not follow an alphabetical sort of the names, which would put Ch10 to Ch19
    // before Ch2 and give Ch26 the letter S.
    EXPECT_EQ(name(26), "Rack-Z");
    EXPECT_EQ(name(27), "Rack-[");
}

TEST_F(DspRules, ADeletedDanteObjectNoLongerListensToTheDevice)
{
    ModelObject& config = deviceConfiguration();
    ModelObject& dante = make("/Audio/Dante", "audinate.dante");
    dante.onModelCreationComplete(0u);
    // Taken before the deletion, because the reference to the Dante object must not be used
    // afterwards.
    ModelRoot& root = *dante.getRoot();
    // Establishes that activation did add a listener on the device object, so that the count of 0
    // further down means it was removed.
    ASSERT_EQ(root.listeners().count<ObjectEvent::ParameterChanged>(&config), 1u);
    ASSERT_TRUE(d.device->getObjectManager().deleteObject("/Audio/Dante", kAdministratorAddress));
    EXPECT_EQ(root.listeners().count<ObjectEvent::ParameterChanged>(&config), 0u);
    // Has no expectation of its own: a listener left behind would be called here for a destroyed
    // object.
    p(config, "name").setFromString("After", kAdministratorAddress, {.notify = true});
}

TEST_F(DspRules, DanteWithoutTheDeviceObjectWarnsAndStillActivates)
{
    defineClass("audinate.dante", "");
    ModelObject& dante = make("/Audio/Dante", "audinate.dante");
    // Starts after the object is made, so the single entry counted below comes from activation
    // alone. The device object is missing because this test does not call deviceConfiguration().
    testsupport::LogCapture log;
    EXPECT_FALSE(dante.onModelCreationComplete(0u));
    ASSERT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.snapshot()[0].level, Log::Warning);
    EXPECT_TRUE(log.contains("/Configuration/device"));
}

TEST_F(DspRules, GainUnmutesWhenAMutedGainRises)
{
    defineClass("velmor.sonivane.gain", intAttribute("AutoUnmute", 1) + number("Gain", -100, 10, -20) +
                                            number("Mute", 0, 1, 1));
    ModelObject& gain = make("/Audio/G", "velmor.sonivane.gain");
    // The reference form of dynamic_cast throws if the type id produced another class, which fails
    // the test at once.
    auto& rule = dynamic_cast<PO_KelZorvaGain&>(gain);
    ASSERT_EQ(rule.autoUnmuteMode(), 1);
    set(gain, "Mute", 1);
    set(gain, "Gain", -20);
    // The reference gain starts at 0.0, not at the parameter's default, so this first -20 counts
    // as a drop.
    EXPECT_EQ(get(gain, "Mute"), 1) << "a drop does not unmute in mode 1";
    set(gain, "Gain", -19.9995);
    EXPECT_EQ(get(gain, "Mute"), 1) << "0.0005 is below the step";
    set(gain, "Gain", -19.999);
    // A change too small to unmute still moves the reference: -19.999 is compared with -19.9995,
    // not with -20. Small steps therefore do not add up to an unmute.
    EXPECT_EQ(get(gain, "Mute"), 1) << "against the new reference it is still below the step";
    set(gain, "Gain", -19.9);
    // From -19.999 to -19.9 is a rise of 0.099, which is above the step.
    EXPECT_EQ(get(gain, "Mute"), 0);
    set(gain, "Gain", -10);
    EXPECT_EQ(get(gain, "Mute"), 0);
}

TEST_F(DspRules, GainCheckFollowsItsModes)
{
    defineClass("velmor.sonivane.gain", "");
    auto& gain = dynamic_cast<PO_KelZorvaGain&>(make("/Audio/G", "velmor.sonivane.gain"));
    // Without the AutoUnmute attribute in the class the mode is 0, so even a rise of 5 is ignored.
    EXPECT_FALSE(gain.checkMasterGain(5.0)) << "mode 0 never unmutes";
    defineClass("velmor.test.Gain2", intAttribute("AutoUnmute", 2));
    // Lets a second class name produce the same C++ class, so one test can hold two classes with
    // different attributes. It must come before the object is made, or the cast below would not
    // hold.
    classRegistryOf(context).findCreator("velmor.sonivane.gain")->registerAs(&context, "velmor.test.Gain2");
    auto& both = dynamic_cast<PO_KelZorvaGain&>(make("/Audio/G2", "velmor.test.Gain2"));
    ASSERT_EQ(both.autoUnmuteMode(), 2);
    EXPECT_TRUE(both.checkMasterGain(0.5)) << "muted and last 0.0 until seen";
    // The check only answers and does not clear the remembered mute, so it can say true again. Its
    // last argument has become the reference, and 0.5 to -0.5 is a drop of 1.
    EXPECT_TRUE(both.checkMasterGain(-0.5)) << "a drop unmutes in mode 2";
    // The reference is now -0.5, and a difference of 0.0005 is below the step even in mode 2.
    EXPECT_FALSE(both.checkMasterGain(-0.5005));
    EXPECT_FALSE(both.checkChannelGain(3, 5.0)) << "a channel counts as unmuted until seen";
}

TEST_F(DspRules, ChannelGainsUnmuteOnlyWithIndividualControlsAndNeverInSafeMode)
{
    defineClass("velmor.test.GainChannel", number("Gain", -100, 10, -20) + number("Mute", 0, 1, 1));
    defineClass("velmor.sonivane.gain", intAttribute("AutoUnmute", 1) + intAttribute("IndividualControls", 1));
    defineClass("velmor.test.SharedGain", intAttribute("AutoUnmute", 1) + intAttribute("IndividualControls", 0));
    classRegistryOf(context).findCreator("velmor.sonivane.gain")->registerAs(&context, "velmor.test.SharedGain");
    ModelObject& gain = make("/Audio/G", "velmor.sonivane.gain");
    ModelObject& shared = make("/Audio/S", "velmor.test.SharedGain");
    ASSERT_TRUE(dynamic_cast<PO_KelZorvaGain&>(gain).individualControls());
    ASSERT_FALSE(dynamic_cast<PO_KelZorvaGain&>(shared).individualControls());
    ModelObject& channel = make("/Audio/G/Ch", "velmor.test.GainChannel");
    ModelObject& sharedChannel = make("/Audio/S/Ch", "velmor.test.GainChannel");
    // A channel counts as unmuted until a mute is notified. The default is already 1, so writing 0
    // first makes the following 1 a real change; -30 then sets the reference gain.
    for (ModelObject* c : {&channel, &sharedChannel}) {
        set(*c, "Mute", 0);
        set(*c, "Mute", 1);
        set(*c, "Gain", -30);
    }

    // Safe mode is set on the gain object, which holds the rule, and not on the channel that is
    // written.
    gain.setSafeMode(1);
    set(channel, "Gain", -10);
    EXPECT_EQ(get(channel, "Mute"), 1) << "safe mode";
    gain.setSafeMode(0);
    set(channel, "Gain", -5);
    // -5 is a rise whether the reference is still -30 or the -10 written in safe mode.
    EXPECT_EQ(get(channel, "Mute"), 0) << "raised while muted";
    set(sharedChannel, "Gain", -5);
    EXPECT_EQ(get(sharedChannel, "Mute"), 1) << "without individual controls channels keep their mute";
}

TEST_F(DspRules, CompressorFloorsGainReductionAtZero)
{
    defineClass("velmor.sonivane.compressor", number("Gain Reduction", -40, 40) + number("Other", -40, 40));
    ModelObject& compressor = make("/Audio/C", "velmor.sonivane.compressor");
    set(compressor, "Gain Reduction", -3.0);
    // The written value itself is replaced, so a reader sees 0 and not the negative number.
    EXPECT_EQ(get(compressor, "Gain Reduction"), 0.0);
    set(compressor, "Gain Reduction", 3.0);
    EXPECT_EQ(get(compressor, "Gain Reduction"), 3.0);
    set(compressor, "Other", -3.0);
    // The floor goes by the parameter's name; a neighbour with the same range keeps its negative
    // value.
    EXPECT_EQ(get(compressor, "Other"), -3.0);
}

// The floor goes by the number whatever the parameter's width: ordered by
// type, a float meter read 0 whatever it was given.
struct GainReductionCase {
    const char* className;
    double written;
    double stored;
};

// DspRules already derives from ::testing::Test, so only the parameter interface is added; TEST_P
// needs both.
class CompressorFloor : public DspRules, public ::testing::WithParamInterface<GainReductionCase> {};

TEST_P(CompressorFloor, GoesByTheNumberWhateverTheWidth)
{
    const GainReductionCase& c = GetParam();
    // Built by hand because number() always declares a float64, and the type is what varies here.
    defineClass("velmor.sonivane.compressor", std::string("<Parameter Name=\"Gain Reduction\" ClassName=\"") +
                                                  c.className + "\" Min=\"-40\" Max=\"40\"/>");
    ModelObject& compressor = make("/Audio/C", "velmor.sonivane.compressor");
    set(compressor, "Gain Reduction", c.written);
    EXPECT_EQ(get(compressor, "Gain Reduction"), c.stored) << c.className << " " << c.written;
}

// Each type gets a positive value that must be kept and a negative one that must become 0. All
// values are exact in binary, so EXPECT_EQ holds even after a narrower type has stored them.
INSTANTIATE_TEST_SUITE_P(Widths, CompressorFloor,
                         ::testing::Values(GainReductionCase{"velmor.common.float", 3.0, 3.0},
                                           GainReductionCase{"velmor.common.float", -3.0, 0.0},
                                           GainReductionCase{"velmor.common.float", 0.0, 0.0},
                                           GainReductionCase{"velmor.common.float64", 2.5, 2.5},
                                           GainReductionCase{"velmor.common.float64", -2.5, 0.0},
                                           GainReductionCase{"velmor.common.number", 7.0, 7.0},
                                           GainReductionCase{"velmor.common.number", -7.0, 0.0},
                                           GainReductionCase{"velmor.common.number64", 7.0, 7.0},
                                           GainReductionCase{"velmor.common.number64", -7.0, 0.0}));

TEST_F(DspRules, ASecondRegistrationLeavesOneWorkingCreatorPerTypeId)
{
    defineClass("velmor.sonivane.delay", number("Delay Time", 0, 10) + number("Delay Meters", 0, 10000));
    // Made through the first set of creators; it has to keep its rule after they are replaced.
    ModelObject& before = make("/Audio/D1", "velmor.sonivane.delay");
    // The replaced creators are destroyed (the sanitizer build sees a
    // double free or a leak); objects never refer to their creator.
    registerProcessingObjectCreators(&context);
    ModelObject& after = make("/Audio/D2", "velmor.sonivane.delay");
    // Both objects must convert 0.5 to 0.5 * 343 = 171.5, the one from before the second
    // registration as well as the one after it.
    for (ModelObject* delay : {&before, &after}) {
        set(*delay, "Delay Time", 0.5);
        EXPECT_EQ(get(*delay, "Delay Meters"), 171.5);
    }
}

TEST_F(DspRules, LimiterAndGeneratorModesSwitchTheirParameters)
{
    defineClass("velmor.sonivane.limiter", number("Peak Guard", 0, 5) + number("Overshoot") + number("Auto", 0, 5) +
                                               number("Attack Time") + number("Hold Time") + number("Release"));
    ModelObject& limiter = make("/Audio/L", "velmor.sonivane.limiter");
    set(limiter, "Auto", 2.7);
    // A nonzero Auto disables all three times together, and 0 enables them again.
    for (const char* name : {"Attack Time", "Hold Time", "Release"})
        EXPECT_FALSE(enabled(limiter, name)) << name;
    set(limiter, "Auto", 0);
    for (const char* name : {"Attack Time", "Hold Time", "Release"})
        EXPECT_TRUE(enabled(limiter, name)) << name;
    set(limiter, "Peak Guard", 1.5);
    // The mode is cut to a whole number: 1.5 counts as 1. Rounding would give 2, the mode that
    // disables Overshoot.
    EXPECT_TRUE(enabled(limiter, "Overshoot"));
    set(limiter, "Peak Guard", 2);
    EXPECT_FALSE(enabled(limiter, "Overshoot"));

    std::string sweep;
    for (const char* name :
         {"Start Frequency", "End Frequency", "Sweep Duration", "Sweep Mode", "Sweep Run", "Sweep Loop Type"})
        sweep += number(name);
    defineClass("velmor.sonivane.signalgenerator", number("Mode", 0, 5) + number("Frequency") + sweep);
    ModelObject& generator = make("/Audio/S", "velmor.sonivane.signalgenerator");
    set(generator, "Mode", 2.7);
    // 2.7 counts as 2, a mode with a fixed frequency. Rounded to 3 it would be the sweep mode,
    // where Frequency is disabled and the sweep parameters are enabled.
    EXPECT_TRUE(enabled(generator, "Frequency"));
    EXPECT_FALSE(enabled(generator, "Sweep Run"));
    set(generator, "Mode", 3);
    EXPECT_FALSE(enabled(generator, "Frequency"));
    EXPECT_TRUE(enabled(generator, "Start Frequency"));
    EXPECT_TRUE(enabled(generator, "Sweep Loop Type"));
}

TEST_F(DspRules, MatrixCopiesChildDelaysByMeasureSystem)
{
    defineClass("velmor.test.Out", number("Out 3 Delay Time", 0, 10) + number("Out 3 Delay Feet", 0, 10) +
                                       number("Out 3 Delay Meters", 0, 10) + number("Level", 0, 10));
    defineClass("velmor.sonivane.matrix", intAttribute("MatrixMeasureSystem", 1));
    auto& matrix = dynamic_cast<PO_KelZorvaMatrix&>(make("/Audio/M", "velmor.sonivane.matrix"));
    // With measure system 1 the rule writes a child's delay time to the metres parameter of the
    // same prefix and leaves feet alone.
    ASSERT_EQ(matrix.measureSystem(), 1);
    ModelObject& out = make("/Audio/M/O", "velmor.test.Out");
    set(out, "Out 3 Delay Time", 0.02);
    // The number is copied as it stands; converted to metres it would be 0.02 * 343 = 6.86.
    EXPECT_EQ(get(out, "Out 3 Delay Meters"), 0.02);
    EXPECT_EQ(get(out, "Out 3 Delay Feet"), 0.0);
    set(out, "Level", 5);
    EXPECT_EQ(get(out, "Out 3 Delay Meters"), 0.02);
    // The split is at the last "Delay", and the space before it stays with the prefix, so prefix +
    // "Delay Meters" is the full name of the sibling. The extra parentheses around the pair keep
    // its commas from splitting the macro's arguments.
    EXPECT_EQ(PO_KelZorvaMatrix::splitDelayName("A Delay B Delay Time"),
              (std::pair<std::string, std::string>{"A Delay B ", "Delay Time"}));
    // A name without a delay part gives two empty strings, which is why writing Level above
    // changed no delay.
    EXPECT_EQ(PO_KelZorvaMatrix::splitDelayName("Level"), (std::pair<std::string, std::string>{}));
}

TEST_F(DspRules, AudioWithoutClockingLogsOnce)
{
    defineClass("velmor.sonivane.audio", "");
    // Starts before the object is made, because the missing abstraction is reported during
    // creation.
    testsupport::LogCapture log;
    auto& audio = dynamic_cast<PO_KelZorvaAudio&>(make("/Audio/A", "velmor.sonivane.audio"));
    EXPECT_FALSE(audio.clockingBound());
    ASSERT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.snapshot()[0].level, Log::Error);
    // The log channel is the object's own name, the last part of "/Audio/A".
    EXPECT_EQ(log.snapshot()[0].channel, "A");
    EXPECT_EQ(log.snapshot()[0].text, "DA not found: da_Clocking");
}

// A clocking abstraction that counts its start-ups.
class CountingClocking : public testsupport::RecordingDeviceAbstraction {
public:
    using RecordingDeviceAbstraction::RecordingDeviceAbstraction;
    // Only counts; the base version is not called, so nothing else happens on a start.
    void initialize() override { ++initializes; }
    int initializes = 0;
};

TEST_F(DspRules, AudioStartsItsClockingAbstraction)
{
    // Must be registered before the objects are made, so that "da_Clocking" is built as a
    // CountingClocking when its declaration is met.
    d.factory->registerInterface(testsupport::makeMixerInterface("Clocking"),
                                 [](const DeviceAbstractionInterface& declaration, std::int32_t id,
                                    const std::string& daName, const DeviceAbstractionContext* daContext) {
                                     return std::make_unique<CountingClocking>(id, daName, declaration, daContext);
                                 });
    const std::string clocking = "<DeviceAbstraction Name=\"da_Clocking\" TypeName=\"Clocking\"/>";
    defineClass("velmor.sonivane.audio", clocking);
    // Same abstraction but no rule class behind it: this object shows how many starts the model
    // makes by itself.
    defineClass("velmor.test.PlainClocked", clocking);
    testsupport::LogCapture log;
    auto& audio = dynamic_cast<PO_KelZorvaAudio&>(make("/Audio/A", "velmor.sonivane.audio"));
    ModelObject& plain = make("/Audio/P", "velmor.test.PlainClocked");
    EXPECT_TRUE(audio.clockingBound());
    const auto starts = [](ModelObject& o) {
        // Throws if the abstraction is not the counting class, so a wrong factory cannot pass as a
        // count of 0.
        return dynamic_cast<CountingClocking&>(o.deviceAbstractions().named("da_Clocking")).initializes;
    };
    // Comparing with the plain object keeps the test independent of how often the model itself
    // starts an abstraction.
    EXPECT_EQ(starts(audio), starts(plain) + 1) << "one start of its own on top of the model's";
    EXPECT_FALSE(log.contains("DA not found"));
}

} // namespace
} // namespace XModel::dsp_rule_objects_test
