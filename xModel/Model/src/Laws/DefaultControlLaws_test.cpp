/*
 * Pins the ranges and plain settings of the shared default laws. Floating limits are compared by
 * bit pattern, so even a change in the last digit shows, and the remaining types are checked
 * through their ends, display limits and default steps.
 */
#include "Laws/DefaultControlLaws.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace XModel {
namespace {

TEST(DefaultControlLaws, FloatAndDoubleStopJustInsideTheirLargestValues)
{
    const ControlLaw<float>& f = defaultFloatControlLaw();
    EXPECT_EQ(&f, &defaultControlLaw<float>()) << "one law per type";
    // This is 3.4e38f, a little below 0x7F7FFFFF, the largest finite float. The lower limit
    // differs only in the sign bit.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.maxValue()), 0x7F7FC99Eu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.minValue()), 0xFF7FC99Eu);
    EXPECT_DOUBLE_EQ(f.displayMax(), static_cast<double>(f.maxValue()));
    EXPECT_FALSE(f.getMinOut().inUse);
    EXPECT_TRUE(f.stepTable().empty());
    EXPECT_EQ(f.numberFormat().text(), ".6fZU[A]");
    const ControlLaw<double>& d = defaultControlLaw<double>();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.maxValue()), 0x7FEE42D130773B76ull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.minValue()), 0xFFEE42D130773B76ull);
}

TEST(DefaultControlLaws, IntegerBoolAndTextRanges)
{
    EXPECT_EQ(defaultControlLaw<signed char>().minValue(), -128);
    EXPECT_EQ(defaultControlLaw<unsigned short>().maxValue(), 65535);
    EXPECT_EQ(defaultControlLaw<unsigned long long>().maxValue(), 18446744073709551615ull);
    // A double cannot hold 2^64 - 1, so the display limit rounds up to 2^64, one more than the
    // value limit.
    EXPECT_DOUBLE_EQ(defaultControlLaw<unsigned long long>().displayMax(), 18446744073709551616.0);
    EXPECT_EQ(defaultControlLaw<bool>().minValue(), false);
    EXPECT_EQ(defaultControlLaw<bool>().maxValue(), true);
    EXPECT_TRUE(defaultStringControlLaw().minValue().empty());
    // A text range has no numeric ends, and its display limit is 0.
    EXPECT_DOUBLE_EQ(defaultStringControlLaw().displayMax(), 0.0);
    EXPECT_EQ(defaultControlLaw<MNull>().getValueType(), static_cast<unsigned>(TypeNull));
    EXPECT_EQ(defaultControlLaw<MBlock>().getDefaultStep().getType(), static_cast<int>(TypeBlock));
    EXPECT_EQ(defaultControlLaw<unsigned int>().getDefaultStep().as<unsigned int>(), 0u);
}

} // namespace
} // namespace XModel
