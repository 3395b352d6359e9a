/*
 * Checks what a console answers without any subscription: verb codes, reply words, starting texts
 * and options, kept output, device lookup, object paths and parameter attributes. Both consoles
 * share one model, so a difference between them comes from their kind or from the flag for keeping
 * output. The last two tests ask both for the attributes of the same gain parameter and get two
 * separate sets of names.
 */
#include "Console/ConsoleException.h"
#include "Console/testsupport/ConsoleFixture.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

struct ConsoleTest : testsupport::ConsoleFixture, ::testing::Test {
    Console base{model(), true};
    QuintrelConsole quintrel{model(), false};
};

TEST_F(ConsoleTest, ParsesOnlyExactVerbs)
{
    // Whatever is not exactly a verb gives 32: the empty word, another case such as "LS" or "Get",
    // a shortened "se" and a lengthened "sett".
    const struct {
        const char* word;
        std::int32_t code;
    } cases[] = {
        {"get", 4},     {"LS", 32},      {"ls", 1},       {"", 32},        {"bye", 32},    {"se", 32},
        {"sett", 32},   {"set", 7},      {"asyncget", 6}, {"subtr", 13},   {"unsubr", 15}, {"?", 19},
        {"read", 24},   {"readr", 25},   {"write", 22},   {"writer", 23},  {"exit", 0},    {"deleter", 29},
        {"connect", 21}, {"exec", 30},   {"subs", 16},    {"Get", 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base.parseVerb(c.word), c.code) << c.word;
    // The view is cut from the middle of a line and has no terminator after it, so the parser must
    // go by its length.
    const std::string line = "xx get yy";
    EXPECT_EQ(base.parseVerb(std::string_view(line).substr(3, 3)), 4);
}

TEST_F(ConsoleTest, GivesReplyWordsForFourCodesOnly)
{
    EXPECT_STREQ(base.verbWord(5), "get");
    EXPECT_STREQ(base.verbWord(8), "setr");
    EXPECT_STREQ(base.verbWord(10), "sub");
    EXPECT_STREQ(base.verbWord(11), "subr");
    // 4 is the code parseVerb gives for "get", yet the reply word belongs to 5. Codes outside the
    // table, such as -1 and 1000, give an empty text and not a null pointer.
    for (int code : {4, 0, 7, 32, -1, 1000})
        EXPECT_STREQ(base.verbWord(code), "") << code;
}

TEST_F(ConsoleTest, StartsWithTheTextsAndOptionsOfItsKind)
{
    EXPECT_EQ(base.getRootPrefix(), "\\\\");
    EXPECT_EQ(base.getSeparator(), "\\");
    EXPECT_EQ(base.getQuote(), "\"");
    EXPECT_EQ(base.getOptions(), 6u);
    EXPECT_EQ(quintrel.getRootPrefix(), "/");
    EXPECT_EQ(quintrel.getQuote(), "");
    // The base console starts with two options on, which add up to 6. The QuintrelConsole
    // constructor switches both off, leaving 0.
    EXPECT_EQ(quintrel.getOptions(), 0u);
    EXPECT_EQ(base.getAddress().session.number, 1);
    EXPECT_TRUE(base.getAddress().equals(base.getAddress()));
    EXPECT_FALSE(base.getAddress().equals(quintrel.getAddress()));
    EXPECT_EQ(base.getOwnDevice(), 1234u);
    EXPECT_EQ(base.standingPath(0).last().getName(), "Root");
}

TEST_F(ConsoleTest, KeepsOrDropsOutputLines)
{
    std::vector<std::string> seen;
    base.setOutputFunction([&](const std::string& line) { seen.push_back(line); });
    base.output("one");
    // This console has no output function and does not keep lines, so the text goes nowhere. The
    // base console does both with one line, since passing on and keeping are independent.
    quintrel.output("dropped");
    EXPECT_EQ(seen, std::vector<std::string>{"one"});
    EXPECT_EQ(base.keptOutput().size(), 1u);
    EXPECT_TRUE(quintrel.keptOutput().empty());
}

TEST_F(ConsoleTest, FindsOnlyItsOwnDevice)
{
    EXPECT_EQ(&base.getInterface(1234), &model());
    try {
        // An unknown device must raise XModelException itself. Handlers are tried in order, so the
        // one for ConsoleException stands first to tell the two apart.
        base.getInterface(7);
        FAIL();
    } catch (const ConsoleException&) {
        FAIL() << "a plain model exception is expected";
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Device not found", 0), 0u);
    }
}

TEST_F(ConsoleTest, WritesObjectPathsWithTheConsoleTexts)
{
    const struct {
        const Console* console;
        const ModelObject* object;
        const char* text;
    } cases[] = {
        {&base, &top(), "\\\\"},
        {&base, &bus, "\\\\Mixer\\Bus\\"},
        {&quintrel, &bus, "/Mixer/Bus/"},
        {&quintrel, &mixer, "/Mixer/"},
        {&quintrel, &device, "/"},
    };
    for (const auto& c : cases) {
        // The leading ">" shows that the path is appended and earlier text is kept.
        std::string text = ">";
        c.console->appendObjectPath(*c.object, text);
        EXPECT_EQ(text, std::string(">") + c.text);
    }
}

TEST_F(ConsoleTest, ListsAndNamesTheBaseParameterAttributes)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    base.listParameterAttributes(1234, gain.getAddress(), names, values);
    EXPECT_EQ(names, (std::vector<std::string>{"StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
                                                "Instance_Flags"}));
    // Names and values run in parallel: index 0 is StepSize and index 2 is Max.
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0], "0.5");
    EXPECT_EQ(values[2], "10");
    EXPECT_TRUE(base.isParameterAttributeName("Instance_Flags"));
    EXPECT_FALSE(base.isParameterAttributeName("stepsize"));
    EXPECT_FALSE(base.isParameterAttributeName(".min"));
    std::string text;
    base.getParameterAttributeText(1234, gain.getAddress(), "Max", text);
    EXPECT_EQ(text, "10");
}

TEST_F(ConsoleTest, TheQuintrelConsoleListsDescriptorPropertiesWithoutScope)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    quintrel.listParameterAttributes(1234, gain.getAddress(), names, values);
    ASSERT_EQ(names.size(), values.size());
    // The listing leaves ".scope" out, but the name is still recognised below, so it can be asked
    // for singly.
    EXPECT_EQ(std::find(names.begin(), names.end(), ".scope"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), ".min"), names.end());
    EXPECT_TRUE(quintrel.isParameterAttributeName(".scope"));
    EXPECT_FALSE(quintrel.isParameterAttributeName("Min"));
    std::string text;
    try {
        quintrel.getParameterAttributeText(1234, gain.getAddress(), "Min", text);
        FAIL();
    } catch (const ConsoleException& e) {
        EXPECT_STREQ(e.what(), "Descriptor not found");
    }
    // This counts the whole table, whatever part of it the gain parameter has.
    EXPECT_EQ(descriptorPropertyTable().size(), 14u);
}

} // namespace
} // namespace XModel
