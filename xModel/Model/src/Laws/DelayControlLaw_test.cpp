/*
 * Checks the text of each kind, then that reading follows the typed unit, then that seconds and
 * milliseconds survive a round trip.
 */
#include "Laws/DelayControlLaw.h"

#include <gtest/gtest.h>

namespace XModel {
namespace delay_control_law_test {

using F = ControlLawStringFormat;

TEST(DelayControlLaw, TextsByKind)
{
    struct {
        int kind;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.0125f, "0.01 s"}, {1, 0.0125f, "12.5 ms"}, {2, 12.5f, "12'6\""}, {2, 11.99f, "12'0\""},
        {2, 0, "0'0\""},        {2, -12.5f, "-12'6\""},  {3, 3.5f, "3.5 m"},   {0, 2, "2 s"},
    };
    for (const auto& c : cases) {
        const DelayControlLaw law(c.kind);
        // The format passed in asks for six decimals, yet the expected texts have two at most,
        // because the law replaces it.
        EXPECT_EQ(law.valueToText(c.value, -100, 100, false, false, F(6, 0, 5, 0)), c.text) << c.kind << " " << c.value;
    }
    EXPECT_EQ(DelayControlLaw(9).valueToText(1, 0, 0, false, false, F()), "");
}

TEST(DelayControlLaw, ReadsTheNumberInTheUnitItIsTypedIn)
{
    struct {
        const char* text;
        float value;
    } cases[] = {
        {"10 ms", 0.01f}, {"10 ft", 10}, {"3 m", 3},       {"10 ms/3.43 m", 0.01f}, {"2 km", 2000},
        {"10 MS", 0.01f}, {"10 US", 0.00001f}, {"10", 10}, {"10 s", 10},            {"10 secs", 10},
        {"", 0},          {"abc", 0},
    };
    // One expected value per text serves all four kinds, which pins down that kind_ plays no part
    // in reading.
    for (int kind : {0, 1, 2, 3}) {
        const DelayControlLaw law(kind);
        for (const auto& c : cases)
            EXPECT_FLOAT_EQ(law.textToValue(c.text), c.value) << kind << " " << c.text;
    }
}

TEST(DelayControlLaw, SecondsAndMillisecondsTextsRoundTrip)
{
    for (int kind : {0, 1}) {
        const DelayControlLaw law(kind);
        // These values need no more than two decimals in either unit; 0.0125 would come back as
        // 0.01 from its seconds text.
        for (float v : {0.25f, 1.5f, 0.01f}) {
            const std::string text = law.valueToText(v, 0, 10, false, false, F());
            EXPECT_FLOAT_EQ(law.textToValue(text), v) << kind << " " << text;
        }
    }
}

} // namespace delay_control_law_test
} // namespace XModel
