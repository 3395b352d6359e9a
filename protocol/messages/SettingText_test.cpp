#include "messages/SettingText.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace Quintrel;

namespace {

// Each form a user writes, and what a whole-number rule, a duration in
// milliseconds and one in seconds make of it (none: refused).
TEST(SettingText, NumbersAreReadWholeOrRefused)
{
    struct Case {
        std::string text;
        std::optional<std::uint64_t> whole, milliseconds, seconds;
    };
    const NumberRule whole{0, 100000};
    const NumberRule milliseconds{0, 100000, SettingUnit::Milliseconds};
    const NumberRule seconds{0, 100000, SettingUnit::Seconds};
    const Case cases[] = {
        {"60", 60, 60, 60},
        {"007", 7, 7, 7},
        {"0", 0, 0, 0},
        {"100000", 100000, 100000, 100000},
        {"100001", {}, {}, {}},
        {"60s", {}, 60000, 60},
        {"60ms", {}, 60, {}},
        {"60000ms", {}, 60000, 60},
        {"1500ms", {}, 1500, {}},
        {"101s", {}, {}, 101},
        {"60S", {}, {}, {}},
        {"60 s", {}, {}, {}},
        {"60sec", {}, {}, {}},
        {"s", {}, {}, {}},
        {"ms", {}, {}, {}},
        {"1.5", {}, {}, {}},
        {"0x10", {}, {}, {}},
        {"+7", {}, {}, {}},
        {"-3", {}, {}, {}},
        {"7abc", {}, {}, {}},
        {" 7", {}, {}, {}},
        {"7 ", {}, {}, {}},
        {"7 0", {}, {}, {}},
        {"\xEF\xBB\xBF" "7", {}, {}, {}},
        {"", {}, {}, {}},
        {"NaN", {}, {}, {}},
        {"1e3", {}, {}, {}},
        {"10k", {}, {}, {}},
        {"18446744073709551615", {}, {}, {}},
        {"18446744073709551617", {}, {}, {}},
        {"18446744073709551615s", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::pair<const NumberRule*, std::optional<std::uint64_t>> rules[] = {
            {&whole, c.whole}, {&milliseconds, c.milliseconds}, {&seconds, c.seconds}};
        for (const auto& [rule, expected] : rules) {
            std::uint64_t value = 12345;
            const bool read = rule->Read(c.text, value);
            EXPECT_EQ(read, expected.has_value()) << "'" << c.text << "' " << rule->Takes();
            EXPECT_EQ(value, expected.value_or(12345)) << "'" << c.text << "' " << rule->Takes();
        }
    }
    std::uint64_t value = 0;
    EXPECT_TRUE((NumberRule{0, UINT64_MAX}.Read("18446744073709551615", value)));
    EXPECT_EQ(value, UINT64_MAX);
}

TEST(SettingText, RulesSayWhatTheyTake)
{
    EXPECT_EQ((NumberRule{1, 65535}.Takes()), "a whole number from 1 to 65535");
    EXPECT_EQ((NumberRule{512, 4096, SettingUnit::Bytes}.Takes()), "a whole number from 512 to 4096 bytes");
    EXPECT_EQ((NumberRule{0, 86400000, SettingUnit::Milliseconds}.Takes()),
              "a duration from 0 to 86400000 milliseconds (a whole number, or with ms or s: 60s)");
    EXPECT_EQ((NumberRule{1, 3600, SettingUnit::Seconds}.Takes()),
              "a duration from 1 to 3600 seconds (a whole number, or with s: 60s)");
    EXPECT_EQ((WordRule{{"device", "controller"}}.Takes()), "one of device or controller");
    EXPECT_EQ((WordRule{{"a", "b", "c"}, true}.Takes()), "one of a, b or c (in any case)");
}

TEST(SettingText, WordsAndYesNo)
{
    const WordRule exact{{"device", "controller"}};
    const WordRule anyCase{{"info", "debug"}, true};
    std::size_t index = 9;
    EXPECT_TRUE(exact.Read("controller", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(exact.Read("Controller", index));
    EXPECT_FALSE(exact.Read("device ", index));
    EXPECT_FALSE(exact.Read("", index));
    EXPECT_TRUE(anyCase.Read("DEBUG", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(anyCase.Read("debu", index));

    const std::map<std::string, std::optional<bool>> flags = {
        {"true", true}, {"false", false}, {"TRUE", {}}, {"True", {}}, {"yes", {}}, {"1", {}},
        {"0", {}},      {"", {}},         {" true", {}}, {"true ", {}}, {std::string("true\0", 5), {}}};
    for (const auto& [text, expected] : flags) {
        bool flag = !expected.value_or(false);
        EXPECT_EQ(ReadTrueFalse(text, flag), expected.has_value()) << "'" << text << "'";
        if (expected) {
            EXPECT_EQ(flag, *expected) << text;
        }
    }
}

TEST(SettingText, AddressesWithTheirPort)
{
    const std::map<std::string, std::optional<std::pair<std::string, std::uint16_t>>> cases = {
        {"127.0.0.1:4197", std::pair<std::string, std::uint16_t>{"127.0.0.1", 4197}},
        {"[::1]:65535", std::pair<std::string, std::uint16_t>{"::1", 65535}},
        {"00:11:22:33:44:55:1", std::pair<std::string, std::uint16_t>{"00:11:22:33:44:55", 1}},
        {"eth0:80", std::pair<std::string, std::uint16_t>{"eth0", 80}},
        {"127.0.0.1:24211junk", {}},
        {"127.0.0.1:+24214", {}},
        {"127.0.0.1:0", {}},
        {"127.0.0.1:65536", {}},
        {"127.0.0.1:123456", {}},
        {"127.0.0.1:1234567890123456789", {}},
        {"127.0.0.1: 80", {}},
        {"127.0.0.1", {}},
        {":80", {}},
        {"[::1]80", {}},
        {"[::1", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        AddressPort read;
        EXPECT_EQ(ReadAddressPort(text, read), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(read.address, expected->first) << text;
            EXPECT_EQ(read.port, expected->second) << text;
        }
    }
}

TEST(SettingText, RefusalsShowTheTextAsWritten)
{
    EXPECT_EQ(SettingRefusalText("max-connections", "10k", "a whole number from 1 to 1000000", "'4096' serves"),
              "Setting max-connections '10k' is refused: a whole number from 1 to 1000000; '4096' serves");
    // Quoted as written: the log that writes it escapes what it holds.
    EXPECT_EQ(SettingRefusalText("/gateway/log/loglevel", std::string("\0\n", 2), "one of info or debug", ""),
              "Setting /gateway/log/loglevel '" + std::string("\0\n", 2) + "' is refused: one of info or debug");
}

} // namespace
