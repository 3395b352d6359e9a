/*
 * Exercises control laws as converters between a typed value, its position in a range, its display
 * number and its text. Most cases build a law from a unit set and its limits, then pass a separate
 * working range with each call, so positions depend on that range and not on the law's own limits.
 * The tables pair inputs with exact results, including rounding, saturation, out-values and unit
 * prefixes. Stepping, snapping and clamping change their argument in place, so several tests carry
 * one variable from call to call.
 */
#include "Laws/ControlLaw.h"
#include "Laws/DefaultControlLaws.h"
#include "Laws/UnitSets.h"

#include "Values/testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace XModel {
namespace control_law_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using F = ControlLawStringFormat;

TEST(ControlLaw, LinearPositionsOfAFloatLaw)
{
    const ControlLaw<float> law(UnitsNone(), 0.0f, 10.0f);
    // A position of 0.25 in 0..10 gives 2.5, and positions outside 0..1 are held to the ends. The
    // opposite direction is not held: 12 in 0..10 lies at 1.2.
    EXPECT_FLOAT_EQ(law.normalizedToValue(0.25, 0, 10, 0), 2.5f);
    EXPECT_FLOAT_EQ(law.normalizedToValue(-1, 0, 10, 0), 0.0f);
    EXPECT_FLOAT_EQ(law.normalizedToValue(7, 0, 10, 0), 10.0f);
    EXPECT_DOUBLE_EQ(law.valueToNormalized(12, 0, 10), 1.2);
    // An empty range has no positions but its ends.
    EXPECT_DOUBLE_EQ(law.valueToNormalized(3, 4, 4), 0.0);
    EXPECT_FLOAT_EQ(law.normalizedToValue(0.5, 4, 4, 0), 4.0f);
}

TEST(ControlLaw, ValueToPositionToValueRoundTrips)
{
    // The working range -80..10 is narrower than the law's limits, and positions follow the
    // working range: -12.5 lies at 67.5 / 90 = 0.75.
    const NumericalControlLaw<float> f(UnitsDB(), -1000, 1000, 0.1f);
    for (float v : {-80.0f, -12.5f, 0.0f, 3.25f, 10.0f}) {
        const double x = f.valueToNormalized(v, -80, 10);
        EXPECT_FLOAT_EQ(f.normalizedToValue(x, -80, 10, 0), v) << v;
    }
    // -7 lies at 93 / 200 = 0.465. The way back has to round, as a product that falls just below
    // 93 would lose one if it were truncated.
    const NumericalControlLaw<int> i(UnitsNone(), -100, 100, 1);
    for (int v : {-100, -7, 0, 42, 100}) {
        const double x = i.valueToNormalized(v, -100, 100);
        EXPECT_EQ(i.normalizedToValue(x, -100, 100, 0), v) << v;
    }
}

TEST(ControlLaw, IntegerAndBooleanConversionsFromDisplayValues)
{
    const ControlLaw<int> i(UnitsNone(), -100, 100);
    // Halves round away from zero, in both directions.
    EXPECT_EQ(i.doubleToValue(2.5), 3);
    EXPECT_EQ(i.doubleToValue(-2.5), -3);
    EXPECT_EQ(i.doubleToValue(1e9), 100) << "clamped to the law's range";
    const ControlLaw<bool> b(UnitsNone(), false, true);
    // Exactly one half is still false; only a larger display value turns the law on.
    EXPECT_FALSE(b.doubleToValue(0.5));
    EXPECT_TRUE(b.doubleToValue(0.51));
}

// One real input with the result expected from a law of each integer type. Negative infinity gives
// 0 for the unsigned law because that is its lower end.
struct RealCase {
    double x;
    int asInt;
    unsigned asUnsigned;
    long long asLong64;
};

// NaN passes both range tests; the conversion then takes 0 instead of an
// undefined value. Infinities are clamped to the ends.
const RealCase kReals[] = {
    {kNaN, 0, 0, 0},
    {kInf, 2147483647, 4294967295u, 9223372036854775807LL},
    {-kInf, -2147483647 - 1, 0, -9223372036854775807LL - 1},
    {1e300, 2147483647, 4294967295u, 9223372036854775807LL},
};

TEST(ControlLaw, NonFiniteAndHugeRealsSaturateInIntegerLaws)
{
    const ControlLaw<int> i = ControlLaw<int>(UnitsNone(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const auto& u = defaultControlLaw<unsigned int>();
    const auto& l = defaultControlLaw<long long>();
    for (const RealCase& c : kReals) {
        EXPECT_EQ(i.doubleToValue(c.x), c.asInt) << c.x;
        EXPECT_EQ(u.doubleToValue(c.x), c.asUnsigned) << c.x;
        EXPECT_EQ(l.doubleToValue(c.x), c.asLong64) << c.x;
        // A position of NaN lands on the lower end. It needs its own test here, since NaN < 0 is
        // false and would otherwise expect 5.
        EXPECT_EQ(i.normalizedToValue(c.x, -5, 5, 0), std::isnan(c.x) || c.x < 0 ? -5 : 5) << c.x;
    }
    // A display value scaled beyond the 32-bit range by a display scale.
    ControlLaw<int> scaled(UnitsNone(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    scaled.setDisplayRange(0, 1);
    EXPECT_EQ(scaled.doubleToValue(kNaN), 0);
}

TEST(ControlLaw, SnappingCountsMultiplesFromZero)
{
    const NumericalControlLaw<int> law(UnitsNone(), -1000, 1000, 0);
    const F f;
    // With a step of 5, 12 is nearer to 10 and 13 nearer to 15, and negative values mirror this.
    // The result tells whether the value moved, so 15, already a multiple, gives false.
    struct {
        int in, out;
        bool changed;
    } cases[] = {{12, 10, true}, {13, 15, true}, {-12, -10, true}, {-13, -15, true}, {15, 15, false}};
    for (const auto& c : cases) {
        int v = c.in;
        EXPECT_EQ(law.snapToStep(0, 0, 5, false, false, 0, v, f), c.changed) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
    // A step of 0 turns snapping off.
    int v = 12;
    EXPECT_FALSE(law.snapToStep(0, 0, 0, false, false, 0, v, f));
    EXPECT_EQ(v, 12);
    // A step whose multiples leave the type saturates at its ends.
    signed char c = 100;
    const NumericalControlLaw<signed char> bytes(UnitsNone(), -128, 127, 0);
    EXPECT_TRUE(bytes.snapToStep(0, 0, 127, false, false, 0, c, f));
    EXPECT_EQ(c, 127);
    // 3e38 is about one and a half steps of 2e38. Rounding up gives 4e38, more than a float can
    // hold, so the result must be brought back to a finite value.
    float big = 3e38f;
    const NumericalControlLaw<float> floats(UnitsNone(), -3.4e38f, 3.4e38f, 0);
    floats.snapToStep(0, 0, 2e38f, false, false, 0, big, f);
    EXPECT_TRUE(std::isfinite(big));
}

TEST(ControlLaw, MinOutEndOfAGainRange)
{
    const ControlLaw<float> law(UnitsDB(), -80, 10, OutValue<float>(-100, "-inf"));
    // With the min-out flag set, a value on the lower end -80 is replaced by the out-value -100;
    // without the flag it stays and the call reports no change.
    float v = -80;
    EXPECT_TRUE(law.clampValue(-80, 10, true, false, v));
    EXPECT_FLOAT_EQ(v, -100);
    v = -80;
    EXPECT_TRUE(law.clampValue(-80, 10, false, false, v) == false);
    // The out-value's own text is shown without the unit word, although the default format appends
    // units. Reading accepts it with a unit behind it.
    EXPECT_EQ(law.valueToText(-100, -80, 10, true, false, F()), "-inf");
    EXPECT_FLOAT_EQ(law.textToValue("-inf dB"), -100);
    EXPECT_FLOAT_EQ(law.normalizedToValue(0, -80, 10, 0), -100);
    // The out-value lies below the range, yet it maps to position 0 and not to -20 / 90.
    EXPECT_DOUBLE_EQ(law.valueToNormalized(-100, -80, 10), 0.0);
    // The max-out test comes second and wins.
    const ControlLaw<int> both(UnitsNone(), 0, 10, OutValue<int>(-1, "lo"), OutValue<int>(11, "hi"));
    // In the range 5..5 the value sits on both ends at once, so both out-values apply to it.
    int w = 5;
    EXPECT_TRUE(both.clampValue(5, 5, true, true, w));
    EXPECT_EQ(w, 11);
}

TEST(ControlLaw, SteppingUsesTheStepOrOneForHugeRanges)
{
    const ControlLaw<double> law(UnitsNone(), -1e300, 1e300);
    double v = 5;
    // Step 0 leaves the value alone in the range 0..10, but the huge range below falls back to a
    // step of 1, so 5 becomes 6. The last call then takes three steps of 0.5 down from that 6.
    law.stepValue(1, 0, 0, 10, false, false, v);
    EXPECT_DOUBLE_EQ(v, 5);
    law.stepValue(1, 0, -1e20, 10, false, false, v);
    EXPECT_DOUBLE_EQ(v, 6);
    law.stepValue(-3, 0.5, 0, 10, false, false, v);
    EXPECT_DOUBLE_EQ(v, 4.5);
}

TEST(ControlLaw, TextsOfTextLawsDoNotChangeWhenStepped)
{
    const ControlLaw<MString> law(UnitsNone(), MString(), MString());
    MString v("abc");
    // Both range ends are empty strings, so this also shows that the text is not clamped to them.
    law.stepValue(1, MString(), MString(), MString(), false, false, v);
    EXPECT_EQ(v, "abc");
}

struct TextCase {
    double value;
    const char* format;
    const char* text;
};

// With the Hz words: the prefix follows the format or the value's size.
const TextCase kHertzTexts[] = {
    {1500, ".6fZU[A]", "1.5 kHz"},
    {440, ".6fZU[A]", "440 Hz"},
    {2000000, ".6fZU[A]", "2 MHz"},
    {999.9, ".1fZU[A]", "999.9 Hz"},
    {0.004, ".6fZU[A]", "0.004 Hz"},
    {-2500, ".6fZU[A]", "-2.5 kHz"},
    {5, ".6fZU[K]", "0.005 kHz"},
    {5, ".6fZU[m]", "5 Hz"},
    {1500, ".2fU[N]", "1500.00 Hz"},
    {1500, ".6fZ[A]", "1.5"},
};

TEST(ControlLaw, DisplayTextsWithUnitPrefixes)
{
    // The Auto prefix changes at 1000: 999.9 stays in Hz while 1500 becomes 1.5 kHz, and the sign
    // does not matter. A forced prefix applies to small values too, so 5 reads 0.005 kHz. Without
    // U the number is still scaled, hence "1.5" for 1500.
    const ControlLaw<double> law(UnitsHertz(), -1e12, 1e12);
    for (const TextCase& c : kHertzTexts) {
        F f;
        f.fromString(c.format);
        EXPECT_EQ(law.valueToText(c.value, -1e12, 1e12, false, false, f), c.text) << c.value << " " << c.format;
    }
    const ControlLaw<double> ms(UnitsMilliseconds(), -1e9, 1e9);
    EXPECT_EQ(ms.valueToText(0.25, 0, 1, false, false, F()), "0.25 ms") << "no milli text";
    // This set has words below the millisecond, so 0.0004 ms is shown as 400 ns and 0.5 ms as 500
    // us.
    const ControlLaw<double> s(UnitsDelayMilliseconds(), -1e9, 1e9);
    EXPECT_EQ(s.valueToText(0.0004, 0, 1, false, false, F()), "400 ns");
    EXPECT_EQ(s.valueToText(0.5, 0, 1, false, false, F()), "500 us");
}

TEST(ControlLaw, OwnUnitsTextAndTypesWithoutLetters)
{
    const ControlLaw<float> law(UnitsHertz(), -1e9f, 1e9f);
    // The own text replaces the whole unit word, prefix included, but the number keeps its
    // scaling: 1500 reads "1.5 cycles". An empty own text leaves the bare number.
    F own(1, F::AppendUnits | F::OwnUnitsText, F::Auto, 0);
    own.unitsText = " cycles";
    EXPECT_EQ(law.valueToText(1500, 0, 0, false, false, own), "1.5 cycles");
    own.unitsText.clear();
    EXPECT_EQ(law.valueToText(1500, 0, 0, false, false, own), "1.5");
    EXPECT_EQ(law.valueToText(1500, 0, 0, false, false, F(1, F::AppendUnits, 9, 0)), "1500.0 Hz")
        << "a type of 6 or more shows the base unit";
    // Precision 0 and the missing U flag of this format have no effect, because the law's own
    // format takes over.
    F lawFormat(0, F::UseLawFormat, F::Auto, 0);
    EXPECT_EQ(law.valueToText(1500, 0, 0, false, false, lawFormat), "1.5 kHz");
}

TEST(ControlLaw, WideIntegersShowTheirRawValue)
{
    const ControlLaw<long long> law(UnitsHertz(), -1000000000000LL, 1000000000000LL);
    // The format asks for kilo, yet the 64-bit law prints the unscaled integer with the base unit.
    EXPECT_EQ(law.valueToText(1234567, 0, 0, false, false, F(6, 0x20001, F::Kilo, 0)), "1234567 Hz");
    EXPECT_EQ(law.textToValue("12 kHz"), 12) << "read with parseValue, without units";
}

TEST(ControlLaw, EnumTextsWinOverNumbers)
{
    ControlLaw<int> law(UnitsNone(), -10, 10);
    // Texts are numbered from 0 in the order added, so 1 gives "B", while -1 and 3 have no text
    // and are shown as numbers.
    for (const char* t : {"A", "B", "C"})
        law.addEnumText(t);
    EXPECT_EQ(law.valueToText(1, -10, 10, false, false, F()), "B");
    EXPECT_EQ(law.valueToText(-1, -10, 10, false, false, F()), "-1");
    EXPECT_EQ(law.valueToText(3, -10, 10, false, false, F()), "3");
    ControlLaw<float> floats(UnitsNone(), -10, 10);
    floats.addEnumText("A");
    // NaN and infinity have no index and must reach the number text; 0.5 still selects index 0.
    EXPECT_EQ(floats.valueToText(static_cast<float>(kNaN), -10, 10, false, false, F()), "nan");
    EXPECT_EQ(floats.valueToText(static_cast<float>(kInf), -10, 10, false, false, F()), "inf");
    EXPECT_EQ(floats.valueToText(0.5f, -10, 10, false, false, F()), "A");
}

struct ParseCase {
    const char* text;
    double value;
};

// A prefix letter is enough without the rest of the unit, but case counts: "KHZ" matches nothing
// and leaves 2.5 unscaled. Text after the number that is no unit is ignored, hexadecimal is
// accepted, and input without a number gives 0.
const ParseCase kHertzParses[] = {
    {"2.5 kHz", 2500}, {"2.5k", 2500},      {"2.5 kHz extra", 2500}, {"2.5 KHZ", 2.5}, {"kHz", 0},
    {"1 m", 1000000},  {" 12.5Hz", 12.5},   {"abc", 0},              {"", 0},          {"-3e2x", -300},
    {"0x10", 16},
};

TEST(ControlLaw, TextToValueReadsNumberPrefixAndUnit)
{
    const ControlLaw<double> law(UnitsHertz(), -1e12, 1e12);
    for (const ParseCase& c : kHertzParses) {
        EXPECT_DOUBLE_EQ(law.textToValue(c.text), c.value) << c.text;
    }
    // The explicit length keeps the NUL inside the string; built from the pointer alone, the text
    // would end after "4".
    EXPECT_DOUBLE_EQ(law.textToValue(std::string("4\0k", 3)), 4000) << "NUL characters separate the unit";
}

TEST(ControlLaw, ValueToTextToValueRoundTrips)
{
    const NumericalControlLaw<float> law(UnitsHertz(), -3.4e38f, 3.4e38f, 0);
    // The larger values pass through a prefix on the way: 2500000 is written as "2.5 MHz" and has
    // to be multiplied back.
    for (float v : {20.0f, 440.0f, 1500.0f, 2500000.0f, -7.25f}) {
        const std::string text = law.valueToText(v, -3.4e38f, 3.4e38f, false, false, F());
        EXPECT_FLOAT_EQ(law.textToValue(text), v) << text;
    }
}

TEST(ControlLaw, DisplayRangeScalesTexts)
{
    ControlLaw<float> law(UnitsPercent(), 0, 1);
    law.setDisplayRange(0, 100);
    // The scale is the display span over the value span, 100 / 1, so 0.25 is shown as 25.
    EXPECT_DOUBLE_EQ(law.scale(), 100);
    EXPECT_DOUBLE_EQ(law.valueToDouble(0.25f), 25);
    EXPECT_EQ(law.valueToText(0.25f, 0, 1, false, false, F()), "25 %");
    ControlLaw<MString> text(UnitsNone(), MString("a"), MString("b"));
    text.setDisplayRange(0, 100);
    EXPECT_DOUBLE_EQ(text.scale(), 1.0) << "texts have nothing to scale";
}

TEST(ControlLaw, AnyValuesOfOtherTypesFallBack)
{
    const ControlLaw<float> law(UnitsDB(), -100, 100);
    // The integer 3 is not converted for a float law: it counts as 0. A double is likewise shown
    // only as its plain text, without the law's unit.
    EXPECT_DOUBLE_EQ(law.anyValueToDouble(AnyValue(3)), 0.0);
    EXPECT_DOUBLE_EQ(law.anyValueToDouble(AnyValue(3.5f)), 3.5);
    EXPECT_EQ(law.anyValueToText(AnyValue(2.5), -100, 100, false, false, F()), "2.5");
    EXPECT_EQ(law.anyValueToText(AnyValue(2.5f), -100, 100, false, false, F()), "2.5 dB");
    EXPECT_EQ(law.doubleToAnyValue(7).getType(), static_cast<int>(TypeFloat32));
    EXPECT_EQ(law.textToAnyValue("7 dB").as<float>(), 7.0f);
}

TEST(ControlLaw, StepTableStaysSorted)
{
    // The steps are added out of order on purpose: each has a threshold and the step that holds
    // from there up.
    ControlLaw<float> law(UnitsNone(), 0, 100000);
    law.addStep(10000, 100);
    law.addStep(100, 1);
    law.addStep(1000, 10);
    ASSERT_EQ(law.stepTable().size(), 3u);
    EXPECT_DOUBLE_EQ(law.stepTable()[0].threshold, 100);
    EXPECT_DOUBLE_EQ(law.stepTable()[2].threshold, 10000);
    float v = 1000;
    // The table overrides the step 5 passed in. Going up from 1000 uses the step 10 of that
    // threshold; going down uses the step 1 that belongs to 100.
    law.stepValue(1, 5, 0, 100000, false, false, v);
    EXPECT_FLOAT_EQ(v, 1010);
    v = 1000;
    law.stepValue(-1, 5, 0, 100000, false, false, v);
    EXPECT_FLOAT_EQ(v, 999) << "down from a threshold takes the step below it";
}

TEST(ControlLaw, TextsDoNotFollowTheHostLocale)
{
    testsupport::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma can be set";
    const ControlLaw<double> law(UnitsHertz(), -1e12, 1e12);
    EXPECT_EQ(law.valueToText(1500, 0, 0, false, false, F()), "1.5 kHz");
    EXPECT_DOUBLE_EQ(law.textToValue("2.5 kHz"), 2500);
    // Reading stops at the comma, and the rest, ",5 kHz", is not taken as a unit, so no factor of
    // 1000 applies.
    EXPECT_DOUBLE_EQ(law.textToValue("2,5 kHz"), 2) << "a comma is no decimal point";
}

} // namespace control_law_test
} // namespace XModel
