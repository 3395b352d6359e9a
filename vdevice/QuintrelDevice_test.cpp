#include "ConsoleWords.h"
#include "DeviceConsole.h"
#include "FirmwarePackage.h"
#include "QuintrelDevice.h"

#include "engine/IQuintrelDriver.h"
#include "messages/ScopedLogCapture.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"
#include "transport/testsupport/FreePort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    const QntlTestSupport::TempFolder folder{"qntldev_unit"};
    const fs::path path = folder.Path();
};

TEST(ConsoleWords, QuotesBlanksAndEmptyWords)
{
    const std::map<std::string, std::vector<std::string>> cases = {
        {"", {}},
        {"    ", {}},
        {"get \"My Device\" /a", {"get", "My Device", "/a"}},
        {"set dev /p \"say \\\"hi\\\"\"", {"set", "dev", "/p", "say \"hi\""}},
        {"a \"\" b", {"a"}},
        {"  help  ", {"help"}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(SplitConsoleWords(line), words) << line;
}

TEST(ConfigWords, SeparatorRuns)
{
    EXPECT_EQ(SplitConfigWords("log-level = debug"), (std::vector<std::string>{"log-level", "=", "debug"}));
    EXPECT_EQ(SplitConfigWords("a ;# b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitConfigWords(" a"), (std::vector<std::string>{"", "a"}));
}

TEST(Settings, ConfigFileWithCrLfReadsLikeLf)
{
    TempDir dir;
    for (const char* end : {"\n", "\r\n"}) {
        QuintrelDevice device;
        const std::string text = std::string("# comment") + end + "mode = controller" + end + end +
                                 "block-size = 4096" + end + "disco-interval = 30000" + end;
        EXPECT_TRUE(device.ReadConfigFile(dir.Write("qntldev.conf", text)));
        EXPECT_EQ(device.Mode(), "controller");
        EXPECT_TRUE(device.DiscoSend());
        EXPECT_EQ(device.BlockSize(), 4096u);
    }
}

TEST(ConfigWords, CommentsStartAtTheBeginningOfAWord)
{
    const std::map<std::string, std::string> cases = {
        {"log-level = debug # comment", "log-level = debug "},
        {"log-level = debug\t;x", "log-level = debug\t"},
        {"# all of it", ""},
        {"'quoted", ""},
        {"device-name = O'Brien", "device-name = O'Brien"},
        {"a = b#c", "a = b#c"},
    };
    for (const auto& [line, kept] : cases)
        EXPECT_EQ(WithoutConfigComment(line), kept) << line;
}

// A line that is not taken is named by file and line and skipped; the lines
// around it still apply.
TEST(Settings, BadLinesAreNamedAndSkipped)
{
    TempDir dir;
    struct Case {
        std::string line;
        std::string warning; // empty: the line is taken
    };
    const std::vector<Case> cases = {
        {"broadcast=true", "QND032W Malformed configuration line skipped, expected <key> = <value>: '=' stands without a blank on each side ('broadcast=true')"},
        {"log-level = debug;x", "QND032W Malformed configuration line skipped, expected <key> = <value>: the value holds a blank, ';', '#' or an apostrophe; a value is one "
                                "word ('log-level = debug;x')"},
        {"device-name = O'Brien", "QND032W Malformed configuration line skipped, expected <key> = <value>: the value holds a blank, ';', '#' or an apostrophe; a value "
                                  "is one word ('device-name = O'Brien')"},
        {"device-name = My Device", "QND032W Malformed configuration line skipped, expected <key> = <value>: the value holds a blank, ';', '#' or an apostrophe; a value "
                                    "is one word ('device-name = My Device')"},
        {"idle-connection-timeout = 60 s", "QND032W Malformed configuration line skipped, expected <key> = <value>: the value holds a blank, ';', '#' or an apostrophe; a "
                                           "value is one word ('idle-connection-timeout = 60 s')"},
        {"device name = x", "QND032W Malformed configuration line skipped, expected <key> = <value>: the key holds a blank ('device name = x')"},
        {"broadcast true", "QND032W Malformed configuration line skipped, expected <key> = <value>: no '=' after the key ('broadcast true')"},
        {"broadcast =", "QND032W Malformed configuration line skipped, expected <key> = <value>: no value after '=' ('broadcast =')"},
        {"= true", "QND032W Malformed configuration line skipped, expected <key> = <value>: no key before '=' ('= true')"},
        {"\xEF\xBB\xBF" "broadcast = true", "QND033W Unknown configuration key \\ufeffbroadcast skipped"},
        {"Broadcast = true", "QND033W Unknown configuration key Broadcast skipped"},
        {"nosuchkey = 1", "QND033W Unknown configuration key nosuchkey skipped"},
        {"block-size = 511", "QND034W Configuration value refused for block-size, line skipped"},
        {"mode = Controller", "QND034W Configuration value refused for mode, line skipped"},
        {"disco-interval = 1999", "QND034W Configuration value refused for disco-interval, line skipped"},
        {"disco-interval = 3000 # milliseconds", ""},
        {"  disco-interval = 3000", ""},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log(4);
        QuintrelDevice device;
        const std::string path = dir.Write("qntldev.conf", "mode = controller\n" + c.line + "\nblock-size = 4096\n");
        EXPECT_EQ(device.ReadConfigFile(path), true) << c.line;
        EXPECT_EQ(device.Mode(), "controller") << c.line;
        EXPECT_EQ(device.BlockSize(), 4096u) << c.line;
        if (c.warning.empty()) {
            std::vector<std::string> shown;
            EXPECT_TRUE(device.GetSetting(QuintrelDevice::LookupSettingKey("disco-interval"), shown));
            EXPECT_EQ(shown, std::vector<std::string>{"3000"}) << c.line;
            EXPECT_EQ(log.Count("skipped"), 0u) << c.line;
        } else {
            EXPECT_TRUE(log.Contains(c.warning + " (" + path + ":2)")) << c.line;
        }
        std::istringstream text("mode = controller\n" + c.line + "\n");
        EXPECT_EQ(QuintrelDevice().ReadConfig(text, "x"), c.warning.empty()) << c.line;
    }
}

TEST(Settings, MissingFileKeepsTheDefaultsAndAnUnreadableOneFails)
{
    TempDir dir;
    ScopedLogCapture log(4);
    QuintrelDevice device;
    EXPECT_TRUE(device.ReadConfigFile((dir.path / "missing.conf").string()));
    EXPECT_EQ(log.Count("QND"), 0u);
    fs::create_directories(dir.path / "folder.conf");
    EXPECT_FALSE(device.ReadConfigFile((dir.path / "folder.conf").string()));
    EXPECT_TRUE(log.Contains("QND980E Unable to open file (" + (dir.path / "folder.conf").string() + ")"));
}

TEST(Settings, ValueLimits)
{
    struct Case {
        const char* key;
        const char* value;
        int result;
    };
    const Case cases[] = {
        {"disco-interval", "2000", 0},   {"disco-interval", "60000", 0},  {"disco-interval", "60001", 1},
        {"disco-reply-port", "0", 1},    {"disco-reply-port", "65536", 1}, {"disco-reply-port", "-1", 1},
        {"disco-reply-port", "abc", 1},  {"disco-reply-port", "1", 0},    {"disco-reply-port", "65535", 0},
        {"block-size", "512", 0},        {"block-size", "268435456", 0},  {"block-size", "268435457", 1},
        {"tls-level", "0x3", 1},         {"tls-level", "4", 1},           {"tls-level", "x", 1},
        {"broadcast", "maybe", 1},       {"broadcast", "ON", 0},          {"fader-interval", "5", 0},
        {"log-level", "7", 1},           {"tls-cert-file", "/no/such/file", 1}, {"tls-cert", "/no/such/file", 0},
        {"storage-root-path", "/no/such/folder", 1},
    };
    for (const auto& c : cases) {
        QuintrelDevice device;
        EXPECT_EQ(device.ApplySetting(QuintrelDevice::LookupSettingKey(c.key), c.value), c.result)
            << c.key << " " << c.value;
    }
}

TEST(Settings, StorageRootPathIsKeptBeforeTheServiceExists)
{
    TempDir dir;
    QuintrelDevice device;
    ASSERT_EQ(device.ApplySetting(QuintrelDevice::LookupSettingKey("storage-root-path"), dir.path.string()), 0);
    EXPECT_EQ(device.StorageRootPath(), fs::absolute(dir.path).string());
    std::vector<std::string> values;
    EXPECT_TRUE(device.GetSetting(QuintrelDevice::LookupSettingKey("storage-root-path"), values));
}

TEST(Settings, MeterTimeoutClamps)
{
    const std::map<std::string, uint64_t> cases = {{"50", 100}, {"99999", 5000}, {"-1", 5000}, {"250ms", 250}};
    for (const auto& [text, expected] : cases) {
        QuintrelDevice device;
        device.SetMeterTimeout(text);
        EXPECT_EQ(device.MeterTimeout(), expected) << text;
    }
    QuintrelDevice device;
    device.SetMeterTimeout("abc");
    EXPECT_EQ(device.MeterTimeout(), 1000u);
}

TEST(Console, ExitQuitAndUnknownWords)
{
    QuintrelDevice device;
    EXPECT_FALSE(device.DispatchCommand({"exit"}));
    EXPECT_FALSE(device.DispatchCommand({"quit"}));
    EXPECT_TRUE(device.DispatchCommand({"EXIT"}));
    EXPECT_TRUE(device.DispatchCommand({}));
}

TEST(Console, HelpTextColumns)
{
    const auto& lines = DeviceConsole::HelpLines();
    ASSERT_EQ(lines.size(), 58u);
    EXPECT_EQ(lines[0], "Commands:");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_GT(lines[i].size(), 75u);
        EXPECT_EQ(lines[i][74], ' ') << lines[i];
        EXPECT_NE(lines[i][75], ' ') << lines[i];
    }
}

TEST(Console, ParsePort)
{
    QuintrelDevice device;
    EXPECT_EQ(device.ParsePort("4000"), 4000);
    EXPECT_EQ(device.ParsePort("4000x"), 0);
    EXPECT_EQ(device.ParsePort(" 4197"), 0);
    EXPECT_EQ(device.ParsePort("+4197"), 0);
    EXPECT_EQ(device.ParsePort(""), 0);
    EXPECT_EQ(device.ParsePort("0"), 0);
    EXPECT_EQ(device.ParsePort("65536"), 0);
}

// The console waits for the engine's loop a while, then gives its command
// up; what the command refers to goes when the console stops waiting, so the
// loop must never run it later.
TEST(Console, ACommandTheEngineDoesNotTakeInTimeIsDroppedAndNeverRuns)
{
    TempDir dir;
    fs::copy(QNTLDEV_EXAMPLE_DIR, dir.path, fs::copy_options::recursive);
    dir.Write("qntldev.conf", "listener = 127.0.0.1:" + std::to_string(Quintrel::Testing::FreePort()) +
                                  "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
                                  "meters = MeterLeft:meter_left.txt\nstorage-root-path = storage\n");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{before};

    QuintrelDevice device;
    ASSERT_TRUE(device.Init());
    std::promise<void> busy;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    device.Engine()->Post([&busy, released] {
        busy.set_value();
        released.wait();
    });
    busy.get_future().wait();

    ScopedLogCapture log(2);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    device.RunOnEngine([ran] { ran->store(true); });
    EXPECT_TRUE(log.Contains("QND010W The engine did not take the console's command within 5 seconds; it was dropped"));
    release.set_value();
    // The loop takes the next command once it is free, and the dropped one
    // lies before it.
    bool next = false;
    device.RunOnEngine([&next] { next = true; });
    EXPECT_TRUE(next);
    EXPECT_FALSE(ran->load());
    device.Stop();
}

TEST(Emulation, ExecHandlers)
{
    QuintrelDevice device;
    std::string result;
    EXPECT_TRUE(device.HandleExecMap("/p", "checksum", {}, result));
    EXPECT_EQ(result, "J+NgBw==");
    result.clear();
    EXPECT_TRUE(device.HandleExecList("/p", "checksum", {}, result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(device.HandleExecText("/p", "checksum", "", result));
    EXPECT_EQ(result, "checksum not recognized");
    EXPECT_FALSE(device.HandleExecMap("", "checksum", {}, result));
    EXPECT_EQ(result, "Wrong Path name/path name empty !! ");
    EXPECT_FALSE(device.HandleExecMap("/p", "Reset", {}, result));
    EXPECT_TRUE(device.HandleExecText("/p", "send", "anything", result));
    EXPECT_EQ(result.rfind("{\"collection\":\"complete\"", 0), 0u);
    // Preset operations without a store fail instead of touching one.
    EXPECT_FALSE(device.HandleExecMap("/p", "recall", {{"name", "x"}}, result));
    EXPECT_FALSE(device.HandleDisconnect(nullptr, "disconnect"));
}

TEST(Emulation, DeviceStateWithoutListeners)
{
    QuintrelDevice device;
    EXPECT_EQ(device.GetStateText(), "listeners: :Running,,");
    EXPECT_EQ(device.GetPresetPath(), "");
}

TEST(Emulation, MetersNeedReadableFiles)
{
    QuintrelDevice device;
    EXPECT_EQ(device.LoadMeters("a:/no/such/file"), 1);
    EXPECT_EQ(device.LoadMeters(""), 1);
}

TEST(Firmware, PackageParsing)
{
    FirmwarePackage good(R"({"classname":"c","version":"2.0","device":["dev1"],)"
                         R"("files":[{"name":"b.bin","path":"fw"},3,{"name":"a.bin","path":"fw"}],"expectedtime":"9"})");
    EXPECT_TRUE(good.Parsed());
    EXPECT_EQ(good.version, "2.0");
    EXPECT_EQ(good.devices, std::vector<std::string>{"dev1"});
    ASSERT_EQ(good.files.size(), 2u);
    EXPECT_EQ(good.files[1].name, "a.bin");
    FirmwarePackage wrongKey(R"({"devices":["dev1"]})");
    EXPECT_TRUE(wrongKey.devices.empty());
    FirmwarePackage bad("{not json");
    EXPECT_FALSE(bad.Parsed());
    EXPECT_EQ(JoinFirmwarePath("Firmware", "JSON.txt"), "Firmware/JSON.txt");
    EXPECT_EQ(JoinFirmwarePath("", "a"), "a");
    EXPECT_EQ(JoinFirmwarePath("a\\", "b\\c"), "a/b/c");
}

} // namespace
