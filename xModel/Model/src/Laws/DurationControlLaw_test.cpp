/*
 * Checks the duration law from outside: texts, unit words, the fallback with its log line, and
 * stepping. The log is collected by a small capture class whose lines the fallback test clears
 * between cases.
 */
#include "Laws/DurationControlLaw.h"

#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace duration_control_law_test {

using F = ControlLawStringFormat;

// Collects the library's log while a test runs.
class LogCapture : public testsupport::LogCapture {
public:
    void onMessage(const Log::Message& message) override { lines.push_back(message.body()); }
    std::vector<std::string> lines;
};

TEST(DurationControlLaw, TextsInTheLargestWholeUnit)
{
    // Kind 7 is unknown and gives zero seconds whatever the value. 3e9 lies beyond a 32-bit
    // integer but must still count as having a whole part and print in full.
    struct {
        int kind;
        float value;
        const char* text;
    } cases[] = {
        {1, 1.5f, "1.50 s"},     {1, 0.25f, "250.00 ms"}, {1, 0.0005f, "500.00 us"}, {0, 0.5f, "30.00 s"},
        {0, 2, "2.00 m"},        {2, 1.239f, "1.23 ms"},  {2, 0.5f, "500.00 us"},   {7, 3, "0.00 s"},
        {1, 3e9f, "3000000000.00 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationControlLaw(c.kind).valueToText(c.value, 0, 0, false, false, F()), c.text)
            << c.kind << " " << c.value;
}

TEST(DurationControlLaw, ReadsUnitWords)
{
    // In "5 %" no letter follows the number, so it reads as a bare 5 in the law's own unit. "2 m"
    // means minutes, not milliseconds or metres.
    struct {
        int kind;
        const char* text;
        float value;
    } cases[] = {
        {1, "250 ms", 0.25f}, {1, "2 min", 120}, {1, "5", 5},       {1, "5 %", 5},           {1, "3 us", 0.000003f},
        {1, "2 m", 120},      {1, "1 milli", 0.001f}, {1, "1 micro", 0.000001f}, {0, "30 s", 0.5f}, {2, "1 s", 1000},
        {2, "2 MINS", 120000},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(DurationControlLaw(c.kind).textToValue(c.text), c.value) << c.kind << " " << c.text;
}

TEST(DurationControlLaw, TextsThatDoNotReadAreReportedNotThrown)
{
    LogCapture log;
    const DurationControlLaw law(1);
    struct {
        const char* text;
        float value;
    } cases[] = {{"5 minutes", 5}, {"1 h", 1}, {"", 0}, {"   ", 0}, {"abc", 0}, {"1e999 s", 3.4e38f}, {"-1e999", -3.4e38f}};
    for (const auto& c : cases) {
        log.lines.clear();
        // No case expects -1, so a call that threw could not pass the value check below.
        float v = -1;
        EXPECT_NO_THROW(v = law.textToValue(c.text)) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
        ASSERT_EQ(log.lines.size(), 1u) << c.text;
        // rfind from position 0 tests that the line starts with this text; the fallback number and
        // the reason after it are left open.
        EXPECT_EQ(log.lines[0].rfind(std::string("Invalid [") + c.text + "] = ", 0), 0u) << log.lines[0];
    }
    log.lines.clear();
    EXPECT_FLOAT_EQ(law.textToValue("2 s"), 2);
    EXPECT_TRUE(log.lines.empty());
}

TEST(DurationControlLaw, StepsByRatioWhenTheStepIsZero)
{
    const DurationControlLaw law(1);
    // Over 0 to 100 the ends are shifted by 0.000001, so their ratio is about 1e8 and its
    // twentieth root 2.512: one step up takes 1 to 2.512, one down brings it back.
    float v = 1;
    law.stepValue(1, 0, 0, 100, false, false, v);
    EXPECT_NEAR(v, 2.512, 0.001);
    law.stepValue(-1, 0, 0, 100, false, false, v);
    EXPECT_NEAR(v, 1.0, 0.0001);
    // A step other than 0 is simply added: 1 + 2 x 0.5 = 2.
    law.stepValue(2, 0.5f, 0, 100, false, false, v);
    EXPECT_NEAR(v, 2.0, 0.0001);
}

} // namespace duration_control_law_test
} // namespace XModel
