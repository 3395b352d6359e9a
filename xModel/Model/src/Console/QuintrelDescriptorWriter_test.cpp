/*
 * Checks the descriptor JSON by shaping the fixture's object tree, writing it with a
 * QuintrelDescriptorWriter and looking at the result. What the descriptor says is asserted on the
 * value parsed back by jsoncpp. What parsing would hide, such as member order, white space and the
 * renaming of dot members, is asserted on the raw text. Several tests describe the tree again
 * after changing it, which works because every call writes a new descriptor from the objects as
 * they then are.
 */
#include "Console/QuintrelDescriptorWriter.h"
#include "Console/testsupport/ConsoleFixture.h"
#include "Exceptions/XModelException.h"
#include "Values/Base64Text.h"

#include <json/reader.h>

#include <gtest/gtest.h>

namespace XModel {
namespace {

struct DescriptorTest : testsupport::ConsoleFixture, ::testing::Test {
    // Builds a writer for each call, since one writer serves one descriptor. The defaults give the
    // compact form without renaming, the form the byte searches rely on.
    std::string text(ModelObject& object, bool nows = true, bool use_ = false)
    {
        QuintrelDescriptorWriter writer(context.get(), nows, use_);
        writer.writeObject(object, kAdministratorAddress);
        std::string out;
        writer.toString(out);
        return out;
    }
    // The descriptor read back by jsoncpp.
    Json::Value json(ModelObject& object)
    {
        Json::Value value;
        Json::Reader reader;
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void. After a failed parse the caller's own checks still run, on an incomplete value.
        EXPECT_TRUE(reader.parse(text(object, false), value)) << text(object, false);
        return value;
    }
};

TEST_F(DescriptorTest, DescribesObjectsAndParametersInNameOrder)
{
    mixer.setProperty(".label", AnyValue("Main"));
    mixer.setProperty("colour", AnyValue(3));
    const Json::Value d = json(top());
    EXPECT_EQ(d[".kind"].asString(), "obj");
    EXPECT_EQ(d[".class"].asString(), "velmor.test.Box");
    EXPECT_EQ(d["Level"][".kind"].asString(), "param");
    const Json::Value& m = d["Mixer"];
    EXPECT_EQ(m[".label"].asString(), "Main");
    // A property whose name begins with a dot stands beside ".kind"; one without the dot, like
    // "colour", goes under ".metadata".
    EXPECT_EQ(m[".metadata"]["colour"].asInt(), 3);
    EXPECT_EQ(m["Gain"][".type"].asString(), "float");
    EXPECT_EQ(m["Gain"][".min"].asDouble(), 0.0);
    EXPECT_EQ(m["Gain"][".max"].asDouble(), 10.0);
    EXPECT_EQ(m["Gain"][".default"].asDouble(), 1.0);
    EXPECT_TRUE(m["Bus"].isObject());
    EXPECT_FALSE(m["Gain"].isMember(".scope"));

    const std::string compact = text(top());
    // "." is byte 0x2E and "L" is 0x4C, so ".class" precedes "Level". This has to be checked in
    // the text, as a parsed Json::Value sorts its members itself.
    EXPECT_LT(compact.find("\".class\""), compact.find("\"Level\"")) << "dot names sort first";
    EXPECT_EQ(compact.find(' '), std::string::npos);
}

TEST_F(DescriptorTest, ChildrenNamedOneToNMakeAnArray)
{
    ModelObject& list = child(top(), "List");
    // Every child gets the same single parameter, so the three descriptors are alike and one
    // ".prototype" can stand for them all.
    for (const char* name : {"1", "2", "3"})
        parameter(child(list, name), 0, "Gain");
    Json::Value d = json(top())["List"];
    EXPECT_EQ(d[".kind"].asString(), "array");
    EXPECT_EQ(d[".size"].asInt(), 3);
    EXPECT_TRUE(d[".prototype"]["Gain"].isObject());
    EXPECT_FALSE(d.isMember(".items"));
    EXPECT_FALSE(d.isMember(".class"));

    // One extra property on one child is enough to make the elements differ, so the next
    // descriptor lists all three under ".items". Index 1 means the same element in getChildren()
    // and in ".items".
    list.getChildren()[1]->setProperty(".odd", AnyValue(true));
    d = json(top())["List"];
    ASSERT_TRUE(d[".items"].isArray());
    EXPECT_EQ(d[".items"].size(), 3u);
    EXPECT_TRUE(d[".items"][1][".odd"].asBool());
}

// Elements are alike by their descriptors, not by how the model holds
// them: a 16-bit and a 32-bit 3 both describe as 3, a -0 as equal to 0.
TEST_F(DescriptorTest, ElementsAreAlikeByTheirDescriptors)
{
    // The last two rows are the narrow ones: 3 and 3u print the same digits but are different
    // jsoncpp types, and the two strings differ only by a trailing space.
    const struct {
        AnyValue first;
        AnyValue second;
        bool alike;
    } cases[] = {
        {AnyValue(3), AnyValue(static_cast<short>(3)), true},
        {AnyValue(0.0), AnyValue(-0.0), true},
        {AnyValue(3), AnyValue(4), false},
        {AnyValue(3), AnyValue(3u), false},
        {AnyValue(MString("[1]")), AnyValue(MString("[1] ")), false},
    };
    // Each case gets a list of its own, "List0" onwards, so one descriptor of the top object
    // covers them all. Two children are the smallest run whose elements can differ.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ModelObject& list = child(top(), "List" + std::to_string(i));
        child(list, "1").setProperty(".x", cases[i].first);
        child(list, "2").setProperty(".x", cases[i].second);
    }
    const Json::Value d = json(top());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json::Value& list = d["List" + std::to_string(i)];
        EXPECT_EQ(list.isMember(".prototype"), cases[i].alike) << i << ": " << list.toStyledString();
        EXPECT_EQ(list.isMember(".items"), !cases[i].alike) << i << ": " << list.toStyledString();
    }
}

TEST_F(DescriptorTest, OnlyAnUnbrokenRunOfNamesIsAnArray)
{
    ModelObject& gap = child(top(), "Gap");
    // "1" and "3" without "2" break the run, so Gap stays an ordinary object, while the single
    // name "1" already makes an array of size 1.
    child(gap, "1");
    child(gap, "3");
    ModelObject& single = child(top(), "Single");
    child(single, "1");
    const Json::Value d = json(top());
    EXPECT_EQ(d["Gap"][".kind"].asString(), "obj");
    EXPECT_EQ(d["Single"][".kind"].asString(), "array");
    EXPECT_EQ(d["Single"][".size"].asInt(), 1);
    EXPECT_TRUE(d["Single"].isMember(".prototype"));
}

TEST_F(DescriptorTest, RenamesDotMembersWithUse_)
{
    const std::string compact = text(mixer, true, true);
    EXPECT_NE(compact.find("\"_kind\":\"obj\""), std::string::npos) << compact;
    EXPECT_EQ(compact.find("\".kind\""), std::string::npos);
    // Looks for blanks and tabs only, because even the compact text ends with the newline checked
    // next.
    EXPECT_EQ(compact.find_first_of(" \t"), std::string::npos);
    EXPECT_EQ(compact.back(), '\n');

    const std::string styled = text(mixer, false, true);
    // The styled form spaces the colon by what follows: none before it for a plain value, one on
    // each side before an object.
    EXPECT_NE(styled.find("\"_kind\": \"obj\""), std::string::npos) << styled;
    EXPECT_NE(styled.find("\"Gain\" : {"), std::string::npos) << styled;
}

TEST_F(DescriptorTest, KeepsStringsThatLookLikeJsonAsStrings)
{
    mixer.setProperty(".list", AnyValue("[1, 2]"));
    mixer.setProperty(".broken", AnyValue("[1, 2"));
    mixer.setProperty(".object", AnyValue("{\"a\":1}"));
    const Json::Value d = json(top())["Mixer"];
    // Had the text been parsed into an array, asString would throw instead of returning it.
    EXPECT_EQ(d[".list"].asString(), "[1, 2]");
    EXPECT_EQ(d[".broken"].asString(), "[1, 2");
    EXPECT_EQ(d[".object"].asString(), "{\"a\":1}");
}

TEST_F(DescriptorTest, WritesBlocksAsBase64AndNullAsNull)
{
    const unsigned char bytes[] = {0, 1, 2, 250};
    mixer.setProperty(".blob", AnyValue(MBlock(bytes, 4)));
    mixer.setProperty(".none", AnyValue(MNull()));
    // The largest unsigned 64-bit value, 2^64 - 1, would come out as -1 through a signed type. Its
    // digits are looked for in the text, so the reader's handling of numbers plays no part.
    mixer.setProperty(".huge", AnyValue(18446744073709551615ull));
    const Json::Value d = json(top())["Mixer"];
    EXPECT_EQ(d[".blob"].asString(), encodeBase64(MBlock(bytes, 4)));
    EXPECT_TRUE(d[".none"].isNull());
    // Needed besides isNull, because operator[] on a const value also gives null for a member that
    // is absent.
    EXPECT_TRUE(d.isMember(".none"));
    EXPECT_NE(text(top()).find("18446744073709551615"), std::string::npos);
}

TEST_F(DescriptorTest, LongGeneratedTextsAreStillJson)
{
    const std::string note(5000, 'x');
    plain->setProperty("note", AnyValue(MString(note)));
    // The second pass describes the unchanged parameter again, so the result must not depend on
    // whether it was described before.
    for (int pass = 0; pass < 2; ++pass) {
        const Json::Value d = json(top())["Mixer"]["Gain"];
        ASSERT_TRUE(d[".metadata"].isObject()) << pass;
        EXPECT_EQ(d[".metadata"]["note"].asString(), note);
    }
}

TEST_F(DescriptorTest, DescribesOneParameter)
{
    QuintrelDescriptorWriter writer(context.get(), true, false);
    writer.writeParameter(gain);
    std::string out;
    writer.toString(out);
    Json::Value d;
    ASSERT_TRUE(Json::Reader().parse(out, d));
    EXPECT_EQ(d[".kind"].asString(), "param");
    EXPECT_EQ(d[".access"].asString(), "rw");
    EXPECT_EQ(d[".enabled"].asString(), "true");
    // The parameter's own JSON text becomes JSON; a property that merely
    // looks like JSON does not (above).
    ASSERT_TRUE(d[".scale"].isArray()) << out;
    // The array keeps mixed types: element 1 is read as text, while element 2 must be a number,
    // since asDouble throws on a string.
    EXPECT_EQ(d[".scale"][1].asString(), "0");
    EXPECT_EQ(d[".scale"][2].asDouble(), 1.0);
}

} // namespace
} // namespace XModel
