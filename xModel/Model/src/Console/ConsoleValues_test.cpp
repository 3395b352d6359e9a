/*
 * Reads, writes and watches parameter values through console paths, with a base and a Quintrel
 * console standing on the same model. A test resolves a text path into a ConsolePath, acts on its
 * last element, then changes the gain or trim parameter with notification on. What the consoles
 * print arrives in one shared vector, so a test counts lines to learn who heard a change. Expected
 * value texts are mostly read from the model, which leaves the tests to judge names, quotes, order
 * and timing.
 */
#include "Attributes/Attribute.h"
#include "Console/ConsoleCallback.h"
#include "Console/testsupport/ConsoleFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace XModel {
namespace {

// The fixture is the first base, so its model exists before the consoles are built on it. The path
// is declared after the consoles and is therefore destroyed before them.
struct ConsoleValuesTest : testsupport::ConsoleFixture, ::testing::Test {
    ConsoleValuesTest()
    {
        // The casts give both list elements one type; a braced list of Console* and
        // QuintrelConsole* would not deduce.
        for (Console* c : {static_cast<Console*>(&base), static_cast<Console*>(&quintrel)})
            c->setOutputFunction([this](const std::string& line) { lines.push_back(line); });
    }

    void setGain(double x) { gain.setFromNumber(x, kAdministratorAddress, {.notify = true}); }
    // Reads the present gain, so a test that needs the text of an earlier value must take it
    // before the next setGain.
    std::string gainText()
    {
        std::string text;
        return model().getParameterText(text, gain.getAddress(), kAdministratorAddress, Console::defaultLawFormat());
    }
    double gainNumber() { return gain.getNumber(kAdministratorAddress, {}); }

    Console base{model(), false};
    QuintrelConsole quintrel{model(), false};
    ConsolePath path;
    std::vector<std::string> lines;
};

TEST_F(ConsoleValuesTest, AQuintrelSubscriptionPublishesWithoutQuotes)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    // The first argument is the name the published line carries: here the path itself, further
    // down "ref". The second argument chooses throttling.
    path.last().subscribe("/Mixer/Gain", false, "");
    setGain(3.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "pub /Mixer/Gain " + gainText() + "\n");
    EXPECT_EQ(lines[0].find('"'), std::string::npos);

    // Both subscriptions hear the change. Listeners of one parameter run in
    // the order of their keys, the subscriptions' addresses, so which line
    // comes first is the heap's choice.
    base.resolvePath("\\\\Mixer\\PA\\Gain", path);
    // Resolving into the same path object again does not end the Quintrel subscription made
    // through it: the change to 4 adds two lines to the one from 3.
    path.last().subscribe("ref", false, "");
    setGain(4.0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                ::testing::UnorderedElementsAre("pub /Mixer/Gain " + gainText() + "\n",
                                                "pub \"ref\" \"" + gainText() + "\"\n"));
}

TEST_F(ConsoleValuesTest, AThrottledSubscriptionHoldsTheNewestLineUntilTheFlush)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    path.last().subscribe("/Mixer/Gain", true, "");
    setGain(4.0); // the default is 1
    const std::string first = gainText();
    setGain(5.0);
    setGain(6.0);
    const std::string third = gainText();
    // The change to 4 went out at once. 5 and 6 are held back, and 6 takes the place of 5.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "pub /Mixer/Gain " + first + "\n");
    path.last().flushSubscription();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "pub /Mixer/Gain " + third + "\n");
    path.last().flushSubscription(); // nothing held: the next change goes out at once
    setGain(7.0);
    // Four changes give three lines, for 4, 6 and 7; the text for 5 is never printed.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(ConsoleValuesTest, SubscribesOnceAndOnlyToChanges)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    path.last().subscribe("a", false, "");
    // A second subscription to the same target adds nothing and does not rename the first, so the
    // line below still says "a".
    path.last().subscribe("b", false, "");
    EXPECT_EQ(quintrel.subscriptions().size(), 1u);
    setGain(2.0);
    setGain(2.0); // no change
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(lines[0].rfind("pub a ", 0), 0u) << "the first subscription stays";
    trim.setFromNumber(5.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(lines.size(), 1u) << "another parameter of the object is not this target";
    path.last().unsubscribe();
    EXPECT_TRUE(quintrel.subscriptions().empty());
    setGain(3.0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ConsoleValuesTest, AllParameterSubscriptionsNameEachParameterByItsPath)
{
    base.resolvePath("\\\\Mixer\\PA\\*", path);
    // With an empty name, each line carries the path of the parameter that changed, in place of a
    // fixed name.
    path.last().subscribe("", false, "");
    ConsolePath numbers;
    base.resolvePath("\\\\Mixer\\PA\\*\\Number", numbers);
    numbers.last().subscribe("", false, "");
    setGain(4.0);
    trim.setFromNumber(6.0, kAdministratorAddress, {.notify = true});
    std::string trimText;
    model().getParameterText(trimText, trim.getAddress(), kAdministratorAddress, Console::defaultLawFormat());
    // Two changes heard by two subscriptions make four lines. The Number view adds its own step to
    // the path and prints the plain number, 4 rather than the formatted text.
    std::vector<std::string> expected = {
        "pub \"\\\\Mixer\\PA\\Gain\" \"" + gainText() + "\"\n",
        "pub \"\\\\Mixer\\PA\\Gain\\Number\" \"4\"\n",
        "pub \"\\\\Mixer\\PA\\Trim\" \"" + trimText + "\"\n",
        "pub \"\\\\Mixer\\PA\\Trim\\Number\" \"6\"\n",
    };
    // The two subscriptions hear each change in the registry's key order.
    std::sort(expected.begin(), expected.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(ConsoleValuesTest, ReadsWritesAndWatchesAnObjectAttribute)
{
    mixer.addAttribute(new Attribute<int>(0x8000, "Colour", 0, 9, 1, nullptr));
    quintrel.resolvePath("/Mixer/Colour", path);
    EXPECT_EQ(path.last().getName(), "Colour");
    std::string out;
    // Reads back 1, the value given to the constructor after 0 and 9.
    path.last().getValueText("", false, out, "");
    EXPECT_EQ(out, "1");
    path.last().subscribe("", false, "");
    EXPECT_TRUE(path.last().setFromText("5", ""));
    // An attribute change is told as a "set" line, and its path has an AT step that the resolved
    // path did not need.
    EXPECT_EQ(lines, (std::vector<std::string>{"set /Mixer/AT/Colour 5\n"}));
    setGain(3.0);
    EXPECT_EQ(lines.size(), 1u) << "an attribute subscription ignores parameters";
    path.last().unsubscribe();
    EXPECT_TRUE(quintrel.subscriptions().empty());
}

TEST_F(ConsoleValuesTest, ASubscriptionTellsOfTheEnabledFlagAtOnce)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    path.last().subscribe("/Mixer/Gain", true, "");
    gain.setEnabled(false, kAdministratorAddress);
    gain.setEnabled(true, kAdministratorAddress);
    // The subscription is throttled, yet both lines are there without a flush: the flag is not
    // held back as values are.
    EXPECT_EQ(lines, (std::vector<std::string>{"set /Mixer/Gain/Enabled false\n", "set /Mixer/Gain/Enabled true\n"}));
}

TEST_F(ConsoleValuesTest, AnAsynchronousReadAnswersOnce)
{
    quintrel.resolvePath("/Mixer/Gain", path);
    std::string out;
    // An asynchronous read leaves the output text empty and answers with a "get" line at the next
    // change. It answers once, so 5 is reported and 6 is not.
    path.last().getValueText("", true, out, "");
    EXPECT_TRUE(out.empty());
    setGain(5.0);
    setGain(6.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("get ", 0), 0u);
    path.last().getValueText("", true, out, "");
    EXPECT_EQ(quintrel.pendingReads().size(), 1u) << "a second read re-arms the first";
    setGain(7.0);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(ConsoleValuesTest, ACallbackMayUnsubscribeItselfAndOthersWhileItPrints)
{
    // With member folders off, the path to a parameter has no PA step.
    base.setOption(ConsoleOptionMemberFolders, false);
    ConsolePath other;
    base.resolvePath("Mixer\\Trim", other);
    other.last().subscribe("trim", false, "");
    base.resolvePath("Mixer\\Gain", path);
    path.last().subscribe("gain", false, "");
    ConsolePath every;
    base.resolvePath("Mixer\\Gain\\*", every);
    every.last().subscribe("every", false, "");
    EXPECT_EQ(base.subscriptions().size(), 3u);
    // Whichever subscription prints first ends all three, itself included, in the middle of the
    // notification. One line in total shows that a listener removed this way is no longer called.
    base.setOutputFunction([&](const std::string& line) {
        lines.push_back(line);
        path.last().unsubscribe();
        other.last().unsubscribe();
        every.last().unsubscribe();
    });
    setGain(8.0);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(base.subscriptions().empty());
    setGain(9.0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ConsoleValuesTest, ReadsViewsOfAParameter)
{
    // Gain runs from 0 to 10, so 2.5 reads as 0.25 in the Norm view.
    gain.setFromNumber(2.5, kAdministratorAddress, {});
    const struct {
        const char* view;
        std::string text;
    } cases[] = {
        {"Number", "\"2.5\""},   {"Norm", "\"0.25\""},  {"Enabled", "\"true\""}, {"Readonly", "\"false\""},
        {"Sensor", "\"false\""}, {"Type", "\"FLOAT\""}, {"Developer", ""},
    };
    for (const auto& c : cases) {
        base.resolvePath(std::string("\\\\Mixer\\PA\\Gain\\") + c.view, path);
        std::string out;
        path.last().getValueText("", false, out, "");
        if (std::string(c.view) == "Type")
            EXPECT_EQ(out.front(), '"') << out;
        else
            EXPECT_EQ(out, c.text) << c.view;
    }
    base.resolvePath("\\\\Mixer\\PA\\Gain\\*", path);
    std::string all;
    path.last().getValueText("", false, all, "");
    // Eight quote characters are four quoted values.
    EXPECT_EQ(std::count(all.begin(), all.end(), '"'), 8);
}

TEST_F(ConsoleValuesTest, WritesReportWhatTheSetterDid)
{
    // The rows build on each other, so their order matters: a refused write must leave the value
    // of the row before. Norm 0.5 sets 5, the middle of 0 to 10. StepSize 2 then moves by two
    // steps of 0.5, from 5 to 6. Blanks around a number are accepted, but trailing letters as in
    // "4x" refuse the whole text.
    const struct {
        const char* view;
        const char* text;
        bool result;
        double after;
    } cases[] = {
        {"Number", "3", true, 3.0},       {"Number", "abc", false, 3.0}, {"Number", "", false, 3.0},
        {"Number", "4x", false, 3.0},     {"Norm", "0.5", true, 5.0},    {"Type", "1", false, 5.0},
        {"StepSize", "2", true, 6.0},     {"StepSize", "0", false, 6.0}, {"StepSize", "two", false, 6.0},
        {"Readonly", "true", false, 6.0}, {"Number", " 7 ", true, 7.0},
    };
    for (const auto& c : cases) {
        base.resolvePath(std::string("\\\\Mixer\\PA\\Gain\\") + c.view, path);
        EXPECT_EQ(path.last().setFromText(c.text, ""), c.result) << c.view << " " << c.text;
        EXPECT_EQ(gainNumber(), c.after) << c.view << " " << c.text;
    }
    quintrel.resolvePath("/Mixer/Gain", path);
    // The Quintrel console has no value views in its paths, so the view is named by the second
    // argument. An unknown view name refuses the write.
    EXPECT_TRUE(path.last().setFromText("2", "number"));
    EXPECT_FALSE(path.last().setFromText("lots", "number"));
    EXPECT_FALSE(path.last().setFromText("2", "nonsense"));
    EXPECT_EQ(gainNumber(), 2.0);
}

} // namespace
} // namespace XModel
