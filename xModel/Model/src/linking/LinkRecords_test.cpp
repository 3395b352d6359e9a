/*
 * Pins how link records are edited, written as JSON text and read back, against the device model
 * the fixture sets up. A record carries its text beside its fields: `setJson` stores a text,
 * `fromJson` fills the fields from it, `toJson` writes the fields into it and `json` hands it out.
 * A `LinkGroup` is the hub, since links and parameters are looked up in it and a `ParameterLink`
 * takes its members from the parameters of its group. The dirty flag is checked along the way as
 * the mark of a changed record. `LinkingSyncDocument` packs record texts into one text, and the
 * last test covers the exception messages.
 */
#include "Console/testsupport/ConsoleFixture.h"
#include "linking/LinkRecords.h"
#include "linking/LinkingExceptions.h"
#include "linking/testsupport/LinkNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace XModel {
namespace linkrecords_test {

// Each test gets its own fixture, so records of one test cannot touch the model of another. The
// tests lean on `/Level`, `/Mixer/Gain` and `/Mixer/Trim` being parameters of this device and on
// `/Mixer` and `/Mixer/Bus` being objects.
struct LinkRecordsTest : testsupport::ConsoleFixture, ::testing::Test {
    ModelRoot* root() { return &device; }
};

// Gives the bit pattern of a float, 0x3FC00000 for 1.5f. Comparing patterns is stricter than `==`,
// which takes 0.0f and -0.0f for equal.
std::uint32_t floatBits(float f)
{
    std::uint32_t bits = 0;
    // Copying the bytes is the defined way to do this; reading the float through an integer
    // pointer would break the aliasing rules.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST_F(LinkRecordsTest, AGroupReadsBackWhatItWroteAndEndsClean)
{
    LinkGroup group(root(), "G1", true);
    EXPECT_TRUE(group.isDirty());
    // Local paths are looked up in the device: `/Mixer` is found but is an object, `/Mixer/Nope`
    // is not found, and both are refused. A group holds a path once, so the second `/Level` is
    // refused as well.
    ASSERT_TRUE(group.addParameter("/Mixer/Gain"));
    ASSERT_TRUE(group.addParameter("/Level"));
    ASSERT_TRUE(group.addParameter("//devB/Obj/Gain"));
    EXPECT_FALSE(group.addParameter("/Level"));
    EXPECT_FALSE(group.addParameter("/Mixer")) << "an object is not a parameter";
    EXPECT_FALSE(group.addParameter("/Mixer/Nope"));
    ASSERT_TRUE(group.addLink("L2", true));
    ASSERT_TRUE(group.addLink("L1", true));
    EXPECT_FALSE(group.addLink("L1", true));
    ASSERT_TRUE(group.toJson());
    // Entries come out in byte order, not in the order of adding: L2 was added first but L1 is
    // written first, and `//devB` precedes `/Level` because '/' is 0x2F and 'L' is 0x4C. The flag
    // is written as the number 1, not as true.
    EXPECT_EQ(group.json(), "{\"links\":[{\"name\":\"L1\"},{\"name\":\"L2\"}],\"name\":\"G1\",\"parameters\":[{\"path\":\"/"
                            "/devB/Obj/Gain\"},{\"path\":\"/Level\"},{\"path\":\"/Mixer/Gain\"}],\"unidirectional\":1}");

    // Starts with an empty name and the opposite direction, so the values checked below can only
    // come from the text.
    LinkGroup back(root(), "", false);
    back.setJson(group.json());
    ASSERT_TRUE(back.fromJson(false));
    EXPECT_FALSE(back.isDirty());
    EXPECT_EQ(back.name(), "G1");
    EXPECT_TRUE(back.isUnidirectional());
    ASSERT_EQ(back.parameters().size(), 3u);
    EXPECT_NE(back.findParameter("//devB/Obj/Gain"), nullptr);
    EXPECT_NE(back.findLink("L1"), nullptr);
    EXPECT_NE(back.findLink("L2"), nullptr);
    // The group's text gives just the names of its links. Reading it creates L1 and L2, but their
    // own texts still have to be set one by one.
    EXPECT_FALSE(back.hasAllLinkTexts());
    back.toJson();
    EXPECT_EQ(back.json(), group.json());
}

// Each text goes through a strict read. `name` and `unidirectional` are required, while `links`
// and `parameters` may be absent but must be arrays of well-formed, distinct entries when present.
// Comments around the JSON are accepted.
TEST_F(LinkRecordsTest, GroupTextsAreReadOnlyWhenWellFormed)
{
    const struct {
        const char* text;
        // What the strict read must answer. The flag has to be a number that fits 32 unsigned bits
        // without loss: 1.0 passes as 1 and 4294967295 is the largest value taken, while 1.5, -1,
        // 4294967296 and true are refused.
        bool ok;
    } cases[] = {
        {"{\"name\":\"G\",\"unidirectional\":1.0}", true},
        {"{\"name\":\"G\",\"unidirectional\":true}", false},
        {"{\"name\":\"G\",\"unidirectional\":-1}", false},
        {"{\"name\":\"G\",\"unidirectional\":1.5}", false},
        {"{\"name\":\"G\",\"unidirectional\":4294967295}", true},
        {"{\"name\":\"G\",\"unidirectional\":4294967296}", false},
        {"{\"name\":\"G\"}", false},
        {"{\"unidirectional\":0}", false},
        {"{\"name\":7,\"unidirectional\":0}", false},
        {"", false},
        {"{\"name\":", false},
        {"[]", false},
        {"/* saved */ {\"name\":\"G\",\"unidirectional\":0} // end", true},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":{}}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[{}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[3]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[{\"path\":1}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[{\"path\":\"/Level\"},{\"path\":\"/Level\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[{\"path\":\"x\"}]}", true},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":[{\"name\":\"A\"},{\"name\":\"A\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":[{\"nam\":\"A\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":\"A\"}", false},
        // Names become folder and file names of the linking storage.
        {"{\"name\":\"\",\"unidirectional\":0}", false},
        {"{\"name\":\"..\",\"unidirectional\":0}", false},
        {"{\"name\":\"a/b\",\"unidirectional\":0}", false},
        {"{\"name\":\"G\\u00e9\",\"unidirectional\":0,\"parameters\":[{\"path\":\"//d/\xc3\xa9\"}]}", true},
        {"{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[{\"path\":\"//d/\xe9\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":[{\"name\":\".metadata\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":[{\"name\":\"a\\\\b\"}]}", false},
        {"{\"name\":\"G\",\"unidirectional\":0,\"links\":[{\"name\":\"a\\u0000b\"}]}", false},
    };
    for (const auto& c : cases) {
        // A new group for each text keeps the outcome of one case from leaking into the next. The
        // empty name is fine here, although the same name inside a text is refused.
        LinkGroup group(root(), "", false);
        group.setJson(c.text);
        EXPECT_EQ(group.fromJson(false), c.ok) << c.text;
    }
}

// Holds `isStorableLinkName` and `linkNameProblem` to the same verdict: a storable name has an
// empty problem text, and a refused one gets the exact wording listed with it.
TEST_F(LinkRecordsTest, NamesAStorageCannotKeepAreRefusedWithTheirProblem)
{
    for (const auto& refused : testsupport::refusedLinkNames()) {
        EXPECT_FALSE(isStorableLinkName(refused.name)) << refused.shown;
        EXPECT_EQ(linkNameProblem(refused.name), refused.problem) << refused.shown;
    }
    for (const std::string& name : testsupport::edgeLinkNames()) {
        EXPECT_TRUE(isStorableLinkName(name)) << name;
        EXPECT_EQ(linkNameProblem(name), "") << name;
    }
}

// The argument of `fromJson` decides what a path that no longer resolves does: with false the
// whole read fails, with true that entry is dropped and the others are kept.
TEST_F(LinkRecordsTest, DroppingALostPathKeepsTheRestAndStaysDirty)
{
    const std::string text = "{\"name\":\"G\",\"parameters\":[{\"path\":\"/Mixer/Gone\"},{\"path\":\"/Level\"}],"
                             "\"unidirectional\":0}";
    LinkGroup strict(root(), "", false);
    strict.setJson(text);
    EXPECT_FALSE(strict.fromJson(false));

    LinkGroup lenient(root(), "", false);
    lenient.setJson(text);
    ASSERT_TRUE(lenient.fromJson(true));
    // After a drop the record holds one parameter while its text still lists two, so it must stay
    // dirty, unlike a strict read, which ends clean.
    EXPECT_TRUE(lenient.isDirty());
    EXPECT_EQ(lenient.parameters().size(), 1u);
    EXPECT_NE(lenient.findParameter("/Level"), nullptr);
}

// Offsets travel as strings in hexadecimal floating point, which names a binary fraction exactly
// where a short decimal might round. The link is written, removed, made anew and read back from
// the same text.
TEST_F(LinkRecordsTest, OffsetsSurviveTheirTextBitForBit)
{
    LinkGroup group(root(), "G", false);
    ASSERT_TRUE(group.addParameter("/Level"));
    ASSERT_TRUE(group.addParameter("/Mixer/Gain"));
    ASSERT_TRUE(group.addParameter("/Mixer/Trim"));
    ASSERT_TRUE(group.addLink("L", true));
    // These references point at the records inside the group, so edits made through the link are
    // visible in `level`, `gain` and `trim` at once.
    ParameterLink& link = *group.findLink("L");
    LinkGroupParameter& level = *group.findParameter("/Level");
    LinkGroupParameter& gain = *group.findParameter("/Mixer/Gain");
    LinkGroupParameter& trim = *group.findParameter("/Mixer/Trim");
    ASSERT_TRUE(link.addParameter(&level));
    ASSERT_TRUE(link.addParameter(&gain));
    ASSERT_TRUE(link.addParameter(&trim));
    // 0.1f has no exact binary form, which makes it the value most likely to show a loss. The
    // other two are exact.
    ASSERT_TRUE(link.setParameterOffset(&level, 0.1f));
    ASSERT_TRUE(link.setParameterOffset(&gain, -3.75f));
    ASSERT_TRUE(link.setParameterOffset(&trim, 1.5f));
    ASSERT_TRUE(link.setParameterEnabled(&gain, false));
    gain.readOnly = true;
    ASSERT_TRUE(link.changeType(5));
    link.toJson();
    // -3.75 is -1.875 times 2, and 1.875 is 1 plus 14/16, hence `-0x1.e00000p+1`. Six hex digits
    // after the point are enough for the 23 fraction bits of a float. Members are listed by path,
    // each with its own flags.
    EXPECT_EQ(link.json(), "{\"enabled\":1,\"name\":\"L\",\"parameters\":["
                           "{\"enabled\":1,\"offset\":\"0x1.99999ap-4\",\"path\":\"/Level\",\"readOnly\":0},"
                           "{\"enabled\":0,\"offset\":\"-0x1.e00000p+1\",\"path\":\"/Mixer/Gain\",\"readOnly\":1},"
                           "{\"enabled\":1,\"offset\":\"0x1.800000p+0\",\"path\":\"/Mixer/Trim\",\"readOnly\":0}],"
                           "\"type\":5}");
    // The text is taken out before `removeLink`, because the record that holds it leaves the group
    // there. `link` is not used again after that.
    const std::string text = link.json();

    ASSERT_TRUE(group.removeLink("L"));
    // A released member goes back to no link and offset 0, so the offsets compared further down
    // must have been read from the text.
    EXPECT_EQ(level.link, nullptr);
    EXPECT_EQ(level.offset, 0.0f) << "a released member loses its offset";
    ASSERT_TRUE(group.addLink("L", false));
    ParameterLink& back = *group.findLink("L");
    back.setJson(text);
    ASSERT_TRUE(back.fromJson(false));
    EXPECT_FALSE(back.isDirty());
    EXPECT_EQ(back.type(), 5);
    // Bit patterns are compared so that a value off by the last bit fails.
    EXPECT_EQ(floatBits(level.offset), floatBits(0.1f));
    EXPECT_EQ(floatBits(gain.offset), floatBits(-3.75f));
    EXPECT_EQ(floatBits(trim.offset), floatBits(1.5f));
    EXPECT_FALSE(gain.enabled);
    EXPECT_TRUE(gain.readOnly);
    EXPECT_EQ(gain.link, &back);
    EXPECT_EQ(back.members().size(), 3u);
}

// The direction of the group bounds the type of its links: a two-way group takes 5 but not 6, a
// one-way group takes 1 but neither 2 nor 3. A type out of bounds does not fail the read; it
// becomes -1, the type a new link starts with.
TEST_F(LinkRecordsTest, LinkTypesAreBoundByTheGroup)
{
    const struct {
        bool oneWay;
        // Raw JSON rather than a number, so that spellings such as `2.0` reach the reader
        // unchanged.
        const char* type;
        std::int32_t read;
    } cases[] = {
        {false, "5", 5}, {false, "6", -1}, {false, "0", 0},  {true, "1", 1},
        {true, "3", -1}, {true, "4294967295", -1}, {false, "4294967295", -1}, {false, "2.0", 2},
    };
    for (const auto& c : cases) {
        LinkGroup group(root(), "G", c.oneWay);
        ASSERT_TRUE(group.addLink("L", false));
        ParameterLink& link = *group.findLink("L");
        link.setJson(std::string("{\"enabled\":1,\"name\":\"L\",\"type\":") + c.type + "}");
        EXPECT_TRUE(link.fromJson(false)) << c.type;
        EXPECT_EQ(link.type(), c.read) << c.oneWay << " " << c.type;
    }
    LinkGroup oneWay(root(), "G", true);
    oneWay.addLink("L", false);
    ParameterLink& link = *oneWay.findLink("L");
    EXPECT_EQ(link.type(), -1);
    link.toJson();
    // The type is written as an unsigned 32-bit number, so -1 appears as 4294967295, and the table
    // above shows that this reads back as -1.
    EXPECT_EQ(link.json(), "{\"enabled\":1,\"name\":\"L\",\"parameters\":[],\"type\":4294967295}");
    EXPECT_FALSE(link.changeType(2));
    // A link can be in the state -1 but cannot be put there through `changeType`. The two refusals
    // leave the way open for the valid change to 1.
    EXPECT_FALSE(link.changeType(-1));
    EXPECT_TRUE(link.changeType(1));
    EXPECT_EQ(link.type(), 1);
}

// `enabled`, `name` and `type` are required and `parameters` may be absent, but a listed member
// needs all four of its keys, with the offset as a string. A literal -1 as the type fails the
// read, whereas an unsigned number out of bounds is taken and turned into -1.
TEST_F(LinkRecordsTest, LinkTextsAreReadOnlyWhenWellFormed)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0}", true},
        {"{\"enabled\":true,\"name\":\"L\",\"type\":0}", false},
        {"{\"name\":\"L\",\"type\":0}", false},
        {"{\"enabled\":1,\"name\":\"L\"}", false},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":-1}", false},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0,\"parameters\":[{\"path\":\"/Level\"}]}", false},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0,\"parameters\":[{\"path\":\"/Level\",\"enabled\":1,"
         "\"readOnly\":0,\"offset\":\"0.5\"}]}",
         true},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0,\"parameters\":[{\"path\":\"/Level\",\"enabled\":1,"
         "\"readOnly\":0,\"offset\":0.5}]}",
         false},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0,\"parameters\":[{\"path\":\"/Level\",\"enabled\":1,"
         "\"readOnly\":0,\"offset\":\"0\"},{\"path\":\"/Level\",\"enabled\":1,\"readOnly\":0,\"offset\":\"0\"}]}",
         false},
        {"{\"enabled\":1,\"name\":\"L\",\"type\":0,\"parameters\":[{\"path\":\"/Mixer/Gain\",\"enabled\":1,"
         "\"readOnly\":0,\"offset\":\"0\"}]}",
         false},
    };
    for (const auto& c : cases) {
        LinkGroup group(root(), "G", false);
        // The group gets `/Level` alone. That is why the last text fails: `/Mixer/Gain` exists in
        // the device, but a link may only take parameters its group holds.
        ASSERT_TRUE(group.addParameter("/Level"));
        ASSERT_TRUE(group.addLink("L", false));
        ParameterLink& link = *group.findLink("L");
        link.setJson(c.text);
        EXPECT_EQ(link.fromJson(false), c.ok) << c.text;
    }
}

TEST_F(LinkRecordsTest, ALinkMemberMissingFromTheGroupIsDroppedOnlyWhenAsked)
{
    LinkGroup group(root(), "G", false);
    ASSERT_TRUE(group.addParameter("/Level"));
    ASSERT_TRUE(group.addLink("L", false));
    ParameterLink& link = *group.findLink("L");
    link.setJson("{\"enabled\":0,\"name\":\"L\",\"parameters\":[{\"enabled\":1,\"offset\":\"0\",\"path\":\"/Gone\","
                 "\"readOnly\":0},{\"enabled\":1,\"offset\":\"zz\",\"path\":\"/Level\",\"readOnly\":0}],\"type\":1}");
    // Both reads use the text set above, so a failed strict read neither uses up the text nor
    // leaves anything behind that blocks the lenient one.
    EXPECT_FALSE(link.fromJson(false));
    ASSERT_TRUE(link.fromJson(true));
    EXPECT_TRUE(link.isDirty());
    EXPECT_FALSE(link.isEnabled());
    EXPECT_EQ(link.members().size(), 1u);
    // The offset `zz` is a string and so passes the shape check, and its value falls back to 0
    // instead of failing the read.
    EXPECT_EQ(group.findParameter("/Level")->offset, 0.0f) << "text that is no number gives 0";
}

// A parameter belongs to one link at a time, recorded in its `link` pointer. A text cannot take it
// from its holder: reading B fails and leaves B without members and `/Level` with A.
TEST_F(LinkRecordsTest, ALinkCannotTakeAParameterAnotherLinkHolds)
{
    LinkGroup group(root(), "G", false);
    ASSERT_TRUE(group.addParameter("/Level"));
    ASSERT_TRUE(group.addLink("A", false));
    ASSERT_TRUE(group.addLink("B", false));
    LinkGroupParameter& level = *group.findParameter("/Level");
    ASSERT_TRUE(group.findLink("A")->addParameter(&level));
    ParameterLink& b = *group.findLink("B");
    b.setJson("{\"enabled\":1,\"name\":\"B\",\"parameters\":[{\"enabled\":1,\"offset\":\"0\",\"path\":\"/Level\","
              "\"readOnly\":0}],\"type\":0}");
    EXPECT_FALSE(b.fromJson(false));
    EXPECT_EQ(level.link, group.findLink("A"));
    EXPECT_TRUE(b.members().empty());
    ASSERT_TRUE(group.removeLink("A"));
    // The text of B has not changed; it reads now because removing A released the parameter.
    EXPECT_TRUE(b.fromJson(false));
    EXPECT_EQ(level.link, &b);
}

// A setter answers whether the parameter is a member, not whether the value changed. The dirty
// flag tells the latter, so setting an equal value answers true and leaves the link clean.
TEST_F(LinkRecordsTest, MemberEditsMarkDirtyOnlyWhenTheyChangeSomething)
{
    LinkGroup group(root(), "G", false);
    group.addParameter("/Level");
    group.addLink("L", false);
    ParameterLink& link = *group.findLink("L");
    LinkGroupParameter& level = *group.findParameter("/Level");
    // Belongs to no group or link and stands for a parameter the link does not hold.
    LinkGroupParameter stranger;
    EXPECT_FALSE(link.setParameterOffset(&level, 1.0f)) << "not a member yet";
    ASSERT_TRUE(link.addParameter(&level));
    EXPECT_FALSE(link.addParameter(&level));
    EXPECT_FALSE(link.removeParameter(&stranger));
    // Adding a member may have set the flag, so it is cleared before each check that a following
    // call does or does not set it.
    link.setDirty(false);
    EXPECT_TRUE(link.setParameterOffset(&level, 0.0f));
    EXPECT_FALSE(link.isDirty());
    EXPECT_TRUE(link.setParameterEnabled(&level, true));
    EXPECT_FALSE(link.isDirty());
    EXPECT_TRUE(link.setParameterOffset(&level, 2.0f));
    EXPECT_TRUE(link.isDirty());
    link.setDirty(false);
    // Written straight to the field, past the setter, so that the next call compares NaN with NaN.
    // These are unequal by definition, and the link turns dirty although the value looks the same.
    level.offset = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(link.setParameterOffset(&level, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(link.isDirty()) << "NaN always counts as a change";
    link.setDirty(false);
    link.setName("L");
    link.setEnabled(true);
    EXPECT_FALSE(link.isDirty());

    group.setDirty(false);
    // The link must let go of the parameter before the group drops it, or its member list would
    // keep a pointer to a parameter that is gone.
    ASSERT_TRUE(group.removeParameter("/Level"));
    EXPECT_TRUE(group.isDirty());
    EXPECT_TRUE(link.members().empty()) << "the link released the parameter first";
    EXPECT_FALSE(group.removeParameter("/Level"));
}

// A rename files the same record under a new key: pointers to the link stay valid, the old name
// finds nothing, and both link and group turn dirty. A refused rename changes neither.
TEST_F(LinkRecordsTest, RenamingALinkRefilesIt)
{
    LinkGroup group(root(), "G", false);
    group.addLink("A", false);
    ParameterLink* link = group.findLink("A");
    group.setDirty(false);
    link->setDirty(false);
    // Added with false after the flag was cleared, which leaves the group clean; the check after
    // the refused calls relies on it.
    group.addLink("Taken", false);
    ParameterLink* taken = group.findLink("Taken");
    EXPECT_FALSE(group.renameLink("Nope", "B"));
    // A name in use is refused rather than overwritten, which the unchanged `taken` pointer
    // confirms. New names must also be storable, for adding as for renaming.
    EXPECT_FALSE(group.renameLink("A", "Taken"));
    EXPECT_EQ(group.findLink("Taken"), taken);
    EXPECT_FALSE(group.renameLink("A", ".."));
    EXPECT_FALSE(group.addLink(".metadata", true));
    EXPECT_FALSE(group.addLink("", true));
    EXPECT_FALSE(group.isDirty());
    ASSERT_TRUE(group.renameLink("A", "B"));
    EXPECT_EQ(group.findLink("A"), nullptr);
    EXPECT_EQ(group.findLink("B"), link);
    EXPECT_EQ(link->name(), "B");
    EXPECT_TRUE(link->isDirty());
    EXPECT_TRUE(group.isDirty());
    link->setJson("x");
    // Asks only whether each link has been given a text, not whether that text is valid: `x` and
    // `y` are no JSON, yet the answer turns true once both are set.
    EXPECT_FALSE(group.hasAllLinkTexts());
    taken->setJson("y");
    EXPECT_TRUE(group.hasAllLinkTexts());
}

// Object links name objects and stand outside any group. Type 0 is accepted, 1 is refused, and
// until a valid type is set the link keeps -1.
TEST_F(LinkRecordsTest, ObjectLinksHoldObjectPathsOfTypeZero)
{
    ObjectLink link(root(), "O");
    EXPECT_TRUE(link.addObject("/Mixer"));
    EXPECT_TRUE(link.addObject("/Mixer/Bus"));
    EXPECT_TRUE(link.addObject("//devB/Obj"));
    // A path without a leading slash is taken without being found as an object of the device, and
    // the group reader treats `x` the same way.
    EXPECT_TRUE(link.addObject("x"));
    EXPECT_FALSE(link.addObject("/Mixer"));
    EXPECT_FALSE(link.addObject("/Mixer/Gain")) << "a parameter is not an object";
    EXPECT_FALSE(link.changeType(1));
    EXPECT_EQ(link.type(), -1);
    link.toJson();
    EXPECT_EQ(link.json(), "{\"enabled\":1,\"name\":\"O\",\"objects\":[{\"path\":\"//devB/Obj\"},{\"path\":\"/Mixer\"},"
                           "{\"path\":\"/Mixer/Bus\"},{\"path\":\"x\"}],\"type\":4294967295}");
    EXPECT_TRUE(link.changeType(0));
    link.setEnabled(false);
    link.toJson();

    ObjectLink back(root(), "");
    back.setJson(link.json());
    ASSERT_TRUE(back.fromJson(false));
    EXPECT_FALSE(back.isDirty());
    EXPECT_EQ(back.type(), 0);
    EXPECT_FALSE(back.isEnabled());
    EXPECT_EQ(back.objects(), link.objects());
    EXPECT_TRUE(back.removeObject("x"));
    EXPECT_FALSE(back.removeObject("x"));

    ObjectLink lost(root(), "");
    // Combines a lost path with a type out of bounds. The path alone decides whether the read
    // fails; the 7 is turned into -1 as for parameter links.
    lost.setJson("{\"enabled\":1,\"name\":\"O\",\"objects\":[{\"path\":\"/Gone\"},{\"path\":\"/Mixer\"}],\"type\":7}");
    EXPECT_FALSE(lost.fromJson(false));
    ASSERT_TRUE(lost.fromJson(true));
    EXPECT_TRUE(lost.isDirty());
    EXPECT_EQ(lost.type(), -1);
    EXPECT_EQ(lost.objects(), std::set<std::string>{"/Mixer"});
}

// `renamePath` edits the stored text directly, without `fromJson` before or `toJson` after. A path
// matches when it equals the old one or continues it with a slash: `/A/Gain` becomes `/B/Gain`,
// but `/AB/Gain` stays.
TEST_F(LinkRecordsTest, RenamingAPathMovesItAndWhatLiesBelowIt)
{
    ObjectLink link(root(), "/A");
    // This object is in the fields but not in the text set next. Its absence from the expected
    // result shows that the text is not rebuilt from the fields.
    link.addObject("//d/A");
    link.setJson("{\"enabled\":1,\"name\":\"/A\",\"objects\":[{\"path\":\"/A\"},{\"path\":\"/A/Gain\"},"
                 "{\"path\":\"/AB/Gain\"}],\"type\":0}");
    link.setDirty(false);
    ASSERT_TRUE(link.renamePath("/A", "/B"));
    EXPECT_TRUE(link.isDirty());
    EXPECT_EQ(link.json(), "{\"enabled\":1,\"name\":\"/A\",\"objects\":[{\"path\":\"/B\"},{\"path\":\"/B/Gain\"},"
                           "{\"path\":\"/AB/Gain\"}],\"type\":0}")
        << "the name is no path and stays";
    link.setDirty(false);
    // No path matches, which still counts as success but leaves the record clean.
    ASSERT_TRUE(link.renamePath("/C", "/D"));
    EXPECT_FALSE(link.isDirty());

    LinkGroup group(root(), "G", false);
    // The link name is spelled like the path on purpose: the rename must change the entry under
    // `parameters` and leave the one under `links`.
    group.setJson("{\"links\":[{\"name\":\"/Level\"}],\"name\":\"G\",\"parameters\":[{\"path\":\"/Level\"}],"
                  "\"unidirectional\":0}");
    group.setDirty(false);
    ASSERT_TRUE(group.renamePath("/Level", "/Mixer/Gain"));
    EXPECT_TRUE(group.isDirty());
    EXPECT_EQ(group.json(), "{\"links\":[{\"name\":\"/Level\"}],\"name\":\"G\",\"parameters\":[{\"path\":\"/Mixer/"
                            "Gain\"}],\"unidirectional\":0}");
}

// Record texts are carried as plain strings and not parsed, so `g2`, which is no JSON, passes
// through. Each quote inside a record is escaped once more in the document.
TEST_F(LinkRecordsTest, TheSyncDocumentCarriesRecordTextsAsStrings)
{
    LinkingSyncDocument document;
    EXPECT_TRUE(document.groups().empty());
    std::string text;
    ASSERT_TRUE(document.write(text));
    EXPECT_EQ(text, "{\"object\":[],\"parameter\":[]}");

    ASSERT_TRUE(document.parse("{}"));
    // `text` still holds the previous result. The same expected value shows that `write` replaces
    // the content instead of appending to it.
    document.write(text);
    EXPECT_EQ(text, "{\"object\":[],\"parameter\":[]}");

    document.setGroups({{"{\"name\":\"G\"}", {"{\"name\":\"L1\"}", "{}"}}, {"g2", {}}});
    document.setObjectLinks({"{\"name\":\"O\"}"});
    document.write(text);
    EXPECT_EQ(text, "{\"object\":[\"{\\\"name\\\":\\\"O\\\"}\"],\"parameter\":[{\"group\":\"{\\\"name\\\":\\\"G\\\"}\","
                    "\"links\":[\"{\\\"name\\\":\\\"L1\\\"}\",\"{}\"]},{\"group\":\"g2\",\"links\":[]}]}");
    LinkingSyncDocument back;
    ASSERT_TRUE(back.parse(text));
    ASSERT_EQ(back.groups().size(), 2u);
    EXPECT_EQ(back.groups()[0].group, "{\"name\":\"G\"}");
    EXPECT_EQ(back.groups()[0].links, (std::vector<std::string>{"{\"name\":\"L1\"}", "{}"}));
    EXPECT_EQ(back.objectLinks(), std::vector<std::string>{"{\"name\":\"O\"}"});
}

// A parse drops the former groups even when it fails. Groups read before the bad entry stay, and a
// group counts only once all of its links are good: a good group followed by a bad one leaves 1, a
// single group with a bad link leaves 0.
TEST_F(LinkRecordsTest, ABadSyncDocumentFailsAndKeepsWhatCameBefore)
{
    const struct {
        const char* text;
        bool ok;
        // Number of groups held after the parse, whether it succeeded or not.
        std::size_t groups;
    } cases[] = {
        {"{\"parameter\":[{\"group\":\"a\"}]}", false, 0},
        {"{\"parameter\":[{\"group\":\"a\",\"links\":[]},{\"group\":1,\"links\":[]}]}", false, 1},
        {"{\"parameter\":[{\"group\":\"a\",\"links\":[1]}]}", false, 0},
        {"{\"parameter\":[{\"group\":\"a\",\"links\":{}}]}", false, 0},
        {"{\"parameter\":[7]}", false, 0},
        {"{\"parameter\":{}}", false, 0},
        {"{\"object\":[\"a\",2]}", false, 0},
        {"{\"object\":\"a\"}", false, 0},
        // Bytes that are not UTF-8 would come back as replacement characters.
        {"{\"parameter\":[{\"group\":\"a\\udc00\",\"links\":[]}]}", false, 0},
        {"{\"parameter\":[{\"group\":\"a\",\"links\":[\"\xff\"]}]}", false, 0},
        {"{\"parameter\":[{\"group\":\"\\u00e9\",\"links\":[\"\xc3\xa9\"]}]}", true, 1},
        {"nope", false, 0},
        {"// host\n{\"parameter\":[{\"group\":\"a\",\"links\":[\"b\"]}],\"object\":[\"c\"]}", true, 1},
    };
    for (const auto& c : cases) {
        LinkingSyncDocument document;
        // Two old groups, a count that no case expects, so leftovers cannot pass for a result.
        document.setGroups({{"old", {}}, {"old2", {}}});
        EXPECT_EQ(document.parse(c.text), c.ok) << c.text;
        EXPECT_EQ(document.groups().size(), c.groups) << c.text;
    }
}

TEST(LinkingExceptionsTest, MessagesRunTheirPiecesTogether)
{
    const struct {
        // A string and not a pointer, because the exceptions in the table are temporaries and the
        // memory behind their `what()` may go with them.
        std::string what;
        const char* expected;
    } cases[] = {
        {LinkParameterNotFound("Link1", "EnableParam2").what(), "ParamLink: Link1, parameter not found\"EnableParam2\""},
        {LinkParameterNotFound("", "").what(), "ParamLink: , parameter not found\"\""},
        {LinkInvalidParamType("L", "/A/Name", "Soft").what(),
         "ParamLink: L, Non Numeric type parameter(/A/Name) is used with Softlink"},
        {LinkObjectNotFound("O", "/A").what(), "Linking: PO \"O\", object path not found\"/A\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.what, c.expected);
    try {
        throw LinkObjectNotFound("O", "/A");
    } catch (const LinkingException& e) {
        // Copying through the base class keeps just the base part, so the message has to live
        // there to survive.
        const LinkingException copy(e);
        EXPECT_STREQ(copy.what(), e.what());
    }
}

} // namespace linkrecords_test
} // namespace XModel
