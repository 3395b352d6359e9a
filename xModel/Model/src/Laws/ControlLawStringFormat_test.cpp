/*
 * Checks the format's defaults, its text form, its stream form and its copying. The text cases
 * parse into a prepared format and then compare both the fields and the text written back. The
 * stream cases write raw words by hand where write() itself could not produce the input, such as a
 * stream that stops early.
 */
#include "Laws/ControlLawStringFormat.h"

#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace control_law_string_format_test {

using F = ControlLawStringFormat;

TEST(ControlLawStringFormat, DefaultIsSixDigitsStrippedWithUnitsAndAutoPrefix)
{
    const F f;
    EXPECT_EQ(f.precision, 6);
    EXPECT_EQ(f.flags, 0x20001u);
    EXPECT_EQ(f.type, F::Auto);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.text(), ".6fZU[A]");
    EXPECT_TRUE(f.appendsUnits());
    EXPECT_FALSE(f.isFixed());
}

// The written form may differ from the text read: "ef" comes back as ".6f[A]", since precision and
// prefix are written even when the input left them out.
struct TextCase {
    const char* text;
    std::int32_t precision;
    std::uint32_t flags;
    std::int32_t type;
    std::int32_t width;
    const char* written;
};

// Read over a format constructed as (6, 0x20001, 5, 0), as class files are.
const TextCase kTexts[] = {
    {".2fU[m]", 2, 0x20000, F::Milli, 0, ".2fU[m]"},
    {".6fZU[A]", 6, 0x20001, F::Auto, 0, ".6fZU[A]"},
    {"8.3eZ", 3, 3, F::Auto, 8, "8.3eZ[A]"},
    {"af", 6, 4, F::Auto, 0, ".6a[A]"},
    {"ef", 6, 0, F::Auto, 0, ".6f[A]"},
    {"", 6, 0, F::Auto, 0, ".6f[A]"},
    {"[Mk]", 6, 0, F::Kilo, 0, ".6f[K]"},
    {"[ u ]", 6, 0, F::Micro, 0, ".6f[u]"},
    {"[N", 6, 0, F::None, 0, ".6f[N]"},
    {"D", 6, 0x10000, F::Auto, 0, ".6fD[A]"},
    {".6fZUD[A]", 6, 0x30001, F::Auto, 0, ".6fZUD[A]"},
    {"Q.1f", 1, 0, F::Auto, 0, ".1f[A]"},
    {".x", 0, 0, F::Auto, 0, ".0f[A]"},
    {".99999999999f", 0x7FFFFFFF, 0, F::Auto, 0, ".2147483647f[A]"},
};

TEST(ControlLawStringFormat, ReadsAndWritesTheTextForm)
{
    // A fresh format per row keeps rows independent. It starts with flags 0x20001, so a row that
    // expects 0 shows that the text replaces the flags, while precision 6 and the Auto prefix
    // survive.
    for (const TextCase& c : kTexts) {
        F f(6, 0x20001, F::Auto, 0);
        f.fromString(c.text);
        EXPECT_EQ(f.precision, c.precision) << c.text;
        EXPECT_EQ(f.flags, c.flags) << c.text;
        EXPECT_EQ(f.type, c.type) << c.text;
        EXPECT_EQ(f.width, c.width) << c.text;
        EXPECT_EQ(f.text(), c.written) << c.text;
    }
}

TEST(ControlLawStringFormat, FlagsWithoutLettersAreNotWritten)
{
    // 0x38001 holds 0x8000, D, U and Z. Of the five flags set besides Z, only U and D show up in
    // the text.
    const F f(6, 0x38001 | F::Fixed | F::OwnUnitsText, F::Auto, 0);
    EXPECT_EQ(f.text(), ".6fZUD[A]");
    EXPECT_TRUE(f.isFixed());
    EXPECT_EQ(F(2, 0, 6, 0).text(), ".2f") << "a type without a letter writes none";
}

TEST(ControlLawStringFormat, StreamFormRoundTripsEveryField)
{
    F f(3, 0xABCDE, F::Milli, 7);
    f.unitsText = "dBx";
    MemoryStream stream;
    f.write(stream);
    // Three 32-bit words, one type byte, and four bytes that the string takes besides its three
    // characters: 20 in all.
    EXPECT_EQ(stream.size(), 4u + 4 + 4 + 1 + 4 + 3);
    F back;
    back.read(stream);
    EXPECT_EQ(back, f);
    EXPECT_EQ(back.unitsText, "dBx");
}

TEST(ControlLawStringFormat, StreamPrecisionBeyondThirtyOneBitsIsCapped)
{
    MemoryStream stream;
    stream.writeUInt32(0xFFFFFFFF);
    stream.writeUInt32(1);
    // As a signed value this width would be negative; the cap makes it 0x7FFFFFFF.
    stream.writeUInt32(0x80000000);
    // The type is not limited on reading, so 200 must come through unchanged.
    stream.writeUInt8(200);
    stream.writeString("");
    F f;
    f.read(stream);
    EXPECT_EQ(f.precision, F::kMaxPrecision);
    EXPECT_GT(f.width, 0);
    EXPECT_EQ(f.type, 200);
}

TEST(ControlLawStringFormat, ShortStreamLeavesTheFormatWhole)
{
    MemoryStream stream;
    // The stream ends before the type byte. Precision 2 and flags 0 have been read by then, and
    // the comparison with a default format shows that neither was stored.
    stream.writeUInt32(2);
    stream.writeUInt32(0);
    stream.writeUInt32(0);
    F f;
    EXPECT_THROW(f.read(stream), XModelException);
    EXPECT_EQ(f, F());
}

TEST(ControlLawStringFormat, CopiesAndClonesCarryEveryField)
{
    F f(2, F::AppendUnits | F::OwnUnitsText, F::Kilo, 4);
    f.unitsText = "own";
    F assigned;
    assigned = f;
    EXPECT_EQ(assigned, f);
    EXPECT_EQ(*f.clone(), f);
    f.setStripZeros(true);
    EXPECT_EQ(f.flags & StringFormat::StripZeros, 1u);
    f.setStripZeros(false);
    EXPECT_EQ(f.flags & StringFormat::StripZeros, 0u);
}

} // namespace control_law_string_format_test
} // namespace XModel
