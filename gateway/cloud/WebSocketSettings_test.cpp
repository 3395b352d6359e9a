#include "cloud/WebSocketSettings.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string PortPath = "/gateway/connectioninfo/webendpointport";
const std::string AddressPath = "/gateway/connectioninfo/webendpointaddress";
const std::string OriginsPath = "/gateway/connectioninfo/webendpointorigins";

struct PortCase {
    const char* text;
    std::optional<unsigned short> port; // none: refused
};

TEST(WebSocketSettings, PortTextsReadAsALeadingNumberWithinOneTo65535)
{
    const PortCase cases[] = {
        {"", 8182},        {"9000", 9000}, {" 9000", 9000}, {"90x", 90},     {"+443", 443},
        {"1", 1},          {"65535", 65535}, {"0", {}},       {"65536", {}},   {"-1", {}},
        {"-0", {}},        {"abc", {}},    {"x90", {}},     {"4294967297", {}}, {"99999999999999999999999", {}},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string("port text \"") + c.text + "\"");
        SettingsStore store({{PortPath, c.text}});
        LogCapture log(ABS_CRITICAL);
        WebSocketSettings settings;
        const bool read = ReadWebSocketSettings(settings);
        EXPECT_EQ(read, c.port.has_value());
        if (c.port) {
            EXPECT_EQ(settings.endpoint.port(), *c.port);
            EXPECT_EQ(log.Count("WebSocket port setting"), 0u);
        } else {
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].level, static_cast<uint64_t>(ABS_CRITICAL));
            EXPECT_NE(log.Entries()[0].text.find("WebSocket port setting"), std::string::npos);
            EXPECT_NE(log.Entries()[0].text.find(c.text), std::string::npos);
        }
    }
}

TEST(WebSocketSettings, WithoutSettingsTheServerListensOnLoopbackPort8182ForNoBrowserPage)
{
    SettingsStore store({{"/gateway/other", "x"}});
    WebSocketSettings settings;
    settings.allowedOrigins = {"left over"};
    ASSERT_TRUE(ReadWebSocketSettings(settings));
    EXPECT_EQ(settings.endpoint.address().to_string(), "127.0.0.1");
    EXPECT_EQ(settings.endpoint.port(), 8182);
    EXPECT_TRUE(settings.allowedOrigins.empty());
}

TEST(WebSocketSettings, AnAddressSettingNamesWhereToListen)
{
    struct Case {
        const char* text;
        const char* address; // null: refused
    };
    const Case cases[] = {
        {"", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}, {"192.168.1.20", "192.168.1.20"},
        {"::1", "::1"},    {"::", "::"},           {"192.168.1.300", nullptr},
        {"localhost", nullptr}, {" 10.0.0.1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("address text \"") + c.text + "\"");
        SettingsStore store({{AddressPath, c.text}, {PortPath, "9000"}});
        LogCapture log;
        WebSocketSettings settings;
        ASSERT_EQ(ReadWebSocketSettings(settings), c.address != nullptr);
        if (c.address) {
            EXPECT_EQ(settings.endpoint.address().to_string(), c.address);
            EXPECT_EQ(settings.endpoint.port(), 9000);
        } else {
            EXPECT_TRUE(log.Has(ABS_CRITICAL, std::string("WebSocket address setting is not an IP address: ") + c.text));
        }
    }
}

TEST(WebSocketSettings, ABadPortAndABadAddressAreBothNamed)
{
    SettingsStore store({{AddressPath, "nowhere"}, {PortPath, "70000"}});
    LogCapture log;
    WebSocketSettings settings;
    const boost::asio::ip::tcp::endpoint before = settings.endpoint;
    EXPECT_FALSE(ReadWebSocketSettings(settings));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "WebSocket port setting out of range (1 to 65535): 70000"));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "WebSocket address setting is not an IP address: nowhere"));
    EXPECT_EQ(settings.endpoint, before);
}

TEST(WebSocketSettings, TheOriginListIsCommaSeparatedAndComparedWithoutCase)
{
    SettingsStore store({{OriginsPath, " http://localhost:8080 ,,\thttps://Panel.example ,"}});
    WebSocketSettings settings;
    ASSERT_TRUE(ReadWebSocketSettings(settings));
    EXPECT_EQ(settings.allowedOrigins, (std::vector<std::string>{"http://localhost:8080", "https://Panel.example"}));

    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"http://localhost:8080", true}, {"HTTP://LOCALHOST:8080", true}, {"https://panel.example", true},
        {"http://localhost:8081", false}, {"http://localhost", false},      {"http://localhost:8080/", false},
        {"", false},                      {"null", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOriginAllowed(settings.allowedOrigins, c.origin), c.allowed) << c.origin;
    EXPECT_FALSE(IsOriginAllowed({}, "http://localhost:8080"));
}

// The bounds on what clients may make the server hold: each its setting,
// a default when empty or absent, and a text that is no number of 1 or
// more refused.
TEST(WebSocketSettings, BoundsReadAsWholeNumbersOfOneOrMore)
{
    struct Bound {
        const char* path;
        std::size_t WebSocketSettings::*field;
        std::size_t defaultValue;
    };
    const Bound bounds[] = {
        {"/gateway/connectioninfo/webendpointmaxvalues", &WebSocketSettings::maxValues,
         WebSocketSettings::DefaultMaxValues},
        {"/gateway/connectioninfo/webendpointmaxqueuedtotal", &WebSocketSettings::maxQueuedTotalBytes,
         WebSocketSettings::DefaultMaxQueuedTotalBytes},
        {"/gateway/connectioninfo/webendpointmaxclients", &WebSocketSettings::maxClients,
         WebSocketSettings::DefaultMaxClients},
        // All the places by default on the loopback address listened on by
        // default (see below).
        {"/gateway/connectioninfo/webendpointmaxclientsperaddress", &WebSocketSettings::maxClientsPerAddress,
         WebSocketSettings::DefaultMaxClients},
    };
    struct Case {
        const char* text;
        std::optional<std::size_t> value; // none: refused
    };
    const Case cases[] = {{"", {}}, {"1", 1}, {"250", 250}, {"0", {}}, {"-5", {}}, {"12x", {}}, {"many", {}}};
    for (const Bound& bound : bounds) {
        {
            SettingsStore store({{"/gateway/other", "x"}});
            WebSocketSettings settings;
            ASSERT_TRUE(ReadWebSocketSettings(settings)) << bound.path;
            EXPECT_EQ(settings.*bound.field, bound.defaultValue) << bound.path;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bound.path) + " \"" + c.text + "\"");
            SettingsStore store({{bound.path, c.text}});
            LogCapture log;
            WebSocketSettings settings;
            const bool empty = *c.text == '\0';
            ASSERT_EQ(ReadWebSocketSettings(settings), empty || c.value.has_value());
            if (empty)
                EXPECT_EQ(settings.*bound.field, bound.defaultValue);
            else if (c.value)
                EXPECT_EQ(settings.*bound.field, *c.value);
            else
                EXPECT_TRUE(log.Has(ABS_CRITICAL, std::string("Setting ") + bound.path +
                                                      " is not a number of 1 or more: " + c.text));
        }
    }
}

// On loopback every client comes from the host, so from one address: half
// the places for it left the other half to nobody.
TEST(WebSocketSettings, OneAddressMayHoldHalfThePlacesByDefaultAndAllOfThemOnALoopbackListener)
{
    struct Case {
        const char* address;
        std::size_t perAddress;
    };
    const Case cases[] = {{"", 30}, {"127.0.0.1", 30}, {"::1", 30}, {"0.0.0.0", 15}, {"::", 15}, {"192.0.2.7", 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SettingsStore store({{"/gateway/connectioninfo/webendpointaddress", c.address},
                             {"/gateway/connectioninfo/webendpointmaxclients", "30"}});
        WebSocketSettings settings;
        ASSERT_TRUE(ReadWebSocketSettings(settings));
        EXPECT_EQ(settings.maxClientsPerAddress, c.perAddress);
    }
}

TEST(WebSocketSettings, TheFirstRequestTimeOutIsInSecondsOfOneOrMore)
{
    struct Case {
        const char* text;
        std::optional<std::chrono::seconds> value; // none: refused
    };
    const Case cases[] = {{"", WebSocketSettings::DefaultFirstRequestTimeout},
                          {"1", std::chrono::seconds(1)},
                          {"75", std::chrono::seconds(75)},
                          {"0", {}},
                          {"ten", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SettingsStore store({{"/gateway/connectioninfo/webendpointfirstrequesttimeout", c.text}});
        LogCapture log;
        WebSocketSettings settings;
        ASSERT_EQ(ReadWebSocketSettings(settings), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(settings.firstRequestTimeout, *c.value);
        }
    }
    EXPECT_EQ(WebSocketSettings::DefaultFirstRequestTimeout, std::chrono::seconds(10));
}

TEST(WebSocketSettings, SplitOriginListKeepsInnerBlanksAndDropsEmptyEntries)
{
    EXPECT_EQ(SplitOriginList(""), std::vector<std::string>{});
    EXPECT_EQ(SplitOriginList(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(SplitOriginList("a"), std::vector<std::string>{"a"});
    EXPECT_EQ(SplitOriginList("a b,c"), (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(SplitOriginList(",a,"), std::vector<std::string>{"a"});
}

} // namespace
