#include "discovery/GuidText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Quintrel;

namespace {

TEST(GuidText, ReadsTheWrittenFormsAndNothingElse)
{
    const std::string canonical = "0123abcd-4567-89ef-0a1b-2c3d4e5f6789";
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f6789", true},
        {"0123ABCD-4567-89EF-0A1B-2C3D4E5F6789", true},
        {"{0123abcd-4567-89ef-0a1b-2c3d4e5f6789}", true},
        {"0123abcd456789ef0a1b2c3d4e5f6789", true},
        {"{0123abcd456789ef0a1b2c3d4e5f6789}", true},
        {"", false},
        {"{}", false},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f678", false},   // a digit short
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f67890", false}, // a digit over
        {"0123abcd4-567-89ef-0a1b-2c3d4e5f6789", false},  // dash moved
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f678g", false},  // not hexadecimal
        {"{0123abcd-4567-89ef-0a1b-2c3d4e5f6789", false}, // one brace
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f6789 ", false},
        {" 0123abcd456789ef0a1b2c3d4e5f6789", false},
        {"0x23abcd456789ef0a1b2c3d4e5f6789", false},
        {"+123abcd456789ef0a1b2c3d4e5f6789", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceRecord::Guid g{};
        g.fill(0x5A);
        const DeviceRecord::Guid before = g;
        EXPECT_EQ(ParseGuidText(c.text, g), c.reads);
        if (c.reads)
            EXPECT_EQ(GuidToText(g), canonical);
        else
            EXPECT_EQ(g, before); // a refusal leaves the output alone
    }
}

TEST(GuidText, WritesLowerCaseWithDashes)
{
    DeviceRecord::Guid g{};
    EXPECT_EQ(GuidToText(g), "00000000-0000-0000-0000-000000000000");
    g.fill(0xFF);
    EXPECT_EQ(GuidToText(g), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(i * 17);
    const std::string text = GuidToText(g);
    EXPECT_EQ(text, "00112233-4455-6677-8899-aabbccddeeff");
    DeviceRecord::Guid back{};
    ASSERT_TRUE(ParseGuidText(text, back));
    EXPECT_EQ(back, g);
}

} // namespace
