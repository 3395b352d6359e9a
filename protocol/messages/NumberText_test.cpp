// The strict conversions of typed message bodies: the ends of each range,
// signs, and the texts a lenient conversion would take in part.

#include "messages/NumberText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Quintrel;

namespace {

struct UInt16Case {
    const char* text;
    std::optional<uint16_t> value; // none: refused
};

TEST(NumberTextParse, UInt16TakesDigitsWithASignModulo65536)
{
    const UInt16Case cases[] = {
        {"0", 0},          {"65535", 65535},  {"+7", 7},        {"-1", 65535},     {"-65535", 1},
        {"-0", 0},         {"65536", {}},     {"-65536", {}},   {"", {}},          {"-", {}},
        {"+", {}},         {"12a", {}},       {" 1", {}},       {"1 ", {}},        {"99999999999999999999", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        uint16_t out = 42;
        const bool ok = ParseUInt16Text(c.text, out);
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(ok, c.value.has_value()) << shown;
        EXPECT_EQ(out, c.value.value_or(42)) << shown; // a refusal leaves the output alone
    }
}

struct Int32Case {
    const char* text;
    std::optional<int32_t> value;
};

TEST(NumberTextParse, Int32TakesItsWholeRangeAndNothingBeyond)
{
    const Int32Case cases[] = {
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"+15", 15},
        {"-15", -15},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"", {}},
        {"-", {}},
        {"1.5", {}},
        {"0x10", {}},
        {"99999999999999999999", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        int32_t out = 42;
        const bool ok = ParseInt32Text(c.text, out);
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(ok, c.value.has_value()) << shown;
        EXPECT_EQ(out, c.value.value_or(42)) << shown;
    }
}

} // namespace
