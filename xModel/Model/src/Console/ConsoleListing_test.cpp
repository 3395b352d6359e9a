/*
 * Resolves console path texts against a small fixture model and compares the names, and some of
 * the values, that the last path element lists. The shared test type binds a recording device
 * abstraction to the mixer and offers two consoles, one for backslash paths and one for slash
 * paths, so a test sets options and then asks for a listing. Two tests at the end leave the path
 * code aside and call the model interface and the device's listener list directly.
 */
#include "Console/testsupport/ConsoleFixture.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"

#include <gtest/gtest.h>

namespace XModel {
namespace console_listing_test {

using Names = std::vector<std::string>;

struct ConsoleListingTest : testsupport::ConsoleFixture, ::testing::Test {
    // The body runs after the members are built, so da already exists when its address is handed
    // to the mixer.
    ConsoleListingTest() { mixer.bindDeviceAbstraction(0, "mix", &da, false); }

    // Resolves text into the shared path and lists its last element. The values go to last, which
    // the next call overwrites, so a test must check them before it lists again.
    Names namesBelow(Console& console, const std::string& text)
    {
        console.resolvePath(text, path);
        Names names;
        Names values;
        path.last().list(names, values);
        // Names and values are parallel lists. EXPECT is needed because the ASSERT macros return
        // without a value and cannot stand in a function that returns one.
        EXPECT_EQ(names.size(), values.size()) << text;
        last = values;
        return names;
    }

    // Must be declared before da, whose initialiser dereferences it; members are built in
    // declaration order.
    std::unique_ptr<DeviceAbstractionInterface> interface = testsupport::makeMixerInterface();
    testsupport::RecordingDeviceAbstraction da{*interface, "Mixer", "mix"};
    Console base{model(), false};
    QuintrelConsole quintrel{model(), false};
    ConsolePath path;
    Names last;
};

TEST_F(ConsoleListingTest, NamesTheElementsOfADAParameterByTheirIndexes)
{
    quintrel.setOption8(true);
    // The width gives the [i] part, the height the {j} part, and a dimension of 1 drops its part.
    // The [i] index runs fastest, so 2x2 starts with [0]{0}, [1]{0}. A 1x1 parameter still lists
    // one entry, with an empty name.
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        Names names;
    } cases[] = {
        {2, 1, {"[0]", "[1]"}},
        {1, 3, {"{0}", "{1}", "{2}"}},
        {2, 2, {"[0]{0}", "[1]{0}", "[0]{1}", "[1]{1}"}},
        {1, 1, {""}},
    };
    for (const auto& c : cases) {
        // The size changes between listings on the same console and path, so the cases pass only
        // if each listing reads the current dimensions.
        da.getParameter(1).setDimensions(c.width, c.height);
        EXPECT_EQ(namesBelow(quintrel, "/Mixer/mix/Gain"), c.names) << c.width << "x" << c.height;
    }
    da.getParameter(1).setDimensions(8, 2);
    EXPECT_EQ(namesBelow(quintrel, "/Mixer/mix"), (Names{"Gain", "Meter", "Mute"}));
    // A parameter with several elements shows its size as its value, here width 8 and height 2,
    // while the single-element Mute at index 2 shows its state.
    EXPECT_EQ(last[0], "[8][2]");
    EXPECT_EQ(last[2], "false");
    // A name below the abstraction that is none of its parameters ends the
    // path there.
    quintrel.resolvePath("/Mixer/mix/Pan", path);
    EXPECT_EQ(names(path), (Names{"Root", "Mixer", "mix"}));
}

TEST_F(ConsoleListingTest, ListsObjectsWithOrWithoutFolders)
{
    EXPECT_EQ(namesBelow(base, "\\\\Mixer"), (Names{"..", "Bus", "PA", "EX", "AT"}));
    base.setOption(ConsoleOptionDeviceAbstractions, true);
    EXPECT_EQ(namesBelow(base, "\\\\Mixer"), (Names{"..", "Bus", "PA", "EX", "AT", "DA"}));
    base.setOption(ConsoleOptionMemberFolders, false);
    // With folders off the members stand directly below the object. The device abstraction option
    // set above still holds, and mix now appears by its own name instead of behind DA.
    EXPECT_EQ(namesBelow(base, "Mixer"), (Names{"..", "Bus", "Gain", "Trim", "*", "mix"}));
    EXPECT_EQ(last[1], "<CHILD>");
    EXPECT_EQ(namesBelow(base, "Mixer\\mix")[0], "Gain");
}

TEST_F(ConsoleListingTest, ListsParametersAndMarksDisabledOnes)
{
    gain.setEnabled(false, kAdministratorAddress);
    base.setOption(ConsoleOptionShowDisabled, true);
    EXPECT_EQ(namesBelow(base, "\\\\Mixer\\PA"), (Names{"..", "Gain", "Trim", "*"}));
    // Index 0 belongs to "..", so 1 is the disabled Gain and 2 is Trim, which must stay unmarked.
    EXPECT_NE(last[1].find(" *DISABLED*"), std::string::npos) << last[1];
    EXPECT_EQ(last[2].find("DISABLED"), std::string::npos);
    const Names views = namesBelow(base, "\\\\Mixer\\PA\\Gain");
    EXPECT_EQ(views, (Names{"..", "String", "Number", "Norm", "Variant", "*", "StepSize", "Min", "Max", "Sensor",
                            "Readonly", "Enabled", "Type", "EN", "AT"}));
    // Index 11 is Enabled, counting ".." as 0, and it reads false because of the setEnabled call
    // above.
    EXPECT_EQ(last[11], "false");
    EXPECT_EQ(namesBelow(base, "\\\\Mixer\\PA\\Gain\\AT").size(), 8u);
    EXPECT_EQ(namesBelow(base, "\\\\Mixer\\PA\\Gain\\Min"), (Names{".."}));
    EXPECT_EQ(namesBelow(base, "\\\\Mixer\\PA\\*"), (Names{"..", "String", "Number", "Norm", "Variant", "*"}));
}

TEST_F(ConsoleListingTest, TheDeviceListStartsWithThis)
{
    base.setOption(ConsoleOptionDeviceList, true);
    EXPECT_EQ(namesBelow(base, ""), (Names{"this"}));
}

TEST_F(ConsoleListingTest, TheQuintrelConsoleListsDescriptorPropertiesBelowAParameter)
{
    const Names names = namesBelow(quintrel, "/Mixer/Gain");
    // ASSERT stops the test here, since reading names[0] of an empty list would be undefined.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "..");
    EXPECT_NE(std::find(names.begin(), names.end(), ".min"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".scope"), names.end());
}

TEST(ModelInterface, ResolvesAsTheCallerExceptForTheListingOperations)
{
    testsupport::ConsoleFixture f;
    ModelInterface& model = f.model();
    const LocalObjectAddress missing(77);
    std::vector<std::uint32_t> children;
    EXPECT_THROW(model.listChildIds(missing, children, kAdministratorAddress), BadObjectException);
    std::string name;
    EXPECT_THROW(model.getObjectName(name, missing, kAdministratorAddress), BadObjectException);
    const LocalObjectAddress mixer(static_cast<std::int32_t>(f.mixer.getObjectId()));
    model.listChildIds(mixer, children, kAdministratorAddress);
    EXPECT_EQ(children, std::vector<std::uint32_t>{f.bus.getObjectId()});
    // Member 5 is expected to give an empty name, unlike the calls with object 77 above, which
    // must throw.
    EXPECT_EQ(model.getDeviceAbstractionName(name, LocalObjectAddress(mixer, std::int32_t{5}), kAdministratorAddress),
              "");
    LocalObjectAddress parameter;
    model.getParameterAddress(parameter, mixer, "Trim", kAdministratorAddress);
    // A parameter address is its owner's object ID plus the parameter's own ID as member.
    EXPECT_EQ(parameter.member, f.trim.getId());
    EXPECT_EQ(parameter.objectId, mixer.objectId);
}

TEST(DeviceCallbackClients, RemovingAClientLeavesTheOthers)
{
    testsupport::ConsoleFixture f;
    int first = 0;
    int second = 0;
    // Only the addresses of a and b matter: they are the keys under which the clients register and
    // are removed.
    const int a = 0;
    const int b = 0;
    f.device.listeners().add<ObjectEvent::ParameterChanged>(
        f.mixer, &a, [&](ParameterBase&, bool, const GlobalAddress&) { ++first; });
    f.device.listeners().add<ObjectEvent::ParameterChanged>(
        f.mixer, &b, [&](ParameterBase&, bool, const GlobalAddress&) { ++second; });
    f.device.removeCallbackClient(&a);
    // Removing a client that is already gone must do no harm to the other one.
    f.device.removeCallbackClient(&a);
    f.gain.setFromNumber(4.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

} // namespace console_listing_test
} // namespace XModel
