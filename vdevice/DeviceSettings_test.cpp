#include "QuintrelDevice.h"

#include "vdevice/testsupport/CapturedOutput.h"
#include "messages/LogEscape.h"
#include "messages/SettingText.h"
#include "testsupport/BuildPath.h"
#include "testsupport/ReadmeTable.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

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

const char* const kNotShown = "out: Command not recognized or invalid argument";
const char* const kFlagTakes = "one of yes, true, on, no, false or off (in any case)";
const char* const kListenerTakes =
    "an address (ALL, IPv4, [IPv6], a MAC address or an adapter's name), ':' and a port from 1 to 65535";

// The refusal of a value, as the log writes it.
std::string Refused(const std::string& key, const std::string& text, const std::string& takes,
                    const std::string& serves, const std::string& code = "QND031E")
{
    return "log: " + code + " Setting " + key + " '" + text + "' is refused: " + takes + "; " + serves;
}

// The same, with what the key takes as the table of keys says it.
std::string RefusedByTable(const std::string& key, const std::string& text, const std::string& serves,
                           const std::string& code = "QND031E")
{
    return Refused(key, text, QuintrelDevice::SettingTakes(QuintrelDevice::LookupSettingKey(key)), serves, code);
}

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
        {"broadcast", "maybe", 1, {Refused("broadcast", "maybe", kFlagTakes, "'true' serves")}},
        {"broadcast-udp", "off", 0, {"out: broadcast-udp set to false"}, {"out: broadcast-udp:false"}},
        {"broadcast-udp", "", 1, {Refused("broadcast-udp", "", kFlagTakes, "'true' serves")}},
        {"block-size", "512", 0, {"out: block-size set to 512"}, {"out: block-size:512"}},
        {"block-size", "268435456", 0, {"out: block-size set to 268435456"}},
        {"block-size", "268435457", 1, {Refused("block-size", "268435457", "a whole number from 512 to 268435456 bytes", "'65536' serves")}},
        {"block-size", "511", 1, {Refused("block-size", "511", "a whole number from 512 to 268435456 bytes", "'65536' serves")}},
        {"block-size", "x", 1, {Refused("block-size", "x", "a whole number from 512 to 268435456 bytes", "'65536' serves")}},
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
        {"device-guid", "{not-a-guid}", 1, {Refused("device-guid", "{not-a-guid}", "32 hexadecimal digits, bare or dashed 8-4-4-4-12, braces allowed", "nothing changes")}},
        {"device-guid", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", 1,
         {Refused("device-guid", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", "32 hexadecimal digits, bare or dashed 8-4-4-4-12, braces allowed", "nothing changes")}},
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
        {"disco-interval", "1999", 1, {Refused("disco-interval", "1999", "a duration from 2000 to 60000 milliseconds (a whole number, or with ms or s: 60s)", "'20000' serves")}},
        {"disco-interval", "60001", 1, {Refused("disco-interval", "60001", "a duration from 2000 to 60000 milliseconds (a whole number, or with ms or s: 60s)", "'20000' serves")}},
        {"disco-reply", "no", 0, {"log: QND030I disco-reply set to (false)"}, {"out: disco-reply:false"}},
        {"disco-reply", "1", 1, {Refused("disco-reply", "1", kFlagTakes, "'true' serves")}},
        {"disco-reply-port", "65535", 0, {"log: QND030I disco-reply-port set to (65535)"},
         {"out: disco-reply-port:65535"}},
        {"disco-reply-port", "1", 0, {"log: QND030I disco-reply-port set to (1)"}},
        {"disco-reply-port", "0", 1, {Refused("disco-reply-port", "0", "a whole number from 1 to 65535", "'4197' serves")}},
        {"disco-reply-port", "65536", 1, {Refused("disco-reply-port", "65536", "a whole number from 1 to 65535", "'4197' serves")}},
        {"disco-reply-port", "abc", 1, {Refused("disco-reply-port", "abc", "a whole number from 1 to 65535", "'4197' serves")}},
        {"disco-send", "TRUE", 0, {"log: QND030I disco-send set to (true)"}, {"out: disco-send:true"}},
        {"disco-send", "y", 1, {Refused("disco-send", "y", kFlagTakes, "'false' serves")}},
        {"fader-interval", "5", 0, {}, {kNotShown}},
        {"transfer-count", "7", 0, {"log: QND030I File transfer count set to (7)"}, {"out: transfer-count:7"}},
        {"firmware-file", "F.txt", 0, {"log: QND030I firmware-file set to (F.txt)"}, {"out: firmware-file:F.txt"}},
        {"firmware-path", "fw", 0, {"log: QND030I firmware-path set to (fw)"}, {"out: firmware-path:fw"}},
        {"ipv6", "on", 0, {"log: QND030I ipv6 set to (true)"}, {"out: ipv6:true"}},
        {"ipv6", "yess", 1, {Refused("ipv6", "yess", kFlagTakes, "'false' serves")}},
        {"keepalive-disco-interval", "1000", 0, {"log: QND030I keepalive-disco-interval set to (1000)"},
         {"out: keepalive-disco-interval:1000"}},
        {"keepalive-disco-interval", "999", 1,
         {Refused("keepalive-disco-interval", "999", "a duration from 1000 to 60000 milliseconds (a whole number, or with ms or s: 60s)", "'10000' serves")}},
        {"keepalive-disco-interval", "60001", 1,
         {Refused("keepalive-disco-interval", "60001", "a duration from 1000 to 60000 milliseconds (a whole number, or with ms or s: 60s)", "'10000' serves")}},
        // The configured listeners start with the engine; the key alone
        // shows where the engine listens.
        {"listener", "127.0.0.1:4000", 0, {}, {}},
        {"listener", "[::1]:65535", 0, {}},
        {"listener", "ALL:1", 0, {}},
        {"listener", "eth0:4000", 0, {}},
        {"listener", "127.0.0.1:99999", 1, {Refused("listener", "127.0.0.1:99999", kListenerTakes, "no listener is added")}},
        {"listener", "127.0.0.1:0", 1, {Refused("listener", "127.0.0.1:0", kListenerTakes, "no listener is added")}},
        {"listener", "127.0.0.1", 1, {Refused("listener", "127.0.0.1", kListenerTakes, "no listener is added")}},
        {"listener", ":4000", 1, {Refused("listener", ":4000", kListenerTakes, "no listener is added")}},
        {"lockstep-timeout", "9000ms", 0, {"log: QND030I lockstep-timeout set to (9000)"}, {"out: lockstep-timeout:9000"}},
        {"lockstep-timeout", "9", 1, {RefusedByTable("lockstep-timeout", "9", "'0' serves")}},
        {"localhost-broadcast", "no", 0, {"log: QND030I localhost-broadcast set to (false)"},
         {"out: localhost-broadcast:false"}},
        {"localhost-broadcast", "nope", 1, {Refused("localhost-broadcast", "nope", kFlagTakes, "'true' serves")}},
        {"log-level", "INFO", 0, {"log: QND030I log-level set to (info)"}, {"out: log-level:info"}},
        // A level that is no name is refused, naming the levels.
        {"log-level", "7", 1,
         {Refused("log-level", "7",
                  "one of silent, error, warning, info, summary, detail, trace or debug (in any case)",
                  "'info' serves")},
         {"out: log-level:info"}},
        {"log-path", dir, 0, {"log: QND030I log-path set to (" + dir + ")"}, {"out: log-path:" + dir}},
        {"log-prefix", "p", 0, {"log: QND030I log-prefix set to (p)"}, {"out: log-prefix:p"}},
        {"log-suffix", "s", 0, {"log: QND030I log-suffix set to (s)"}, {"out: log-suffix:s"}},
        // Generous values: the bounds are the whole test program's.
        {"max-buffered-line-bytes", "268435456", 0, {"log: QND030I max-buffered-line-bytes set to (268435456)"},
         {"out: max-buffered-line-bytes:268435456"}},
        {"max-buffered-line-bytes", "65535", 1, {RefusedByTable("max-buffered-line-bytes", "65535", "'268435456' serves")}},
        {"max-buffered-line-bytes", "-1", 1, {RefusedByTable("max-buffered-line-bytes", "-1", "'268435456' serves")}},
        {"max-connections", "5000", 0, {"log: QND030I max-connections set to (5000)"}, {"out: max-connections:5000"}},
        {"max-connections", "0", 1, {RefusedByTable("max-connections", "0", "'5000' serves")}},
        // The log's settings are the process's: the last rows put the defaults back.
        {"log-repeat-lines", "5", 0, {"log: QND030I log-repeat-lines set to (5)"}, {"out: log-repeat-lines:5"}},
        {"log-repeat-lines", "-1", 1, {RefusedByTable("log-repeat-lines", "-1", "'5' serves")},
         {"out: log-repeat-lines:5"}},
        {"log-repeat-lines", "0", 0, {"log: QND030I log-repeat-lines set to (0)"}},
        {"log-repeat-interval", "1", 0, {"log: QND030I log-repeat-interval set to (1)"},
         {"out: log-repeat-interval:1"}},
        {"log-repeat-interval", "0", 1, {RefusedByTable("log-repeat-interval", "0", "'1' serves")}},
        {"log-repeat-interval", "86400001", 1, {RefusedByTable("log-repeat-interval", "86400001", "'1' serves")}},
        {"log-repeat-interval", "10000", 0, {"log: QND030I log-repeat-interval set to (10000)"},
         {"out: log-repeat-interval:10000"}},
        {"max-queue-depth", "3", 0, {"log: QND030I max-queue-depth set to (3)"}, {"out: max-queue-depth:3"}},
        {"max-connections-per-peer", "8", 0, {"log: QND030I max-connections-per-peer set to (8)"},
         {"out: max-connections-per-peer:8"}},
        {"max-connections-per-peer", "0", 1, {RefusedByTable("max-connections-per-peer", "0", "'8' serves")}},
        {"idle-connection-timeout", "5000", 0, {"log: QND030I idle-connection-timeout set to (5000)"},
         {"out: idle-connection-timeout:5000"}},
        {"idle-connection-timeout", "-1", 1, {RefusedByTable("idle-connection-timeout", "-1", "'5000' serves")}},
        // The process's connection bounds: the defaults go back.
        {"max-connections-per-peer", "1024", 0, {"log: QND030I max-connections-per-peer set to (1024)"}},
        {"idle-connection-timeout", "60000", 0, {"log: QND030I idle-connection-timeout set to (60000)"}},
        {"max-return-routes", "7", 0, {"log: QND030I max-return-routes set to (7)"}, {"out: max-return-routes:7"}},
        {"max-return-routes", "-7", 1, {RefusedByTable("max-return-routes", "-7", "'1000' serves")}},
        {"return-route-timeout", "250", 0, {"log: QND030I return-route-timeout set to (250)"},
         {"out: return-route-timeout:250"}},
        {"return-route-timeout", "-1", 1, {RefusedByTable("return-route-timeout", "-1", "'60000' serves")}},
        {"max-replies-per-datagram", "4", 0, {"log: QND030I max-replies-per-datagram set to (4)"},
         {"out: max-replies-per-datagram:4"}},
        {"max-replies-per-datagram", "-4", 1, {RefusedByTable("max-replies-per-datagram", "-4", "'32' serves")}},
        {"udp-reply-bytes-per-second", "2048", 0, {"log: QND030I udp-reply-bytes-per-second set to (2048)"},
         {"out: udp-reply-bytes-per-second:2048"}},
        {"udp-reply-bytes-per-second", "-1", 1, {RefusedByTable("udp-reply-bytes-per-second", "-1", "'16384' serves")}},
        {"udp-reply-burst-bytes", "4096", 0, {"log: QND030I udp-reply-burst-bytes set to (4096)"},
         {"out: udp-reply-burst-bytes:4096"}},
        {"udp-reply-burst-bytes", "0", 1, {RefusedByTable("udp-reply-burst-bytes", "0", "'16384' serves")}},
        {"auth-peer-free-failures", "7", 0, {"log: QND030I auth-peer-free-failures set to (7)"},
         {"out: auth-peer-free-failures:7"}},
        {"auth-peer-free-failures", "-1", 1, {RefusedByTable("auth-peer-free-failures", "-1", "'5' serves")}},
        {"auth-peer-forgive-interval", "2500", 0, {"log: QND030I auth-peer-forgive-interval set to (2500)"},
         {"out: auth-peer-forgive-interval:2500"}},
        {"auth-peer-forgive-interval", "0", 1, {RefusedByTable("auth-peer-forgive-interval", "0", "'10000' serves")}},
        {"auth-peers", "50000", 0, {"log: QND030I auth-peers set to (50000)"}, {"out: auth-peers:50000"}},
        {"auth-peers", "0", 1, {RefusedByTable("auth-peers", "0", "'10000' serves")}},
        {"auth-failed-proofs-per-second", "250", 0, {"log: QND030I auth-failed-proofs-per-second set to (250)"},
         {"out: auth-failed-proofs-per-second:250"}},
        {"auth-failed-proofs-per-second", "1000001", 1, {RefusedByTable("auth-failed-proofs-per-second", "1000001", "'100' serves")}},
        {"meters", "m1:" + meter, 0, {}, {kNotShown}},
        {"meters", "m1", 1, {"log: QND520E Meter item without a file name (m1)"}},
        {"meters", "m1:/no/such/file", 1, {"log: QND980E Unable to open meter simulation file (/no/such/file)"}},
        {"meterstimeout", "250", 0, {"log: QND030I Meter timeout set to (250)"}, {"out: meterstimeout:250"}},
        {"meterstimeout", "abc", 1, {RefusedByTable("meterstimeout", "abc", "'1000' serves")}},
        {"meterstimeout", "50", 1, {RefusedByTable("meterstimeout", "50", "'1000' serves")}},
        {"mode", "controller", 0, {"log: QND030I mode set to (controller)"}, {"out: mode:controller"}},
        {"mode", "Controller", 1, {RefusedByTable("mode", "Controller", "'device' serves")}, {"out: mode:device"}},
        {"reply-timeout", "8s", 0, {"log: QND030I reply-timeout set to (8000)"}, {"out: reply-timeout:8000"}},
        {"reply-timeout", "0", 0, {"log: QND030I reply-timeout set to (0)"}},
        {"reply-timeout", "8", 1, {RefusedByTable("reply-timeout", "8", "'0' serves")}},
        {"senddisco-address", "10.0.0.1", 0, {}, {"out: senddisco-address:10.0.0.1"}},
        {"senddisco-attempts", "3", 0, {}, {"out: senddisco-attempts:3"}},
        {"senddisco-interval", "100", 0, {}, {"out: senddisco-interval:100"}},
        {"senddisco-interval", "2s", 0, {}, {"out: senddisco-interval:2000"}},
        {"storage-root-path", dir, 0, {"log: QND030I storage-root-path set to (" + dir + ")"},
         {"out: storage-root-path:" + fs::absolute(dir).string()}},
        {"storage-root-path", "/no/such/folder", 1, {"log: QND031E Unable to set storage-root-path (Does Not Exist)"},
         {kNotShown}},
        {"subnet-broadcast", "yes", 0, {"log: QND030I subnet-broadcast set to (true)"}, {"out: subnet-broadcast:true"}},
        {"subnet-broadcast", "0", 1, {Refused("subnet-broadcast", "0", kFlagTakes, "'false' serves")}},
        {"subnet-udp", "false", 0, {"log: QND030I subnet-udp set to (false)"}, {"out: subnet-udp:false"}},
        {"subnet-udp", "-", 1, {Refused("subnet-udp", "-", kFlagTakes, "'true' serves")}},
        {"dump-traffic", "off", 0, {"log: QND030I dump-traffic set to (false)"}, {"out: dump-traffic:false"}},
        {"dump-traffic", "of", 1, {Refused("dump-traffic", "of", kFlagTakes, "'false' serves")}},
        {"syslogsupport", "no", 0, {"log: QND700I Syslog is not supported on Windows"}, {kNotShown}},
        {"syslogsupport", "x", 1, {Refused("syslogsupport", "x", kFlagTakes, "nothing changes")}},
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
        {"tls-level", "3", 0, {"log: QND030I tls-level set to (3)"}, {"out: tls-level:3"}},
        {"tls-level", "0x3", 1, {RefusedByTable("tls-level", "0x3", "'0' serves", "QND035E Invalid TLS level:")}},
        {"tls-level", "0", 0, {"log: QND030I tls-level set to (0)"}},
        {"tls-level", "4", 1, {RefusedByTable("tls-level", "4", "'0' serves", "QND035E Invalid TLS level:")}, {"out: tls-level:0"}},
        {"tls-level", "x", 1, {RefusedByTable("tls-level", "x", "'0' serves", "QND035E Invalid TLS level:")}},
        {"tls-level", "-1", 1, {RefusedByTable("tls-level", "-1", "'0' serves", "QND035E Invalid TLS level:")}},
        {"tls-level", "99999999999999999999", 1, {RefusedByTable("tls-level", "99999999999999999999", "'0' serves", "QND035E Invalid TLS level:")}},
        {"tls-pin-peers", "off", 0, {"log: QND030I tls-pin-peers set to (false)"}, {"out: tls-pin-peers:false"}},
        {"tls-pin-peers", "of", 1, {Refused("tls-pin-peers", "of", kFlagTakes, "'true' serves")}},
        {"transfer-interval", "50", 0, {"log: QND030I File transfer interval set to (50)"},
         {"out: transfer-interval:50"}},
        {"transfer-interval", "5", 1, {RefusedByTable("transfer-interval", "5", "'250' serves")}},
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
                               RefusedByTable("disco-interval", "3", "'3000' serves"),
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

// No key takes these: a fraction, another base, a sign, trailing text, a
// unit in another spelling, blanks around and inside, a byte order mark,
// nothing, NaN, a number beyond 64 bits, an exponent. Each is refused whole,
// naming the key, the text as written and what the key takes.
TEST_F(SettingKeys, EveryKeyThatReadsItsValueRefusesTheFormsNoKeyTakes)
{
    const std::vector<std::string> forms = {"1.5", "0x10", "+7", "-3", "7abc", "7 s", "7sec", " 7", "7 ", "7 0",
                                            "\xEF\xBB\xBF" "7", "", "NaN", "18446744073709551617", "1e3", "10k"};
    std::size_t checked = 0;
    for (const auto& key : QuintrelDevice::SettingKeyNames()) {
        const int id = QuintrelDevice::LookupSettingKey(key);
        const std::string takes = QuintrelDevice::SettingTakes(id);
        if (takes == "a text")
            continue;
        ++checked;
        for (const auto& form : forms) {
            QuintrelDevice device;
            CapturedOutput out;
            EXPECT_EQ(device.ApplySetting(id, form), 1) << key << " '" << form << "'";
            const auto lines = out.Lines();
            ASSERT_EQ(lines.size(), 1u) << key << " '" << form << "'";
            const std::string start = " Setting " + key + " '" + Quintrel::LogEscaped(form, Quintrel::LogEscapeStyle::Named) +
                                      "' is refused: " + takes + "; ";
            EXPECT_NE(lines[0].find(start), std::string::npos) << lines[0];
        }
    }
    EXPECT_GE(checked, 40u);
}

// A duration is a number of milliseconds, or carries its unit exactly.
TEST_F(SettingKeys, DurationsTakeTheirUnit)
{
    const std::map<std::string, std::string> cases = {
        {"60000", "60000"}, {"60s", "60000"}, {"60000ms", "60000"}, {"0", "0"}, {"86400s", "86400000"}};
    for (const auto& [text, shown] : cases) {
        QuintrelDevice device;
        CapturedOutput out;
        EXPECT_EQ(device.ApplySetting(QuintrelDevice::LookupSettingKey("idle-connection-timeout"), text), 0) << text;
        EXPECT_TRUE(device.DispatchCommand({"idle-connection-timeout"}));
        EXPECT_EQ(out.Lines().back(), "out: idle-connection-timeout:" + shown) << text;
    }
    for (const char* text : {"60S", "60 s", "1min", "86401s", "60sms", "s", "ms"}) {
        QuintrelDevice device;
        CapturedOutput out;
        EXPECT_EQ(device.ApplySetting(QuintrelDevice::LookupSettingKey("idle-connection-timeout"), text), 1) << text;
    }
    // The process's bound goes back.
    QuintrelDevice device;
    CapturedOutput out;
    device.ApplySetting(QuintrelDevice::LookupSettingKey("idle-connection-timeout"), "60000");
}

// Listener texts: the port is its digits alone, the address one of the
// kinds a listener takes.
TEST_F(SettingKeys, ListenerTextsAreReadWhole)
{
    const std::map<std::string, bool> cases = {
        {"127.0.0.1:4000", true},
        {"[::1]:4000", true},
        {"ALL:4000", true},
        {"eth0:4000", true},
        {"00:11:22:33:44:55:4000", true},
        {"127.0.0.1:24211junk", false},
        {"127.0.0.1:+24214", false},
        {"127.0.0.1: 4000", false},
        {"127.0.0.1:4000 ", false},
        {"127.0.0.1:0x10", false},
        {"127.0.0.1:123456", false},
        {"127.0.0.1:1234567890123456789", false},
        {"127.0.0.1:99999999999999999999", false},
        {"999.1.1.1:4000", false},
        {"::1:4000", false},
        {"[::1:4000", false},
        {"[127.0.0.1]:4000", false},
        {"127.0.0.1", false},
        {":4000", false},
    };
    for (const auto& [text, taken] : cases) {
        QuintrelDevice device;
        CapturedOutput out;
        EXPECT_EQ(device.ApplySetting(QuintrelDevice::LookupSettingKey("listener"), text), taken ? 0 : 1) << text;
        const std::vector<std::string> refusal = {Refused("listener", text, kListenerTakes, "no listener is added")};
        EXPECT_EQ(out.Lines(), taken ? std::vector<std::string>{} : refusal) << text;
    }
}

// From a file, the refusal names the file and the line; a byte order mark
// at the start of the file is no part of the first key.
TEST_F(SettingKeys, FileLinesAreRefusedWithTheirPlace)
{
    std::istringstream text("\xEF\xBB\xBF" "max-connections = 10k\nidle-connection-timeout = 60s\nlog-level = loud\n"
                            "max-connections = 2000\n");
    QuintrelDevice device;
    {
        CapturedOutput quiet;
        device.ApplySetting(QuintrelDevice::LookupSettingKey("max-connections"), "5000");
    }
    CapturedOutput out;
    EXPECT_FALSE(device.ReadConfig(text, "my.conf"));
    EXPECT_EQ(out.Lines(),
              (std::vector<std::string>{
                  RefusedByTable("max-connections", "10k", "'5000' serves") + " (my.conf:1)",
                  "log: QND034W Configuration value refused for max-connections, line skipped (my.conf:1)",
                  "log: QND030I idle-connection-timeout set to (60000)",
                  RefusedByTable("log-level", "loud", "'info' serves") + " (my.conf:3)",
                  "log: QND034W Configuration value refused for log-level, line skipped (my.conf:3)",
                  "log: QND030I max-connections set to (2000)",
              }));
    // The process's bounds go back.
    device.ApplySetting(QuintrelDevice::LookupSettingKey("max-connections"), "5000");
    device.ApplySetting(QuintrelDevice::LookupSettingKey("idle-connection-timeout"), "60000");
}

// The README's table of "qntldev.conf" keys is the readers' table: every
// key, and for each what its reader takes.
TEST(SettingKeysReadme, TheTableIsTheReadersTable)
{
    std::map<std::string, std::string> rows;
    // | `key` | takes | default |
    for (const auto& cells : QntlReadme::TableRows(QNTL_README, "| `qntldev.conf` key | takes | default |"))
        if (cells.size() == 3 && cells[0].size() > 2)
            rows[cells[0].substr(1, cells[0].size() - 2)] = cells[1];
    ASSERT_FALSE(rows.empty()) << "no table of keys in the README";
    for (const auto& key : QuintrelDevice::SettingKeyNames()) {
        ASSERT_TRUE(rows.count(key)) << "the README has no row for " << key;
        const std::string takes = QuintrelDevice::SettingTakes(QuintrelDevice::LookupSettingKey(key));
        if (takes != "a text") {
            EXPECT_EQ(rows[key], takes) << key;
        }
        rows.erase(key);
    }
    for (const auto& [key, takes] : rows)
        ADD_FAILURE() << "the README names a key no reader has: " << key;
}

} // namespace
