/*
 * Exercises the logging library from single messages up to the process-wide writer. The tests
 * mostly send a message through a writer and compare what a Collect kept, one "channel|level|body"
 * string for each message. A message is built by streaming into a handle and is delivered when
 * that handle is destroyed, so the expectations depend on where a statement or block ends. The
 * later tests cover standard output and error, the shared global writer and the text helpers for
 * progress and shortened lists.
 */
#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel {
namespace {

// A writer that a test adds to the process-wide writer stays there, and every
// thread that logs afterwards, in any later test, writes to it.
class Collect : public Log::Writer {
public:
    explicit Collect(std::string name = {}) : Log::Writer(std::move(name)) {}
    void write(const Log::Message& m) override
    {
        // The line is built before the lock is taken, so the mutex covers only the append.
        std::string line = m.channel() + "|" + Log::levelName(m.level()) + "|" + m.body();
        std::lock_guard held(mutex_);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;

private:
    std::mutex mutex_;
};

// Adds nothing but a distinct type, so a test can offer a writer with the same empty name and
// another class.
class OtherCollect : public Collect {};

TEST(LogMessage, ReachesItsWriterOnceWhenTheStatementEnds)
{
    Collect w;
    {
        // The handle lives until the inner block closes, which lets the test look at the writer
        // before delivery.
        auto handle = w.createMessage(Log::Info, "Api");
        handle.stream() << "opened " << 42;
        EXPECT_TRUE(w.lines.empty()) << "nothing before the statement ends";
        // A copy carries the text but no writer, so its own end delivers nothing; the final
        // comparison would otherwise show "opened 42" twice.
        const Log::Message copy(handle.message());
        EXPECT_EQ(copy.body(), "opened 42");
        EXPECT_EQ(copy.writer(), nullptr);
    }
    // Here the handle is a temporary that dies at the semicolon, so the message is already written
    // on the next line. The empty channel leaves nothing before the first bar.
    w.message(Log::Error, "").stream() << "x";
    EXPECT_EQ(w.lines, (std::vector<std::string>{"Api|Info|opened 42", "|Error|x"}));
}

TEST(LogFormat, ChannelAndLevelPrefixes)
{
    // Only Error and Warning put their level name in the text, and an empty channel drops the
    // bracketed prefix with its two spaces.
    const struct {
        int level;
        const char* channel;
        const char* text;
    } cases[] = {
        {Log::Error, "Api", "[Api]  Error: body"},
        {Log::Warning, "Api", "[Api]  Warning: body"},
        {Log::Info, "", "body"},
        {Log::Debug, "X", "[X]  body"},
    };
    for (const auto& c : cases) {
        Log::Message m(c.level, c.channel, nullptr);
        m.stream() << "body";
        EXPECT_EQ(Log::defaultFormat(m), c.text);
    }
}

TEST(MultiLogWriter, RefusesDuplicatesWithADebugMessageToThoseAlreadyThere)
{
    auto multi = std::make_shared<Log::MultiLogWriter>();
    auto first = std::make_shared<Collect>();
    multi->addWriter(first);
    multi->addWriter(first);                              // the same writer
    multi->addWriter(std::make_shared<Collect>());        // same class, same (empty) name
    multi->addWriter(std::make_shared<Collect>("file"));  // another name
    multi->addWriter(std::make_shared<OtherCollect>());   // another class
    multi->addWriter(nullptr);
    multi->addWriter(multi);
    auto inner = std::make_shared<Log::MultiLogWriter>();
    multi->addWriter(inner);
    multi->addWriter(std::make_shared<Log::MultiLogWriter>()); // multi-writers are never the same
    // The five are first, the one named "file", the OtherCollect, inner and the last multi-writer.
    // The null pointer and the multi-writer itself are left out without a message.
    EXPECT_EQ(multi->writerCount(), 5u);
    // Two refusals, the repeated pointer and the second unnamed Collect, give two equal lines.
    EXPECT_EQ(first->lines, (std::vector<std::string>(2, "MultiLogWriter|Debug|Attempt to add duplicate log writer.")));
    first->lines.clear();
    multi->message(Log::Info, "c").stream() << "t";
    EXPECT_EQ(first->lines, (std::vector<std::string>{"c|Info|t"}));
}

TEST(FilteredLogWriter, RoutesByPredicateAndSwallowsForAnEmptySide)
{
    auto yes = std::make_shared<Collect>();
    auto no = std::make_shared<Collect>();
    // A match on either the channel or the level is enough: "a" passes by its channel although it
    // is Debug, "b" passes by its level, and "c" fails both and goes to the other side.
    const auto pred = [](const Log::Message& m) {
        return m.channel().find("IterativePack") != std::string::npos || m.level() >= Log::Info;
    };
    Log::FilteredLogWriter f(yes, pred, no);
    f.message(Log::Debug, "IterativePack2").stream() << "a";
    f.message(Log::Info, "x").stream() << "b";
    f.message(Log::Debug, "x").stream() << "c";
    EXPECT_EQ(yes->lines.size(), 2u);
    EXPECT_EQ(no->lines, (std::vector<std::string>{"x|Debug|c"}));
    // The message satisfies the predicate, so it belongs to the empty side and vanishes; it must
    // not fall through to the other writer, whose count stays at 1.
    Log::FilteredLogWriter half(nullptr, pred, no);
    half.message(Log::Info, "x").stream() << "dropped";
    EXPECT_EQ(no->lines.size(), 1u);
    // A null pointer comes back as a usable writer, so callers can log without testing for null.
    auto null = Log::writerOrNull(nullptr);
    ASSERT_TRUE(null);
    null->message(Log::Error, "x").stream() << "gone";
}

TEST(StdOutLogWriter, InfoToStandardOutputWarningsToStandardError)
{
    Log::StdOutLogWriter w(Log::defaultFormat);
    // Both streams are captured before the first message, so a line sent to the wrong one shows up
    // in the comparison.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    w.message(Log::Debug, "").stream() << "plain";
    w.message(Log::Warning, "Api").stream() << "careful";
    // The line break comes from the writer, since the formatted text itself has none.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Api]  Warning: careful\n");
}

TEST(GlobalWriter, ASecondWriterOfTheSameClassAndNameIsRefused)
{
    testsupport::LogCapture capture;
    // Counted after the capture exists, because the first capture in a process adds its relay to
    // the global writer. Counted earlier, the total could rise by two instead of one.
    const std::size_t before = Log::globalWriter().writerCount();
    auto kept = std::make_shared<Collect>("console");
    Log::addGlobalWriter(kept);
    Log::addGlobalWriter(std::make_shared<Collect>("console"));
    EXPECT_EQ(Log::globalWriter().writerCount(), before + 1);
    EXPECT_TRUE(capture.contains("Attempt to add duplicate log writer."));
    // The writer already accepted is told of the refusal, and that is the first line it receives.
    EXPECT_EQ(kept->lines, (std::vector<std::string>{"MultiLogWriter|Debug|Attempt to add duplicate log writer."}));
    Log::globalMessage(Log::Info, "Api").stream() << "through the process-wide writer";
    EXPECT_TRUE(capture.contains("through the process-wide writer"));
    EXPECT_EQ(kept->lines.back(), "Api|Info|through the process-wide writer");
    kept->setEnabled(0); // the writers of the library do not consult it
    Log::globalMessage(Log::Info, "Api", "still written");
    EXPECT_EQ(kept->lines.back(), "Api|Info|still written");
}

TEST(LogText, ProgressAndFirstEntries)
{
    // The bar has 21 cells, at least one of them filled, with an equals sign in the middle cell
    // until the filling reaches it: 0 fills 1 cell, 0.5 fills 11 and 1 fills all 21.
    EXPECT_EQ(Log::progressBar(0), " [|---------=----------] ");
    EXPECT_EQ(Log::progressBar(0.5), " [|||||||||||----------] ");
    EXPECT_EQ(Log::progressBar(1), " [|||||||||||||||||||||] ");
    // One decimal, padded on the left to five characters, so that successive values line up.
    EXPECT_EQ(Log::progressText(0.5), " 50.0");
    EXPECT_EQ(Log::progressText(1), "100.0");
    EXPECT_EQ(Log::progressText(0.05), "  5.0");
    const std::vector<std::string> three{"a", "b", "c"};
    // The limit counts real entries, so a shortened list has one more element for the dots; a list
    // exactly at the limit is returned without them.
    EXPECT_EQ(Log::firstEntries(three, 2), (std::vector<std::string>{"a", "b", "..."}));
    EXPECT_EQ(Log::firstEntries({"a", "b"}, 2), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace XModel
