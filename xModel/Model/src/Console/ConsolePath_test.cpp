/*
 * Resolves path texts against the fixture's model and checks the split components, the resulting
 * chain of elements, the message and chain length left by a failure, and copying, reuse and
 * bumping. Two consoles share that model: one uses "/" as root prefix and separator, the other
 * "\\\\" and "\\" as written in C++ literals. Most tests resolve into the one path member, where
 * each resolution replaces the chain before it.
 */
#include "Console/ConsoleException.h"
#include "Console/testsupport/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace XModel {
namespace console_path_test {

using testsupport::ConsoleFixture;
using Names = std::vector<std::string>;

// The fixture is a base class, so the model exists before the consoles that take it and outlives
// them.
struct ConsolePathTest : ConsoleFixture, ::testing::Test {
    // Returns the exception's message and leaves the partly resolved chain in path, where the
    // caller can count it.
    std::string failure(Console& console, const std::string& text)
    {
        try {
            console.resolvePath(text, path);
        } catch (const ConsoleException& e) {
            return e.what();
        }
        // A text no error message uses, so a case that resolves unexpectedly fails the comparison.
        return "resolved";
    }

    Console base{model(), false};
    QuintrelConsole quintrel{model(), false};
    // Declared last and so destroyed first, while the consoles its elements point to still exist.
    ConsolePath path;
};

TEST_F(ConsolePathTest, SplitsAtTheRootPrefixAndEverySeparator)
{
    // The root prefix is a component of its own. A doubled separator gives an empty component, but
    // a trailing one adds nothing: "/A//B/" ends with "B", while "//" is the prefix followed by
    // one empty component.
    const struct {
        const char* text;
        Names components;
    } cases[] = {
        {"/", {"/"}},
        {"/A/B", {"/", "A", "B"}},
        {"A/B", {"A", "B"}},
        {"/A//B/", {"/", "A", "", "B"}},
        {"", {}},
        {"//", {"/", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quintrel.splitPath(c.text), c.components) << c.text;
    EXPECT_EQ(base.splitPath("\\\\A\\B"), (Names{"\\\\", "A", "B"}));
}

TEST_F(ConsolePathTest, ResolvesTheSameChainWithOrWithoutTheRootPrefix)
{
    base.resolvePath("\\\\Mixer", path);
    EXPECT_EQ(names(path), (Names{"Root", "Mixer"}));
    base.resolvePath("Mixer", path);
    EXPECT_EQ(names(path), (Names{"Root", "Mixer"}));
    base.resolvePath("\\\\", path);
    EXPECT_EQ(names(path), (Names{"Root"}));
    // Resolved without the device list, the root has object id 1; reached through "this" it has 0.
    EXPECT_EQ(path.last().getAddress().objectId, 1);
}

TEST_F(ConsolePathTest, NamesTheFailingStepAndKeepsTheElementsBeforeIt)
{
    // kept counts the elements resolved before the failing step, the root included. For
    // "\\\\Mixer\\PA\\Gain\\EN\\x" these are Root, Mixer, PA, Gain and EN, so 5; an empty
    // component fails like an unknown name.
    const struct {
        bool quintrel;
        const char* text;
        const char* message;
        std::size_t kept;
    } cases[] = {
        {true, "/Mixer//Bus", "Child object not found", 2},
        {true, "/Mixre", "Child object not found", 1},
        {true, "/Mixer/Gain/Min", "Attribute not found", 3},
        {false, "\\\\Mixer\\Gain", "Child object not found", 2},
        {false, "\\\\Mixer\\PA\\Gian", "Parameter not found", 3},
        {false, "\\\\Mixer\\PA\\Gain\\Pan", "Error", 4},
        {false, "\\\\Mixer\\PA\\Gain\\EN\\x", "Enum not found", 5},
        {false, "\\\\Mixer\\PA\\*\\Pan", "Child not found", 4},
        {false, "\\\\Mixer\\AT\\Colour", "Attribute not found", 3},
        {false, "\\\\Mixer\\PA\\Gain\\String\\x", "Child not found", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.quintrel ? quintrel : base, c.text), c.message) << c.text;
        EXPECT_EQ(path.size(), c.kept) << c.text;
    }
}

TEST_F(ConsolePathTest, ReachesMembersThroughFoldersOrDirectly)
{
    base.resolvePath("\\\\Mixer\\PA\\Gain\\StepSize", path);
    EXPECT_EQ(names(path), (Names{"Root", "Mixer", "PA", "Gain", "StepSize"}));
    // Cast to a reference, so a wrong element type throws std::bad_cast instead of giving a null
    // pointer to dereference.
    auto& view = dynamic_cast<ParameterValuePathElement&>(path.last());
    EXPECT_EQ(view.getView(), kViewStepSize);
    EXPECT_EQ(view.getParameterIndex(), gain.getId());

    base.resolvePath("\\\\Mixer\\PA\\Trim\\AT\\Default", path);
    EXPECT_NE(dynamic_cast<ParameterAttribValuePathElement*>(&path.last()), nullptr);
    EXPECT_EQ(path.last().getParameterIndex(), trim.getId());

    // Value views on, member folders off: views and attributes side by side.
    base.setOption(ConsoleOptionMemberFolders, false);
    // Min, Max and StepSize are also names of parameter attributes, but without the "AT" folder
    // the view is the one that is found.
    for (const char* view : {"Min", "Max", "StepSize"}) {
        base.resolvePath(std::string("Mixer\\Gain\\") + view, path);
        EXPECT_NE(dynamic_cast<ParameterValuePathElement*>(&path.last()), nullptr) << view;
    }
    for (const char* attribute : {"Instance_Name", "Flags", "Default", "Instance_Flags"}) {
        base.resolvePath(std::string("Mixer\\Gain\\") + attribute, path);
        EXPECT_NE(dynamic_cast<ParameterAttribValuePathElement*>(&path.last()), nullptr) << attribute;
    }
}

TEST_F(ConsolePathTest, TheDeviceListReachesTheOwnDeviceOnlyAsThis)
{
    // The option changes the start of the chain: the first element is now the device list "OB"
    // instead of the root.
    base.setOption(ConsoleOptionDeviceList, true);
    base.resolvePath("this", path);
    EXPECT_EQ(names(path), (Names{"OB", "this"}));
    EXPECT_NE(dynamic_cast<RootPathElement*>(&path.last()), nullptr);
    EXPECT_EQ(path.last().getAddress().objectId, 0);
    EXPECT_EQ(path.last().getDevice(), 1234u);
    EXPECT_EQ(failure(base, "dev"), "Device not found");
}

TEST_F(ConsolePathTest, ASecondResolutionReusesTheElements)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    ConsolePathElement* parameter = &path.last();
    quintrel.resolvePath("/Mixer/Trim", path);
    // Compares addresses: the element was initialised again in place, so a pointer kept from the
    // first resolution now describes Trim.
    EXPECT_EQ(&path.last(), parameter);
    EXPECT_EQ(parameter->getName(), "Trim");
    EXPECT_EQ(parameter->getParameterIndex(), trim.getId());
}

TEST_F(ConsolePathTest, CopiesAChainIntoAnotherPath)
{
    base.resolvePath("\\\\Mixer\\PA\\Gain\\Norm", path);
    ConsolePath copy;
    copy.setConsole(&base);
    // Root first, so that each copy finds its parent already at the end of the new path.
    for (const ConsolePathElement* e : path.elements())
        e->copyTo(copy);
    EXPECT_EQ(names(copy), names(path));
    EXPECT_EQ(dynamic_cast<ParameterValuePathElement&>(copy.last()).getView(), kViewNorm);
    // Three parents up from Norm, by way of Gain and PA, is Mixer.
    EXPECT_EQ(&copy.last().getParent()->getParent()->getParent()->getConsole(), &base);
}

TEST_F(ConsolePathTest, BumpsThroughViewsAndReportsAStepThatChangedTheValue)
{
    gain.setFromNumber(2.0, kAdministratorAddress, {});
    base.resolvePath("\\\\Mixer\\PA\\Gain\\Type", path);
    EXPECT_FALSE(path.last().bumpFromText("3"));
    EXPECT_EQ(gain.getNumber(kAdministratorAddress, {}), 2.0);

    // Below StepSize the text counts steps: 3 steps of 0.5 take 2.0 to 3.5. Below Number it is the
    // amount itself, so "-1" takes 3.5 to 2.5.
    base.resolvePath("\\\\Mixer\\PA\\Gain\\StepSize", path);
    EXPECT_TRUE(path.last().bumpFromText("3"));
    EXPECT_EQ(gain.getNumber(kAdministratorAddress, {}), 3.5);

    EXPECT_FALSE(path.last().bumpFromText("0")) << "no step, no change";
    EXPECT_FALSE(path.last().bumpFromText("x")) << "no number, no step";

    base.resolvePath("\\\\Mixer\\PA\\Gain\\Number", path);
    EXPECT_TRUE(path.last().bumpFromText("-1"));
    EXPECT_EQ(gain.getNumber(kAdministratorAddress, {}), 2.5);
    EXPECT_FALSE(path.last().bumpFromText("one")) << "a text that is no number is refused";
    EXPECT_EQ(gain.getNumber(kAdministratorAddress, {}), 2.5);
}

} // namespace console_path_test
} // namespace XModel
