#include "handlers/DottedQuad.h"

#include <gtest/gtest.h>

namespace {

TEST(DottedQuad, FourOctetsWithoutLeadingZeros)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"0.0.0.0", true},       {"255.255.255.255", true}, {"10.0.0.1", true},   {"1.22.133.249", true},
        {"256.0.0.0", false},    {"1.2.3.300", false},      {"01.2.3.4", false},  {"1.2.3.00", false},
        {"1.2.3", false},        {"1.2.3.4.", false},       {"1.2.3.4.5", false}, {".1.2.3.4", false},
        {"1..2.3", false},       {"1.2.3.4 ", false},       {"+1.2.3.4", false},  {"1.2.3.-4", false},
        {"1234.1.1.1", false},   {"", false},               {"a.b.c.d", false},   {"1.2.3.4/24", false},
        {"0x1.2.3.4", false},    {"1.2.3.4\n", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(IsDottedQuad(test.text), test.valid) << "'" << test.text << "'";
}

} // namespace
