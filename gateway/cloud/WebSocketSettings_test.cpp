/*
 * Feeds setting texts to ReadWebSocketSettings and checks the result, the filled struct and the
 * refusal lines in the log. A case makes its SettingsStore first, and a LogCapture where log lines
 * matter, then reads into a fresh WebSocketSettings. The store is never passed on: the reader
 * reaches the settings through the ConfigManager singleton, so the store has to exist before the
 * call and outlive it. A refused port or address makes the read fail, while a refused bound leaves
 * it successful with the default in place. The origin tests also call SplitOriginList and
 * IsOriginAllowed directly.
 */
#include "cloud/WebSocketSettings.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Spelled out again because the reader keeps its own path constants in an unnamed namespace. A
// path renamed on one side only makes these tests fail.
const std::string PortPath = "/gateway/connectioninfo/webendpointport";
const std::string AddressPath = "/gateway/connectioninfo/webendpointaddress";
const std::string OriginsPath = "/gateway/connectioninfo/webendpointorigins";

struct PortCase {
    const char* text;
    std::optional<unsigned short> port; // none: refused
};

// The port is its digits alone, 1 to 65535; any other text stops the
// server's start with one CRITICAL line in the settings' one form.
TEST(WebSocketSettings, PortTextsAreReadWholeWithinOneTo65535)
{
    // Several texts catch a particular shortcut in number reading. 65536 would become 0 if cut to
    // 16 bits, 4294967297 (2^32 + 1) would become 1 if cut to 32 bits, and the row of nines does
    // not fit 64 bits. "90x" and "80.0" start with a usable number, so a parser that stops at the
    // first odd character would take them.
    const PortCase cases[] = {
        {"", 8182},       {"9000", 9000}, {"1", 1},         {"65535", 65535}, {" 9000", {}},
        {"90x", {}},      {"8l82", {}},   {"+443", {}},     {"0", {}},        {"65536", {}},
        {"-1", {}},       {"-0", {}},     {"abc", {}},      {"x90", {}},      {"4294967297", {}},
        {"99999999999999999999999", {}}, {"80.0", {}},      {"0x50", {}},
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
            EXPECT_EQ(log.Count("is refused"), 0u);
        } else {
            // ASSERT rather than EXPECT, as the next lines index the first entry and an empty list
            // has none. A count of exactly one also shows that a bad port brings no second
            // CRITICAL line, for example about the address, which is absent here and takes its
            // default.
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].level, static_cast<uint64_t>(ABS_CRITICAL));
            EXPECT_EQ(log.Entries()[0].text, "Setting " + PortPath + " '" + c.text +
                                                 "' is refused: a whole number from 1 to 65535; the WebSocket "
                                                 "server does not start");
        }
    }
}

TEST(WebSocketSettings, WithoutSettingsTheServerListensOnLoopbackPort8182ForNoBrowserPage)
{
    // The store holds a setting, but none that the reader asks for, so each value below comes from
    // the absent case.
    SettingsStore store({{"/gateway/other", "x"}});
    WebSocketSettings settings;
    // Filled beforehand to show that the read replaces the list: an absent setting splits into no
    // entries, and that empty list overwrites this one.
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
        // A port other than the default shows that address and port come from their own settings
        // and end up in one endpoint.
        SettingsStore store({{AddressPath, c.text}, {PortPath, "9000"}});
        LogCapture log;
        WebSocketSettings settings;
        ASSERT_EQ(ReadWebSocketSettings(settings), c.address != nullptr);
        if (c.address) {
            EXPECT_EQ(settings.endpoint.address().to_string(), c.address);
            EXPECT_EQ(settings.endpoint.port(), 9000);
        } else {
            EXPECT_TRUE(log.Has(ABS_CRITICAL, "Setting " + AddressPath + " '" + c.text +
                                                  "' is refused: an IP address; the WebSocket server does not "
                                                  "start"));
        }
    }
}

TEST(WebSocketSettings, ABadPortAndABadAddressAreBothNamed)
{
    SettingsStore store({{AddressPath, "nowhere"}, {PortPath, "70000"}});
    LogCapture log;
    WebSocketSettings settings;
    // The reader writes into the struct only after port and address have both passed, so a failed
    // read has to leave the endpoint as it was.
    const boost::asio::ip::tcp::endpoint before = settings.endpoint;
    EXPECT_FALSE(ReadWebSocketSettings(settings));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "Setting " + PortPath +
                                          " '70000' is refused: a whole number from 1 to 65535; the WebSocket "
                                          "server does not start"));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "Setting " + AddressPath +
                                          " 'nowhere' is refused: an IP address; the WebSocket server does not "
                                          "start"));
    EXPECT_EQ(settings.endpoint, before);
}

// A JSON number where the model keeps a text is no port: the server does
// not start on it.
TEST(WebSocketSettings, AJsonNumberWhereATextIsKeptIsRefused)
{
    // Given as a raw document because the path and text pairs used elsewhere can only store texts.
    // 8182 would be a valid port, so the refusal can rest only on the value being a JSON number.
    SettingsStore store(SettingsStore::DocumentText{
        R"({".kind":"obj","gateway":{".kind":"obj","connectioninfo":{".kind":"obj","webendpointport":)"
        R"({".kind":"param",".type":"string",".access":"rw",".value":8182}}}})"});
    LogCapture log;
    WebSocketSettings settings;
    EXPECT_FALSE(ReadWebSocketSettings(settings));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "Setting " + PortPath +
                                          " '8182' is refused: a whole number from 1 to 65535, written as a JSON "
                                          "text; the WebSocket server does not start"));
}

TEST(WebSocketSettings, TheOriginListIsCommaSeparatedAndComparedWithoutCase)
{
    // Three commas make four pieces, two of them empty and dropped. The tab is trimmed like the
    // spaces, and "Panel" keeps its capital because case is ignored only when comparing.
    SettingsStore store({{OriginsPath, " http://localhost:8080 ,,\thttps://Panel.example ,"}});
    WebSocketSettings settings;
    ASSERT_TRUE(ReadWebSocketSettings(settings));
    EXPECT_EQ(settings.allowedOrigins, (std::vector<std::string>{"http://localhost:8080", "https://Panel.example"}));

    struct Case {
        const char* origin;
        bool allowed;
    };
    // The whole origin has to match: another port, a missing port or a trailing slash is a
    // different text. "null" is what browsers send for an opaque origin, and it gets in only if
    // listed.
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
// a default when empty or absent, and a text that is no whole number in the
// bound's range skipped with a WARNING that names it and the range, the
// default serving.
TEST(WebSocketSettings, BoundsReadAsWholeNumbersInTheirRange)
{
    struct Bound {
        const char* path;
        // A function rather than a member pointer, since the timeout is a chrono duration and has
        // to be turned into a count first.
        std::function<std::uint64_t(const WebSocketSettings&)> field;
        std::uint64_t defaultValue;
        std::uint64_t most;
    };
    // The upper limits are written as plain numbers because the reader's constants are not visible
    // here: 16777216 is 16 * 1024 * 1024 and 68719476736 is 64 * 2^30. Changing a limit there
    // means changing it here.
    const Bound bounds[] = {
        {"/gateway/connectioninfo/webendpointmaxvalues", [](const WebSocketSettings& s) { return s.maxValues; },
         WebSocketSettings::DefaultMaxValues, 16777216},
        {"/gateway/connectioninfo/webendpointmaxqueuedtotal",
         [](const WebSocketSettings& s) { return s.maxQueuedTotalBytes; }, WebSocketSettings::DefaultMaxQueuedTotalBytes,
         68719476736},
        {"/gateway/connectioninfo/webendpointmaxclients", [](const WebSocketSettings& s) { return s.maxClients; },
         WebSocketSettings::DefaultMaxClients, 100000},
        // All the places by default on the loopback address listened on by
        // default (see below).
        {"/gateway/connectioninfo/webendpointmaxclientsperaddress",
         [](const WebSocketSettings& s) { return s.maxClientsPerAddress; }, WebSocketSettings::DefaultMaxClients,
         100000},
        {"/gateway/connectioninfo/webendpointfirstrequesttimeout",
         [](const WebSocketSettings& s) { return static_cast<std::uint64_t>(s.firstRequestTimeout.count()); },
         static_cast<std::uint64_t>(WebSocketSettings::DefaultFirstRequestTimeout.count()), 3600},
    };
    for (const Bound& bound : bounds) {
        {
            SettingsStore store({{"/gateway/other", "x"}});
            WebSocketSettings settings;
            ASSERT_TRUE(ReadWebSocketSettings(settings)) << bound.path;
            EXPECT_EQ(bound.field(settings), bound.defaultValue) << bound.path;
        }
        struct Case {
            std::string text;
            std::optional<std::uint64_t> value; // none: refused
        };
        // Both edges are tried on each side: 1 and the largest value are taken, 0 and the largest
        // plus one are refused. For the first-request timeout that is 3600 against 3601.
        const Case cases[] = {{"1", 1},     {"250", 250}, {std::to_string(bound.most), bound.most},
                              {"0", {}},    {"-5", {}},   {"12x", {}},
                              {"many", {}}, {" 7", {}},   {std::to_string(bound.most + 1), {}},
                              {"99999999999999999999999", {}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bound.path) + " \"" + c.text + "\"");
            SettingsStore store({{bound.path, c.text}});
            LogCapture log;
            WebSocketSettings settings;
            // Holds for refused texts as well: unlike a bad port or address, a bad bound does not
            // fail the read.
            ASSERT_TRUE(ReadWebSocketSettings(settings));
            EXPECT_EQ(bound.field(settings), c.value.value_or(bound.defaultValue));
            if (c.value) {
                EXPECT_EQ(log.Count("is refused"), 0u);
            } else {
                // The line is matched in pieces, leaving open the wording between them, as some
                // bounds carry a unit (bytes or seconds) and others none.
                EXPECT_TRUE(log.Contains(std::string("Setting ") + bound.path + " '" + c.text + "' is refused: a "))
                    << log.Entries().size();
            }
            if (!c.value) {
                EXPECT_TRUE(log.Contains(" from 1 to " + std::to_string(bound.most)));
                EXPECT_TRUE(log.Contains("; " + std::to_string(bound.defaultValue) + " serves"));
            }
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

TEST(WebSocketSettings, SplitOriginListKeepsInnerBlanksAndDropsEmptyEntries)
{
    // The splitting loop still runs once on an empty text, finds an empty piece and drops it.
    EXPECT_EQ(SplitOriginList(""), std::vector<std::string>{});
    EXPECT_EQ(SplitOriginList(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(SplitOriginList("a"), std::vector<std::string>{"a"});
    EXPECT_EQ(SplitOriginList("a b,c"), (std::vector<std::string>{"a b", "c"}));
    // The trailing comma leaves a last piece that starts at the very end of the text; it is empty
    // and adds no entry.
    EXPECT_EQ(SplitOriginList(",a,"), std::vector<std::string>{"a"});
}

} // namespace
