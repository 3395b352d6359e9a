/*
 * Checks which texts MacAddress takes and refuses, what equality and the valid flag mean, and that
 * NormalisePlainMacText is stricter than the class. The fixed tables pin single forms. The last
 * test compares the function with a regular expression on thousands of generated texts, so a
 * change to the parser has to keep both in step.
 */
#include "transport/MacAddress.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <utility>

namespace {

using Quintrel::MacAddress;

TEST(MacAddress, AcceptedForms)
{
    // The forms differ in case, separator, leading blanks and braces, yet all must give the same
    // text. Mixed separators and a lone brace are accepted on purpose here, so tightening the
    // parser breaks this table.
    const char* accepted[] = {
        "00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E", "00:1a:2B:3c:4D:5e", "00-1a-2b-3c-4d-5e",
        "00:1a-2b:3c-4d:5e", "  \t00:1a:2b:3c:4d:5e", "{00:1a:2b:3c:4d:5e}", "{00-1A-2B-3C-4D-5E",
        "00:1a:2b:3c:4d:5e}",
    };
    for (const char* text : accepted) {
        const MacAddress mac(text);
        EXPECT_TRUE(static_cast<bool>(mac)) << text;
        EXPECT_EQ(mac.getMacAddress(), "00:1a:2b:3c:4d:5e") << text;
    }
}

TEST(MacAddress, RefusedForms)
{
    // Blanks are skipped only in front, which is why the first entry fails on its trailing space.
    // "00::1a" fails because the second colon stands where a hex digit must be.
    const char* refused[] = {
        "00:1a:2b:3c:4d:5e ", "0:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d", "00.1a.2b.3c.4d.5e", "", "   ",
        "00:1a:2b:3c:4d:5e:6f", "001a2b3c4d5e", "00::1a:2b:3c:4d:5e", "0g:1a:2b:3c:4d:5e", "{{00:1a:2b:3c:4d:5e}",
        "00:1a:2b:3c:4d:5e}}", "00:1a:2b:3c:4d:5",
    };
    for (const char* text : refused)
        EXPECT_FALSE(static_cast<bool>(MacAddress(text))) << '"' << text << '"';
    // The cast picks the const char* overload; a bare nullptr would be ambiguous between the
    // pointer constructors.
    EXPECT_FALSE(static_cast<bool>(MacAddress(static_cast<const char*>(nullptr))));
}

TEST(MacAddress, DefaultIsEmptyAndInvalid)
{
    const MacAddress mac;
    EXPECT_FALSE(static_cast<bool>(mac));
    EXPECT_TRUE(mac.isEmpty());
    EXPECT_EQ(mac.getMacAddress(), "");
}

TEST(MacAddress, EqualityIsOnBytesOnly)
{
    const unsigned char bytes[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const MacAddress fromBytes(bytes);
    const MacAddress fromText(std::string("00-1A-2B-3C-4D-5E"));
    EXPECT_TRUE(static_cast<bool>(fromBytes));
    EXPECT_EQ(fromBytes.getMacAddress(), "00:1a:2b:3c:4d:5e");
    EXPECT_TRUE(fromBytes == fromText);

    // An invalid object that happens to hold the same bytes still compares
    // equal; the flag is not part of equality.
    MacAddress invalid("garbage");
    // Set fills in the bytes but leaves the flag that the failed constructor stored.
    invalid.Set(bytes);
    EXPECT_FALSE(static_cast<bool>(invalid));
    EXPECT_TRUE(invalid == fromText);
    EXPECT_TRUE(MacAddress("00:1a:2b:3c:4d:5f") != fromText);
    EXPECT_FALSE(fromText.isEmpty());
}

} // namespace

namespace {

using Quintrel::NormalisePlainMacText;

TEST(NormalisePlainMacText, SixPairsAndSeparatorsOnly)
{
    // A null second member marks a text that must be refused. The entry with an embedded NUL is
    // given its length of 17 explicitly, so it passes the size check and is refused by the parser,
    // which meets the NUL where the third separator belongs.
    const std::pair<std::string, const char*> cases[] = {
        {"00:1A:2b:3C:4d:5E", "00:1a:2b:3c:4d:5e"},
        {"00-1a-2b-3c-4d-5e", "00:1a:2b:3c:4d:5e"},
        {"00:1a-2b:3c-4d:5e", "00:1a:2b:3c:4d:5e"},
        {"ff:FF:ff:FF:ff:FF", "ff:ff:ff:ff:ff:ff"},
        // What MacAddress takes besides, and near misses.
        {"{00:1a:2b:3c:4d:5e}", nullptr},
        {"{00:1a:2b:3c:4d:5e", nullptr},
        {"00:1a:2b:3c:4d:5e}", nullptr},
        {" 00:1a:2b:3c:4d:5e", nullptr},
        {"00:1a:2b:3c:4d:5e ", nullptr},
        {"00:1a:2b:3c:4d:5", nullptr},
        {"00:1a:2b:3c:4d:5e:6f", nullptr},
        {"001a2b3c4d5e", nullptr},
        {"00.1a.2b.3c.4d.5e", nullptr},
        {"00:1a:2b:3c:4d:5g", nullptr},
        {"0:01a:2b:3c:4d:5e", nullptr},
        {std::string("00:1a:2b\0:c:4d:5e", 17), nullptr},
        {"", nullptr},
    };
    for (const auto& [text, normal] : cases) {
        // The marker value shows that a refusal leaves the output alone.
        std::string out = "untouched";
        ASSERT_EQ(NormalisePlainMacText(text, out), normal != nullptr) << text;
        EXPECT_EQ(out, normal ? normal : "untouched") << text;
    }
}

// The expression the listener table used before, on texts the test makes:
// an accepted text with up to three bytes replaced, put in or taken out.
TEST(NormalisePlainMacText, TakesWhatTheOldExpressionMatched)
{
    // regex_match needs the whole text to match, so a newline added at the end is refused here as
    // well.
    static const std::regex old("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$");
    const std::string alphabet = "0aFg:-{} \n";
    // The fixed seed repeats the same sequence on each run, so a failing text can be reproduced.
    std::mt19937 random(11);
    // The distribution includes its upper bound, hence n - 1; n must be at least 1.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = "00:1a-2B:3c:4d:5e";
        for (std::size_t edits = below(4); edits > 0; --edits) {
            const char c = alphabet[below(alphabet.size())];
            // One past the last character is a valid place to insert, but not to replace or erase,
            // so those two cases check the position and may leave the text as it is.
            const std::size_t at = below(text.size() + 1);
            switch (below(3)) {
            case 0:
                if (at < text.size())
                    text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                if (at < text.size())
                    text.erase(at, 1);
            }
        }
        std::string out;
        const bool matched = std::regex_match(text, old);
        ASSERT_EQ(NormalisePlainMacText(text, out), matched) << "text: " << text;
        taken += matched;
    }
    // below(4) gives no edits about one time in four, so some 5000 of the 20000 texts stay
    // acceptable. Without this floor the comparison could pass on refusals alone.
    EXPECT_GT(taken, 1000) << "the generated texts reach the accepted form";
}

} // namespace
