/*
 * Checks the version scanner in two ways, by a table of texts with their expected numbers and by
 * random texts compared with regular expressions. The table also runs through SemanticVersion, to
 * check the log level and text for each form. Ordering has a test of its own.
 */
#include "core/SemanticVersion.h"

#include "core/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

using Form = VersionText::Form;

// One text with the form, the numbers and the matched part it must give.
struct VersionCase {
    std::string text;
    Form form;
    std::int32_t major, minor, patch;
    std::string matched;
};

TEST(SemanticVersionTest, ReadsStrictLooseAndInvalidTexts)
{
    // In the loose cases the dots after the major number vanish: "01.2.3" ends its major at the
    // zero and joins the rest to 123. A sign that follows directly is read with the minor, so
    // "1-5" gives -5. The smallest value is written as a subtraction because 2147483648 does not
    // fit an int before the minus is applied.
    const VersionCase cases[] = {
        {"1.2.3", Form::Strict, 1, 2, 3, "1.2.3"},
        {"1.2.3-beta.1", Form::Strict, 1, 2, 3, "1.2.3-beta.1"},
        {"1.2.3.4", Form::Strict, 1, 2, 3, "1.2.3.4"},
        {"0.0.0", Form::Strict, 0, 0, 0, "0.0.0"},
        // A zero ends its number: the "3" goes to the suffix.
        {"1.2.03", Form::Strict, 1, 2, 0, "1.2.03"},
        {"2.5", Form::Loose, 2, 5, 0, "2.5"},
        {"Version 2.5", Form::Loose, 2, 5, 0, "2.5"},
        {"2.05.1", Form::Loose, 2, 51, 0, "2.05.1"},
        {"7", Form::Loose, 7, 0, 0, "7"},
        {"007", Form::Loose, 0, 7, 0, "007"},
        {"01.2.3", Form::Loose, 0, 123, 0, "01.2.3"},
        {"v10.20 build", Form::Loose, 10, 20, 0, "10.20 build"},
        {"1. 5", Form::Loose, 1, 5, 0, "1. 5"},
        {"1-5", Form::Loose, 1, -5, 0, "1-5"},
        // A strict version followed by another line is not strict; the
        // loose reading stops at the line's end.
        {"1.2.3\nnext", Form::Loose, 1, 23, 0, "1.2.3"},
        {"", Form::Invalid, 0, 0, 0, ""},
        {"no digits here", Form::Invalid, 0, 0, 0, ""},
        // What does not read as a 32-bit number counts as 0.
        {"3beta", Form::Loose, 3, 0, 0, "3beta"},
        {"2.x", Form::Loose, 2, 0, 0, "2.x"},
        {"99999999999.1.2", Form::Strict, 0, 1, 2, "99999999999.1.2"},
        {"2147483647.2147483648.1", Form::Strict, 2147483647, 0, 1, "2147483647.2147483648.1"},
        {"1.99999999999", Form::Loose, 1, 0, 0, "1.99999999999"},
        {"1.-2147483648", Form::Loose, 1, -2147483647 - 1, 0, "1.-2147483648"},
    };
    for (const VersionCase& c : cases) {
        // The matched part views the text of the case, which lives as long as the table.
        const VersionText read = ReadVersionText(c.text);
        EXPECT_EQ(read.form, c.form) << c.text;
        EXPECT_EQ(read.major, c.major) << c.text;
        EXPECT_EQ(read.minor, c.minor) << c.text;
        EXPECT_EQ(read.patch, c.patch) << c.text;
        EXPECT_EQ(read.matched, c.matched) << c.text;
        // A new capture for each case, so a record from an earlier text cannot satisfy the check.
        LogCapture log;
        const SemanticVersion version(c.text);
        EXPECT_EQ(version.Text(), c.text);
        switch (c.form) {
        case Form::Strict:
            EXPECT_TRUE(log.Has(ABS_INFO, "FWUPGRADE: Valid semantic version received for validation: " + c.text));
            break;
        case Form::Loose:
            EXPECT_TRUE(log.Has(ABS_WARNING, "FWUPGRADE: received version for validation is: " + c.matched +
                                                 ", but considering it to be:" + version.ToString()))
                << c.text;
            break;
        case Form::Invalid:
            EXPECT_TRUE(log.Has(ABS_INFO, "FWUPGRADE: Invalid version received:" + c.text)) << c.text;
            break;
        }
        EXPECT_EQ(version.ToString(),
                  std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch));
    }
}

TEST(SemanticVersionTest, ComparesByNumbersOnly)
{
    EXPECT_EQ(SemanticVersion("1.2.3-beta"), SemanticVersion("1.2.3"));
    // A part that is missing counts as 0, so a loose version can equal a strict one.
    EXPECT_EQ(SemanticVersion("2.5"), SemanticVersion("2.5.0"));
    // Compared as text, "1.10.0" would come before "1.9.9".
    EXPECT_GT(SemanticVersion("1.10.0"), SemanticVersion("1.9.9"));
    EXPECT_GT(SemanticVersion("2.0.0"), SemanticVersion("1.99.99"));
    EXPECT_LT(SemanticVersion("1.2.3"), SemanticVersion("1.2.4"));
    EXPECT_FALSE(SemanticVersion("1.2.3") < SemanticVersion("1.2.3"));
    EXPECT_FALSE(SemanticVersion("1.2.3") > SemanticVersion("1.2.3"));
    EXPECT_NE(SemanticVersion("1.2.3"), SemanticVersion("1.3.2"));
}

// The scanner reads texts as the two patterns the version checks were
// first written with: random texts must give the same numbers.
TEST(SemanticVersionTest, AgreesWithTheStrictAndLoosePatterns)
{
    // The dot in these patterns does not match a line feed or a carriage return, the same two
    // characters at which the scanner ends a line.
    const std::regex strict(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(.*)$)");
    // Without anchors the search begins at the first digit, wherever it stands.
    const std::regex loose(R"((0|[1-9]\d*)(.*))");
    // The dot is listed twice to come up twice as often, which gives more texts with several
    // parts.
    const std::string alphabet = "0123456789..-+ x\n\r";
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // stoi skips blanks, takes a sign and stops at the first character that is no digit. It throws
    // when there are no digits or the number is too large, and both become 0, as in the scanner.
    auto number = [](const std::string& text) {
        try {
            return std::stoi(text);
        } catch (const std::exception&) {
            return 0;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, which includes the empty text and numbers too long for 32
        // bits.
        const std::size_t length = random() % 12;
        for (std::size_t j = 0; j < length; ++j)
            text.push_back(alphabet[random() % alphabet.size()]);
        const VersionText read = ReadVersionText(text);
        std::smatch m;
        // The strict pattern goes first, in the order of the scanner, because the loose one
        // matches strict texts too.
        if (std::regex_search(text, m, strict)) {
            ASSERT_EQ(read.form, Form::Strict) << text;
            EXPECT_EQ(read.major, number(m[1])) << text;
            EXPECT_EQ(read.minor, number(m[2])) << text;
            EXPECT_EQ(read.patch, number(m[3])) << text;
        } else if (std::regex_search(text, m, loose)) {
            ASSERT_EQ(read.form, Form::Loose) << text;
            EXPECT_EQ(read.matched, m.str(0)) << text;
            EXPECT_EQ(read.major, number(m[1])) << text;
            std::string rest = m[2];
            // The dots are removed before the number is read, as the loose reading does: ".0.5"
            // becomes "05" and gives 5.
            std::erase(rest, '.');
            EXPECT_EQ(read.minor, rest.empty() ? 0 : number(rest)) << text;
            EXPECT_EQ(read.patch, 0) << text;
        } else {
            // Neither pattern matches only when the text has no digit.
            EXPECT_EQ(read.form, Form::Invalid) << text;
        }
    }
}

} // namespace
