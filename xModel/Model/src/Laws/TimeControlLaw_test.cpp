/*
 * Checks the clock texts of the time law in both directions, its behaviour at huge values and its
 * step tables. Two tables of cases drive the writing and reading tests, with kind 0 for minutes, 1
 * for seconds and 2 for milliseconds.
 */
#include "Laws/TimeControlLaw.h"

#include <gtest/gtest.h>

namespace XModel {
namespace time_control_law_test {

using F = ControlLawStringFormat;

struct TimeText {
    int kind;
    float value;
    const char* text;
};

// 59.999 and 30.256 show that decimals are cut, and 60 shows that a part of zero is left out.
const TimeText kTexts[] = {
    {1, 3725.5f, "1 h 2 m 5.50 s"},
    {0, 90.25f, "1 h 30.25 m"},
    {2, 3725500, "1 h 2 m 5 s 500.00 ms"},
    {1, -30, "-30.00 s"},
    {0, 0, "0.00 ms"},
    {1, 0, "0.00 ms"},
    {2, 0, "0.00 ms"},
    {1, 59.999f, "59.99 s"},
    {1, 60, "1 m"},
    {2, 90000, "1 m 30 s"},
    {0, 30.256f, "30.25 m"},
};

TEST(TimeControlLaw, ClockTexts)
{
    for (const TimeText& c : kTexts) {
        const TimeControlLaw law(c.kind, true);
        EXPECT_EQ(law.valueToText(c.value, 0, 0, false, false, F()), c.text) << c.kind << " " << c.value;
    }
}

TEST(TimeControlLaw, HugeValuesDoNotOverflowTheHourCount)
{
    const TimeControlLaw law(1, true);
    // Only the first 13 characters are compared, the saturated hour count with its unit; the parts
    // after it are left open.
    const std::string text = law.valueToText(3.4e38f, 0, 0, false, false, F());
    EXPECT_EQ(text.substr(0, 13), "2147483647 h ") << text;
}

struct TimeParse {
    int kind;
    const char* text;
    float value;
};

// "1:30" and "5 parsecs" hold unknown words and fall back to the plain number in front.
const TimeParse kParses[] = {
    {0, "1h 30", 90},      {0, "90 s", 1.5f},     {1, "1 min, 5 sec", 65}, {2, "2 s 5", 2005},
    {0, "1H 30M", 90},     {0, "1:30", 1},        {0, "1h 2h", 120},       {1, "3725.5", 3725.5f},
    {1, "1 hr 2 mins", 3720}, {2, "1 millisec", 1}, {1, "", 0},          {1, "5 parsecs", 5},
};

TEST(TimeControlLaw, ReadsPartsBack)
{
    for (const TimeParse& c : kParses) {
        const TimeControlLaw law(c.kind, true);
        EXPECT_FLOAT_EQ(law.textToValue(c.text), c.value) << c.kind << " " << c.text;
    }
}

TEST(TimeControlLaw, TextToValueRoundTrips)
{
    for (int kind : {0, 1, 2}) {
        const TimeControlLaw law(kind, true);
        // Whole values only, since a fraction finer than two decimals would be lost in the text.
        for (float v : {1.0f, 61.0f, 3725.0f, 7200.0f}) {
            const std::string text = law.valueToText(v, 0, 0, false, false, F());
            EXPECT_FLOAT_EQ(law.textToValue(text), v) << kind << " " << text;
        }
    }
}

TEST(TimeControlLaw, StepTablesByKind)
{
    EXPECT_EQ(TimeControlLaw(0, true).stepTable().size(), 1u);
    EXPECT_EQ(TimeControlLaw(1, true).stepTable().size(), 1u);
    EXPECT_EQ(TimeControlLaw(2, true).stepTable().size(), 3u);
    EXPECT_TRUE(TimeControlLaw(2, false).stepTable().empty());
    const TimeControlLaw ms(2, true);
    // 150 lies between the entries for 100 and 1000 and moves by 10, the step of the lower one.
    float v = 150;
    ms.stepValue(1, 0, 0, 0, false, false, v);
    EXPECT_FLOAT_EQ(v, 160);
    EXPECT_EQ(ms.numberFormat().precision, 1);
}

} // namespace time_control_law_test
} // namespace XModel
