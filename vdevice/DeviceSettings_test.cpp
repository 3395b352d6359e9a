#include "QuintrelDevice.h"

#include "vdevice/testsupport/CapturedOutput.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// The log is process-wide: a setting that moves it is put back for the
// next test.
class SettingKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        _file = (_dir / "some.pem").string();
        std::ofstream(_file) << "text\n";
    }

    LogSettingsGuard _log{3};
    const QntlTestSupport::TempFolder _folder{"qntldev_settings"};
    const fs::path _dir = _folder.Path();
    std::string _file;
};

const char* const kFlagRefused = "out: Setting value must be 'yes', 'true', 'on' or 'no', 'false', 'off'";
const char* const kFlagRefusedLog = "log: QND031E Setting must be 'yes', 'true', 'on' or 'no', 'false', 'off'";
const char* const kNotShown = "out: Command not recognized or invalid argument";
const char* const kListenerRefused =
    "log: QND031E listener must be <address>:<port> with a port between 1 and 65535";
const char* const kGuidRefused =
    "log: QND031E device-guid must be 32 hexadecimal digits, bare or dashed 8-4-4-4-12, braces allowed";

struct SettingCase {
    std::string key;
    std::string value;
    int result;
    std::vector<std::string> printed;
    // What the console prints for the key alone afterwards; empty: not checked.
    std::vector<std::string> shown = {};
};

TEST_F(SettingKeys, EachKeyTakesItsGoodValueAndRefusesItsBadOneAsBefore)
{
    const std::string dir = _dir.string();
    const std::string meter = (_dir / "meter.txt").string();
    std::ofstream(meter) << "1\n2\n";
    const std::vector<SettingCase> cases = {
        {"broadcast", "ON", 0, {"out: broadcast set to true"}, {"out: broadcast:true"}},
        {"broadcast", "maybe", 1, {kFlagRefused}},
        {"broadcast-udp", "off", 0, {"out: broadcast-udp set to false"}, {"out: broadcast-udp:false"}},
        {"broadcast-udp", "", 1, {kFlagRefused}},
        {"block-size", "512", 0, {"out: block-size set to 512"}, {"out: block-size:512"}},
        {"block-size", "268435456", 0, {"out: block-size set to 268435456"}},
        {"block-size", "268435457", 1, {"out: block-size must be at least 512 and not greater than 268435456"}},
        {"block-size", "511", 1, {"out: block-size must be at least 512 and not greater than 268435456"}},
        {"block-size", "x", 1, {"out: block-size must be at least 512 and not greater than 268435456"}},
        {"common-config-path", "cfg", 0, {"log: QND030I common-config-path set to (cfg)"},
         {"out: common-config-path:cfg"}},
        {"descriptor-file", "D.json", 0, {"log: QND030I descriptor-file set to (D.json)"},
         {"out: descriptor-file:D.json"}},
        // Without a store the device attributes wait for it, silently.
        {"descriptor-version", "2.1", 0, {}, {kNotShown}},
        {"device-class", "c", 0, {}, {kNotShown}},
        {"device-container", "c", 0, {}},
        {"device-descriptorlocation", "c", 0, {}},
        {"device-exclusions", "c", 0, {}},
        {"device-family", "c", 0, {}},
        {"device-fingerprint", "c", 0, {}},
        {"device-guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", 0, {}},
        {"device-guid", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", 0, {}},
        {"device-guid", "{not-a-guid}", 1, {kGuidRefused + std::string(" ({not-a-guid})")}},
        {"device-guid", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", 1,
         {kGuidRefused + std::string(" (0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4)")}},
        {"device-label", "c", 0, {}},
        {"device-locating", "c", 0, {}},
        {"device-location", "c", 0, {}},
        {"device-manufacturer", "c", 0, {}},
        {"device-model", "c", 0, {}},
        {"device-name", "c", 0, {}},
        {"device-protocolversion", "c", 0, {}},
        {"device-root", "root", 0, {"log: QND030I device-root set to (root)"}, {"out: device-root:root"}},
        {"device-serialnumber", "c", 0, {}},
        {"device-state", "c", 0, {}, {"out: device-state:Running"}},
        {"device-version", "c", 0, {}},
        {"disco-interval", "2000", 0, {"log: QND030I disco-interval set to (2000)"}, {"out: disco-interval:2000"}},
        {"disco-interval", "60000", 0, {"log: QND030I disco-interval set to (60000)"}},
        {"disco-interval", "1999", 1, {"log: QND031E disco-interval must be between 2000 and 60000 milliseconds"}},
        {"disco-interval", "60001", 1, {"log: QND031E disco-interval must be between 2000 and 60000 milliseconds"}},
        {"disco-reply", "no", 0, {"log: QND030I disco-reply set to (false)"}, {"out: disco-reply:false"}},
        {"disco-reply", "1", 1, {kFlagRefused}},
        {"disco-reply-port", "65535", 0, {"log: QND030I disco-reply-port set to (65535)"},
         {"out: disco-reply-port:65535"}},
        {"disco-reply-port", "1", 0, {"log: QND030I disco-reply-port set to (1)"}},
        {"disco-reply-port", "0", 1, {"log: QND031E disco-reply-port must be between 1 and 65535"}},
        {"disco-reply-port", "65536", 1, {"log: QND031E disco-reply-port must be between 1 and 65535"}},
        {"disco-reply-port", "abc", 1, {"log: QND031E disco-reply-port must be between 1 and 65535"}},
        {"disco-send", "TRUE", 0, {"log: QND030I disco-send set to (true)"}, {"out: disco-send:true"}},
        {"disco-send", "y", 1, {kFlagRefused, kFlagRefusedLog}},
        {"fader-interval", "5", 0, {}, {kNotShown}},
        {"transfer-count", "7", 0, {"log: QND030I File transfer count set to (7)"}, {"out: transfer-count:7"}},
        {"firmware-file", "F.txt", 0, {"log: QND030I firmware-file set to (F.txt)"}, {"out: firmware-file:F.txt"}},
        {"firmware-path", "fw", 0, {"log: QND030I firmware-path set to (fw)"}, {"out: firmware-path:fw"}},
        {"ipv6", "on", 0, {"log: QND030I ipv6 set to (true)"}, {"out: ipv6:true"}},
        {"ipv6", "yess", 1, {kFlagRefused, kFlagRefusedLog}},
        {"keepalive-disco-interval", "1000", 0, {"log: QND030I keepalive-disco-interval set to (1000)"},
         {"out: keepalive-disco-interval:1000"}},
        {"keepalive-disco-interval", "999", 1,
         {"log: QND031E keepalive-disco-interval must be between 1000 and 60000 milliseconds"}},
        {"keepalive-disco-interval", "60001", 1,
         {"log: QND031E keepalive-disco-interval must be between 1000 and 60000 milliseconds"}},
        // The configured listeners start with the engine; the key alone
        // shows where the engine listens.
        {"listener", "127.0.0.1:4000", 0, {}, {}},
        {"listener", "[::1]:65535", 0, {}},
        {"listener", "ALL:1", 0, {}},
        {"listener", "eth0:4000", 0, {}},
        {"listener", "127.0.0.1:99999", 1, {kListenerRefused + std::string(" (127.0.0.1:99999)")}},
        {"listener", "127.0.0.1:0", 1, {kListenerRefused + std::string(" (127.0.0.1:0)")}},
        {"listener", "127.0.0.1", 1, {kListenerRefused + std::string(" (127.0.0.1)")}},
        {"listener", ":4000", 1, {kListenerRefused + std::string(" (:4000)")}},
        {"lockstep-timeout", "9", 0, {"log: QND030I lockstep-timeout set to (9)"}, {"out: lockstep-timeout:9"}},
        {"localhost-broadcast", "no", 0, {"log: QND030I localhost-broadcast set to (false)"},
         {"out: localhost-broadcast:false"}},
        {"localhost-broadcast", "nope", 1, {kFlagRefused}},
        {"log-level", "INFO", 0, {"log: QND030I log-level set to (info)"}, {"out: log-level:info"}},
        // A level that is no name is reported, and the file still reads.
        {"log-level", "7", 0, {"log: QND031E Invalid log-level (7)"}, {"out: log-level:info"}},
        {"log-path", dir, 0, {"log: QND030I log-path set to (" + dir + ")"}, {"out: log-path:" + dir}},
        {"log-prefix", "p", 0, {"log: QND030I log-prefix set to (p)"}, {"out: log-prefix:p"}},
        {"log-suffix", "s", 0, {"log: QND030I log-suffix set to (s)"}, {"out: log-suffix:s"}},
        // Generous values: the bounds are the whole test program's.
        {"max-buffered-line-bytes", "268435456", 0, {"log: QND030I max-buffered-line-bytes set to (268435456)"},
         {"out: max-buffered-line-bytes:268435456"}},
        {"max-buffered-line-bytes", "65535", 1, {"log: QND031E max-buffered-line-bytes must be at least 65536"}},
        {"max-buffered-line-bytes", "-1", 1, {"log: QND992E Exception (stoul)"}},
        {"max-connections", "5000", 0, {"log: QND030I max-connections set to (5000)"}, {"out: max-connections:5000"}},
        {"max-connections", "0", 1, {"log: QND031E max-connections must be between 1 and 1000000"}},
        // The log's settings are the process's: the last rows put the defaults back.
        {"log-repeat-lines", "5", 0, {"log: QND030I log-repeat-lines set to (5)"}, {"out: log-repeat-lines:5"}},
        {"log-repeat-lines", "-1", 1, {"log: QND031E log-repeat-lines must not be negative"},
         {"out: log-repeat-lines:5"}},
        {"log-repeat-lines", "100", 0, {"log: QND030I log-repeat-lines set to (100)"}},
        {"log-repeat-interval", "1", 0, {"log: QND030I log-repeat-interval set to (1)"},
         {"out: log-repeat-interval:1"}},
        {"log-repeat-interval", "0", 1,
         {"log: QND031E log-repeat-interval must be between 1 and 86400000 milliseconds"}},
        {"log-repeat-interval", "86400001", 1,
         {"log: QND031E log-repeat-interval must be between 1 and 86400000 milliseconds"}},
        {"log-repeat-interval", "10000", 0, {"log: QND030I log-repeat-interval set to (10000)"},
         {"out: log-repeat-interval:10000"}},
        {"max-queue-depth", "3", 0, {"log: QND030I max-queue-depth set to (3)"}, {"out: max-queue-depth:3"}},
        {"max-connections-per-peer", "8", 0, {"log: QND030I max-connections-per-peer set to (8)"},
         {"out: max-connections-per-peer:8"}},
        {"max-connections-per-peer", "0", 1, {"log: QND031E max-connections-per-peer must be between 1 and 1000000"}},
        {"idle-connection-timeout", "5000", 0, {"log: QND030I idle-connection-timeout set to (5000)"},
         {"out: idle-connection-timeout:5000"}},
        {"idle-connection-timeout", "-1", 1,
         {"log: QND031E idle-connection-timeout must be between 0 and 86400000 milliseconds"}},
        // The process's connection bounds: the defaults go back.
        {"max-connections-per-peer", "1024", 0, {"log: QND030I max-connections-per-peer set to (1024)"}},
        {"idle-connection-timeout", "60000", 0, {"log: QND030I idle-connection-timeout set to (60000)"}},
        {"max-return-routes", "7", 0, {"log: QND030I max-return-routes set to (7)"}, {"out: max-return-routes:7"}},
        {"max-return-routes", "-7", 1, {"log: QND031E max-return-routes must not be negative"}},
        {"return-route-timeout", "250", 0, {"log: QND030I return-route-timeout set to (250)"},
         {"out: return-route-timeout:250"}},
        {"return-route-timeout", "-1", 1, {"log: QND031E return-route-timeout must not be negative"}},
        {"max-replies-per-datagram", "4", 0, {"log: QND030I max-replies-per-datagram set to (4)"},
         {"out: max-replies-per-datagram:4"}},
        {"max-replies-per-datagram", "-4", 1, {"log: QND031E max-replies-per-datagram must not be negative"}},
        {"udp-reply-bytes-per-second", "2048", 0, {"log: QND030I udp-reply-bytes-per-second set to (2048)"},
         {"out: udp-reply-bytes-per-second:2048"}},
        {"udp-reply-bytes-per-second", "-1", 1, {"log: QND031E udp-reply-bytes-per-second must not be negative"}},
        {"udp-reply-burst-bytes", "4096", 0, {"log: QND030I udp-reply-burst-bytes set to (4096)"},
         {"out: udp-reply-burst-bytes:4096"}},
        {"udp-reply-burst-bytes", "0", 1, {"log: QND031E udp-reply-burst-bytes must be at least 1"}},
        {"auth-peer-free-failures", "7", 0, {"log: QND030I auth-peer-free-failures set to (7)"},
         {"out: auth-peer-free-failures:7"}},
        {"auth-peer-free-failures", "-1", 1, {"log: QND992E Exception (stoul)"}},
        {"auth-peer-forgive-interval", "2500", 0, {"log: QND030I auth-peer-forgive-interval set to (2500)"},
         {"out: auth-peer-forgive-interval:2500"}},
        {"auth-peer-forgive-interval", "0", 1,
         {"log: QND031E auth-peer-forgive-interval must be between 1 and 86400000 milliseconds"}},
        {"auth-peers", "50000", 0, {"log: QND030I auth-peers set to (50000)"}, {"out: auth-peers:50000"}},
        {"auth-peers", "0", 1, {"log: QND031E auth-peers must be between 1 and 10000000"}},
        {"auth-failed-proofs-per-second", "250", 0, {"log: QND030I auth-failed-proofs-per-second set to (250)"},
         {"out: auth-failed-proofs-per-second:250"}},
        {"auth-failed-proofs-per-second", "1000001", 1,
         {"log: QND031E auth-failed-proofs-per-second must be between 0 and 1000000"}},
        {"meters", "m1:" + meter, 0, {}, {kNotShown}},
        {"meters", "m1", 1, {"log: QND520E Meter item without a file name (m1)"}},
        {"meters", "m1:/no/such/file", 1, {"log: QND980E Unable to open meter simulation file (/no/such/file)"}},
        {"meterstimeout", "250", 0, {"log: QND030I Meter timeout set to (250)"}, {kNotShown}},
        {"meterstimeout", "abc", 0, {"log: QND990E Invalid argument exception (stoll)"}},
        {"mode", "controller", 0, {"log: QND030I mode set to (controller)"}, {"out: mode:controller"}},
        {"mode", "Controller", 1, {"log: QND031E mode must be device or controller"}, {"out: mode:device"}},
        {"reply-timeout", "8", 0, {"log: QND030I reply-timeout set to (8)"}, {"out: reply-timeout:8"}},
        {"senddisco-address", "10.0.0.1", 0, {}, {"out: senddisco-address:10.0.0.1"}},
        {"senddisco-attempts", "3", 0, {}, {"out: senddisco-attempts:3"}},
        {"senddisco-interval", "100", 0, {}, {"out: senddisco-interval:100"}},
        {"storage-root-path", dir, 0, {"log: QND030I storage-root-path set to (" + dir + ")"},
         {"out: storage-root-path:" + fs::absolute(dir).string()}},
        {"storage-root-path", "/no/such/folder", 1, {"log: QND031E Unable to set storage-root-path (Does Not Exist)"},
         {kNotShown}},
        {"subnet-broadcast", "yes", 0, {"log: QND030I subnet-broadcast set to (true)"}, {"out: subnet-broadcast:true"}},
        {"subnet-broadcast", "0", 1, {kFlagRefused}},
        {"subnet-udp", "false", 0, {"log: QND030I subnet-udp set to (false)"}, {"out: subnet-udp:false"}},
        {"subnet-udp", "-", 1, {kFlagRefused}},
        {"dump-traffic", "off", 0, {"log: QND030I dump-traffic set to (false)"}, {"out: dump-traffic:false"}},
        {"dump-traffic", "of", 1, {kFlagRefused, kFlagRefusedLog}},
        {"syslogsupport", "no", 0, {"log: QND700I Syslog is not supported on Windows"}, {kNotShown}},
        {"syslogsupport", "x", 0, {kFlagRefused, "log: QND700I Syslog is not supported on Windows"}},
        {"tls-cert-file", _file, 0, {"log: QND030I tls-cert-file set to (" + _file + ")"},
         {"out: tls-cert-file:" + _file}},
        {"tls-cert-file", "/no/such/file", 1, {"log: QND981E Certificate file not found"}},
        {"tls-cert-file", "", 0, {}},
        {"tls-dh-file", _file, 0, {"log: QND030I tls-dhparams-file set to (" + _file + ")"},
         {"out: tls-dh-file:" + _file}},
        {"tls-dh-file", "/no/such/file", 1, {"log: QND981E Diffie-Hellman Params file not found"}},
        {"tls-key-file", _file, 0, {"log: QND030I tls-key-file set to (" + _file + ")"},
         {"out: tls-key-file:" + _file}},
        {"tls-key-file", "/no/such/file", 1, {"log: QND981E Key file not found"}},
        {"tls-cert", _file, 0, {"log: QND030I tls-cert set from file (" + _file + ")"}, {kNotShown}},
        // A file that is not there leaves the built-in one.
        {"tls-cert", "/no/such/file", 0, {}},
        {"tls-key", _file, 0, {}, {kNotShown}},
        {"tls-key", "/no/such/file", 0, {}},
        {"tls-dhparams", _file, 0, {"log: QND030I tls-dhparams set from file (" + _file + ")"}, {kNotShown}},
        {"tls-dhparams", "/no/such/file", 0, {}},
        {"tls-level", "0x3", 0, {"log: QND030I tls-level set to (0x3)"}, {"out: tls-level:3"}},
        {"tls-level", "0", 0, {"log: QND030I tls-level set to (0)"}},
        {"tls-level", "4", 1, {"log: QND035E Invalid TLS level"}, {"out: tls-level:0"}},
        {"tls-level", "x", 1, {"log: QND992E Exception (stoul)"}},
        {"tls-level", "-1", 1, {"log: QND992E Exception (stoul)"}},
        {"tls-level", "99999999999999999999", 1, {"log: QND992E Exception (stoul)"}},
        {"tls-pin-peers", "off", 0, {"log: QND030I tls-pin-peers set to (false)"}, {"out: tls-pin-peers:false"}},
        {"tls-pin-peers", "of", 1, {kFlagRefused, kFlagRefusedLog}},
        {"transfer-interval", "5", 0, {"log: QND030I File transfer interval set to (5)"},
         {"out: transfer-interval:5"}},
        // Without the discovery service nothing is reported yet.
        {"verification-code", "abc", 0, {}, {kNotShown}},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        covered.insert(c.key);
        QuintrelDevice device;
        std::vector<std::string> printed;
        int result = -1;
        {
            CapturedOutput out;
            result = device.ApplySetting(QuintrelDevice::LookupSettingKey(c.key), c.value);
            printed = out.Lines();
        }
        EXPECT_EQ(result, c.result) << c.key << " " << c.value;
        EXPECT_EQ(printed, c.printed) << c.key << " " << c.value;
        if (c.shown.empty())
            continue;
        CapturedOutput out;
        EXPECT_TRUE(device.DispatchCommand({c.key}));
        EXPECT_EQ(out.Lines(), c.shown) << c.key << " " << c.value;
    }
    for (const auto& key : QuintrelDevice::SettingKeyNames())
        EXPECT_TRUE(covered.count(key)) << "no case for " << key;
    EXPECT_EQ(covered.size(), QuintrelDevice::SettingKeyNames().size());
}

// The console form: the key and one value set, a key of no setting or a
// third word is no command.
TEST_F(SettingKeys, ConsoleLinesSetAndRefuse)
{
    QuintrelDevice device;
    CapturedOutput out;
    EXPECT_TRUE(device.DispatchCommand({"disco-interval", "3000"}));
    EXPECT_TRUE(device.DispatchCommand({"disco-interval", "3"}));
    EXPECT_TRUE(device.DispatchCommand({"disco-interval", "3000", "4000"}));
    EXPECT_TRUE(device.DispatchCommand({"no-such-key", "1"}));
    EXPECT_TRUE(device.DispatchCommand({"disco-interval"}));
    EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                               "log: QND030I disco-interval set to (3000)",
                               "log: QND031E disco-interval must be between 2000 and 60000 milliseconds",
                               kNotShown,
                               kNotShown,
                               kNotShown,
                               "out: disco-interval:3000",
                           }));
}

TEST_F(SettingKeys, UnknownKeyHasNoId)
{
    EXPECT_EQ(QuintrelDevice::LookupSettingKey("no-such-key"), 0);
    EXPECT_EQ(QuintrelDevice::LookupSettingKey("Mode"), 0);
    EXPECT_NE(QuintrelDevice::LookupSettingKey("mode"), 0);
    QuintrelDevice device;
    EXPECT_EQ(device.ApplySetting(0, "x"), 0);
}

} // namespace
