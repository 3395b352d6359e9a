// What a log line writes of a text from outside: nothing in it can end the
// line, steer a console or viewer, or read as an escape of its own.

#include "messages/LogEscape.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quintrel;

namespace {

struct EscapeCase {
    std::string text;
    std::string named;
    std::string hex;
};

TEST(LogEscape, LineBreaksControlsAndTheBackslashAreEscaped)
{
    const EscapeCase cases[] = {
        {"plain text, caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "plain text, caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "plain text, caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\r\nb\tc\x07\x7f", "a\\r\\nb\\tc\\x07\\x7f", "a\\x0D\\x0Ab\tc\\x07\\x7F"},
        // The backslash itself: a literal "\r\n" cannot read as a real one.
        {"name\\r\\nINFO forged", "name\\\\r\\\\nINFO forged", "name\\\\r\\\\nINFO forged"},
        {"C:\\path", "C:\\\\path", "C:\\\\path"},
        // Line and paragraph separators, the next-line control, the 8-bit
        // command start, other C1 controls and the direction overrides.
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c", "a\\u2028b\\u2029c"},
        {"a\xc2\x85" "b\xc2\x9b" "2Jc\xc2\x80", "a\\u0085b\\u009b2Jc\\u0080", "a\\u0085b\\u009B2Jc\\u0080"},
        // Characters that show nothing: a byte order mark, zero-width spaces.
        {"\xef\xbb\xbf" "listener", "\\ufefflistener", "\\uFEFFlistener"},
        {"a\xe2\x80\x8b" "b\xe2\x81\xa0" "c", "a\\u200bb\\u2060c", "a\\u200Bb\\u2060c"},
        {"txt.\xe2\x80\xae" "exe\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c", "txt.\\u202eexe\\u2066\\u200f\\u061c",
         "txt.\\u202Eexe\\u2066\\u200F\\u061C"},
        // Bytes that are no part of a UTF-8 character: a lone 8-bit command
        // start, a cut sequence, an overlong form, a surrogate.
        {"a\x9b" "2J", "a\\x9b2J", "a\\x9B2J"},
        {"cut \xe2\x80", "cut \\xe2\\x80", "cut \\xE2\\x80"},
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80", "\\xC0\\xAF \\xED\\xA0\\x80"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string named = "> ";
        AppendLogEscaped(named, c.text, LogEscapeStyle::Named);
        EXPECT_EQ(named, "> " + c.named) << c.text;
        std::string hex;
        AppendLogEscaped(hex, c.text, LogEscapeStyle::Hex);
        EXPECT_EQ(hex, c.hex) << c.text;
        std::string inPlace = c.text;
        EscapeControlCharacters(inPlace);
        EXPECT_EQ(inPlace, c.named) << c.text;
    }
}

// Two different texts never log the same: a real line break and the text
// of its escape, a separator and the text of its escape.
TEST(LogEscape, DifferentTextsNeverReadTheSame)
{
    const std::string pairs[][2] = {
        {"a\nb", "a\\nb"},
        {"a\xe2\x80\xa8" "b", "a\\u2028b"},
        {"a\x9b" "b", "a\\x9bb"},
    };
    for (const auto& pair : pairs) {
        std::string first = pair[0], second = pair[1];
        EscapeControlCharacters(first);
        EscapeControlCharacters(second);
        EXPECT_NE(first, second) << pair[1];
    }
}

} // namespace
