/*
 * Checks that a label's text decides whether it is in use, that the value keeps its type inside an
 * AnyValue, and that assignment copies without emptying the source.
 */
#include "Laws/OutValue.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

TEST(OutValue, InUseExactlyWhenTheTextIsNotEmpty)
{
    const OutValue<int> none(5, "");
    EXPECT_FALSE(none.inUse);
    EXPECT_EQ(none.value, 5);
    // A single blank is already a text, so the label counts as in use.
    EXPECT_TRUE(OutValue<int>(5, " ").inUse);
    const OutValue<float> empty;
    EXPECT_FALSE(empty.inUse);
    EXPECT_EQ(empty.value, 0.0f);
    EXPECT_TRUE(OutValue<MString>().value.empty());
}

TEST(OutValue, AnyValueCarriesTheType)
{
    const AnyValue v = OutValue<unsigned short>(7, "x").getAnyValue();
    // The type must stay the unsigned 16-bit one and not widen to int.
    EXPECT_EQ(v.getType(), static_cast<int>(TypeUWord));
    EXPECT_EQ(v.as<unsigned short>(), 7);
    EXPECT_EQ(OutValue<MNull>().getAnyValue().getType(), static_cast<int>(TypeNull));
}

TEST(OutValue, AssigningTextsAndListsCopiesAndKeepsTheSource)
{
    const OutValue<MString> text(MString("Notch"), "N");
    OutValue<MString> target;
    target = text;
    EXPECT_EQ(target.value, "Notch");
    EXPECT_EQ(text.value, "Notch");
    const OutValue<MDString> list(MDString{"a", "b"}, "L");
    OutValue<MDString> listTarget;
    listTarget = list;
    EXPECT_EQ(listTarget.value, (MDString{"a", "b"}));
    EXPECT_EQ(list.value.size(), 2u);
    // The target started without a label, so the flag must have come over with the text.
    EXPECT_TRUE(listTarget.inUse);
    EXPECT_EQ(listTarget.text, "L");
}

} // namespace
} // namespace XModel
