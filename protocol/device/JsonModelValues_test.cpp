// Typed values: for every type and format, what a set stores and reports and
// what a get delivers.

#include "device/JsonModel.h"
#include "messages/JsonFormat.h"
#include "messages/ScopedLogCapture.h"
#include "protocol/device/testsupport/RecordingSubscriptionService.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

// One parameter "P" at the root.
JsonModel WithParam(const std::string& param)
{
    // The argument is pasted in as raw JSON, so it must be one complete JSON value. The result is
    // reachable under the path "/P".
    return JsonModel(std::string(R"({"P": )") + param + "}");
}

// Carries no quotation marks, so it can't be confused with a stored string: the text unset would
// be written as "\"unset\"" in compact JSON.
constexpr const char* kUnset = "unset"; // ".value" absent afterwards

// One set on a fresh model. For a refused set, stored holds what was there before, so a row proves
// both the status and that nothing was changed. The format may be null; param, input and stored
// may not, since they are streamed or compared as text.
struct SetCase {
    const char* param;
    const char* format;
    const char* input;
    IStorage::STATUS status;
    const char* stored; // compact JSON of ".value" afterwards
    bool reported;      // the change handler was told
};

// GoogleTest prints the failing row through this operator. Streaming a null char pointer is
// undefined, hence the substitute text for the format. The angle brackets make an empty input or a
// leading blank visible, as in "< 5>".
std::ostream& operator<<(std::ostream& os, const SetCase& c)
{
    return os << c.param << " " << (c.format ? c.format : "(null)") << " <" << c.input << ">";
}

// Holds no state of its own; the suites below supply rows per parameter type, and every row builds
// its own model and handler.
class SetValue : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetValue, StoresAndReports)
{
    const SetCase& c = GetParam();
    JsonModel m = WithParam(c.param);
    RecordingSubscriptionService handler;
    m.SetStorageEventHandler(&handler);
    // The final true makes this a set by a client. The parameters in these rows carry no access
    // restriction, so the status depends on type, format and input alone.
    EXPECT_EQ(m.SetValueForPath("/P", c.format, c.input, true), c.status);
    // The tree is read directly rather than through GetValueForPath, because a get converts: a
    // float stored as "0x1p-1" would come back as 0.5, and the stored form could not be checked.
    const Json::Value& p = m.GetRoot()["P"];
    // Asking isMember first keeps an absent value apart from a stored null. Writing JSON keeps the
    // type visible as well: 3, 3.0 and "3" give three different texts.
    EXPECT_EQ(p.isMember(".value") ? JsonFormat::WriteParameterValue(p[".value"]) : std::string(kUnset), c.stored);
    // Has to be an ASSERT: if the expected report did not arrive, reports[0] below would read past
    // the end of an empty container.
    ASSERT_EQ(handler.reports.size(), c.reported ? 1u : 0u);
    if (c.reported) {
        EXPECT_EQ(handler.reports[0].path, "/P");
        std::string text;
        const Json::Value& v = p[".value"];
        // A report carries the stored value as plain text, without JSON quotes: the integer 7
        // gives "7", and a float gives its hexadecimal text. asString throws on lists and objects,
        // so a reported row must store a scalar.
        text = v.asString();
        EXPECT_EQ(handler.reports[0].value, text);
        EXPECT_FALSE(handler.reports[0].attributeForm);
    }
}

// Starts at 1, which serves twice: it is the value a refused set must leave behind, and setting 1
// again is the case without a change.
#define INT10 R"({".kind": "param", ".type": "integer", ".min": 0, ".max": 10, ".value": 1})"
// The range is 2 wide and starts below zero, so a normalised position n stands for -1 + 2n. The
// initial 0 is a JSON integer, which is why refused sets are expected to leave "0" and not
// hexadecimal text.
#define FLOAT1 R"({".kind": "param", ".type": "float", ".min": -1, ".max": 1, ".value": 0})"
// Has no ".value", so even a first set to false counts as a change and is reported, and a refused
// set leaves the member absent.
#define BOOL_ R"({".kind": "param", ".type": "boolean"})"
// ".min" shifts the numbering: Low is 1, Mid is 2 and High is 3. There is no ".max"; the upper
// limit follows from the list, 1 + 3 - 1 = 3.
#define ENUM3 R"({".kind": "param", ".type": "enum", ".enums": ["Low", "Mid", "High"], ".min": 1, ".value": 1})"
// For strings ".max" limits the length, not a numeric value: "abcd" fits and "abcde" is refused.
#define STR4 R"({".kind": "param", ".type": "string", ".max": 4})"
// The row that exceeds this limit has 12 characters of Base64, which stand for 9 bytes. Both
// counts are above 8, so that row does not depend on which of them is measured.
#define BLOCK8 R"({".kind": "param", ".type": "block", ".max": 8})"

// Limits are inclusive, and a value outside them is refused, not clamped. Fractions are rounded:
// 5.5 gives 6, and position 0.25 gives 0 + 0.25 * 10 = 2.5, stored as 3. The whole text must be a
// number, so "1e" and " 5" fail. A suffix in parentheses after the format name is ignored, as
// "string(utf8)" shows.
INSTANTIATE_TEST_SUITE_P(
    Integer, SetValue,
    ::testing::Values(SetCase{INT10, "variant", "7", IStorage::PATH_OK, "7", true},
                      SetCase{INT10, "number", "10", IStorage::PATH_OK, "10", true},
                      SetCase{INT10, "string", "4", IStorage::PATH_OK, "4", true},
                      SetCase{INT10, nullptr, "4", IStorage::PATH_OK, "4", true},
                      SetCase{INT10, "variant", "5.5", IStorage::PATH_OK, "6", true},
                      SetCase{INT10, "norm", "0.25", IStorage::PATH_OK, "3", true},
                      SetCase{INT10, "variant", "+", IStorage::PATH_OK, "0", true},
                      SetCase{INT10, "variant", "1", IStorage::PATH_OK, "1", false},
                      SetCase{INT10, "variant", "11", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "variant", "-1", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "variant", "", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "variant", "1e", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "variant", " 5", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "norm", "1.5", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{INT10, "default", "5", IStorage::INVALID_FORMAT, "1", false},
                      SetCase{INT10, "array", "5", IStorage::INVALID_FORMAT, "1", false},
                      SetCase{INT10, "string(utf8)", "5", IStorage::PATH_OK, "5", true},
                      // Beyond 32 bits, and bounds that are no numbers: refused, not raised.
                      SetCase{R"({".type": "integer"})", "variant", "5000000000", IStorage::VALUE_OUT_OF_RANGE,
                              kUnset, false},
                      SetCase{R"({".type": "integer", ".min": "abc"})", "variant", "5",
                              IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{R"({".type": "integer", ".max": [10]})", "variant", "5",
                              IStorage::VALUE_OUT_OF_RANGE, kUnset, false}));

// Floats are stored as hexadecimal text, which keeps the exact binary value: 0.5 is 1 * 2^-1, so
// "0x1p-1". Input in that same notation is refused, so a reported text can't be sent back as it
// is. Position 0.75 gives -1 + 0.75 * 2 = 0.5. The last row sets the number that the stored text
// already denotes, so nobody is told.
INSTANTIATE_TEST_SUITE_P(
    Float, SetValue,
    ::testing::Values(SetCase{FLOAT1, "variant", "0.5", IStorage::PATH_OK, "\"0x1p-1\"", true},
                      SetCase{FLOAT1, "number", "-1", IStorage::PATH_OK, "\"-0x1p+0\"", true},
                      SetCase{FLOAT1, "string", "0.5", IStorage::PATH_OK, "\"0x1p-1\"", true},
                      SetCase{FLOAT1, "norm", "0.75", IStorage::PATH_OK, "\"0x1p-1\"", true},
                      SetCase{FLOAT1, "variant", "2", IStorage::VALUE_OUT_OF_RANGE, "0", false},
                      SetCase{FLOAT1, "variant", "0x1p-1", IStorage::VALUE_OUT_OF_RANGE, "0", false},
                      SetCase{FLOAT1, "norm", "-0.1", IStorage::VALUE_OUT_OF_RANGE, "0", false},
                      SetCase{R"({".type": "float", ".value": "0x1p-1"})", "variant", "0.5", IStorage::PATH_OK,
                              "\"0x1p-1\"", false}));

// Words are matched with their case, so "on" passes and "On" does not. Numbers count as true
// unless they are zero, which "0.0" also is. The "norm" format splits at 0.5, with 0.5 itself
// being true, and still insists on a position within 0 to 1. The "number" format takes 3 but not
// the word "true".
INSTANTIATE_TEST_SUITE_P(
    Boolean, SetValue,
    ::testing::Values(SetCase{BOOL_, "variant", "on", IStorage::PATH_OK, "true", true},
                      SetCase{BOOL_, "string", "yes", IStorage::PATH_OK, "true", true},
                      SetCase{BOOL_, "variant", "zero", IStorage::PATH_OK, "false", true},
                      SetCase{BOOL_, "variant", "2", IStorage::PATH_OK, "true", true},
                      SetCase{BOOL_, "variant", "0.0", IStorage::PATH_OK, "false", true},
                      SetCase{BOOL_, "variant", "On", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{BOOL_, "norm", "0.5", IStorage::PATH_OK, "true", true},
                      SetCase{BOOL_, "norm", "0.49", IStorage::PATH_OK, "false", true},
                      SetCase{BOOL_, "norm", "2", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{BOOL_, "number", "3", IStorage::PATH_OK, "true", true},
                      SetCase{BOOL_, "number", "true", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{R"({".type": "boolean", ".value": true})", "variant", "1", IStorage::PATH_OK, "true",
                              false}));

// A name is stored as a real and a number as an integer: "High" is at position 2, plus ".min" 1,
// giving 3.0, while "3" gives 3. "norm" 0.5 gives 1 + 0.5 * (3 - 1) = 2. "string" takes names and
// refuses "2", "number" takes numbers and refuses "Mid", and "variant" takes both. Without
// ".enums" free text is stored; with an empty list or one that is no array, the set fails with
// INVALID_PATH.
INSTANTIATE_TEST_SUITE_P(
    Enum, SetValue,
    ::testing::Values(SetCase{ENUM3, "variant", "High", IStorage::PATH_OK, "3.0", true},
                      SetCase{ENUM3, "variant", "3", IStorage::PATH_OK, "3", true},
                      SetCase{ENUM3, "number", "3", IStorage::PATH_OK, "3", true},
                      SetCase{ENUM3, "norm", "0.5", IStorage::PATH_OK, "2", true},
                      SetCase{ENUM3, "string", "Mid", IStorage::PATH_OK, "2.0", true},
                      // The stored integer 1 and the real 1.0 differ: the set is a change.
                      SetCase{ENUM3, "variant", "Low", IStorage::PATH_OK, "1.0", true},
                      SetCase{ENUM3, "variant", "1", IStorage::PATH_OK, "1", false},
                      SetCase{ENUM3, "variant", "0", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{ENUM3, "string", "2", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{ENUM3, "number", "4", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{ENUM3, "number", "Mid", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{ENUM3, "variant", "low", IStorage::VALUE_OUT_OF_RANGE, "1", false},
                      SetCase{R"({".type": "enum"})", "variant", "free text", IStorage::PATH_OK, "\"free text\"",
                              true},
                      SetCase{R"({".type": "enum", ".enums": "Low"})", "variant", "Low", IStorage::INVALID_PATH,
                              kUnset, false},
                      SetCase{R"({".type": "enum", ".enums": []})", "variant", "0", IStorage::INVALID_PATH, kUnset,
                              false}));

// Under "number" the leading number is taken and stored as a JSON number, so "12abc" becomes 12
// without quotes. Length limits may be given as text here: with "2" and "3", "a" is too short and
// "abc" fits. A parameter without ".type" is handled as a string, whereas an unknown type refuses
// the set with PATH_DISABLED.
INSTANTIATE_TEST_SUITE_P(
    Text, SetValue,
    ::testing::Values(SetCase{STR4, "variant", "abcd", IStorage::PATH_OK, "\"abcd\"", true},
                      SetCase{STR4, "string", "", IStorage::PATH_OK, "\"\"", true},
                      SetCase{STR4, "variant", "abcde", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{STR4, "number", "12abc", IStorage::PATH_OK, "12", true},
                      SetCase{STR4, "number", "2.5", IStorage::PATH_OK, "2.5", true},
                      SetCase{STR4, "norm", "0.5", IStorage::INVALID_FORMAT, kUnset, false},
                      SetCase{R"({".type": "dstring", ".min": "2", ".max": "3"})", "variant", "a",
                              IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{R"({".type": "dstring", ".min": "2", ".max": "3"})", "variant", "abc",
                              IStorage::PATH_OK, "\"abc\"", true},
                      SetCase{R"({".kind": "param"})", "variant", "no type is a string", IStorage::PATH_OK,
                              "\"no type is a string\"", true},
                      SetCase{R"({".type": "weird", ".value": 1})", "variant", "2", IStorage::PATH_DISABLED, "1",
                              false}));

// Blocks travel as Base64 and are stored exactly as sent. The shape is checked first: "QUJ" is not
// a multiple of four characters, and "QU=J" has padding before the end. A negative ".min" makes
// the set fail; it is not treated as having no lower limit. Numbers and positions have no meaning
// for a block, hence INVALID_FORMAT.
INSTANTIATE_TEST_SUITE_P(
    Block, SetValue,
    ::testing::Values(SetCase{BLOCK8, "variant", "QUJD", IStorage::PATH_OK, "\"QUJD\"", true},
                      SetCase{BLOCK8, "string", "QUI=", IStorage::PATH_OK, "\"QUI=\"", true},
                      SetCase{BLOCK8, "variant", "QUJ", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{BLOCK8, "variant", "QU=J", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{BLOCK8, "variant", "QUJDQUJDQUJD", IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{BLOCK8, "number", "QUJD", IStorage::INVALID_FORMAT, kUnset, false},
                      SetCase{BLOCK8, "norm", "QUJD", IStorage::INVALID_FORMAT, kUnset, false},
                      SetCase{R"({".type": "byte_array", ".min": 8})", "variant", "QUJD",
                              IStorage::VALUE_OUT_OF_RANGE, kUnset, false},
                      SetCase{R"({".type": "byte_array", ".min": -8})", "variant", "QUJD",
                              IStorage::VALUE_OUT_OF_RANGE, kUnset, false}));

// One get on a fresh model. The result is compared for failing rows too, since several failures
// still deliver the raw stored value next to the status.
struct GetCase {
    const char* param;
    const char* format;
    IStorage::STATUS status;
    const char* result; // compact JSON of the result
};

std::ostream& operator<<(std::ostream& os, const GetCase& c)
{
    return os << c.param << " " << (c.format ? c.format : "(null)");
}

class GetValue : public ::testing::TestWithParam<GetCase> {};

TEST_P(GetValue, Delivers)
{
    const GetCase& c = GetParam();
    JsonModel m = WithParam(c.param);
    // Starts as JSON null, so a row that expects "null" shows that the get delivered no value.
    Json::Value result;
    EXPECT_EQ(m.GetValueForPath("/P", c.format, result), c.status);
    // Comparing JSON text also checks the type of the result: the number 5 gives 5, and the string
    // gives "\"5\"".
    EXPECT_EQ(JsonFormat::WriteParameterValue(result), c.result);
}

// The position is (value - min) / (max - min), with an absent ".min" counting as 0: 5 of 10 gives
// 0.5. With ".min" equal to ".max" the divisor would be 0, so that case needs its own answer.
// ".default" stands in when ".value" is absent. The format "default" works for a get although a
// set refuses it, and an unknown format delivers null, unlike the range failures, which hand back
// the raw value.
INSTANTIATE_TEST_SUITE_P(
    Integer, GetValue,
    ::testing::Values(GetCase{R"({".type": "integer", ".max": 10, ".value": 5})", "variant", IStorage::PATH_OK, "5"},
                      GetCase{R"({".type": "integer", ".max": 10, ".value": 5})", "norm", IStorage::PATH_OK, "0.5"},
                      GetCase{R"({".type": "integer", ".max": 10, ".value": 10})", "norm", IStorage::PATH_OK, "1"},
                      GetCase{R"({".type": "integer", ".max": 10, ".value": 5})", "string", IStorage::PATH_OK,
                              "\"5\""},
                      GetCase{R"({".type": "integer", ".max": 10, ".value": 5})", "default", IStorage::PATH_OK, "5"},
                      GetCase{R"({".type": "integer", ".value": 5})", "string(x)", IStorage::PATH_OK, "\"5\""},
                      GetCase{R"({".type": "integer", ".default": 4})", "number", IStorage::PATH_OK, "4"},
                      // A single-point range puts every value at position 0.
                      GetCase{R"({".type": "integer", ".min": 3, ".max": 3, ".value": 3})", "norm",
                              IStorage::PATH_OK, "0"},
                      // Beyond 32 bits, a list as value, a text bound: statuses, not exceptions.
                      GetCase{R"({".type": "integer", ".value": 5000000000})", "variant",
                              IStorage::VALUE_OUT_OF_RANGE, "5000000000"},
                      GetCase{R"({".type": "integer", ".value": [1, 2]})", "variant", IStorage::VALUE_OUT_OF_RANGE,
                              "[1,2]"},
                      GetCase{R"({".type": "integer", ".min": "0", ".value": 1})", "norm",
                              IStorage::VALUE_OUT_OF_RANGE, "1"},
                      GetCase{R"({".type": "integer", ".value": 1})", "bogus", IStorage::INVALID_FORMAT, "null"}));

// "variant" and "number" turn the stored hexadecimal text into a number, while "string" passes it
// on unchanged. The position of 0.5 is (0.5 + 1) / 2 = 0.75, the inverse of the set above. A
// stored "inf" is refused, and its text is handed back as it stands.
INSTANTIATE_TEST_SUITE_P(
    Float, GetValue,
    ::testing::Values(GetCase{R"({".type": "float", ".min": -1, ".max": 1, ".value": "0x1p-1"})", "variant",
                              IStorage::PATH_OK, "0.5"},
                      GetCase{R"({".type": "float", ".min": -1, ".max": 1, ".value": "0x1p-1"})", "number",
                              IStorage::PATH_OK, "0.5"},
                      GetCase{R"({".type": "float", ".min": -1, ".max": 1, ".value": "0x1p-1"})", "string",
                              IStorage::PATH_OK, "\"0x1p-1\""},
                      GetCase{R"({".type": "float", ".min": -1, ".max": 1, ".value": "0x1p-1"})", "norm",
                              IStorage::PATH_OK, "0.75"},
                      GetCase{R"({".type": "float", ".value": 0.25})", "string", IStorage::PATH_OK, "\"0.25\""},
                      GetCase{R"({".type": "float", ".value": "inf"})", "variant", IStorage::VALUE_OUT_OF_RANGE,
                              "\"inf\""}));

// The "string" format delivers the JSON boolean true here, not a quoted text. A stored text is
// converted as well: "FALSE" reads as false whatever its case, but "off" reads as true.
INSTANTIATE_TEST_SUITE_P(
    Boolean, GetValue,
    ::testing::Values(GetCase{R"({".type": "boolean", ".value": true})", "number", IStorage::PATH_OK, "1"},
                      GetCase{R"({".type": "boolean", ".value": true})", "norm", IStorage::PATH_OK, "1"},
                      GetCase{R"({".type": "boolean", ".value": true})", "string", IStorage::PATH_OK, "true"},
                      GetCase{R"({".type": "boolean", ".value": false})", "variant", IStorage::PATH_OK, "false"},
                      GetCase{R"({".type": "boolean", ".value": "off"})", "variant", IStorage::PATH_OK, "true"},
                      GetCase{R"({".type": "boolean", ".value": "FALSE"})", "variant", IStorage::PATH_OK, "false"},
                      GetCase{R"({".type": "boolean", ".value": 0})", "number", IStorage::PATH_OK, "0"}));

// The argument is joined on by the concatenation of adjacent literals, so it must be a string
// literal that is either empty or begins with a comma. An empty one gives a parameter without
// ".value".
#define ENUMG(v) R"({".type": "enum", ".enums": ["Low", "Mid", "High"], ".min": 1)" v "}"

// The name is looked up at value - min: 3 - 1 = 2 is "High", for the integer and the real alike.
// The value 0, below ".min", reads as the first entry. The value 5, above the list, is refused
// with the raw value delivered, except under "number", which passes it through. A list with a
// single entry spans no range and gives position 0.
INSTANTIATE_TEST_SUITE_P(
    Enum, GetValue,
    ::testing::Values(GetCase{ENUMG(R"(, ".value": 3)"), "string", IStorage::PATH_OK, "\"High\""},
                      GetCase{ENUMG(R"(, ".value": 3.0)"), "string", IStorage::PATH_OK, "\"High\""},
                      GetCase{ENUMG(R"(, ".value": 3)"), "variant", IStorage::PATH_OK, "3"},
                      GetCase{ENUMG(R"(, ".value": 2)"), "norm", IStorage::PATH_OK, "0.5"},
                      GetCase{ENUMG(R"(, ".value": 0)"), "string", IStorage::PATH_OK, "\"Low\""},
                      GetCase{ENUMG(R"(, ".value": 0)"), "variant", IStorage::PATH_OK, "1"},
                      GetCase{ENUMG(R"(, ".value": 5)"), "string", IStorage::VALUE_OUT_OF_RANGE, "5"},
                      GetCase{ENUMG(R"(, ".value": 5)"), "variant", IStorage::VALUE_OUT_OF_RANGE, "5"},
                      GetCase{ENUMG(R"(, ".value": 5)"), "number", IStorage::PATH_OK, "5"},
                      GetCase{ENUMG(""), "norm", IStorage::PATH_OK, "1"},
                      GetCase{ENUMG(""), "string", IStorage::PATH_OK, "\"\""},
                      GetCase{R"({".type": "enum", ".value": 7})", "string", IStorage::PATH_OK, "7"},
                      GetCase{R"({".type": "enum", ".enums": ["A"], ".value": 0})", "norm", IStorage::PATH_OK,
                              "0"}));

// Reading is more lenient than writing: an unknown type still delivers its value, and a string
// parameter that holds a list returns the list. A write-only parameter answers with null, so its
// value does not leak through the result. An empty object is not a parameter at all, hence
// INVALID_PATH.
INSTANTIATE_TEST_SUITE_P(
    TextAndBlock, GetValue,
    ::testing::Values(GetCase{R"({".type": "string", ".value": "12abc"})", "number", IStorage::PATH_OK, "12"},
                      GetCase{R"({".type": "string", ".value": "abc"})", "norm", IStorage::INVALID_FORMAT,
                              "\"abc\""},
                      GetCase{R"({".type": "string", ".value": [1]})", "variant", IStorage::PATH_OK, "[1]"},
                      GetCase{R"({".type": "weird", ".value": {"a": 1}})", "variant", IStorage::PATH_OK,
                              "{\"a\":1}"},
                      GetCase{R"({".type": "block", ".value": "QUJD"})", "variant", IStorage::PATH_OK, "\"QUJD\""},
                      GetCase{R"({".type": "byte_array", ".value": "QUJD"})", "number", IStorage::INVALID_FORMAT,
                              "\"QUJD\""},
                      GetCase{R"({".type": "block", ".value": "QUJD"})", "norm", IStorage::INVALID_FORMAT,
                              "\"QUJD\""},
                      GetCase{R"({".access": "wo", ".value": 3})", "variant", IStorage::PATH_WRITEONLY, "null"},
                      GetCase{R"({})", "variant", IStorage::INVALID_PATH, "null"}));

// Covers the overload that fills a std::string. Strings and scalars arrive without JSON quoting,
// and the same variable is reused from call to call, so leftovers of an earlier read would show.
TEST(GetValueText, GivesTheTextForm)
{
    JsonModel m(std::string(R"({"B": {".type": "boolean", ".value": true}, "R": {".type": "float", ".value": 0.1},
                                "W": {".access": "wo", ".value": 1}, "E": {".type": "enum", ".enums": ["a", "b"]},
                                "L": {".type": "integer", ".value": [1]}})"));
    std::string text;
    EXPECT_EQ(m.GetValueForPath("/B", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(m.GetValueForPath("/R", "number", text), IStorage::PATH_OK);
    // Seventeen significant digits are enough to restore any double exactly, and 0.1 has no exact
    // binary form, which is where the trailing 1 comes from.
    EXPECT_EQ(text, "0.10000000000000001");
    EXPECT_EQ(m.GetValueForPath("/W", "variant", text), IStorage::PATH_WRITEONLY);
    // The text still held the float from the read before, so this shows that a refused get clears
    // it.
    EXPECT_EQ(text, "");
    EXPECT_EQ(m.GetValueForPath("/Missing", "variant", text), IStorage::INVALID_PATH);
    EXPECT_EQ(text, "");
    // A list has no text form; its compact JSON stands in.
    EXPECT_EQ(m.GetValueForPath("/E/.enums", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, R"(["a","b"])");
    EXPECT_EQ(m.GetValueForPath("/L", "variant", text), IStorage::VALUE_OUT_OF_RANGE);
}

// Attributes and plain members have no ".type", so the conversion goes by the JSON type of the
// member itself. The ".type" and range of the surrounding parameter play no part.
TEST(GetValueNonParameters, PlainMembersAndAttributes)
{
    JsonModel m(std::string(R"({"P": {".type": "integer", ".min": 2, ".max": 4, ".value": 3, "Text": "on",
                                "Flag": true}})"));
    Json::Value v;
    EXPECT_EQ(m.GetValueForPath("/P/.min", "variant", v), IStorage::PATH_OK);
    EXPECT_EQ(JsonFormat::WriteParameterValue(v), "2");
    // A plain number has no range to normalise against.
    EXPECT_EQ(m.GetValueForPath("/P/.min", "norm", v), IStorage::INVALID_FORMAT);
    // The text stays "on"; it is not read as a boolean.
    EXPECT_EQ(m.GetValueForPath("/P/Text", "string", v), IStorage::PATH_OK);
    EXPECT_EQ(JsonFormat::WriteParameterValue(v), "\"on\"");
    // A JSON boolean turns into 1 under "number", just as a boolean parameter does.
    EXPECT_EQ(m.GetValueForPath("/P/Flag", "number", v), IStorage::PATH_OK);
    EXPECT_EQ(JsonFormat::WriteParameterValue(v), "1");
    EXPECT_EQ(m.GetValueForPath(nullptr, "variant", v), IStorage::INVALID_PATH);
}

// The same set is tried as client and as system. Acceptance and reporting are separate questions:
// a set may succeed without the handler being told.
TEST(SetValueAccess, ClientsMeetTheAccessRulesTheSystemDoesNot)
{
    struct Case {
        const char* param;
        bool fromClient;
        IStorage::STATUS status;
        bool reported;
    };
    // A lock stops the client but not the system, whose set then goes unreported. "wo" accepts the
    // client's set and stays silent as well. "ro" and "c" refuse a client with PATH_READONLY, and
    // where "ro" and a lock meet, PATH_READONLY wins over PATH_LOCKED. An unknown access text such
    // as "xx" restricts nothing.
    const Case cases[] = {
        {R"({".type": "integer", ".flags": ["lock"]})", true, IStorage::PATH_LOCKED, false},
        {R"({".type": "integer", ".flags": ["lock"]})", false, IStorage::PATH_OK, false},
        {R"({".type": "integer", ".access": "wo"})", true, IStorage::PATH_OK, false},
        {R"({".type": "integer", ".access": "c"})", true, IStorage::PATH_READONLY, false},
        {R"({".type": "integer", ".access": "ro"})", true, IStorage::PATH_READONLY, false},
        {R"({".type": "integer", ".access": "ro"})", false, IStorage::PATH_OK, true},
        {R"({".type": "integer", ".access": "ro", ".flags": ["lock"]})", true, IStorage::PATH_READONLY, false},
        {R"({".type": "integer", ".access": "xx"})", true, IStorage::PATH_OK, true},
    };
    for (const auto& c : cases) {
        // A new model and handler for every row keep the report count and the presence of ".value"
        // independent of the rows before.
        JsonModel m = WithParam(c.param);
        RecordingSubscriptionService handler;
        m.SetStorageEventHandler(&handler);
        EXPECT_EQ(m.SetValueForPath("/P", "variant", "5", c.fromClient), c.status) << c.param << c.fromClient;
        EXPECT_EQ(handler.reports.size(), c.reported ? 1u : 0u) << c.param << c.fromClient;
        // None of the parameters begins with a value, so its presence tells an accepted but
        // unreported set from a refused one.
        EXPECT_EQ(m.GetRoot()["P"].isMember(".value"), c.status == IStorage::PATH_OK) << c.param;
    }
}

TEST(SetValueReports, CarryPathFormatValueAndType)
{
    // Must exist before the set, as the log lines counted below are written during it.
    ScopedLogCapture log(5);
    JsonModel m = WithParam(FLOAT1);
    RecordingSubscriptionService handler;
    m.SetStorageEventHandler(&handler);
    ASSERT_EQ(m.SetValueForPath("/P", "string(ignored)", "0.5", true), IStorage::PATH_OK);
    ASSERT_EQ(handler.reports.size(), 1u);
    // The report names the bare format; the part in parentheses has been dropped.
    EXPECT_EQ(handler.reports[0].format, "string");
    // This is the stored form, not the "0.5" that was sent.
    EXPECT_EQ(handler.reports[0].value, "0x1p-1");
    EXPECT_EQ(handler.reports[0].type, "float");
    // The message texts are compared literally, so rewording them in the model breaks this test.
    EXPECT_EQ(log.Count("JMOD QN6009I SetValueForPath _subscriptionService->ValueChanged Path (/P)"), 1u);
    EXPECT_EQ(log.Count("JMOD QN6010I SetValueForPath _subscriptionService->ValueChanged newval (0x1p-1)"), 1u);
    // Without a handler the change is made all the same.
    m.SetStorageEventHandler(nullptr);
    // 1 differs from the stored 0.5, so a registered handler would have been told. The report
    // count staying at 1 shows that the earlier handler is really detached.
    EXPECT_EQ(m.SetValueForPath("/P", "variant", "1", true), IStorage::PATH_OK);
    EXPECT_EQ(handler.reports.size(), 1u);
}

TEST(SetValueInput, NullTextsAreRefused)
{
    // "1" is valid input for this parameter, so the INVALID_PATH results below come from the path
    // alone: a null one, an unknown name, and a path that goes on below the parameter.
    JsonModel m = WithParam(INT10);
    EXPECT_EQ(m.SetValueForPath("/P", "variant", nullptr, true), IStorage::VALUE_OUT_OF_RANGE);
    EXPECT_EQ(m.SetValueForPath(nullptr, "variant", "1", true), IStorage::INVALID_PATH);
    EXPECT_EQ(m.SetValueForPath("/Q", "variant", "1", true), IStorage::INVALID_PATH);
    EXPECT_EQ(m.SetValueForPath("/P/x/y", "variant", "1", true), IStorage::INVALID_PATH);
}

// One attempt to replace an entry of ".enums" or ".flags". The path names either the entry or the
// list itself, and the list is given in full to show that the neighbouring entries stay as they
// were.
struct RenameCase {
    const char* path;
    const char* value;
    bool fromClient;
    IStorage::STATUS status;
    const char* list; // compact JSON of the list afterwards
    bool reported;
};

class Rename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(Rename, ReplacesOneEntry)
{
    const RenameCase& c = GetParam();
    // Mode numbers its entries from 1 and Zero from 0. Fixed lacks ".dynamic", which a rename
    // requires. Flags shows that ".flags" can be edited in the same way.
    JsonModel m(std::string(R"({"Dev": {
        "Mode": {".type": "enum", ".enums": ["Low", "Mid", "High"], ".min": 1, ".dynamic": true},
        "Zero": {".type": "enum", ".enums": ["Low", "Mid"], ".dynamic": true},
        "Fixed": {".type": "enum", ".enums": ["Low", "Mid"]},
        "Flags": {".type": "integer", ".flags": ["nsub", "met"], ".dynamic": true}}})"));
    RecordingSubscriptionService handler;
    m.SetStorageEventHandler(&handler);
    EXPECT_EQ(m.SetValueForPath(c.path, "variant", c.value, c.fromClient), c.status) << c.path;
    std::string listPath(c.path);
    // Used just for the test below and not after listPath is reassigned, because that would
    // invalidate a view into it.
    const std::string_view last = StorePath::LastElement(listPath);
    // Finds the list that belongs to the path: "/Dev/Mode/.enums/2" ends in "2", so its parent is
    // taken, while "/Dev/Zero/.enums" already is the list and stays unchanged.
    if (last != ".enums" && last != ".flags")
        listPath = StorePath::Parent(listPath);
    Json::Value list;
    m.GetAttributesForPath(listPath.c_str(), list);
    EXPECT_EQ(JsonFormat::WriteParameterValue(list), c.list) << c.path;
    ASSERT_EQ(handler.reports.size(), c.reported ? 1u : 0u) << c.path;
    if (c.reported) {
        // For a list entry the report gives the name of the list as its type, not the ".type" of
        // the parameter.
        EXPECT_EQ(handler.reports[0].type, listPath.find(".flags") != std::string::npos ? ".flags" : ".enums");
        EXPECT_EQ(handler.reports[0].value, c.value);
        // The path comes back as it was passed in, with the index if there was one.
        EXPECT_EQ(handler.reports[0].path, c.path);
    }
}

// Indices count from ".min": in Mode, 2 means position 2 - 1 = 1, which is "Mid", while in Zero
// and Flags index 1 is position 1. Clients are refused even where ".dynamic" is set, and the
// system is refused where it is not, both with ATTRIBUTE_DISABLED.
INSTANTIATE_TEST_SUITE_P(
    Lists, Rename,
    ::testing::Values(
        RenameCase{"/Dev/Mode/.enums/2", "Medium", false, IStorage::PATH_OK, R"(["Low","Medium","High"])", true},
        RenameCase{"/Dev/Mode/.enums/2", "Medium", true, IStorage::ATTRIBUTE_DISABLED, R"(["Low","Mid","High"])",
                   false},
        RenameCase{"/Dev/Mode/.enums/9", "Medium", false, IStorage::VALUE_OUT_OF_RANGE, R"(["Low","Mid","High"])",
                   false},
        // The list itself names the entry of index 0, outside a range that starts at 1.
        RenameCase{"/Dev/Mode/.enums", "First", false, IStorage::VALUE_OUT_OF_RANGE, R"(["Low","Mid","High"])",
                   false},
        RenameCase{"/Dev/Zero/.enums", "First", false, IStorage::PATH_OK, R"(["First","Mid"])", true},
        // The entry already reads so: nothing changes, nobody is told.
        RenameCase{"/Dev/Zero/.enums/1", "Mid", false, IStorage::PATH_OK, R"(["Low","Mid"])", false},
        RenameCase{"/Dev/Fixed/.enums/0", "X", false, IStorage::ATTRIBUTE_DISABLED, R"(["Low","Mid"])", false},
        RenameCase{"/Dev/Flags/.flags/1", "poll", false, IStorage::PATH_OK, R"(["nsub","poll"])", true}));

TEST(SetValueAttributeLogs, TraceTheListAndEntryNames)
{
    ScopedLogCapture log(5);
    JsonModel m(std::string(R"({"Dev": {"Mode": {".type": "enum", ".enums": ["a", "b"], ".dynamic": true}}})"));
    // Sent as the system, since a client would be refused. The lines below show how the path is
    // taken apart: the parameter's path, the list name and the index.
    EXPECT_EQ(m.SetValueForPath("/Dev/Mode/.enums/1", "variant", "c", false), IStorage::PATH_OK);
    EXPECT_EQ(log.Count("QN6011I SetValueForPath arrayName (.enums)"), 1u);
    EXPECT_EQ(log.Count("QN6012I SetValueForPath indexName (1)"), 1u);
    EXPECT_EQ(log.Count("QN6013I SetValueForPath parentPath (/Dev/Mode)"), 1u);
}

} // namespace
} // namespace Quintrel
