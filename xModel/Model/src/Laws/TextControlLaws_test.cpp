/*
 * Calls the four text laws directly with literal values and compares the texts, the lists and the
 * answer of snapToStep with what is expected. The limits are empty texts except where a test is
 * about them. The router path tests go both ways, writing lists as text and reading texts back,
 * and the last one also counts log messages while oversized runs are expanded.
 */
#include "Laws/TextControlLaws.h"

#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace text_control_laws_test {

using F = ControlLawStringFormat;

// The answer tells whether the text was rewritten, so "17" gives false and "0042" gives true. "-1"
// wraps round in 32 bits to 4294967295.
TEST(NumericIdControlLaw, RewritesTheNewTextAsItsNumber)
{
    const NumericIdControlLaw law{MString(), MString()};
    struct {
        const char* in;
        const char* out;
        bool changed;
    } cases[] = {{"abc", "0", true}, {"17", "17", false}, {"-1", "4294967295", true}, {"0042", "42", true}};
    for (const auto& c : cases) {
        MString v(c.in);
        EXPECT_EQ(law.snapToStep(MString(), MString(), MString(), false, false, MString(), v, F()), c.changed) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
    // Limits compare as numbers: as texts, "5" would sort after "20" and end at the upper limit
    // instead of at "10".
    MString v("5");
    EXPECT_TRUE(law.snapToStep(MString("10"), MString("20"), MString(), false, false, MString(), v, F()));
    EXPECT_EQ(v, "10");
    v = "25";
    EXPECT_TRUE(law.snapToStep(MString("10"), MString("20"), MString(), false, false, MString(), v, F()));
    EXPECT_EQ(v, "20");
}

TEST(StringControlLaw, CutsToPrecisionOrPadsToWidth)
{
    const StringControlLaw law{MString(), MString()};
    // Precision 8 cuts ten characters to "abcdefgh"; width 4 pads "ab" with two blanks.
    const F f(8, 0, F::Auto, 4);
    MString v("ab");
    EXPECT_FALSE(law.snapToStep(MString(), MString(), MString(), false, false, MString(), v, f));
    EXPECT_EQ(v, "ab  ");
    v = "abcdefghij";
    EXPECT_FALSE(law.snapToStep(MString(), MString(), MString(), false, false, MString(), v, f));
    EXPECT_EQ(v, "abcdefgh");
    v = "abcdefghij";
    law.snapToStep(MString(), MString(), MString(), false, false, MString(), v, F(2147483647, 0, F::Auto, 0));
    EXPECT_EQ(v, "abcdefghij");
    v = "x";
    // A negative precision cuts nothing, so the "x" survives and is then padded.
    law.snapToStep(MString(), MString(), MString(), false, false, MString(), v, F(-1, 0, F::Auto, 2147483647));
    EXPECT_EQ(v.size(), StringControlLaw::kMaxPadWidth) << "a width from outside pads only so far";
}

TEST(PasswordControlLaw, MasksEveryText)
{
    const PasswordControlLaw law;
    EXPECT_TRUE(law.masksValues());
    EXPECT_EQ(law.valueToText(MString("hunter2"), MString(), MString(), false, false, F()), "********");
    EXPECT_EQ(law.anyValueToText(AnyValue(MString("hunter2")), MString(), MString(), false, false, F()), "********");
    // The value held is a number here, and it is masked just like a text.
    EXPECT_EQ(law.anyValueToText(AnyValue(42), MString(), MString(), false, false, F()), "********");
    EXPECT_EQ(law.textToValue("hunter2"), "hunter2") << "set from text as any text";
}

TEST(RouterPathControlLaw, CompressesNumberedRuns)
{
    const RouterPathControlLaw law;
    struct {
        MDString items;
        const char* text;
    } cases[] = {
        {{"In1", "In2", "In3", "Out5"}, "In[1,3]|Out5"},
        {{"A1", "A2"}, "A1|A2"},
        {{"", "A", "B"}, "A|B"},
        {{"A", "", "B"}, "A||B"},
        {{"Out"}, "Out"},
        {{"x9", "x10", "x11"}, "x9|x10|x11"},
        {{"Ch9", "Ch10", "Ch11"}, "Ch[9,3]"},
        {{}, ""},
    };
    // The second number in brackets is a count, not the last number: "Ch[9,3]" stands for Ch9,
    // Ch10 and Ch11. A pair such as A1, A2 stays written out. An empty item at the front is
    // dropped, while one in the middle stays as "||".
    for (const auto& c : cases) {
        EXPECT_EQ(law.valueToText(c.items, MDString(), MDString(), false, false, F()), c.text) << c.text;
    }
}

TEST(RouterPathControlLaw, ExpandsRuns)
{
    const RouterPathControlLaw law;
    EXPECT_EQ(law.textToValue("In[1,3]|Out5"), (MDString{"In1", "In2", "In3", "Out5"}));
    EXPECT_EQ(law.textToValue("Out").size(), 1u);
    EXPECT_EQ(law.textToValue("In1|In2").size(), 2u);
    // A run with a count of 0 expands to no items at all.
    EXPECT_TRUE(law.textToValue("In[5,0]").empty());
    EXPECT_TRUE(law.textToValue("").empty());
    EXPECT_EQ(law.textToValue("a]b[1,2"), (MDString{"a]b[1,2"})) << "no closing bracket after the comma";
    for (const MDString& items : {MDString{"In1", "In2", "In3", "Out5"}, MDString{"A1", "A2"}, MDString{"Ch9", "Ch10"}, MDString{"x9", "x10"}})
        EXPECT_EQ(law.textToValue(law.valueToText(items, MDString(), MDString(), false, false, F())), items);
}

// Counts the messages it is handed instead of looking at their text.
class CountingWriter : public testsupport::LogCapture {
public:
    void onMessage(const Log::Message&) override { ++count; }
    int count = 0;
};

TEST(RouterPathControlLaw, RunsCannotExpandWithoutBound)
{
    CountingWriter log;
    const RouterPathControlLaw law;
    // Either run alone would pass kMaxItems, yet the text as a whole stops at that limit and logs
    // one message, not two.
    const MDString items = law.textToValue("In[1,4294967295]|Out[1,4294967295]");
    EXPECT_EQ(items.size(), RouterPathControlLaw::kMaxItems);
    EXPECT_EQ(items.front(), "In1");
    EXPECT_EQ(log.count, 1);
    const std::string longPrefix(1000, 'p');
    // 60000 is below kMaxItems, so only the character bound can stop this run: 4194304 characters
    // at 1001 to 1004 per item make about 4180 items.
    const MDString wide = law.textToValue(longPrefix + "[1,60000]");
    EXPECT_LT(wide.size(), 4200u) << "long items stop at the character bound";
    EXPECT_GT(wide.size(), 4000u);
    EXPECT_EQ(log.count, 2);
}

} // namespace text_control_laws_test
} // namespace XModel
