#include "messages/QuintrelLoggable.h"
#include "messages/ScopedLogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Runs each case in a fresh working directory with the log's switches put
// back afterwards, since the log is one process-wide object.
class QuintrelLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _oldCwd = fs::current_path();
        fs::current_path(_dir);
        auto& log = QuintrelLog::Instance();
        _saved = {log.GetLevel(), log.WriteConsole(), log.WriteFile(), log.WritePrelog(), log.SyslogSupported(),
                  log.Path(),     log.Prefix(),       log.Suffix()};
        log.SetLevel(3);
        log.SetWriteConsole(false);
        log.SetWriteFile(true);
        log.SetWritePrelog(true);
        log.SetSyslogSupported(false);
        log.SetPath(std::string());
        log.SetPrefix(std::string());
        log.SetSuffix(std::string());
    }
    void TearDown() override
    {
        auto& log = QuintrelLog::Instance();
        // Put the switches back as the case found them.
        log.SetLevel(_saved.level);
        log.SetWriteConsole(_saved.console);
        log.SetWriteFile(_saved.file);
        log.SetWritePrelog(_saved.prelog);
        log.SetSyslogSupported(_saved.syslog);
        log.SetPath(_saved.path);
        log.SetPrefix(_saved.prefix);
        log.SetSuffix(_saved.suffix);
        fs::current_path(_oldCwd);
    }
    struct Switches {
        uint64_t level;
        bool console, file, prelog, syslog;
        std::string path, prefix, suffix;
    };
    Switches _saved;
    fs::path _oldCwd;
    const QntlTestSupport::TempFolder _folder{"qntllog"};
    const fs::path _dir = _folder.Path();
    QuintrelLoggable _obj{"MGSW"};
};

TEST_F(QuintrelLogTest, LevelFilterAndClamp)
{
    std::vector<std::string> seen;
    auto& log = QuintrelLog::Instance();
    log.SetWriteFile(false);
    // The external logger switches file and console off; collect lines there.
    log.RegisterExternalLogger([&](std::string& l) { seen.push_back(l); });

    LogInfo(_obj, "QN0001I info");
    LogSummary(_obj, "QN0002I summary");
    LogDebug(_obj, "QN0003I debug");
    log.SetLevel(0);
    LogError(_obj, "QN0004E error");
    log.SetLevel(12);
    EXPECT_EQ(log.GetLevel(), 7u);
    LogDebug(_obj, "QN0005I now visible");

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "MGSW QN0001I info");
    EXPECT_EQ(seen[1], "MGSW QN0005I now visible");
    log.RegisterExternalLogger(nullptr);
}

TEST_F(QuintrelLogTest, DetailFormsAndEmptyModule)
{
    std::vector<std::string> seen;
    QuintrelLog::Instance().RegisterExternalLogger([&](std::string& l) { seen.push_back(l); });
    LogAtLevel(_obj, 3, "QN5601I Addvalue dir path", std::string("/a/b"), "MGSW");
    LogAtLevel(_obj, 3, std::string("QN1I n"), int32_t(-5), "");
    LogAtLevel(_obj, 3, "QN2I u", uint64_t(18446744073709551615ull), "X");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "MGSW QN5601I Addvalue dir path (/a/b)");
    EXPECT_EQ(seen[1], "QN1I n (-5)");
    EXPECT_EQ(seen[2], "X QN2I u (18446744073709551615)");
    QuintrelLog::Instance().RegisterExternalLogger(nullptr);
}

TEST_F(QuintrelLogTest, PrelogTruncatesThenHandsOverToDailyFile)
{
    {
        std::ofstream old(QuintrelLog::PrelogFileName);
        old << "stale line\n";
    }
    LogInfo(_obj, "QN0010I first");
    LogInfo(_obj, "QN0011I second");
    std::string pre = ReadAll(QuintrelLog::PrelogFileName);
    EXPECT_EQ(pre.find("stale"), std::string::npos);
    EXPECT_NE(pre.find("MGSW QN0010I first\n"), std::string::npos);
    EXPECT_LT(pre.find("first"), pre.find("second"));

    auto& log = QuintrelLog::Instance();
    log.SetPrefix(std::string("dev"));
    log.SetSuffix(std::string("log"));
    log.SetWritePrelog(false);
    LogInfo(_obj, "QN0012I third");

    EXPECT_FALSE(fs::exists(QuintrelLog::PrelogFileName));
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(_dir))
        files.push_back(e.path().filename());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].string();
    ASSERT_EQ(name.size(), std::string("dev.YYYYMMDD.log").size());
    EXPECT_EQ(name.substr(0, 4), "dev.");
    EXPECT_EQ(name.substr(12), ".log");
    std::string daily = ReadAll(_dir / files[0]);
    EXPECT_LT(daily.find("first"), daily.find("second"));
    EXPECT_LT(daily.find("second"), daily.find("third"));
    // File lines carry the time stamp but no carriage return.
    EXPECT_EQ(daily.find('\r'), std::string::npos);
    EXPECT_EQ(daily[4], '-');
    EXPECT_EQ(daily[23], ' ');
}

TEST_F(QuintrelLogTest, DailyFileNamedByDateAloneWhenNoParts)
{
    QuintrelLog::Instance().SetWritePrelog(false);
    LogInfo(_obj, "QN0020I x");
    int count = 0;
    for (auto& e : fs::directory_iterator(_dir)) {
        const std::string n = e.path().filename().string();
        EXPECT_EQ(n.size(), 8u);
        EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos);
        ++count;
    }
    EXPECT_EQ(count, 1);
}

TEST_F(QuintrelLogTest, UnopenableDailyFileReportsOnConsole)
{
    auto& log = QuintrelLog::Instance();
    log.SetPath(std::string("/nonexistent/dir"));
    log.SetWritePrelog(false);
    testing::internal::CaptureStdout();
    LogInfo(_obj, "QN0030I lost");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("KLOG QN8001E Log file could not be opened, path : /nonexistent/dir/"), std::string::npos);
    EXPECT_EQ(out.find("lost"), std::string::npos);
}

TEST_F(QuintrelLogTest, ConsoleLinesStartWithCarriageReturnAndSyslogSwallowsAll)
{
    auto& log = QuintrelLog::Instance();
    log.SetWriteFile(false);
    log.SetWriteConsole(true);
    testing::internal::CaptureStdout();
    LogInfo(_obj, "QN0040I shown");
    log.SetSyslogSupported(true);
    LogInfo(_obj, "QN0041I hidden");
    log.SetSyslogSupported(false);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], '\r');
    EXPECT_NE(out.find(" MGSW QN0040I shown\n"), std::string::npos);
    EXPECT_EQ(out.find("hidden"), std::string::npos);
}

// A line that quotes a peer's line reaches no route with its codes: not the
// external logger, not the console, not the files, not a capture.
TEST_F(QuintrelLogTest, EveryRouteGetsCodeCarryingMembersMasked)
{
    const std::string body = "setverificationcode {\"current\":\"b2xkY29kZQ==\",\"new\":\"bmV3Y29kZQ==\"}";
    const std::string masked = "setverificationcode {\"current\":\"***\",\"new\":\"***\"}";
    auto& log = QuintrelLog::Instance();

    log.SetWriteConsole(true);
    testing::internal::CaptureStdout();
    LogInfo(_obj, "QN0050I received", body);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string file = ReadAll(QuintrelLog::PrelogFileName);
    EXPECT_NE(console.find("MGSW QN0050I received (" + masked + ")\n"), std::string::npos) << console;
    EXPECT_NE(file.find("MGSW QN0050I received (" + masked + ")\n"), std::string::npos) << file;

    std::vector<std::string> seen;
    log.RegisterExternalLogger([&](std::string& l) { seen.push_back(l); });
    LogInfo(_obj, body);
    log.RegisterExternalLogger(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"MGSW " + masked});

    {
        ScopedLogCapture capture(7);
        LogDebug(_obj, body);
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"MGSW " + masked});
    }
    for (const auto& text : {console, file})
        for (const char* code : {"b2xkY29kZQ", "bmV3Y29kZQ"})
            EXPECT_EQ(text.find(code), std::string::npos) << text;
}

// A flood of one line reaches the outputs thinned out, the number left out
// following; a capture, which tests count lines with, takes every line.
TEST_F(QuintrelLogTest, RepeatedLinesAreThinnedOutBeforeTheOutputsButNotBeforeACapture)
{
    auto& log = QuintrelLog::Instance();
    struct Restore {
        uint64_t lines = QuintrelLog::Instance().RepeatLines();
        uint64_t interval = QuintrelLog::Instance().RepeatIntervalMs();
        ~Restore() { QuintrelLog::Instance().SetRepeatLimit(lines, interval); }
    } restore;
    EXPECT_EQ(restore.lines, 100u);
    EXPECT_EQ(restore.interval, 10000u);

    std::vector<std::string> seen;
    log.RegisterExternalLogger([&](std::string& l) { seen.push_back(l); });
    log.SetRepeatLimit(2, 60000);
    for (int i = 0; i < 5; ++i)
        LogWarning(_obj, "QN7219W TCP message not queued for 3a4f; queue is full");
    {
        ScopedLogCapture capture(3);
        for (int i = 0; i < 5; ++i)
            LogWarning(_obj, "QN7219W TCP message not queued for 3a4f; queue is full");
        EXPECT_EQ(capture.Count("QN7219W"), 5u);
    }
    EXPECT_EQ(seen.size(), 2u);
    // Ending the limit hands out the count held, ahead of the next line.
    log.SetRepeatLimit(0, 60000);
    LogInfo(_obj, "QN0050I after");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], "KLOG QN8002W suppressed 3 lines like \"MGSW QN7219W TCP\" within 60000 ms");
    EXPECT_EQ(seen[3], "MGSW QN0050I after");
    log.RegisterExternalLogger(nullptr);
}

// A text a peer chose (a path, a line) cannot end the log line it is
// quoted in, nor steer the console: its control characters arrive escaped,
// on every route, message and detail alike; the rest of the line is kept.
TEST_F(QuintrelLogTest, ControlCharactersOfLoggedTextsAreEscaped)
{
    struct Case {
        std::string message, detail, line;
    };
    const std::vector<Case> cases = {
        {"QN0060I putfile", "odd\r\nINFO forged.txt", "MGSW QN0060I putfile (odd\\r\\nINFO forged.txt)"},
        {"QN0061I bare\nINFO forged", "", "MGSW QN0061I bare\\nINFO forged"},
        {"QN0062I tab\tbell\a", "esc\x1b[2Jdel\x7f", "MGSW QN0062I tab\\tbell\\x07 (esc\\x1b[2Jdel\\x7f)"},
        {"QN0063I plain C:\\path", "caf\xc3\xa9", "MGSW QN0063I plain C:\\\\path (caf\xc3\xa9)"},
        {"QN0064I sep\xe2\x80\xa8INFO forged", "rlo\xe2\x80\xae\xc2\x9b" "2J\xc2\x85",
         "MGSW QN0064I sep\\u2028INFO forged (rlo\\u202e\\u009b2J\\u0085)"},
    };
    auto& log = QuintrelLog::Instance();
    log.SetWriteConsole(true);
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        if (c.detail.empty())
            LogInfo(_obj, c.message);
        else
            LogInfo(_obj, c.message, c.detail);
    }
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string file = ReadAll(QuintrelLog::PrelogFileName);
    ScopedLogCapture capture(7);
    for (const auto& c : cases) {
        if (c.detail.empty())
            LogInfo(_obj, c.message);
        else
            LogInfo(_obj, c.message, c.detail);
    }
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        expected.push_back(c.line);
        EXPECT_NE(console.find(" " + c.line + "\n"), std::string::npos) << console;
        EXPECT_NE(file.find(" " + c.line + "\n"), std::string::npos) << file;
    }
    EXPECT_EQ(capture.Lines(), expected);
    for (const auto& text : {console, file}) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_NE(line.rfind("INFO forged", 0), 0u) << line;
    }
}

// A record of the program's own lines breaks where the program broke it;
// what each line holds is masked and escaped as any line is.
TEST_F(QuintrelLogTest, OwnLinesBreakOnlyWhereTheProgramBrokeThem)
{
    ScopedLogCapture capture(7);
    LogInfoLines(_obj, {"QN0065I reply Obj/Param Path: /a\nINFO forged", "Container Path: x\\n Values: [string: b]",
                        "{\"password\":\"Pw-Marker\"}"});
    LogInfoLines(_obj, {"QN0066I one line"});
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"MGSW QN0065I reply Obj/Param Path: /a\\nINFO forged\n\tContainer Path: "
                                        "x\\\\n Values: [string: b]\n\t{\"password\":\"***\"}",
                                        "MGSW QN0066I one line"}));
}
