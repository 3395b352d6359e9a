/*
 * Checks the logarithmic and power laws in both directions, including range ends, empty ranges and
 * out values, then the frequency law built for Hz: its texts, the words it reads, its marks and
 * its steps.
 */
#include "Laws/LogControlLaw.h"
#include "Laws/LogFreqControlLaw.h"
#include "Laws/UnitSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace XModel {
namespace log_control_law_test {

using F = ControlLawStringFormat;

TEST(LogControlLaw, EqualRatiosPerEqualTravel)
{
    const LogControlLaw<float> law(UnitsHertz(), -3.4e38f, 3.4e38f, 0.1f);
    // The middle of the travel is the geometric mean of the ends: the square root of 20 x 20000 is
    // 632.4555.
    EXPECT_FLOAT_EQ(law.normalizedToValue(0.5, 20, 20000, 0), 632.4555f);
    EXPECT_FLOAT_EQ(law.normalizedToValue(0, 20, 20000, 0), 20);
    EXPECT_FLOAT_EQ(law.normalizedToValue(1, 20, 20000, 0), 20000);
    EXPECT_FLOAT_EQ(law.normalizedToValue(-0.2, 20, 20000, 0), 20);
    EXPECT_FLOAT_EQ(law.normalizedToValue(1.7, 20, 20000, 0), 20000);
    EXPECT_NEAR(law.valueToNormalized(632.4555f, 20, 20000), 0.5, 1e-6);
    EXPECT_LT(law.valueToNormalized(10, 20, 20000), 0) << "below lo is negative, not clamped";
    for (float v : {20.0f, 55.0f, 1000.0f, 12345.0f}) {
        const double x = law.valueToNormalized(v, 20, 20000);
        // The tolerance grows with the value because a float's precision is relative.
        EXPECT_NEAR(law.normalizedToValue(x, 20, 20000, 0), v, v * 1e-6) << v;
    }
}

TEST(LogControlLaw, RangeEndAtOrBelowZeroMapsLinearly)
{
    const LogControlLaw<float> law(UnitsNone(), -3.4e38f, 3.4e38f, 0.1f);
    for (double x : {0.0, 0.25, 0.5, 1.0}) {
        // With an end at 0 the position maps linearly, so x = 0.25 must give 25.
        const float v = law.normalizedToValue(x, 0, 100, 0);
        EXPECT_FALSE(std::isnan(v)) << x;
        EXPECT_FLOAT_EQ(v, static_cast<float>(100 * x)) << x;
    }
    // Linear again, since one end is negative: (25 + 100) / 200 = 0.625.
    EXPECT_DOUBLE_EQ(law.valueToNormalized(25, -100, 100), 0.625);
    EXPECT_FALSE(std::isnan(law.valueToNormalized(-5, 20, 20000))) << "a value at or below 0 is no logarithm";
    EXPECT_DOUBLE_EQ(law.valueToNormalized(50, 50, 50), 0.0) << "an empty range";
}

TEST(PowerControlLaw, SquareLawWithMinusInfinity)
{
    // -1000 stands outside the -60 to 10 range used below and is tied to position 0, so the bottom
    // of the travel gives -1000 and not -60.
    const PowerControlLaw<float> law(UnitsDB(), -1000, 1000, 0.1f, 2.0, OutValue<float>(-1000, "-inf"));
    EXPECT_FLOAT_EQ(law.normalizedToValue(0, -60, 10, 0), -1000);
    EXPECT_FLOAT_EQ(law.normalizedToValue(-3, -60, 10, 0), -1000);
    EXPECT_DOUBLE_EQ(law.valueToNormalized(-1000, -60, 10), 0.0);
    EXPECT_FLOAT_EQ(law.normalizedToValue(1, -60, 10, 0), 10);
    // With power 2 the way back is a square root: 0.5 becomes 0.7071, times the range of 100.
    EXPECT_NEAR(law.normalizedToValue(0.5, 0, 100, 0), 70.710678, 1e-4);
    EXPECT_NEAR(law.valueToNormalized(70.710678f, 0, 100), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(law.valueToNormalized(5, 5, 5), 0.0);
}

struct FreqText {
    float value;
    const char* text;
};

// The unit and decimals follow the value before rounding: 9999 is still below 10000, so it keeps
// two decimals and shows as "10.00 kHz", while 10000 has one. A negative value stays in Hz.
const FreqText kFreqTexts[] = {
    {999.99f, "999.99 Hz"}, {1000, "1.00 kHz"}, {9999, "10.00 kHz"}, {10000, "10.0 kHz"},
    {12345, "12.3 kHz"},    {-5, "-5.00 Hz"},   {440, "440.00 Hz"},
};

TEST(LogFreqControlLaw, OwnTexts)
{
    const LogFreqControlLaw law;
    for (const FreqText& c : kFreqTexts)
        EXPECT_EQ(law.valueToText(c.value, 20, 20000, true, true, F()), c.text) << c.value;
    // Huge values still print whole.
    EXPECT_EQ(law.valueToText(3.4e38f, 0, 0, false, false, F()).substr(0, 6), "339999");
}

TEST(LogFreqControlLaw, ReadsKiloAndMegaWords)
{
    const LogFreqControlLaw law;
    EXPECT_FLOAT_EQ(law.textToValue("2.5 kHz"), 2500);
    // Words after the unit do not disturb the reading.
    EXPECT_FLOAT_EQ(law.textToValue("2.5 kHz extra"), 2500);
    EXPECT_FLOAT_EQ(law.textToValue("2.5k"), 2500);
    EXPECT_FLOAT_EQ(law.textToValue("1.2 M"), 1200000);
    EXPECT_FLOAT_EQ(law.textToValue("1.2 m"), 1200000) << "m is mega among the Hz words";
    // A written text must read back through its own kilo word: 1500 goes out in kHz and returns as
    // 1500.
    EXPECT_FLOAT_EQ(law.textToValue(law.valueToText(1500, 0, 0, false, false, F())), 1500);
}

TEST(LogFreqControlLaw, MarksStepsAndFormat)
{
    const LogFreqControlLaw law;
    EXPECT_EQ(law.numberFormat().precision, 1);
    // The marks are compared in the order the law holds them, which is not ascending.
    const float marks[] = {20, 20000, 1000, 5000, 100, 2000, 10000, 50, 500, 200};
    ASSERT_EQ(law.getScaleMarks().size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(law.getScaleMarks()[i].as<float>(), marks[i]) << i;
    // The step grows with the value: 0.5 at 50, 1 at 100, 10 at 1000, 100 at 10000. Going down
    // from 10000 it is 10, the size used below that boundary, so the direction matters there.
    struct {
        float from;
        int count;
        float to;
    } steps[] = {{50, 1, 50.5f}, {100, 1, 101}, {1000, 1, 1010}, {10000, 1, 10100}, {10000, -1, 9990}};
    for (const auto& s : steps) {
        float v = s.from;
        law.stepValue(s.count, 0.5f, 20, 20000, false, false, v);
        EXPECT_FLOAT_EQ(v, s.to) << s.from;
    }
    EXPECT_FALSE(law.isLinear());
}

} // namespace log_control_law_test
} // namespace XModel
