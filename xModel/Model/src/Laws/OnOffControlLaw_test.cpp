/*
 * Checks the switch law with and without names, and the percentage law's scaling in texts, in
 * plain numbers and under concurrent use. The laws are built directly, without a registry.
 */
#include "Laws/LogicControlLaw.h"
#include "Laws/OnOffControlLaw.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace XModel {
namespace on_off_control_law_test {

using F = ControlLawStringFormat;

TEST(OnOffControlLaw, NamedStates)
{
    const OnOffControlLaw law({"Mute", "Unmute"});
    EXPECT_EQ(law.valueToText(true, false, true, false, false, F()), "Unmute");
    EXPECT_EQ(law.valueToText(false, false, true, false, false, F()), "Mute");
    // "1" and "true" match no name and are read as plain Booleans; "yes" is neither, so it gives
    // false.
    struct {
        const char* text;
        bool value;
    } cases[] = {{"mute", false}, {"MUTE", false}, {"unmute", true}, {"1", true},
                 {"true", true},  {"yes", false},  {"0", false},     {"False", false}};
    for (const auto& c : cases)
        EXPECT_EQ(law.textToValue(c.text), c.value) << c.text;
    EXPECT_FALSE(law.textToAnyValue("mute").as<bool>()) << "not exact: read case-blind";
    EXPECT_TRUE(law.textToAnyValue("Unmute").as<bool>());
    // The constructor adds one mark for each name, read as that name's state.
    ASSERT_EQ(law.getScaleMarks().size(), 2u);
    EXPECT_FALSE(law.getScaleMarks()[0].as<bool>());
    EXPECT_TRUE(law.getScaleMarks()[1].as<bool>());
    EXPECT_TRUE(law.usesEnumTexts());
}

TEST(OnOffControlLaw, WithoutNamesShowsOnAndOff)
{
    const OnOffControlLaw law({});
    EXPECT_EQ(law.valueToText(true, false, true, false, false, F()), "On");
    EXPECT_EQ(law.valueToText(false, false, true, false, false, F()), "Off");
    EXPECT_TRUE(law.textToValue("ON"));
    EXPECT_FALSE(law.textToValue("oFF"));
}

TEST(LogicControlLaw, PercentTexts)
{
    const LogicControlLaw law;
    EXPECT_EQ(law.valueToText(0.25, 0, 1, false, false, F()), "25 %");
    EXPECT_DOUBLE_EQ(law.textToValue("75"), 0.75);
    EXPECT_DOUBLE_EQ(law.textToValue("75 %"), 0.75);
    // 150 % lies above the range and ends at its maximum.
    EXPECT_DOUBLE_EQ(law.textToValue("150"), 1.0);
    EXPECT_DOUBLE_EQ(law.normalizedToValue(0.5, 0, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(law.doubleToValue(0.5), 0.5) << "numbers from other paths are not divided";
    // 0.375 is 37.5 %, so the round trip also shows that the text keeps the decimal.
    EXPECT_DOUBLE_EQ(law.textToValue(law.valueToText(0.375, 0, 1, false, false, F())), 0.375);
}

// Even threads read texts while odd ones convert numbers on the same law. If the division by 100
// were a flag kept in the law, a number could come out as 0.005 instead of 0.5.
TEST(LogicControlLaw, SharedLawReadsTextsOnManyThreadsAtOnce)
{
    const LogicControlLaw law;
    std::vector<std::thread> threads;
    // One slot per thread, so the counters need no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0 && law.textToValue("50") != 0.5)
                    ++wrong[t];
                if (t % 2 == 1 && law.doubleToValue(0.5) != 0.5)
                    ++wrong[t];
            }
        });
    }
    // Joining first makes the counters final before they are read.
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

} // namespace on_off_control_law_test
} // namespace XModel
