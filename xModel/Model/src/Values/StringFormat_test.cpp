/*
 * Pins down how numbers are printed, first with literal texts, then by sweeping many values and
 * precisions and comparing each result with what snprintf gives. The sweeps matter because the
 * printing code chooses between a shortcut and an exact conversion, and both must give the same
 * digits. The remaining tests cover cutting to the buffer, the text form, the stream form and
 * independence from the host locale.
 */
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Values/StringFormat.h"

#include "Values/testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace XModel {
namespace string_format_test {

struct NumberCase {
    bool isFloat;
    double value;
    int precision;
    unsigned flags;
    const char* text;
};

// Starts from a non-empty string, so each case also proves that formatting appends and keeps what
// the caller's string already holds.
std::string print(const NumberCase& c)
{
    std::string out = "<";
    const StringFormat f(0, c.precision, c.flags);
    // The two calls differ in the room they allow: 39 characters for a float and 79 for a double.
    // The cast also rounds the value to a float first, which is why 1e30 shows as 1.00000002e+30.
    if (c.isFloat)
        StringFormat::formatFloat(static_cast<float>(c.value), out, f);
    else
        StringFormat::formatDouble(c.value, out, f);
    return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(StringFormatGolden, PrintsFloatsAndDoubles)
{
    // Each row gives isFloat, value, precision, flags and text. Stripping touches the fixed form
    // only: 1e100 at 6 decimals would take 101 digits, a point and 6 decimals, 108 characters
    // against a limit of 79, so it turns to the exponent form and keeps its zeros despite flag 1.
    const NumberCase cases[] = {
        {true, 1.5, 6, 1, "1.5"},
        {true, 2.0, 6, 1, "2"},
        {true, 0.0, 6, 1, "0"},
        {true, -0.25, 6, 1, "-0.25"},
        {true, 100.0, 0, 1, "100"},
        {true, 1.5, 6, 0, "1.500000"},
        {true, 2.0, 6, 0, "2.000000"},
        {true, 0.0, 6, 0, "0.000000"},
        {true, -0.25, 6, 0, "-0.250000"},
        // 40 characters in fixed notation do not fit the float buffer.
        {true, 1e30, 8, 1, "1.00000002e+30"},
        {false, 1e30, 2, 1, "1000000000000000019884624838656"},
        {false, 1e100, 6, 1, "1.000000e+100"},
        {false, 12.34, 4, 1, "12.34"},
        {true, 1.0, 6, 4, "0x1.000000p+0"},
        {false, -1.0, 13, 4, "-0x1.0000000000000p+0"},
        {false, 0.0, 2, 4, "0x0.00p+0"},
        {false, 1.5, 3, 2, "1.500e+00"},
        {false, 1.5, 3, 6, "0x1.800p+0"}, // hexadecimal wins over exponent
        {false, 2.5, 0, 0, "2"},          // exact ties round to even, as printf does
        {false, 0.125, 2, 0, "0.12"},
        {false, 1.25, -1, 0, "1.250000"}, // a negative precision means none
        // The special values, in the forms the C library prints on Linux.
        {false, kNaN, 6, 1, "nan"},
        {false, -kNaN, 6, 0, "-nan"},
        {false, kInf, 6, 1, "inf"},
        {false, -kInf, 6, 2, "-inf"},
        {true, kNaN, 6, 4, "nan"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(print(c), std::string("<") + c.text) << c.text;
}

// The fixed form is printed from the shortest round-trip text where that
// gives the same digits: every value here must print as printf prints it,
// whichever way it went. The values crowd the edges of that shortcut: near
// the grid's half steps, around the magnitude where the ulp reaches the
// step, floats widened to doubles, and the exact ties.
TEST(StringFormatGolden, FixedTextsArePrintfsAtTheShortcutsEdges)
{
    // At 6 decimals the shortcut ends at 2^33. 8589934591.5 has an ulp of 2^-20, about 0.00000095,
    // which is below the step of 0.000001; 8589934592.5 has 2^-19, about 0.0000019, and takes the
    // exact conversion. The literal 9007199254740993.0 rounds to 2^53, the first whole number the
    // integer path refuses.
    std::vector<double> values = {0.0, -0.0, 0.5, 2.5, 0.125, 1e-7, 5e-7, 4.9999999999999998e-7, 999999.9999995,
                                  0.0000005, 1234567.8901234, 8589934592.0, 8589934591.5, 8589934592.5,
                                  4294967296.25, 1e15, 1e15 + 0.5, 9007199254740993.0, 1e17, 3e22, 1e23,
                                  123456789012345678.0, 1099511627776.0, -4503599627370495.0, 1e-300, 123.456};
    // Eighths give exact ties, such as 0.125 at 2 decimals, and the last line of the loop lands
    // next to the half steps of the six-decimal grid.
    for (int i = -300; i <= 300; ++i) {
        values.push_back(i);
        values.push_back(i / 8.0);
        // A widened float has a long shortest text: 0.1f becomes 0.10000000149011612, with 17
        // decimals, so at lower precisions the shortcut must give up.
        values.push_back(static_cast<double>(static_cast<float>(i) * 0.1f));
        values.push_back(i * 0.1);
        values.push_back(i * 1e-6 + 0.5e-6);
    }
    // A fixed seed and unsigned arithmetic that wraps give the same values on each run, so a
    // failure can be repeated.
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, as many as a double's mantissa holds, so the quotient is exact
        // and lies in [0, 1). The next line scales it by a power of two from -40 to 39.
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
        const double value = std::ldexp(unit, static_cast<int>(seed % 80) - 40);
        values.push_back(value);
        values.push_back(std::nextafter(value, 1e300));
        // Rounding to three decimals gives values with a short text, which the shortcut can take
        // and pad with zeros.
        values.push_back(std::round(value * 1000) / 1000);
    }
    for (double value : values) {
        // Fractions can use the shortcut up to precision 15, while whole numbers can use it beyond
        // that, so the range runs well past the change.
        for (int precision = 0; precision <= 30; ++precision) {
            char expected[512];
            const int length = std::snprintf(expected, sizeof expected, "%.*f", precision, value);
            // A text of 80 characters or more does not fit with its terminator and is printed in
            // exponent form, so the plain "%.*f" text would be the wrong expectation.
            if (length >= static_cast<int>(StringFormat::kDoubleBuffer))
                continue;
            std::string out;
            StringFormat::formatDouble(value, out, StringFormat(0, precision, 0));
            ASSERT_EQ(out, expected) << "value " << value << ", precision " << precision;
            std::string stripped = expected;
            // Without a point the zeros belong to the number itself: "100" at precision 0 must not
            // become "1".
            if (stripped.find('.') != std::string::npos) {
                // "1.500000" becomes "1.5", while "2.000000" first becomes "2." and then loses its
                // point as well.
                stripped.erase(stripped.find_last_not_of('0') + 1);
                if (stripped.back() == '.')
                    stripped.pop_back();
            }
            out.clear();
            StringFormat::formatDouble(value, out, StringFormat(0, precision, StringFormat::StripZeros));
            ASSERT_EQ(out, stripped) << "value " << value << ", precision " << precision << ", stripped";
        }
    }
}

// What printf gives a buffer of `buffer` bytes: the fixed form when it fits
// (with its fraction's trailing zeros stripped when asked), else the
// exponent form, cut to the buffer.
std::string printfText(double value, int precision, bool strip, std::size_t buffer)
{
    // The extra room lets the fixed text be written whole before its length is judged. The largest
    // double has 309 digits before the point, which with a sign, a point and 84 decimals makes 395
    // characters.
    std::vector<char> text(buffer + 1024);
    const int length = std::snprintf(text.data(), text.size(), "%.*f", precision, value);
    // snprintf's result leaves out the terminator, so the comparison is strict: 39 characters fit
    // the float buffer of 40 and 40 do not. The length is that of the text before stripping, as in
    // the code under test.
    if (length >= 0 && static_cast<std::size_t>(length) < buffer) {
        std::string fixed(text.data(), static_cast<std::size_t>(length));
        if (strip && fixed.find('.') != std::string::npos) {
            fixed.erase(fixed.find_last_not_of('0') + 1);
            if (fixed.back() == '.')
                fixed.pop_back();
        }
        return fixed;
    }
    // Here the bound is the buffer itself, so snprintf does the cutting and leaves at most buffer
    // - 1 characters.
    std::snprintf(text.data(), buffer, "%.*e", precision, value);
    return text.data();
}

// Both buffers, stripped and not, every precision up to past the buffers:
// whole numbers (where the fixed text fits and where it only just does not),
// fractions of every length, floats widened, denormals, the special values
// and the ties of rounding.
TEST(StringFormatGolden, EveryTextIsPrintfsWithAndWithoutStripping)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  9.0,
                                  10.0,
                                  100.0,
                                  -123456.0,
                                  4503599627370496.0,
                                  9007199254740991.0,
                                  9007199254740992.0,
                                  -9007199254740992.0,
                                  1e16,
                                  1e22,
                                  0.5,
                                  0.25,
                                  2.5,
                                  3.5,
                                  -2.5,
                                  0.125,
                                  0.1,
                                  0.3,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  0.05,
                                  0.0005,
                                  1.0000005,
                                  0.9999995,
                                  999999.5,
                                  123.456,
                                  1e-5,
                                  1e-6,
                                  5e-7,
                                  4.9999999999999998e-7,
                                  1e-7,
                                  1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  static_cast<double>(std::numeric_limits<float>::denorm_min()),
                                  static_cast<double>(std::numeric_limits<float>::min()),
                                  static_cast<double>(std::numeric_limits<float>::max()),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::epsilon(),
                                  kNaN,
                                  -kNaN,
                                  kInf,
                                  -kInf};
    for (int i = -1000; i <= 1000; i += 7) {
        values.push_back(i);
        values.push_back(i * 0.01);
        values.push_back(i / 16.0);
        values.push_back(static_cast<double>(static_cast<float>(i) * 0.1f));
        values.push_back(static_cast<double>(static_cast<float>(i) / 3.0f));
    }
    // Neighbours of a power of ten differ in their count of digits, which moves the precision at
    // which the fixed text stops fitting.
    for (int e = -40; e <= 40; ++e) {
        const double p = std::pow(10.0, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, kInf));
        values.push_back(-p * 5);
    }
    std::uint64_t seed = 0xD1B54A32D192ED03u;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
        values.push_back(std::ldexp(unit, static_cast<int>(seed % 120) - 60));
        values.push_back(static_cast<double>(static_cast<float>(std::ldexp(unit, static_cast<int>(seed % 60) - 20))));
    }
    for (double value : values) {
        // The double 1.0 fits up to precision 77, where the digit, the point and 77 zeros make 79
        // characters. At 78 the exponent form takes over and is itself cut, and from 80 on the
        // fixed form is not even tried.
        for (int precision = 0; precision <= 84; ++precision) {
            for (const bool strip : {false, true}) {
                const StringFormat format(0, precision, strip ? StringFormat::StripZeros : 0);
                std::string out;
                StringFormat::formatDouble(value, out, format);
                ASSERT_EQ(out, printfText(value, precision, strip, StringFormat::kDoubleBuffer))
                    << "double " << value << ", precision " << precision << ", strip " << strip;
                // A double beyond the float range has no float to compare.
                if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
                    continue;
                // Infinities and NaNs pass the check above and are compared as floats too. Doubles
                // too small for a float become zero here and keep their sign.
                const auto single = static_cast<float>(value);
                out.clear();
                StringFormat::formatFloat(single, out, format);
                ASSERT_EQ(out, printfText(single, precision, strip, StringFormat::kFloatBuffer))
                    << "float " << single << ", precision " << precision << ", strip " << strip;
            }
        }
    }
}

TEST(StringFormatGolden, OverlongTextsAreCutToTheBuffer)
{
    std::string out;
    // The cut takes the end of the text, so the exponent "e+00" is lost along with most of the
    // zeros.
    StringFormat::formatDouble(1.0, out, StringFormat(0, 200, 2));
    EXPECT_EQ(out.size(), 79u);
    EXPECT_EQ(out.substr(0, 4), "1.00");
    out.clear();
    // The limit of 39 leaves 35 zeros after the four characters "0x1."; the "p+0" is cut off.
    StringFormat::formatFloat(1.0f, out, StringFormat(0, 200, 4));
    EXPECT_EQ(out, "0x1." + std::string(35, '0'));
    out.clear();
    // A precision of 80 or more skips the fixed form. The exponent form converts at most 770
    // digits and adds no more zeros than the limit of 79, so a precision of a million needs no
    // large buffer.
    StringFormat::formatDouble(1e300, out, StringFormat(0, 1000000, 0));
    EXPECT_EQ(out.size(), 79u);
}

TEST(StringFormatText, WritesAndReadsTheTextForm)
{
    struct Case {
        int width, precision;
        unsigned flags;
        const char* text;
    } cases[] = {
        {0, 6, 1, ".6fZ"}, {10, 3, 2, "10.3e"}, {0, 13, 4, ".13a"}, {0, 6, 0, ".6f"}, {3, 2, 7, "3.2aZ"},
    };
    for (const Case& c : cases) {
        const StringFormat f(c.width, c.precision, c.flags);
        EXPECT_EQ(f.text(), c.text);
        // The 99s must be overwritten by the text. The width starts at 0 where the text names
        // none, because reading leaves such a width alone.
        StringFormat back(c.width == 0 ? 0 : 99, 99, 0);
        std::istringstream in(c.text);
        back.readText(in);
        // Flags 7 sets all three bits, but the text has one letter for the form and "a" wins, so
        // the exponent bit is lost: 4 for "a" and 1 for "Z" make 5.
        if (c.flags == 7)
            EXPECT_EQ(back.flags, 5u) << "the text form of 2|4 reads back as 4";
        else
            EXPECT_EQ(back, f) << c.text;
    }
    StringFormat f(5, 9, 0);
    std::istringstream in(".3eZ");
    f.readText(in);
    EXPECT_EQ(f.precision, 3);
    EXPECT_EQ(f.flags, 3u);
    EXPECT_EQ(f.width, 5) << "a width the text does not name stays";
    EXPECT_EQ(f.text(), "5.3eZ");

    // Reading clears the flags first, so the 2 given here does not matter; the "e" sets the bit
    // again and the "f" removes it. The space and "?" reach parseLetter, which ignores them.
    StringFormat g(0, 6, 2);
    std::istringstream in2("e f?");
    g.readText(in2);
    EXPECT_EQ(g.flags, 0u) << "f clears the exponent flag; unknown letters are ignored";
}

TEST(StringFormatStream, PrecisionFlagsWidthAsUInt32)
{
    MemoryStream s(0);
    StringFormat(10, 3, 2).write(s);
    // High byte first, and in the order precision, flags, width, which is not the order of the
    // constructor's arguments.
    const std::vector<unsigned char> bytes = {0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 10};
    EXPECT_EQ(s.buffer(), bytes);
    StringFormat back;
    back.read(s);
    EXPECT_EQ(back, StringFormat(10, 3, 2));

    // Two numbers of the three needed: the third read throws before a field is assigned.
    MemoryStream shortStream(0);
    shortStream.writeUInt32(1);
    shortStream.writeUInt32(2);
    StringFormat kept(7, 8, 9);
    EXPECT_THROW(kept.read(shortStream), ModelStreamReadException);
    EXPECT_EQ(kept, StringFormat(7, 8, 9)) << "a short read leaves the format";
}

TEST(StringFormatLocale, PrintingIgnoresTheHostLocale)
{
    testsupport::CommaLocale comma;
    // Without such a locale the check below would pass and prove nothing, so the test reports
    // itself as skipped.
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma can be set";
    std::string out;
    StringFormat::formatDouble(1.5, out, StringFormat(0, 6, 1));
    EXPECT_EQ(out, "1.5");
}

} // namespace string_format_test
} // namespace XModel
