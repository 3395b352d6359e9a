/*
 * Checks path lookup in both directions on the fixture's small tree: from text to object,
 * parameter or attribute, and from a parameter back to its paths. Objects are compared by address,
 * so a lookup must give the very instance the fixture holds.
 */
#include "Console/ConsoleException.h"
#include "Console/QuintrelPathUtils.h"
#include "Console/testsupport/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace XModel {
namespace {

// The ConsoleFixture base is constructed before utils and destroyed after it, so utils never
// outlives what the base holds.
struct QuintrelPathUtilsTest : testsupport::ConsoleFixture, ::testing::Test {
    QuintrelPathUtils utils{device};
};

TEST_F(QuintrelPathUtilsTest, FindsObjectsFromTheTopObject)
{
    EXPECT_EQ(&utils.findObject("/"), &top());
    EXPECT_EQ(&utils.findObject(""), &top());
    EXPECT_EQ(&utils.findObject("/Mixer/Bus"), &bus);
    EXPECT_EQ(&utils.findObject("Mixer/Bus"), &bus);
    EXPECT_EQ(&utils.findParameter("/Mixer/Gain"), &gain);
    EXPECT_EQ(&utils.findParameter("/Level"), &level);
    // A path that resolves to the wrong kind gives std::bad_cast; one that names nothing gives
    // ConsoleException.
    EXPECT_THROW(utils.findParameter("/Mixer"), std::bad_cast);
    EXPECT_THROW(utils.findObject("/Mixer/Gain"), std::bad_cast);
    EXPECT_THROW(utils.findObject("/Mixer/Nope"), ConsoleException);
}

TEST_F(QuintrelPathUtilsTest, TellsWhatAPathEndsAt)
{
    // Kind 0 covers a misspelt name at either level, an empty step as in "//", a step after an
    // attribute and an attribute name without its dot.
    const struct {
        const char* path;
        int kind;
    } cases[] = {
        {"/", 1},           {"", 1},          {"/Mixer", 1},          {"/Mixer/Bus", 1},
        {"/Mixer/Gain", 2}, {"Mixer/Gain", 2}, {"/Mixer/Gain/.min", 3}, {"/Mixer/Gain/.type", 3},
        {"/Mixer/Gian", 0}, {"/Mixr/Gain", 0}, {"/Mixer/Gain/.nope", 0}, {"/Mixer//Gain", 0},
        {"/Mixer/Gain/.min/x", 0}, {"/Mixer/Gain/Min", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils.getPathKind(c.path), c.kind) << c.path;
}

TEST_F(QuintrelPathUtilsTest, ReadsDescriptorPropertiesByPath)
{
    // Starts non-empty to show that the text is replaced, not appended to.
    std::string text = "untouched";
    utils.getParameterAttributeText("/Mixer/Gain/.min", text);
    EXPECT_EQ(text, "0");
    utils.getParameterAttributeText("/Mixer/Gain/.max", text);
    EXPECT_EQ(text, "10");
    utils.getParameterAttributeText("/Mixer/Gain/.kind", text);
    EXPECT_EQ(text, "param");
    utils.getParameterAttributeText("/Mixer/Gain/.type", text);
    EXPECT_EQ(text, "float");
    EXPECT_THROW(utils.getParameterAttributeText("/Mixer/Gain", text), std::bad_cast);
}

TEST_F(QuintrelPathUtilsTest, DescribesAParameterWithItsPaths)
{
    QuintrelParameterInfo info;
    utils.describeParameter(gain, info);
    EXPECT_EQ(info.name, "Gain");
    EXPECT_EQ(info.path, "/Mixer/Gain");
    EXPECT_EQ(info.objectName, "Mixer");
    EXPECT_EQ(info.objectPath, "/Mixer");
    EXPECT_EQ(info.className, "velmor.test.Box");
    EXPECT_EQ(info.type, static_cast<int>(gain.getType()));

    // Reuses info, so "/Mixer" left from the call before must be gone. With an empty object path,
    // the path is the bare name, without a leading "/".
    utils.describeParameter(level, info);
    EXPECT_EQ(info.objectPath, "");
    EXPECT_EQ(info.path, "Level");
}

} // namespace
} // namespace XModel
