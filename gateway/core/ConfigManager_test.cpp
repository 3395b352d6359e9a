/*
 * Drives the process-wide ConfigManager against small in-memory models and checks three things for
 * each access: the result, the fields filled, and the log lines with their levels. A test builds a
 * SettingsStore, which becomes the store behind the manager, then a LogCapture, then calls the
 * manager. That order matters, because the lines of setting up must not enter the counts and exact
 * lists of lines compared later. The manager is one instance shared by the tests, so its store
 * pointer, registration flag and kept reads outlive a test, and each test puts its own store in
 * place or takes the store away.
 */
#include "core/ConfigManager.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "messages/ContainerFormatValue.h"
#include "messages/LogEscape.h"
#include "messages/ObjectParamContainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Shorthand for the single instance, which is neither made nor destroyed per test: what one test
// leaves in it, the next one finds.
ConfigManager& Config()
{
    return *ConfigManager::GetInstance();
}

// Both prefixes end in a slash, so a setting's path is the prefix plus its bare word. Words such
// as "hostname" and "password" exist under both, and the prefix alone tells the receiving side's
// from the sending side's.
const std::string Command = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string Event = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

// "true" or "false": any other text is refused by name and false serves.
TEST(ConfigManager, AFlagIsTrueOnlyForTheExactTextTrue)
{
    // An empty optional stands for a setting the model lacks, which is a different case from a
    // setting that holds an empty text.
    struct Case {
        std::optional<std::string> stored;
        bool expected;
    };
    // No trimming, no folding of case and no numeric form: "True", "1" and "true " all read as
    // false. The last two rows also give false, but by other ways: the empty text takes the
    // fallback silently, the absent setting is reported as missing.
    const Case cases[] = {
        {"true", true}, {"false", false}, {"True", false}, {"TRUE", false}, {"1", false}, {"yes", false},
        {"true ", false}, {"", false}, {std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::string label = c.stored ? "'" + *c.stored + "'" : "absent";
        // The unrelated setting keeps the model from being empty in the absent case, so what is
        // tested is one missing path and not a model without content.
        std::vector<SettingsStore::Setting> settings = {{"/gateway/other", "x"}};
        if (c.stored)
            settings.push_back({"/gateway/debug/dumptraffic", *c.stored});
        SettingsStore store(settings);
        LogCapture capture;
        // An absent flag leaves two lines: the read primitive's at DEBUG with the path, then the
        // flag reader's at CRITICAL. The missing blank before "not found" belongs to the text
        // being matched.
        EXPECT_EQ(Config().IsDumpTraffic(), c.expected) << label;
        // Only a missing setting is reported.
        EXPECT_EQ(capture.Has(ABS_CRITICAL, "config '/gateway/debug/dumptraffic'not found"), !c.stored) << label;
        EXPECT_EQ(capture.Has(ABS_DEBUG, "Get Value failed for path : /gateway/debug/dumptraffic"), !c.stored)
            << label;
        // Worked through the table: "yes" is stored, is neither word and is not empty, so a
        // refusal is due; "" fails the last condition and the absent case the first, so for both
        // the WARNING must not appear.
        const bool refused = c.stored && *c.stored != "true" && *c.stored != "false" && !c.stored->empty();
        EXPECT_EQ(capture.Has(ABS_WARNING, "Setting /gateway/debug/dumptraffic '" + c.stored.value_or("") +
                                               "' is refused: true or false; false serves"),
                  refused)
            << label;
    }
}

TEST(ConfigManager, TheThreeFlagsReadTheirOwnPaths)
{
    // The first flag differs from the other two, so IsDumpTraffic reading either of their paths
    // would give true and fail. The third node is typed as a boolean, to show that the flag reader
    // copes with that type as well as with texts.
    SettingsStore store({
        {"/gateway/debug/dumptraffic", "false"},
        {"/gateway/debug/cloudtrafficdump", "true"},
        {"/gateway/connectioninfo/enableazurewebsocket", "true", "boolean"},
    });
    EXPECT_FALSE(Config().IsDumpTraffic());
    EXPECT_TRUE(Config().IsCloudTrafficDump());
    EXPECT_TRUE(Config().IsAzureWebsocketEnabled());
}

TEST(ConfigManager, TheCloudTrafficFlagReadsBackAsWritten)
{
    // Whether the host's model types the node as a boolean or as a text, the flag that was
    // stored is the flag that is read after a restart.
    for (const char* type : {"boolean", "string"}) {
        // The model starts with "false", so the first write has to change it. The stored text must
        // be one of the two words the flag reader takes; a "1" kept as a text would be refused and
        // read back as false.
        SettingsStore store({{"/gateway/debug/cloudtrafficdump", "false", type}});
        EXPECT_TRUE(Config().SetCloudTrafficDump(true));
        EXPECT_EQ(store.Read("/gateway/debug/cloudtrafficdump"), "true") << type;
        EXPECT_TRUE(Config().IsCloudTrafficDump()) << type;
        EXPECT_TRUE(Config().SetCloudTrafficDump(false));
        EXPECT_EQ(store.Read("/gateway/debug/cloudtrafficdump"), "false") << type;
        EXPECT_FALSE(Config().IsCloudTrafficDump()) << type;
    }
}

TEST(ConfigManager, WithoutAStoreEveryAccessFailsAndSaysSo)
{
    // Takes away whatever store an earlier test left in the shared instance. From here on accesses
    // have to fail through their results, without an exception.
    Config().DeInit();
    LogCapture capture;
    // The starting text shows that a failed read leaves the caller's string as it was, so a caller
    // can't take an empty value for an answer.
    std::string value = "kept";
    EXPECT_FALSE(Config().GetValueFromStorage("/gateway/datapath", value));
    EXPECT_EQ(value, "kept");
    EXPECT_FALSE(Config().SetSystemID("system"));
    EXPECT_FALSE(Config().IsDumpTraffic());
    EXPECT_EQ(Config().GetBlockSize(), 0u);
    // One line for each of the four failed accesses: the plain read, the write of the system id,
    // the flag and the block size. The count is taken before Init is called with null below, so
    // that call has no part in it.
    EXPECT_EQ(capture.Count("Storage instance is not initialized"), 4u);
    EXPECT_TRUE(capture.Has(ABS_CRITICAL, "Storage instance is not initialized"));
    // A null store is answered with false, the same result as for a store in which no registration
    // is found.
    EXPECT_FALSE(Config().Init(nullptr));
}

TEST(ConfigManager, SingleValuesAndTheirWrites)
{
    // The settings written further down are present but empty, so these writes land in existing
    // entries; entries that have to be made are tested separately.
    SettingsStore store({
        {"/configuration/device/guid", "a1b2"},
        {"/configuration/device/version", "1.2.3"},
        {"/gateway/registration/host", "https://reg.example"},
        {"/gateway/connectioninfo/webendpointport", "8443"},
        {"/gateway/connectioninfo/systemid", ""},
        {"/gateway/connectioninfo/tenantid", ""},
        {"/gateway/connectioninfo/gatewaycommandstream/providername", ""},
        {"/gateway/datapath", "/var/lib/qcvgtwy/données"},
    });
    EXPECT_EQ(Config().GetGatewayGuid(), "a1b2");
    EXPECT_EQ(Config().GetGatewayVersion(), "1.2.3");
    // One string serves all the reads that follow. Each expected text differs from the one before
    // it, so a getter that returned true without filling the string would be caught by the stale
    // value.
    std::string value;
    EXPECT_TRUE(Config().GetRegistrationHost(value));
    EXPECT_EQ(value, "https://reg.example");
    EXPECT_TRUE(Config().GetWebServerPort(value));
    EXPECT_EQ(value, "8443");
    // The folder name holds a letter outside ASCII, to show that the stored text becomes the path
    // with its bytes unchanged.
    EXPECT_EQ(Config().GetProgramDataLocation(), std::filesystem::path("/var/lib/qcvgtwy/données"));

    EXPECT_TRUE(Config().SetSystemID("sys-1"));
    EXPECT_TRUE(Config().SetTenantID("ten-1"));
    EXPECT_TRUE(Config().SetProviderName("rabbitmq"));
    EXPECT_TRUE(Config().GetSystemID(value));
    EXPECT_EQ(value, "sys-1");
    EXPECT_TRUE(Config().GetTenantID(value));
    EXPECT_EQ(value, "ten-1");
    EXPECT_TRUE(Config().GetProviderName(value));
    EXPECT_EQ(value, "rabbitmq");
    EXPECT_EQ(ConfigManager::GetAppName(), "qcvgtwy");
    EXPECT_EQ(ConfigManager::GetDeviceDescriptorPath(), "/configuration/device/descriptorlocation");
    EXPECT_EQ(ConfigManager::GetDeviceExclusionsPath(), "/configuration/device/exclusions");
}

TEST(ConfigManager, AbsentValuesReadAsEmpty)
{
    SettingsStore store({{"/gateway/other", "x"}});
    LogCapture capture;
    // These getters return the value itself and have no separate failure result, so a caller sees
    // an absent setting as an empty text or path, and the log line is what tells the reason.
    EXPECT_EQ(Config().GetGatewayGuid(), "");
    EXPECT_EQ(Config().GetGatewayVersion(), "");
    EXPECT_EQ(Config().GetProgramDataLocation(), std::filesystem::path());
    EXPECT_TRUE(capture.Has(ABS_DEBUG, "Get Value failed for path : /configuration/device/guid"));
}

TEST(ConfigManager, TheRegistrationStatusFollowsTheProviderName)
{
    {
        // The second argument keeps the store from being handed to the manager, so that the test
        // makes the call to Init itself, with the capture already running, and can check its
        // result and its lines.
        SettingsStore store({{"/gateway/connectioninfo/gatewaycommandstream/providername", ""}}, false);
        LogCapture capture;
        // The flag belongs to the shared instance and may still be set from earlier use; clearing
        // it first gives the check after Init a known start.
        Config().SetGatewayRegistered(false);
        // The provider name exists here but is empty, and that counts as not registered. The false
        // result speaks of the registration; it does not mean that the store was turned down.
        EXPECT_FALSE(Config().Init(&store.Model()));
        EXPECT_FALSE(Config().IsGatewayRegistered());
        // Read from the store directly: no line of the read primitive.
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{"Connection info not found"});
        EXPECT_TRUE(capture.Has(ABS_WARNING, "Connection info not found"));
    }
    // The block above has ended, so its store and its capture are gone before this store is made
    // and given to the same manager.
    SettingsStore store({{"/gateway/connectioninfo/gatewaycommandstream/providername", "azure"}}, false);
    LogCapture capture;
    EXPECT_TRUE(Config().Init(&store.Model()));
    EXPECT_TRUE(Config().IsGatewayRegistered());
    EXPECT_TRUE(capture.Has(ABS_INFO, "RegistrationDB: read successful"));
    // The flag lives in memory only.
    Config().SetGatewayRegistered(false);
    EXPECT_FALSE(Config().IsGatewayRegistered());
    // Clearing the flag leaves the provider name in the model, so a later Init on this model would
    // find the gateway registered again. Whoever wants to end a registration for good has to clear
    // the setting as well.
    EXPECT_EQ(store.Read("/gateway/connectioninfo/gatewaycommandstream/providername"), "azure");
}

// The block size and the device time-out are read whole within their
// ranges; a refused one is named and the engine's own value serves.
TEST(ConfigManager, BlockSizeAndDeviceTimeoutAreReadWhole)
{
    // One text is stored at both settings, and each row tells what the two readers make of it. An
    // empty `timeout` means that GetDeviceTimeout returns false and leaves the caller's number
    // alone.
    struct Case {
        const char* stored;
        uint64_t blockSize; // 0: the engine's
        std::optional<uint64_t> timeout;
    };
    // "60s" is 60 times 1000 = 60000 milliseconds, just at the time-out's upper bound, but a size
    // in bytes takes no such unit and is refused. "0" is below both lower bounds, 512 and 5000.
    // "18446744073709551617" is 2 to the 64th plus 1 and would become 1 if the reading wrapped
    // round, so overflow must be seen as a refusal.
    const Case cases[] = {
        {"8192", 8192, 8192},
        {"60000", 60000, 60000},
        {"60s", 0, 60000},
        {"", 0, {}},
        {"  +12ms", 0, {}},
        {"0", 0, {}},
        {"none", 0, {}},
        {"-5", 0, {}},
        {"4096.5", 0, {}},
        {"0x2000", 0, {}},
        {"99999999999", 0, {}},
        {"18446744073709551617", 0, {}},
    };
    for (const Case& c : cases) {
        SettingsStore store({{"/gateway/filedownload/blocksize", c.stored}, {"/gateway/quintrel/devicetimeout", c.stored}});
        LogCapture capture;
        EXPECT_EQ(Config().GetBlockSize(), c.blockSize) << c.stored;
        // 77 lies outside the range from 5000 to 60000, so it can't come from an accepted setting;
        // finding it afterwards proves that the variable was not written.
        uint64_t timeout = 77;
        EXPECT_EQ(Config().GetDeviceTimeout(timeout), c.timeout.has_value()) << c.stored;
        EXPECT_EQ(timeout, c.timeout.value_or(77)) << c.stored;
        // An empty text is treated like an absent one for these two numbers: the result is the
        // same as for a refusal, but no WARNING is due.
        const bool empty = std::string(c.stored).empty();
        EXPECT_EQ(capture.Has(ABS_WARNING, "Setting /gateway/quintrel/devicetimeout '" + std::string(c.stored) +
                                               "' is refused: a duration from 5000 to 60000 milliseconds (a whole "
                                               "number, or with ms or s: 60s); 5000 serves"),
                  !c.timeout && !empty)
            << c.stored;
        // The last part of this refusal is worded by GetBlockSize, since 0 is a sign for the
        // engine's own size and not a size. The same setting read through GetNumberSetting ends
        // with "0 serves" instead.
        EXPECT_EQ(capture.Has(ABS_WARNING, "Setting /gateway/filedownload/blocksize '" + std::string(c.stored) +
                                               "' is refused: a whole number from 512 to 268435456 bytes; the "
                                               "engine's block size serves"),
                  c.blockSize == 0 && !empty)
            << c.stored;
    }
}

TEST(ConfigManager, MissingNumbersAreReportedAtTheirLevels)
{
    // An absent number is told apart from a refused one by level and text: ERROR for the block
    // size and CRITICAL for the time-out here, against WARNING for a refused value of either.
    SettingsStore store({{"/gateway/other", "x"}});
    LogCapture capture;
    EXPECT_EQ(Config().GetBlockSize(), 0u);
    EXPECT_TRUE(capture.Has(ABS_ERROR, "config '/gateway/filedownload/blocksize'not found"));
    uint64_t timeout = 77;
    EXPECT_FALSE(Config().GetDeviceTimeout(timeout));
    EXPECT_EQ(timeout, 77u);
    EXPECT_TRUE(capture.Has(ABS_CRITICAL, "devicetimeout config not found"));
}

TEST(ConfigManager, LogSettings)
{
    // A complete and valid set. The failure cases below each take one setting out of it, so the
    // message that appears can be laid to that one setting.
    const std::vector<SettingsStore::Setting> base = {
        {"/gateway/log/enablesyslog", "false"},
        {"/gateway/log/loglevel", "debug"},
        {"/gateway/log/maxlogfiles", "7"},
        {"/gateway/log/maxlogfilesize", "1048576"},
    };
    {
        SettingsStore store(base);
        LogConfig config;
        ASSERT_TRUE(Config().GetLogConfig(config));
        EXPECT_EQ(config.maxlogfiles, 7);
        EXPECT_EQ(config.maxlogfilesize, 1048576);
        EXPECT_EQ(config.loglevel, "debug");
        EXPECT_FALSE(config.enablesyslog);
    }
    {
        // With syslog the sizes are not needed, and not touched.
        SettingsStore store({{"/gateway/log/enablesyslog", "true"}, {"/gateway/log/loglevel", "info"}});
        // The limits start at 5 and 6 and not at 0, so that "not touched" can be seen; the
        // settings for them are missing from this model, and the call still has to succeed.
        LogConfig config{5, 6, "", false};
        ASSERT_TRUE(Config().GetLogConfig(config));
        EXPECT_TRUE(config.enablesyslog);
        EXPECT_EQ(config.loglevel, "info");
        EXPECT_EQ(config.maxlogfiles, 5);
        EXPECT_EQ(config.maxlogfilesize, 6);
    }
    struct Case {
        const char* path;     // changed or, with a null value, removed
        const char* value;
        const char* message;  // the CRITICAL line
    };
    // A missing setting makes the whole reading fail, even for the level and the file limits,
    // which do have defaults. Those defaults stand in for a refused value, not for an absent one.
    const Case failures[] = {
        {"/gateway/log/enablesyslog", nullptr, "Syslog config not found"},
        {"/gateway/log/loglevel", nullptr, "Log loglevel config not found"},
        {"/gateway/log/maxlogfiles", nullptr, "Log Max log files config not found"},
        {"/gateway/log/maxlogfilesize", nullptr, "Log Max file size config not found"},
    };
    for (const Case& c : failures) {
        std::vector<SettingsStore::Setting> settings;
        for (const SettingsStore::Setting& s : base) {
            if (s.path != c.path)
                settings.push_back(s);
            else if (c.value)
                settings.push_back({s.path, c.value});
        }
        SettingsStore store(settings);
        LogCapture capture;
        LogConfig config;
        EXPECT_FALSE(Config().GetLogConfig(config)) << c.message;
        EXPECT_TRUE(capture.Has(ABS_CRITICAL, c.message)) << c.message;
        // Also true for the last row, where "/gateway/log/maxlogfiles" is present with "7" and
        // just the size is missing: the number of files is not filled in until both texts have
        // been read.
        EXPECT_EQ(config.maxlogfiles, 0) << c.message;
    }
}

TEST(ConfigManager, EventLogSettings)
{
    {
        // "0" is accepted for the number of logs, whose range starts at 0, while the flush
        // time-out starts at 1. `present` turns true once both numbers have been taken.
        SettingsStore store({{"/gateway/eventlog/logflushtimeout", "250"}, {"/gateway/eventlog/maxlogs", "0"}});
        EventLogConfig config;
        ASSERT_TRUE(Config().GetEventLogConfig(config));
        EXPECT_EQ(config.logflushtimeout, 250);
        EXPECT_EQ(config.maxlogs, 0);
        EXPECT_TRUE(config.present);
    }
    struct Case {
        std::vector<SettingsStore::Setting> settings;
        const char* message;
    };
    // An empty flush time-out is refused here, unlike an empty block size, because this part has
    // no default to fall back on. "3000000000" is above 2147483647, the largest value the 32-bit
    // field can hold, and "-1" fails as a signed text. Each refusal is at CRITICAL and ends with
    // what the gateway then does without.
    const Case failures[] = {
        {{{"/gateway/eventlog/maxlogs", "5"}}, "eventlog/logflushtimeout config not found"},
        {{{"/gateway/eventlog/logflushtimeout", "5"}}, "eventlog/maxlogs config not found"},
        {{{"/gateway/eventlog/logflushtimeout", "soon"}, {"/gateway/eventlog/maxlogs", "5"}},
         "Setting /gateway/eventlog/logflushtimeout 'soon' is refused: a duration from 1 to 86400000 milliseconds "
         "(a whole number, or with ms or s: 60s); the device event logs are not kept"},
        {{{"/gateway/eventlog/logflushtimeout", "5"}, {"/gateway/eventlog/maxlogs", "3000000000"}},
         "Setting /gateway/eventlog/maxlogs '3000000000' is refused: a whole number from 0 to 2147483647; the "
         "device event logs are not kept"},
        {{{"/gateway/eventlog/logflushtimeout", "5"}, {"/gateway/eventlog/maxlogs", "-1"}},
         "Setting /gateway/eventlog/maxlogs '-1' is refused: a whole number from 0 to 2147483647; the device event "
         "logs are not kept"},
        {{{"/gateway/eventlog/logflushtimeout", ""}, {"/gateway/eventlog/maxlogs", "5"}},
         "Setting /gateway/eventlog/logflushtimeout '' is refused: a duration from 1 to 86400000 milliseconds (a "
         "whole number, or with ms or s: 60s); the device event logs are not kept"},
    };
    for (const Case& c : failures) {
        SettingsStore store(c.settings);
        LogCapture capture;
        EventLogConfig config;
        EXPECT_FALSE(Config().GetEventLogConfig(config)) << c.message;
        // `present` has to stay false after a failure, including the rows in which the other of
        // the two settings was good.
        EXPECT_FALSE(config.present) << c.message;
        EXPECT_TRUE(capture.Has(ABS_CRITICAL, c.message)) << c.message;
    }
}

TEST(ConfigManager, FileDownloadSettings)
{
    {
        SettingsStore store({
            {"/gateway/filedownload/retryenable", "true"},
            {"/gateway/filedownload/retrytimeout", "30"},
            {"/gateway/filedownload/maxretry", "3"},
        });
        FileDownloadConfig config;
        ASSERT_TRUE(Config().GetFileDownloadConfig(config));
        EXPECT_TRUE(config.retryenable);
        EXPECT_EQ(config.retrytimeout, 30);
        EXPECT_EQ(config.maxretry, 3);
    }
    {
        // The flag is kept even when the rest fails.
        SettingsStore store({{"/gateway/filedownload/retryenable", "true"}, {"/gateway/filedownload/maxretry", "3"}});
        LogCapture capture;
        FileDownloadConfig config;
        EXPECT_FALSE(Config().GetFileDownloadConfig(config));
        EXPECT_TRUE(config.retryenable);
        EXPECT_TRUE(capture.Has(ABS_CRITICAL, "File download retry timeout config not found"));
    }
    {
        // A missing retry flag is reported but does not end the reading: the time-out of 30 is
        // still taken, and the call ends at the missing maximum. One call therefore leaves two
        // CRITICAL lines.
        SettingsStore store({{"/gateway/filedownload/retrytimeout", "30"}});
        LogCapture capture;
        FileDownloadConfig config;
        EXPECT_FALSE(Config().GetFileDownloadConfig(config));
        EXPECT_TRUE(capture.Has(ABS_CRITICAL, "config '/gateway/filedownload/retryenable'not found"));
        EXPECT_TRUE(capture.Has(ABS_CRITICAL, "File download max retry config not found"));
        EXPECT_EQ(config.retrytimeout, 30);
    }
    // The flag is absent here too, yet the refusal of "x3" is reached and logged, with the range
    // and the consequence named.
    SettingsStore store({{"/gateway/filedownload/retrytimeout", "30"}, {"/gateway/filedownload/maxretry", "x3"}});
    LogCapture capture;
    FileDownloadConfig config;
    EXPECT_FALSE(Config().GetFileDownloadConfig(config));
    EXPECT_TRUE(capture.Has(ABS_CRITICAL, "Setting /gateway/filedownload/maxretry 'x3' is refused: a whole number "
                                          "from 0 to 1000; downloads are not retried"));
}

// A marker, not a message. The loop below compares it by address, so rows have to name this
// constant; a literal "refused" written into a row is not sure to match.
const char* const PollRefused = "refused";

TEST(ConfigManager, PollIntervals)
{
    struct Case {
        std::optional<std::string> stored;
        bool result;
        std::vector<int32_t> intervals;
        const char* message;
    };
    // One bad element refuses the whole list: "1000,0" yields no interval at all, not a list with
    // 1000 in it. A trailing or doubled comma makes an empty element, and blanks are not trimmed.
    // Units may differ within a list, so "1s,5000ms" gives 1000 and 5000. An empty setting is
    // refused, while an absent one has its own message.
    const Case cases[] = {
        {"1000,5000", true, {1000, 5000}, nullptr},
        {"250", true, {250}, nullptr},
        {"1s,5000ms", true, {1000, 5000}, nullptr},
        {" 1000, 5000", false, {}, PollRefused},
        {"1000,5000,", false, {}, PollRefused},
        {"", false, {}, PollRefused},
        {"1000,,5000", false, {}, PollRefused},
        {"1000,9999999999", false, {}, PollRefused},
        {"1000,0", false, {}, PollRefused},
        {std::nullopt, false, {}, "poll config not found"},
    };
    for (const Case& c : cases) {
        const std::string label = c.stored ? "'" + *c.stored + "'" : "absent";
        std::vector<SettingsStore::Setting> settings = {{"/gateway/other", "x"}};
        if (c.stored)
            settings.push_back({"/gateway/quintrel/poll", *c.stored});
        SettingsStore store(settings);
        LogCapture capture;
        PollConfig config;
        EXPECT_EQ(Config().GetPollConfig(config), c.result) << label;
        EXPECT_EQ(config.intervals, c.intervals) << label;
        // Compares pointers, which tells the marker from the literal message of the absent row;
        // the full text is built here because it quotes the stored list.
        if (c.message == PollRefused) {
            EXPECT_TRUE(capture.Has(ABS_CRITICAL, "Setting /gateway/quintrel/poll '" + *c.stored +
                                                      "' is refused: intervals joined by commas, each a duration "
                                                      "from 1 to 2147483647 milliseconds (a whole number, or with "
                                                      "ms or s: 60s); no poll interval is taken"))
                << label;
        } else if (c.message) {
            EXPECT_TRUE(capture.Has(ABS_CRITICAL, c.message)) << label;
        }
    }
}

TEST(ConfigManager, NetworkInterfaceNamesKeepTheirBlanks)
{
    {
        // Splitting at the commas gives "", "eth0", "" and "wlan0 ". The two empty parts are
        // dropped, where the poll list would be refused for them, and the blank after the last
        // name is kept as part of the name.
        SettingsStore store({{"/gateway/networkinterface/names", ",eth0,,wlan0 "}});
        LogCapture capture;
        NetworkInterfaceInfo info;
        ASSERT_TRUE(Config().GetNetworkInterfaceInfo(info));
        EXPECT_THAT(info.names, ElementsAre("eth0", "wlan0 "));
        EXPECT_TRUE(capture.Has(ABS_INFO, "Network interface info read successfully"));
    }
    SettingsStore store({{"/gateway/other", "x"}});
    LogCapture capture;
    NetworkInterfaceInfo info;
    EXPECT_FALSE(Config().GetNetworkInterfaceInfo(info));
    EXPECT_TRUE(capture.Has(ABS_CRITICAL, "Network interface info not found"));
}

// Every connection setting present and empty, so writes land.
std::vector<SettingsStore::Setting> ConnectionSettings()
{
    // The words of the RabbitMQ and the Azure records lie side by side under each prefix. No word
    // occurs twice within one prefix, so the records of both kinds can be stored together without
    // overwriting each other.
    std::vector<SettingsStore::Setting> settings;
    for (const char* word : {"hostname", "username", "password", "virtualhostname", "queuename", "sasprimarykey",
                             "sasrulename", "servicebusnamespace", "servicebusqueuename"})
        settings.push_back({Command + word, ""});
    for (const char* word : {"hostname", "username", "password", "virtualhostname", "exchangename", "exchangetype",
                             "eventroutingkey", "eventhubname", "eventhubnamespace", "sastoken", "publishername"})
        settings.push_back({Event + word, ""});
    return settings;
}

TEST(ConfigManager, ConnectionRecordsRoundTripFieldByField)
{
    SettingsStore store(ConnectionSettings());
    LogCapture capture;
    // Each value is different and carries the mark of its own record, so two fields swapped in a
    // setter or a getter, or a write under the wrong prefix, would show in the comparisons below.
    const RMQReceiverInfo receiver{"rhost", "ruser", "rpass", "rvhost", "rqueue"};
    const RMQSenderInfo sender{"shost", "suser", "spass", "svhost", "sexchange", "topic", "skey"};
    const AzureServiceBusInfo bus{"buskey", "busrule", "busns", "busqueue"};
    const AzureEventHubInfo hub{"hubname", "hubns", "hubtoken", "hubpublisher"};
    ASSERT_TRUE(Config().SetRMQReceiverInfo(receiver));
    ASSERT_TRUE(Config().SetRMQSenderInfo(sender));
    ASSERT_TRUE(Config().SetAzureServiceBusInfo(bus));
    ASSERT_TRUE(Config().SetAzureEventHubInfo(hub));

    // Each field went to the path of its own name.
    EXPECT_EQ(store.Read(Command + "password"), "rpass");
    EXPECT_EQ(store.Read(Command + "queuename"), "rqueue");
    EXPECT_EQ(store.Read(Event + "exchangetype"), "topic");
    EXPECT_EQ(store.Read(Event + "eventroutingkey"), "skey");
    EXPECT_EQ(store.Read(Command + "sasprimarykey"), "buskey");
    EXPECT_EQ(store.Read(Event + "publishername"), "hubpublisher");

    RMQReceiverInfo r;
    RMQSenderInfo s;
    AzureServiceBusInfo b;
    AzureEventHubInfo h;
    ASSERT_TRUE(Config().GetRMQReceiverInfo(r));
    ASSERT_TRUE(Config().GetRMQSenderInfo(s));
    ASSERT_TRUE(Config().GetAzureServiceBusInfo(b));
    ASSERT_TRUE(Config().GetAzureEventHubInfo(h));
    // Tying the members compares the records field by field, in the order listed. A field added to
    // one of these records has to be added on both sides here, or it goes unchecked.
    EXPECT_EQ(std::tie(r.hostname, r.username, r.password, r.virtualhostname, r.queuename),
              std::tie(receiver.hostname, receiver.username, receiver.password, receiver.virtualhostname,
                       receiver.queuename));
    EXPECT_EQ(std::tie(s.hostname, s.username, s.password, s.virtualhostname, s.exchangename, s.exchangetype,
                       s.eventroutingkey),
              std::tie(sender.hostname, sender.username, sender.password, sender.virtualhostname,
                       sender.exchangename, sender.exchangetype, sender.eventroutingkey));
    EXPECT_EQ(std::tie(b.sasprimarykey, b.sasrulename, b.servicebusnamespace, b.servicebusqueuename),
              std::tie(bus.sasprimarykey, bus.sasrulename, bus.servicebusnamespace, bus.servicebusqueuename));
    EXPECT_EQ(std::tie(h.eventhubname, h.eventhubnamespace, h.sastoken, h.publishername),
              std::tie(hub.eventhubname, hub.eventhubnamespace, hub.sastoken, hub.publishername));
    // Reads and writes that succeed leave no line in the log, not even at DEBUG, so stored
    // passwords and tokens can't show up there on this way either.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(ConfigManager, APartialRecordReadsEveryFieldItCan)
{
    // Just the settings that are read last are present. The four reads before them fail, and the
    // three values must arrive all the same.
    SettingsStore store({
        {Event + "exchangename", "ex"},
        {Event + "exchangetype", "fanout"},
        {Event + "eventroutingkey", "key"},
    });
    LogCapture capture;
    RMQSenderInfo sender;
    EXPECT_FALSE(Config().GetRMQSenderInfo(sender));
    EXPECT_EQ(sender.exchangename, "ex");
    EXPECT_EQ(sender.exchangetype, "fanout");
    EXPECT_EQ(sender.eventroutingkey, "key");
    // In the order of access.
    const std::vector<std::string> expected = {
        "Get Value failed for path : " + Event + "hostname",
        "Get Value failed for path : " + Event + "password",
        "Get Value failed for path : " + Event + "username",
        "Get Value failed for path : " + Event + "virtualhostname",
    };
    // The whole list is compared, so each missing field may add exactly one line. The order is
    // that of the accesses, with the password before the user name, which is not the order of the
    // record's fields.
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ConfigManager, CredentialsNeverReachTheLog)
{
    // Settings where the records' objects would be: nothing can be made
    // inside them, so every write fails and is logged.
    SettingsStore store({{"/gateway/other", "x"},
                         {"/gateway/connectioninfo/gatewaycommandstream/connectiondetails", "x"},
                         {"/gateway/connectioninfo/gatewayeventstream/connectiondetails", "x"},
                         {"/gateway/crypto", "x"}});
    LogCapture capture;
    // The secret values all contain the word SECRET and the others don't, so the single search
    // further down finds a leak from any of these writes.
    EXPECT_FALSE(Config().SetRMQReceiverInfo({"host", "user", "RPASS-SECRET", "vhost", "queue"}));
    EXPECT_FALSE(Config().SetRMQSenderInfo({"host", "user", "SPASS-SECRET", "vhost", "ex", "type", "key"}));
    EXPECT_FALSE(Config().SetAzureServiceBusInfo({"BUSKEY-SECRET", "rule", "ns", "queue"}));
    EXPECT_FALSE(Config().SetAzureEventHubInfo({"hub", "ns", "TOKEN-SECRET", "publisher"}));
    SignatureInfo signature{"RS256", "KEY-SECRET"};
    EXPECT_FALSE(Config().SetSignatureInfo(signature));
    // Capital letters and a closing slash must not hide that the last word is a credential. The
    // write fails because "/gateway/other" is itself a setting and can hold no entry.
    EXPECT_FALSE(Config().SetValueToStorage("/gateway/other/Password/", "PLAIN-SECRET", false));
    // Any parameter whose last word marks a secret.
    EXPECT_FALSE(Config().SetValueToStorage("/gateway/other/wifipassword", "WIFI-SECRET", false));
    EXPECT_FALSE(Config().SetValueToStorage("/gateway/other/GatewayRegistrationCode", "CODE-SECRET", false));

    for (const std::string& text : capture.Texts())
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_TRUE(capture.Has(ABS_DEBUG, "Set Value failed for path : " + Command + "password"));
    EXPECT_TRUE(capture.Has(ABS_DEBUG, "Set Value failed for path : /gateway/crypto/publickey"));
    // Other values are shown, to say what did not land.
    EXPECT_TRUE(capture.Has(ABS_DEBUG, "Set Value failed for path : " + Command + "hostname Value: host"));
    EXPECT_TRUE(capture.Has(ABS_DEBUG, "Set Value failed for path : " + Event + "eventhubname Value: hub"));
}

// Registration writes its settings into models written before they existed:
// the entries are made, objects and all; inside a setting nothing is made,
// and the failed path is named.
TEST(ConfigManager, ConnectionSettingsAreMadeWhereTheModelLacksThem)
{
    // The model has a system id but nothing below either stream, so the sender's record and the
    // provider name need entries made for them, while the system id just replaces "old".
    SettingsStore store({{"/gateway/datapath", "/tmp"}, {"/gateway/connectioninfo/systemid", "old"}});
    std::string failed;
    EXPECT_TRUE(Config().SetRMQSenderInfo({"host", "user", "pw", "vhost", "ex", "topic", "key"}, &failed));
    EXPECT_TRUE(Config().SetSystemID("sys", &failed));
    EXPECT_TRUE(Config().SetProviderName("rabbitmq", &failed));
    // Three setters shared this string, and it is still empty: a write that succeeds, by making
    // its entry or not, leaves it alone.
    EXPECT_EQ(failed, "");
    RMQSenderInfo sender;
    ASSERT_TRUE(Config().GetRMQSenderInfo(sender));
    EXPECT_EQ(sender.exchangename, "ex");
    EXPECT_EQ(sender.password, "pw");
    EXPECT_EQ(store.Read("/gateway/connectioninfo/systemid"), "sys");
    std::string provider;
    EXPECT_TRUE(Config().GetProviderName(provider));
    EXPECT_EQ(provider, "rabbitmq");

    // From here the manager works on this second store. The stream's object is a setting here, so
    // "connectiondetails/hostname" can't be made beneath it.
    SettingsStore blocked({{"/gateway/connectioninfo/gatewaycommandstream", "a setting"}});
    EXPECT_FALSE(Config().SetRMQReceiverInfo({"host", "user", "pw", "vhost", "queue"}, &failed));
    // The host name is the first of the receiver's writes. The later ones fail as well but don't
    // replace the path already named.
    EXPECT_EQ(failed, Command + "hostname");
    // The setting standing in the way keeps its value and is not turned into an object to make
    // room.
    EXPECT_EQ(blocked.Read("/gateway/connectioninfo/gatewaycommandstream"), "a setting");
    // The first failure stays named.
    EXPECT_FALSE(Config().SetProviderName("rabbitmq", &failed));
    // The provider name lies under the same blocked stream and fails too, but the string is no
    // longer empty, so it still names the earlier path. A caller that wants the failure of one
    // call alone has to pass an empty string.
    EXPECT_EQ(failed, Command + "hostname");
}

TEST(ConfigManager, SecretPaths)
{
    // Different spellings of a path must give the same answer: capitals, backslashes, doubled
    // slashes, a slash at the end and a missing one at the start.
    for (const char* path : {"/gateway/a/password", "/x/PassWord", "/x/password/", "\\x\\sastoken",
                             "/gateway/b/sasprimarykey", "/gateway/crypto/publickey", "gateway/crypto/publickey",
                             "\\gateway\\crypto\\PublicKey", "/gateway//crypto/publickey/"})
        EXPECT_TRUE(ConfigManager::IsSecretPath(path)) << path;
    // The last word has to match whole, so "passwords" is not secret, nor is "/password/x", where
    // the word stands earlier. The public key is secret by its full path alone, hence
    // "/crypto/publickey" and "/other/gateway/crypto/publickey" are not.
    for (const char* path : {"/gateway/a/passwords", "/password/x", "/gateway/crypto/publickeyx", "/crypto/publickey",
                             "/gateway/crypto/algorithm", "/other/gateway/crypto/publickey", "", "/"})
        EXPECT_FALSE(ConfigManager::IsSecretPath(path)) << path;
}

TEST(ConfigManager, SignatureSettings)
{
    {
        SettingsStore store({{"/gateway/crypto/publickey", "KEY"}, {"/gateway/crypto/algorithm", "RS384"}});
        SignatureInfo info;
        ASSERT_TRUE(Config().GetSignatureInfo(info));
        EXPECT_EQ(info.publickey, "KEY");
        EXPECT_EQ(info.algorithm, "RS384");
        // The record is filled with the algorithm first and the key second, the reverse of the
        // order in which the two are read. Both are texts, so swapping them would compile.
        SignatureInfo written{"RS512", "NEWKEY"};
        ASSERT_TRUE(Config().SetSignatureInfo(written));
        EXPECT_EQ(store.Read("/gateway/crypto/publickey"), "NEWKEY");
        EXPECT_EQ(store.Read("/gateway/crypto/algorithm"), "RS512");
    }
    {
        // Without the algorithm the key is given up too.
        SettingsStore store({{"/gateway/crypto/publickey", "KEY"}});
        LogCapture capture;
        SignatureInfo info;
        EXPECT_FALSE(Config().GetSignatureInfo(info));
        // The key had been read as "KEY" before the algorithm failed. Emptying it keeps a caller
        // that overlooks the result from working with a key whose algorithm is unknown.
        EXPECT_EQ(info.publickey, "");
        EXPECT_TRUE(capture.Has(ABS_WARNING, "Data digest algorithm Info is not found"));
        // Writing makes the missing entry.
        SignatureInfo written{"RS512", "NEWKEY"};
        EXPECT_TRUE(Config().SetSignatureInfo(written));
        EXPECT_EQ(store.Read("/gateway/crypto/publickey"), "NEWKEY");
        EXPECT_EQ(store.Read("/gateway/crypto/algorithm"), "RS512");
    }
    // The reverse case: the algorithm is there but the key is not. The warning is a different one,
    // so the log tells which of the two was missing.
    SettingsStore store({{"/gateway/crypto/algorithm", "RS256"}});
    LogCapture capture;
    SignatureInfo info;
    EXPECT_FALSE(Config().GetSignatureInfo(info));
    EXPECT_TRUE(capture.Has(ABS_WARNING, "Data Validation Info is not found"));
}

TEST(ConfigManager, TheTemporaryFolderMustExist)
{
    const char* saved = std::getenv("TMPDIR");
    // A copy is needed because the pointer from getenv may no longer be good once setenv has
    // changed the variable.
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", "/nonexistent/qcvgtwy-temp", 1);
    // On POSIX systems the standard library asks TMPDIR first for the temporary folder and raises
    // this exception when the result is not an existing folder.
    EXPECT_THROW(Config().GetTempLocation(), std::filesystem::filesystem_error);
    ::setenv("TMPDIR", "/tmp", 1);
    EXPECT_EQ(Config().GetTempLocation(), std::filesystem::path("/tmp"));
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    // The pointer, still used as a mere yes or no, tells a variable that was not set from one that
    // was set to an empty text.
    if (saved)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Every number setting of this layer, across the forms no setting takes: a
// fraction, another base, a sign, trailing text, a unit in another
// spelling, blanks around and inside, a byte order mark, NaN, a number
// beyond 64 bits, and a JSON number where the model keeps texts. Each is
// refused in the one form, and its default serves.
TEST(ConfigManager, EveryNumberSettingRefusesTheFormsNoSettingTakes)
{
    // The byte order mark and the 7 are two literals because a hexadecimal escape takes in all the
    // hex digits after it, and "\xBF7" would be read as one escape. Most forms are built around 7,
    // which several of the settings would accept, so there it is the form that is refused and not
    // the size.
    const std::vector<std::string> forms = {"1.5", "0x10", "+7", "-3", "7abc", "7 s", " 7", "7 ", "7 0",
                                            "\xEF\xBB\xBF" "7", "NaN", "18446744073709551617", "1e3", "10k"};
    for (const NumberSetting* setting :
         {&ConfigManager::BlockSize, &ConfigManager::DeviceTimeout, &ConfigManager::MaxDownloadSize,
          &ConfigManager::MaxExtractSize, &ConfigManager::MaxExtractRatio, &ConfigManager::MaxLogFiles,
          &ConfigManager::MaxLogFileSize}) {
        for (const std::string& form : forms) {
            SettingsStore store({{setting->path, form}});
            LogCapture capture;
            // GetNumberSetting gives no sign of a refusal in its result; the caller simply gets
            // the fallback, for example 5000 for the device time-out and 5 for the number of log
            // files.
            EXPECT_EQ(Config().GetNumberSetting(*setting), setting->fallback) << setting->path << " " << form;
            // The refused text is escaped before it is logged, which matters for the form with the
            // byte order mark. The expected line is built with the same escaping and the same
            // description of the range, so it follows when a setting's range changes.
            EXPECT_TRUE(capture.Has(ABS_WARNING,
                                    "Setting " + setting->path + " '" + Quintrel::LogEscaped(form, Quintrel::LogEscapeStyle::Hex) +
                                        "' is refused: " + ConfigManager::SettingTakes(*setting, ConfigManager::Held::Text) +
                                        "; " + std::to_string(setting->fallback) + " serves"))
                << setting->path << " " << form;
        }
        // A JSON number in a node of texts.
        const std::string document = R"({".kind":"obj","gateway":{".kind":"obj","n":{".kind":"param",)"
                                     R"(".type":"string",".access":"rw",".value":)" +
                                     std::to_string(setting->min) + "}}}";
        SettingsStore store(SettingsStore::DocumentText{document});
        LogCapture capture;
        // The rule of the setting is applied to a node at a path of its own. The number stored
        // there is the rule's lower bound, 512 for the block size, which would be accepted as a
        // text; the refusal can thus come from nothing but its JSON kind.
        EXPECT_EQ(Config().GetNumberSetting({"/gateway/n", setting->fallback, setting->min, setting->max, setting->unit}),
                  setting->fallback)
            << setting->path;
        EXPECT_TRUE(capture.Contains("Setting /gateway/n '" + std::to_string(setting->min) + "' is refused: " +
                                     ConfigManager::SettingTakes(*setting, ConfigManager::Held::Text) +
                                     ", written as a JSON text; "))
            << setting->path;
    }
}

// The gateway id and the number settings are read on every request and
// every send; what was read is kept only until the store takes a change, by
// whatever way it comes (a registration's write, a set from the cloud).
TEST(ConfigManager, ASettingChangedInTheStoreIsReadAtTheNextCall)
{
    using Change = std::function<void(Quintrel::IStorage&, const std::string& path, const std::string& text)>;
    // A way of changing one setting, given the store, the path and the new text, so that the same
    // steps can be run against each way in turn.
    struct Row {
        const char* way;
        Change change;
    };
    // The manager is told of the first kind of change, since it makes it, but the other two go
    // past it. Kept reads must therefore be checked against the store's change count; dropping
    // them in the manager's own setter would not be enough.
    const Row rows[] = {
        {"written through the manager",
         [](Quintrel::IStorage&, const std::string& path, const std::string& text) {
             EXPECT_TRUE(Config().SetValueToStorage(path, text, false));
         }},
        {"set in the store by path",
         [](Quintrel::IStorage& storage, const std::string& path, const std::string& text) {
             EXPECT_EQ(storage.SetValueForPath(path.c_str(), "variant", text.c_str(), false),
                       Quintrel::IStorage::PATH_OK);
         }},
        {"set in the store as a cloud's set",
         [](Quintrel::IStorage& storage, const std::string& path, const std::string& text) {
             // Splits the path at its last slash, as such a set names the object and the parameter
             // apart: "/configuration/device/guid" gives "/configuration/device" and "guid".
             const std::size_t slash = path.rfind('/');
             Quintrel::ContainerFormatValue entry;
             entry.AddContainer(path.substr(slash + 1), Json::Value(text), "variant", false, false);
             Quintrel::ObjectParamContainer set;
             set.AddContainers(path.substr(0, slash), entry);
             storage.SetObjectsParameters(set);
         }},
    };
    const NumberSetting& number = ConfigManager::BlockSize;
    for (const Row& row : rows) {
        // Holds one setting of each kind that is kept between reads, a text and a number, so that
        // both are shown to follow a change.
        SettingsStore store({{"/configuration/device/guid", "first-id"}, {number.path, "4096"}});
        // Read twice: the second read is the kept one.
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(Config().GetGatewayGuid(), "first-id") << row.way;
            EXPECT_EQ(Config().GetNumberSetting(number), 4096u) << row.way;
        }
        row.change(store.Model(), "/configuration/device/guid", "second-id");
        EXPECT_EQ(Config().GetGatewayGuid(), "second-id") << row.way;
        // The number itself was not changed, but the store's count has moved on, so the kept read
        // no longer serves and a fresh one must give the same 4096.
        EXPECT_EQ(Config().GetNumberSetting(number), 4096u) << row.way;
        row.change(store.Model(), number.path, "8192");
        EXPECT_EQ(Config().GetNumberSetting(number), 8192u) << row.way;
        EXPECT_EQ(Config().GetGatewayGuid(), "second-id") << row.way;
    }
    // A store put in the place of another is read afresh, even at the same
    // change count.
    SettingsStore first({{"/configuration/device/guid", "one"}});
    // Besides checking the value, this read leaves an entry made against the first store, which
    // the next store could wrongly be answered from.
    EXPECT_EQ(Config().GetGatewayGuid(), "one");
    // The first store is still alive, so the two can't share an address. The change counts may
    // well be equal, which is why a kept read has to remember its store as well as its count.
    SettingsStore second({{"/configuration/device/guid", "two"}});
    EXPECT_EQ(Config().GetGatewayGuid(), "two");
    // A refused number is not kept: it is warned of at every read.
    SettingsStore refused({{number.path, "1.5"}});
    LogCapture capture;
    EXPECT_EQ(Config().GetNumberSetting(number), number.fallback);
    EXPECT_EQ(Config().GetNumberSetting(number), number.fallback);
    // Two reads, two warnings. Had the fallback been kept after the first refusal, the second read
    // would have been silent and the count 1.
    EXPECT_EQ(capture.Count("Setting " + number.path + " '1.5' is refused: "), 2u);
}

} // namespace
