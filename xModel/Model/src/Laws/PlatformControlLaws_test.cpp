/*
 * Registers the platform laws in a fresh registry for each test and checks them through their
 * registered names. The first two tests cover counting, replacing and clearing; the others cover
 * stepping at the notch, the override of empty names, and duration texts in both directions. Laws
 * are mostly used through their ControlLaw base type, so the calls reach the overrides as they
 * would in a caller that knows only the value type.
 */
#include "Laws/PlatformControlLaws.h"

#include "Laws/ControlLawRegistry.h"
#include "Laws/UnitSets.h"
#include "Laws/testsupport/FindLaw.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva {
namespace platform_control_laws_test {

using namespace XModel;
using F = ControlLawStringFormat;

// Must match the words in the platform table; a law added there also changes the counts of 12 and
// 95 below.
const char* const kWords[] = {"peq-gain",
                              "signame",
                              "signame.link",
                              "signame.path",
                              "signame.override",
                              "powergain",
                              "log.duration",
                              "log.duration.min",
                              "log.duration.ms",
                              "doubleprecision.duration.seconds",
                              "doubleprecision.duration.min",
                              "doubleprecision.duration.ms"};

template <class L>
const L& lawAs(const ControlLawRegistry& r, const std::string& word)
{
    return testsupport::findLaw<L>(r, controlLawName(word));
}

TEST(PlatformControlLaws, RegistersTwelveBesideTheBuiltIns)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    registerControlLaws(&r);
    // 95 is the 83 built-in laws plus these twelve, so a new built-in law changes it too.
    EXPECT_EQ(r.size(), 95u);
    for (const char* w : kWords)
        EXPECT_TRUE(r.contains(std::string("velmor.ctrlaw.") + w)) << w;
    // A null registry must be accepted and do nothing.
    registerControlLaws(nullptr);
    // The two power gain laws differ only in prefix, and each must keep its own min-out.
    EXPECT_FLOAT_EQ(r.find(controlLawName("powergain")).getMinOut().getAnyValue().as<float>(), -128);
    EXPECT_FLOAT_EQ(r.find("velmor.common.powergain").getMinOut().getAnyValue().as<float>(), -1000);
}

TEST(PlatformControlLaws, RegisteringAgainReplacesButKeepsOldLawsUsable)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    registerControlLaws(&r);
    // This reference is used again after the second registration, which works because the registry
    // retires the replaced law instead of destroying it.
    const ControlLawBase& first = r.find(controlLawName("peq-gain"));
    registerControlLaws(&r);
    const ControlLawBase& second = r.find(controlLawName("peq-gain"));
    EXPECT_NE(&first, &second);
    EXPECT_EQ(r.size(), 95u);
    EXPECT_EQ(r.retiredCount(), 12u);
    EXPECT_EQ(first.getMinOut().text, "Notch") << "a definition that resolved the first law still reads it";
    // Clearing also drops the retired laws, so neither reference may be used from here on.
    r.clear();
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.retiredCount(), 0u);
}

TEST(PlatformControlLaws, PeqGainStepsFromTheRangeEndAtItsNotch)
{
    ControlLawRegistry r;
    registerControlLaws(&r);
    const auto& law = lawAs<ControlLaw<float>>(r, "peq-gain");
    // The range is -30 to 15, so the notch at -100 lies outside it. From the notch, steps start at
    // -30 and may pass below it; -50 is also outside but is no out-value, so it steps from itself
    // to -49.99.
    struct {
        float from;
        int count;
        bool useMaxOut;
        float to;
    } cases[] = {{-100, 1, false, -29.99f}, {-100, -1, false, -30.01f}, {-50, 1, false, -49.99f},
                 // The max-out is not in use: 0 is an ordinary value.
                 {0, 1, true, 0.01f}};
    for (const auto& c : cases) {
        float v = c.from;
        law.stepValue(c.count, 0.01f, -30, 15, true, c.useMaxOut, v);
        EXPECT_FLOAT_EQ(v, c.to) << c.from << " " << c.count;
    }
    EXPECT_EQ(law.valueToText(-100, -30, 15, true, false, F(0, F::UseLawFormat, F::Auto, 0)), "Notch");
    EXPECT_EQ(law.valueToText(3, -30, 15, true, false, F(0, F::UseLawFormat, F::Auto, 0)), "3.00 dB");
}

TEST(PlatformControlLaws, SignalNameOverrideNeverTakesAnEmptyText)
{
    ControlLawRegistry r;
    registerControlLaws(&r);
    const auto& override = lawAs<ControlLaw<MString>>(r, "signame.override");
    // An empty name takes the current one and reports a change; a non-empty one stays and reports
    // none.
    MString v;
    EXPECT_TRUE(override.snapToStep(MString(), MString(), MString(), false, false, MString("Mic 1"), v, F()));
    EXPECT_EQ(v, "Mic 1");
    v = "Mic 2";
    EXPECT_FALSE(override.snapToStep(MString(), MString(), MString(), false, false, MString("Mic 1"), v, F()));
    EXPECT_EQ(v, "Mic 2");
    // The plain law is the contrast: here the empty text stays empty.
    const auto& plain = lawAs<ControlLaw<MString>>(r, "signame");
    v.clear();
    EXPECT_FALSE(plain.snapToStep(MString(), MString(), MString(), false, false, MString("Mic 1"), v, F()));
    EXPECT_TRUE(v.empty());
}

TEST(PlatformControlLaws, DurationTexts)
{
    ControlLawRegistry r;
    registerControlLaws(&r);
    const auto& log = lawAs<ControlLaw<float>>(r, "log.duration");
    EXPECT_EQ(log.valueToText(1.5f, 0, 0, false, false, F()), "1.50 s");
    EXPECT_EQ(log.valueToText(0.25f, 0, 0, false, false, F()), "250.00 ms");
    const auto& dp = lawAs<ControlLaw<double>>(r, "doubleprecision.duration.seconds");
    // Unlike the logarithmic law's "250.00 ms", these texts drop trailing zeros, and small values
    // move to a smaller unit.
    struct {
        double value;
        const char* text;
    } cases[] = {{1.5, "1.5 s"}, {2, "2 s"}, {0.25, "250 ms"}, {1.239, "1.24 s"}, {0.0000001, "0.1 us"}};
    for (const auto& c : cases)
        EXPECT_EQ(dp.valueToText(c.value, 0, 0, false, false, F()), c.text) << c.value;
    EXPECT_EQ(lawAs<ControlLaw<double>>(r, "doubleprecision.duration.min").valueToText(0.5, 0, 0, false, false, F()),
              "30 s");
    // 1e300 has 301 digits before the point, and " s" adds two characters.
    EXPECT_EQ(dp.valueToText(1e300, 0, 0, false, false, F()).size(), 303u) << "huge values print whole";
}

TEST(PlatformControlLaws, DurationParsingOnBothFamilies)
{
    ControlLawRegistry r;
    registerControlLaws(&r);
    const auto& dp = lawAs<ControlLaw<double>>(r, "doubleprecision.duration.seconds");
    EXPECT_DOUBLE_EQ(dp.textToValue("250 ms"), 0.25);
    EXPECT_DOUBLE_EQ(dp.textToValue("2 min"), 120);
    // "minutes" is not taken as a unit word, so the 5 stays in the law's own seconds; "min" would
    // give 300.
    EXPECT_DOUBLE_EQ(dp.textToValue("5 minutes"), 5);
    EXPECT_NO_THROW(dp.textToValue("no number"));
    const auto& log = lawAs<ControlLaw<float>>(r, "log.duration");
    for (const char* text : {"250 ms", "2 min", "3 us", "1.5"})
        EXPECT_NEAR(log.textToValue(text), dp.textToValue(text), 1e-6 * (1 + dp.textToValue(text))) << text;
    float v = 1;
    log.stepValue(1, 0, 0, 100, false, false, v);
    // A step multiplies instead of adding: one count takes 1 to about 2.512, even with a step
    // argument of 0.
    EXPECT_NEAR(v, 2.512, 0.001);
    // 200 is one of the three decades from 20 to 20000, so its position is about 1/3; on a linear
    // scale it would be about 0.009.
    EXPECT_GT(log.valueToNormalized(200, 20, 20000), 0.3) << "positions on a logarithmic scale";
    EXPECT_LT(log.valueToNormalized(200, 20, 20000), 0.34);
}

} // namespace platform_control_laws_test
} // namespace zorva
