#include "transport/MacAddress.h"

#include <gtest/gtest.h>

namespace {

using Quintrel::MacAddress;

TEST(MacAddress, AcceptedForms)
{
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
    const char* refused[] = {
        "00:1a:2b:3c:4d:5e ", "0:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d", "00.1a.2b.3c.4d.5e", "", "   ",
        "00:1a:2b:3c:4d:5e:6f", "001a2b3c4d5e", "00::1a:2b:3c:4d:5e", "0g:1a:2b:3c:4d:5e", "{{00:1a:2b:3c:4d:5e}",
        "00:1a:2b:3c:4d:5e}}", "00:1a:2b:3c:4d:5",
    };
    for (const char* text : refused)
        EXPECT_FALSE(static_cast<bool>(MacAddress(text))) << '"' << text << '"';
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
    invalid.Set(bytes);
    EXPECT_FALSE(static_cast<bool>(invalid));
    EXPECT_TRUE(invalid == fromText);
    EXPECT_TRUE(MacAddress("00:1a:2b:3c:4d:5f") != fromText);
    EXPECT_FALSE(fromText.isEmpty());
}

} // namespace
