#include "DeviceLink/DeviceOverrides.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

TEST(DeviceOverrides, FilterWordsAreMatchedWholeAndCaseSensitively)
{
    const struct {
        const char* text;
        std::uint32_t mask;
    } cases[] = {
        {"ro|wo", 0x60},
        {"RO|wo", 0x40},
        {"ReadOnly", 0},
        {"", 0},
        {nullptr, 0},
        {"c|ro|wo|lock|nsub|nsyn|nvo|uni|poll", 0x80 | 0x20 | 0x40 | 0x200 | 0x200000 | 0x80000 | 0x100000 | 0x100 | 0x400},
        {"ro||wo|", 0x60},
        {" ro", 0},
        {"rowo", 0},
        {"poll|poll", 0x400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFlagFilter(c.text), c.mask) << (c.text ? c.text : "(null)");
}

TEST(DeviceOverrides, OnlyTrueAndABarPutTheAnswerIntoTheValue)
{
    const struct {
        const char* answer;
        bool taken;
        float result;
    } cases[] = {
        {"true|12.5", true, 12.5f},
        {"TRUE|12.5", false, 1.0f},
        {"true", false, 1.0f},
        {"true12.5", false, 1.0f},
        {"false|3", false, 1.0f},
        {"true|7|8", true, 7.0f},
        {nullptr, false, 1.0f},
    };
    for (const auto& c : cases) {
        AnyValue value(1.0f);
        EXPECT_EQ(applyOverrideGetAnswer(c.answer, value), c.taken) << (c.answer ? c.answer : "(null)");
        EXPECT_EQ(value.getTypeId(), TypeFloat32) << "the type is kept";
        EXPECT_EQ(value.as<float>(), c.result) << (c.answer ? c.answer : "(null)");
    }
    AnyValue text(MString("old"));
    EXPECT_TRUE(applyOverrideGetAnswer("true|", text));
    EXPECT_EQ(text.as<MString>(), "") << "an empty value text is parsed as well";
}

} // namespace
} // namespace XModel
