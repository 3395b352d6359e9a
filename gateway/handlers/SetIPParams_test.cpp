#include "handlers/SetIPParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SetIPParamsAddresses, OnlyTheStandardFormPasses)
{
    struct Case {
        std::vector<std::string> addresses;
        bool ok;
        std::string offending;
    };
    const Case cases[] = {
        {{"10.0.0.2", "255.255.255.0", "10.0.0.1"}, true, ""},
        // The all-zero address written in its standard form.
        {{"0.0.0.0"}, true, ""},
        {{"fe80::1", "::"}, true, ""},
        {{"10.0.0.2", "010.0.0.1"}, false, "010.0.0.1"},
        {{"FE80::1"}, false, "FE80::1"},
        {{"fe80:0::1"}, false, "fe80:0::1"},
        {{"10.0.0.2", "mask", "also bad"}, false, "mask"},
        {{""}, false, ""},
        {{" 10.0.0.2"}, false, " 10.0.0.2"},
    };
    for (const Case& c : cases) {
        std::string offending = "untouched";
        EXPECT_EQ(SetIPParams::ValidateAddresses(c.addresses, offending), c.ok) << c.addresses.back();
        EXPECT_EQ(offending, c.ok ? "untouched" : c.offending) << c.addresses.back();
    }
}

} // namespace
