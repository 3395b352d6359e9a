#include "core/WriteToAbsLog.h"

#include "core/ABSLoggable.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"
#include "messages/LogEscape.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// 2026-03-04 05:06:07.089 UTC.
std::chrono::system_clock::time_point BaseTime()
{
    using namespace std::chrono;
    return sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + milliseconds{89};
}

// A fresh folder with a clock the test moves, and the sink put back as it
// was afterwards (no file open, system clock, previous level).
class SinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _level = Sink()->GetLevel();
        Sink()->SetClock([this] { return _now; });
    }

    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        Sink()->Release();
        Sink()->Init(LogConfig{0, 0, "", true}, {});
        ::testing::internal::GetCapturedStdout();
        Sink()->SetClock(nullptr);
        Sink()->SetLevel(_level);
    }

    static WriteToAbsLog* Sink() { return WriteToAbsLog::GetInstance(); }

    // Init without its chatter on standard output.
    bool Start(const LogConfig& settings)
    {
        ::testing::internal::CaptureStdout();
        const bool started = Sink()->Init(settings, _folder);
        _stdout = ::testing::internal::GetCapturedStdout();
        return started;
    }

    fs::path NameAt(std::chrono::system_clock::time_point t)
    {
        const auto saved = _now;
        _now = t;
        const fs::path name = Sink()->ReadFilenameWithDatetime();
        _now = saved;
        return name;
    }

    // Files named for times `seconds` after the base time, each with a line.
    std::vector<fs::path> MakeOldFiles(int count)
    {
        std::vector<fs::path> made;
        Sink()->SetPath(_folder.string());
        for (int i = 0; i < count; ++i) {
            made.push_back(NameAt(BaseTime() - std::chrono::hours(1) + std::chrono::seconds(i)));
            std::ofstream(made.back()) << "old\n";
        }
        return made;
    }

    std::vector<fs::path> GatewayFiles() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(_folder))
            if (entry.path().filename().string().starts_with("Gateway."))
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    const TempFolder _temp{"qcvgtwy_log"};
    const fs::path _folder = _temp.Path();
    std::chrono::system_clock::time_point _now = BaseTime();
    uint64_t _level = 4;
    std::string _stdout;
};

TEST_F(SinkTest, ALineCarriesUtcTimeMillisecondsAndTheRightAlignedLevel)
{
    LogCapture capture;
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
    EXPECT_EQ(Sink()->GetLevel(), 4u);
    ABSLoggable::GetInstance(ABS_INFO) << "WebSocket bound at 0.0.0.0:8182." << "endabsl";
    ABSLoggable::GetInstance(ABS_CRITICAL) << "second" << "endabsl";
    ABSLoggable::GetInstance(ABS_DEBUG) << "filtered" << "endabsl";

    const fs::path file = _folder / "Gateway.2026-03-04_05-06-07.log";
    EXPECT_EQ(Sink()->CurrentFileName(), file.string());
    EXPECT_EQ(ReadAll(file), "2026-03-04 05:06:07:089     INFO WebSocket bound at 0.0.0.0:8182.\n"
                             "2026-03-04 05:06:07:089 CRITICAL second\n");
    // The capture stands in for standard output only.
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"WebSocket bound at 0.0.0.0:8182.", "second"}));
}

// Text from outside (a package's entry name, a device's reply) cannot start
// a line of its own or steer the console.
TEST_F(SinkTest, ControlCharactersInATextCannotForgeALine)
{
    LogCapture capture;
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
    ABSLoggable::GetInstance(ABS_INFO) << "Extracting a\n2026-03-04 05:06:07:089    ERROR forged\r\x1b[2J\x7f\tend"
                                       << " b\xe2\x80\xa8" "c\xc2\x85" "d\xe2\x80\xae" "e\xc2\x9b" "2J f\\r\\n" << "endabsl";
    // Line separators, the next-line and command controls, a direction
    // override and the backslash of a literal "\r\n" too.
    const std::string escaped = "Extracting a\\x0A2026-03-04 05:06:07:089    ERROR forged\\x0D\\x1B[2J\\x7F\tend"
                                " b\\u2028c\\u0085d\\u202Ee\\u009B2J f\\\\r\\\\n";
    EXPECT_EQ(ReadAll(_folder / "Gateway.2026-03-04_05-06-07.log"), "2026-03-04 05:06:07:089     INFO " + escaped + "\n");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{escaped});
}

// A firmware URL with credentials and a signature, logged as it came, reaches
// neither the file nor the console nor an observer with its secrets.
TEST_F(SinkTest, CredentialsInATextAreMaskedOnEveryRoute)
{
    const std::string text = "Download URL: https://user:hunter2@files.example/fw.zip?sv=1&sig=abc123";
    const std::string masked = "Download URL: https://***@files.example/fw.zip?sv=1&sig=***";
    {
        LogCapture capture;
        ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
        ABSLoggable::GetInstance(ABS_INFO) << text << "endabsl";
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{masked});
    }
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << text << "endabsl";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2026-03-04 05:06:07:089     INFO " + masked + "\n");
    EXPECT_EQ(ReadAll(_folder / "Gateway.2026-03-04_05-06-07.log"),
              "2026-03-04 05:06:07:089     INFO " + masked + "\n2026-03-04 05:06:07:089     INFO " + masked + "\n");
}

TEST_F(SinkTest, StandardOutputGetsTheSameLines)
{
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "warning", false}));
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_SILENT) << "always" << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << "filtered" << "endabsl";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2026-03-04 05:06:07:089   SILENT always\n");
}

TEST_F(SinkTest, TheLevelWordsAndTheirLimits)
{
    struct Case {
        const char* word;
        uint64_t level;
    };
    const Case cases[] = {{"default", 4}, {"all", 5},     {"debug", 5}, {"info", 4},
                          {"critical", 3}, {"warning", 2}, {"error", 1}};
    for (const Case& c : cases) {
        Sink()->SetLevel(0);
        ::testing::internal::CaptureStdout();
        Sink()->MapLogLevel(c.word);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("LOG LEVEL===") + c.word + "\n");
        EXPECT_EQ(Sink()->GetLevel(), c.level) << c.word;
    }
    for (const char* word : {"Debug", "silent", "", "info "}) {
        Sink()->SetLevel(2);
        ::testing::internal::CaptureStdout();
        Sink()->MapLogLevel(word);
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Invalid log level\n")) << word;
        EXPECT_EQ(Sink()->GetLevel(), 2u) << word;
    }
    Sink()->SetLevel(9);
    EXPECT_EQ(Sink()->GetLevel(), 5u);
}

TEST_F(SinkTest, GatewayLevelsMapOntoTheProtocolLevels)
{
    const uint64_t expected[] = {0, 1, 2, 1, 3, 7};
    for (uint64_t level = 0; level < 6; ++level)
        EXPECT_EQ(WriteToAbsLog::MapQntlLogLevel(level), expected[level]) << level;
    EXPECT_EQ(WriteToAbsLog::MapQntlLogLevel(6), 3u);
    EXPECT_EQ(WriteToAbsLog::MapQntlLogLevel(UINT64_MAX), 3u);
}

TEST_F(SinkTest, AFullFileGivesWayToANewOne)
{
    LogCapture capture;
    ASSERT_TRUE(Start(LogConfig{5, 100, "info", false}));
    const fs::path first = Sink()->CurrentFileName();
    // 40 bytes a line: the check before the third line finds 80 bytes, the
    // one before the fourth 120, over the limit.
    const std::string text(40 - 34, 'x');
    for (int i = 0; i < 3; ++i)
        ABSLoggable::GetInstance(ABS_INFO) << text << "endabsl";
    EXPECT_EQ(Sink()->CurrentFileName(), first.string());
    _now += std::chrono::seconds(1);
    ABSLoggable::GetInstance(ABS_INFO) << text << "endabsl";
    const fs::path second = NameAt(_now);
    EXPECT_EQ(Sink()->CurrentFileName(), second.string());
    EXPECT_EQ(fs::file_size(first), 120u);
    EXPECT_EQ(fs::file_size(second), 40u);
    EXPECT_EQ(Sink()->Files(), (std::vector<std::string>{first.string(), second.string()}));
}

TEST_F(SinkTest, AtTheMaximumCountTheOldestGoesForEachNewFile)
{
    LogCapture capture;
    const std::vector<fs::path> old = MakeOldFiles(3);
    // A file of another name is not the log's.
    std::ofstream(_folder / "other.log") << "kept\n";
    ASSERT_TRUE(Start(LogConfig{3, 10, "info", false}));
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[1]));
    EXPECT_EQ(GatewayFiles(), (std::vector<fs::path>{old[1], old[2], NameAt(_now)}));
    EXPECT_TRUE(fs::exists(_folder / "other.log"));
}

TEST_F(SinkTest, TenFilesOverAMaximumOfThreeLoseOneForEachNewFile)
{
    LogCapture capture;
    const std::vector<fs::path> old = MakeOldFiles(10);
    ASSERT_TRUE(Start(LogConfig{3, 10, "info", false}));
    EXPECT_EQ(GatewayFiles().size(), 10u);
    EXPECT_FALSE(fs::exists(old[0]));
    // Each line is over the 10 bytes, so the next line starts a file.
    ABSLoggable::GetInstance(ABS_INFO) << "a line longer than ten bytes" << "endabsl";
    for (int i = 1; i <= 3; ++i) {
        _now += std::chrono::seconds(1);
        ABSLoggable::GetInstance(ABS_INFO) << "goes to the next file" << "endabsl";
        EXPECT_FALSE(fs::exists(old[static_cast<size_t>(i)])) << i;
        EXPECT_TRUE(fs::exists(old[static_cast<size_t>(i + 1)])) << i;
        EXPECT_EQ(GatewayFiles().size(), 10u) << i;
    }
}

TEST_F(SinkTest, AGivenNameAlreadyListedIsReopenedAndListedOnce)
{
    LogCapture capture;
    const std::vector<fs::path> old = MakeOldFiles(2);
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
    const std::string current = Sink()->CurrentFileName();
    Sink()->CheckNoOfFiles(current);
    ABSLoggable::GetInstance(ABS_INFO) << "line" << "endabsl";
    EXPECT_EQ(Sink()->CurrentFileName(), current);
    EXPECT_EQ(Sink()->Files(), (std::vector<std::string>{old[0].string(), old[1].string(), current}));
    // No older file was given up for a file that was not new.
    EXPECT_TRUE(fs::exists(old[0]));
    EXPECT_THAT(ReadAll(current), HasSubstr("line\n"));
}

// A flood within one second once grew one file without bound: every file
// over the limit was followed by the same name, opened again for appending.
TEST_F(SinkTest, TheSizeLimitHoldsForFilesFullWithinTheirSecond)
{
    const std::vector<fs::path> old = MakeOldFiles(2);
    ASSERT_TRUE(Start(LogConfig{3, 100, "info", false}));
    const std::string first = Sink()->CurrentFileName();
    ::testing::internal::CaptureStdout();
    // Lines of different shapes, so none is held back as a repeat.
    for (int i = 0; i < 40; ++i)
        ABSLoggable::GetInstance(ABS_INFO) << std::string(1, static_cast<char>('A' + i % 26)) << i << " of a flood"
                                           << "endabsl";
    ::testing::internal::GetCapturedStdout();
    const std::vector<fs::path> files = GatewayFiles();
    EXPECT_EQ(files.size(), 3u);
    // 100 bytes and one line of 49 at most.
    for (const fs::path& file : files)
        EXPECT_LE(fs::file_size(file), 149u) << file;
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_FALSE(fs::exists(first));
    // The names keep age order: the first of the second, then its sequels.
    EXPECT_EQ(Sink()->CurrentFileName(), files.back().string());
    EXPECT_THAT(files.back().filename().string(), ::testing::StartsWith("Gateway.2026-03-04_05-06-07_00"));
    EXPECT_THAT(ReadAll(files.back()), HasSubstr("N39 of a flood\n"));
}

// One record of 15 MiB (a client's "type" field, quoted) was written whole,
// to the file and to the console.
TEST_F(SinkTest, ALongTextIsCutAtTheFixedLengthWithItsWholeLengthMarked)
{
    constexpr size_t Max = WriteToAbsLog::MaxTextBytes;
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* name;
        std::string text;
        size_t kept; // bytes of the text the line keeps
    };
    const Case cases[] = {
        {"a 15 MiB text", "big-type-field:" + std::string(15u << 20, 'q'), Max},
        {"exactly the fixed length", std::string(Max, 'r'), Max},
        // The sequence that spans the cut goes whole.
        {"a character across the cut", std::string(Max - 1, 's') + euro + "tail", Max - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cut = c.text;
        WriteToAbsLog::CutToLineLimit(cut);
        EXPECT_EQ(cut.compare(0, c.kept, c.text, 0, c.kept), 0);
        if (c.kept == c.text.size()) {
            EXPECT_EQ(cut, c.text);
            continue;
        }
        EXPECT_EQ(cut.substr(c.kept), "... [line cut at " + std::to_string(c.kept) + " of " +
                                          std::to_string(c.text.size()) + " bytes]");
    }

    // Through the sink: the file's line is bounded as well.
    ASSERT_TRUE(Start(LogConfig{3, 1 << 30, "info", false}));
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << cases[0].text << "endabsl";
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::string file = ReadAll(Sink()->CurrentFileName());
    for (const std::string& written : {console, file}) {
        EXPECT_LT(written.size(), Max + 200);
        EXPECT_THAT(written, HasSubstr("INFO big-type-field:qqq"));
        EXPECT_THAT(written, HasSubstr("qq... [line cut at 65536 of 15728655 bytes]\n"));
    }
}

// The service's standard output, sent to a file, grew by the size of every
// line the log files took, without a bound.
TEST_F(SinkTest, StandardOutputThatIsAFileKeepsTheLogFilesSizeLimit)
{
    constexpr int Limit = 4096;
    ASSERT_TRUE(Start(LogConfig{3, Limit, "info", false}));
    const fs::path console = _folder / "gateway.console";
    struct Seen {
        const char* mode;
        uintmax_t largest = 0;
        std::string text;
    };
    std::vector<Seen> seen;
    // Nothing is checked while standard output is the file: a failure's
    // report would go there too.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    for (const int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND}) {
        Seen& now = seen.emplace_back(Seen{.mode = flags & O_APPEND ? "appending" : "at its own offset"});
        const int fd = ::open(console.c_str(), flags, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO)
            break;
        ::close(fd);
        for (int i = 0; i < 400; ++i) {
            // Of different shapes, so none is held back as a repeat.
            ABSLoggable::GetInstance(ABS_INFO) << std::string(1, static_cast<char>('A' + i % 26))
                                               << " console flood line " << i << "endabsl";
            now.largest = std::max(now.largest, fs::file_size(console));
        }
        std::fflush(stdout);
        now.text = ReadAll(console);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& now : seen) {
        SCOPED_TRACE(now.mode);
        EXPECT_LE(now.largest, static_cast<uintmax_t>(Limit));
        EXPECT_THAT(now.text, ::testing::StartsWith("Standard output reached the log file size limit and started again\n"));
        EXPECT_THAT(now.text, HasSubstr("console flood line 399\n"));
        // No hole of zeros where the old text was.
        EXPECT_EQ(now.text.find('\0'), std::string::npos);
    }
}

// A peer that makes the gateway log one line per message it sends once
// filled the disk and the console at the rate it sent.
TEST_F(SinkTest, RepeatedLinesAreCountedNotWritten)
{
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
    const std::string file = Sink()->CurrentFileName();
    ::testing::internal::CaptureStdout();
    for (int i = 1000; i < 2000; ++i)
        ABSLoggable::GetInstance(ABS_WARNING) << "Websocket error: read: connection " << i << " reset" << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << "another kind of line" << "endabsl";
    const std::string flood = ::testing::internal::GetCapturedStdout();
    const std::string written = ReadAll(file);
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(written, "Websocket error: read"), LogRepeatLimiter::DefaultLines);
    EXPECT_EQ(count(flood, "Websocket error: read"), LogRepeatLimiter::DefaultLines);
    EXPECT_THAT(written, HasSubstr("INFO another kind of line\n"));

    // Once the interval is over the count comes out ahead of the next line.
    _now += std::chrono::milliseconds(LogRepeatLimiter::DefaultIntervalMs);
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << "later" << "endabsl";
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(ReadAll(file), HasSubstr("WARNING KLOG QN8002W suppressed 900 lines like \"Websocket error: read: "
                                         "connection #### reset\" within 10000 ms\n"));
}

TEST_F(SinkTest, AnOldestFileThatCannotBeDeletedIsReportedAndNeverBlocks)
{
    LogCapture capture;
    // A folder that holds a file cannot be removed as a file can.
    const fs::path stuck = _folder / "Gateway.2000-01-01_00-00-00.log";
    fs::create_directories(stuck / "inside");
    const std::vector<fs::path> old = MakeOldFiles(1);
    ASSERT_TRUE(Start(LogConfig{2, 10, "info", false}));
    EXPECT_THAT(_stdout, HasSubstr("Unable to delete log file " + stuck.string()));
    EXPECT_TRUE(fs::exists(stuck));

    // Dropped from the list: the next new file takes the next oldest.
    _now += std::chrono::seconds(1);
    ABSLoggable::GetInstance(ABS_INFO) << "a line longer than ten bytes" << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << "next" << "endabsl";
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_EQ(Sink()->Files().size(), 2u);
    EXPECT_TRUE(capture.Has(ABS_INFO, "next"));
}

TEST_F(SinkTest, AFailedWriteDoesNotSilenceTheFile)
{
    LogCapture capture;
    ASSERT_TRUE(Start(LogConfig{3, 1 << 20, "info", false}));
    const std::string file = Sink()->CurrentFileName();
    ABSLoggable::GetInstance(ABS_INFO) << "before the disk fills" << "endabsl";

    // A full disk: no byte more fits the file.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    full.rlim_cur = fs::file_size(file);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    ABSLoggable::GetInstance(ABS_INFO) << "while it is full" << "endabsl";
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ABSLoggable::GetInstance(ABS_INFO) << "after space came back" << "endabsl";
    const std::string content = ReadAll(file);
    EXPECT_THAT(content, HasSubstr("INFO before the disk fills\n"));
    EXPECT_THAT(content, HasSubstr("INFO after space came back\n"));
    // Every record still reached the console side.
    EXPECT_EQ(capture.Entries().size(), 3u);
}

TEST_F(SinkTest, WithSyslogNoFileIsMade)
{
    ASSERT_TRUE(Start(LogConfig{3, 10, "debug", true}));
    EXPECT_EQ(Sink()->GetLevel(), 5u);
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_DEBUG) << "to the console" << "endabsl";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2026-03-04 05:06:07:089    DEBUG to the console\n");
    EXPECT_TRUE(GatewayFiles().empty());
    EXPECT_TRUE(Sink()->Files().empty());
}

TEST_F(SinkTest, AFileThatCannotBeOpenedLeavesTheConsole)
{
    LogCapture capture;
    const fs::path missing = _folder / "missing";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Sink()->Init(LogConfig{3, 10, "info", false}, missing));
    ::testing::internal::GetCapturedStdout();
    ABSLoggable::GetInstance(ABS_INFO) << "still logged" << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << "and again" << "endabsl";
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"still logged", "and again"}));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SinkTest, AfterReleaseLinesGoToTheConsoleUntilTheClosedFileIsFull)
{
    ASSERT_TRUE(Start(LogConfig{3, 60, "info", false}));
    const std::string first = Sink()->CurrentFileName();
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << "written to the file" << "endabsl";
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    ABSLoggable::Release();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << "after release" << "endabsl";
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("File :" + first + "Size:: 53\n"));
    EXPECT_THAT(out, HasSubstr("INFO after release\n"));
    EXPECT_EQ(ReadAll(first).find("after release"), std::string::npos);

    // The closed file is enlarged from outside past the limit: the next line
    // opens a new one.
    std::ofstream(first, std::ios::app) << "more than the limit\n";
    _now += std::chrono::seconds(1);
    ::testing::internal::CaptureStdout();
    ABSLoggable::GetInstance(ABS_INFO) << "in a new file" << "endabsl";
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("File :" + first + "Size:: 73\n"));
    EXPECT_NE(Sink()->CurrentFileName(), first);
    EXPECT_THAT(ReadAll(Sink()->CurrentFileName()), HasSubstr("INFO in a new file\n"));

    ::testing::internal::CaptureStdout();
    Sink()->Release();
    Sink()->Release();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Close::Unable to open file\n");
}

TEST_F(SinkTest, InitReadsItsSettingsAndFolderFromTheStore)
{
    SettingsStore store({
        {"/gateway/datapath", _folder.string()},
        {"/gateway/log/enablesyslog", "false"},
        {"/gateway/log/loglevel", "critical"},
        {"/gateway/log/maxlogfiles", "4"},
        {"/gateway/log/maxlogfilesize", "2048"},
    });
    LogCapture capture;
    const uint64_t captureLevel = Sink()->GetLevel();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Sink()->Init());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "LOG LEVEL===critical\n");
    EXPECT_EQ(Sink()->GetLevel(), 3u);
    EXPECT_EQ(Sink()->GetPath(), _folder);
    EXPECT_EQ(GatewayFiles(), std::vector<fs::path>{_folder / "Gateway.2026-03-04_05-06-07.log"});
    Sink()->SetLevel(captureLevel);
}

// Settings from the store that would start a new file for every line are
// refused at start: the file names the setting, the value and the range, and
// the defaults serve, so a line does not make a file of its own.
TEST_F(SinkTest, InitRefusesFileLimitsThatWouldMakeAFileOfEveryLine)
{
    struct Case {
        const char* files;
        const char* size;
        std::vector<std::string> refusals;
    };
    const std::string size = "Setting /gateway/log/maxlogfilesize '";
    const std::string sizeRange = "' is refused: a whole number from 1024 to 2147483647 bytes; 1048576 serves";
    const Case cases[] = {
        {"4", "1", {size + "1" + sizeRange}},
        {"4", "0", {size + "0" + sizeRange}},
        {"0", "1023",
         {"Setting /gateway/log/maxlogfiles '0' is refused: a whole number from 1 to 2147483647; 5 serves",
          size + "1023" + sizeRange}},
        // Read whole: neither the leading number nor a rounding of it.
        {"three", "0.5",
         {"Setting /gateway/log/maxlogfiles 'three' is refused: a whole number from 1 to 2147483647; 5 serves",
          size + "0.5" + sizeRange}},
        {" 4", "2048 bytes",
         {"Setting /gateway/log/maxlogfiles ' 4' is refused: a whole number from 1 to 2147483647; 5 serves",
          size + "2048 bytes" + sizeRange}},
        {"4", "1024", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.files) + " files of " + c.size);
        const TempFolder folder{"qcvgtwy_log_limits"};
        SettingsStore store({
            {"/gateway/datapath", folder.Path().string()},
            {"/gateway/log/enablesyslog", "false"},
            {"/gateway/log/loglevel", "info"},
            {"/gateway/log/maxlogfiles", c.files},
            {"/gateway/log/maxlogfilesize", c.size},
        });
        LogCapture capture;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(Sink()->Init());
        // A second apart, so that each new file would have a name of its own.
        for (int i = 0; i < 5; ++i) {
            _now += std::chrono::seconds(1);
            ABSLoggable::GetInstance(ABS_INFO) << "line " << i << "endabsl";
        }
        ::testing::internal::GetCapturedStdout();
        std::size_t files = 0;
        std::string written;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            ++files;
            written += ReadAll(entry.path());
        }
        EXPECT_EQ(files, 1u) << "five short lines share one file";
        for (const std::string& refusal : c.refusals) {
            EXPECT_TRUE(capture.Has(ABS_WARNING, refusal)) << refusal;
            EXPECT_NE(written.find(refusal), std::string::npos) << "in the file too: " << refusal;
        }
        EXPECT_EQ(capture.Count("is refused"), c.refusals.size());
        Sink()->Release();
    }
}

TEST_F(SinkTest, InitWithoutUsableSettingsKeepsTheConsole)
{
    struct Case {
        const char* label;
        std::vector<SettingsStore::Setting> settings;
    };
    const Case cases[] = {
        {"missing", {{"/gateway/datapath", "/tmp"}}},
    };
    for (const Case& c : cases) {
        SettingsStore store(c.settings);
        LogCapture capture;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(Sink()->Init()) << c.label;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Log config is not present\n") << c.label;
        ABSLoggable::GetInstance(ABS_INFO) << "still logged" << "endabsl";
        EXPECT_TRUE(capture.Has(ABS_INFO, "still logged")) << c.label;
        EXPECT_TRUE(Sink()->CurrentFileName().empty()) << c.label;
    }
}

// A level that is no level word is refused by name, and the default level
// serves and is said, in the log file too.
TEST_F(SinkTest, InitRefusesALevelItDoesNotKnow)
{
    for (const std::string& level : {std::string("verbose"), std::string("INFO"), std::string("\0\n", 2)}) {
        SCOPED_TRACE(level);
        const TempFolder folder{"qcvgtwy_log_level"};
        SettingsStore store({
            {"/gateway/datapath", folder.Path().string()},
            {"/gateway/log/enablesyslog", "false"},
            {"/gateway/log/loglevel", level},
            {"/gateway/log/maxlogfiles", "4"},
            {"/gateway/log/maxlogfilesize", "4096"},
        });
        Sink()->SetLevel(ABS_DEBUG);
        LogCapture capture;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(Sink()->Init());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Sink()->GetLevel(), static_cast<uint64_t>(ABS_INFO));
        const std::string refusal = "Setting /gateway/log/loglevel '" + Quintrel::LogEscaped(level, Quintrel::LogEscapeStyle::Hex) +
                                    "' is refused: one of error, warning, critical, info, default, debug or all; "
                                    "info serves";
        EXPECT_TRUE(capture.Has(ABS_WARNING, refusal)) << refusal;
        EXPECT_EQ(out.find(std::string(1, '\0')), std::string::npos) << "no control character reaches the console";
        Sink()->Release();
    }
}

} // namespace
