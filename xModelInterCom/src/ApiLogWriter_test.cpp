/*
 * Checks how the interop layer's log lines are built, filtered and delivered, and how runExport
 * turns exceptions into failure values. An ApiLogScope turns the writer on for a block, with an
 * optional threshold, and reads the buffered lines back. The callback and the list of heard lines
 * outlive a single test, so a test that listens clears the list first and takes its callback away
 * again before it ends.
 */
#include "ApiLogWriter.h"

#include "Exceptions/XModelException.h"
#include "ExportFrame.h"
#include "Log/Log.h"
#include "testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::takeText;

std::vector<std::pair<std::string, std::int32_t>> heard;
// A plain function whose arguments carry no context, hence the global list. The line is copied, so
// it need not outlive the call.
void hear(const char* line, std::int32_t priority)
{
    heard.emplace_back(line, priority);
}

TEST(ApiLogWriterTest, FormatsEveryLevelWithTheInteropPrefix)
{
    ApiLogScope log;
    Log::message(apiLogWriter(), Log::Info, "Api").stream() << "libX: handle: 2";
    Log::message(apiLogWriter(), Log::Error, "").stream() << "body";
    Log::message(apiLogWriter(), Log::Trace, "Api").stream() << "t";
    EXPECT_EQ(log.lines(), "[Interop:Api]  Info: libX: handle: 2\n[Interop:]  Error: body\n[Interop:Api]  Trace: t\n");
    // A second extraction finds nothing.
    EXPECT_EQ(takeText(libApiLoggingExtract()), "");
}

TEST(ApiLogWriterTest, DisabledWriterKeepsNothing)
{
    {
        // Opened and closed at once, the scope leaves the writer off, so neither the callback nor
        // the buffer gets the errors below.
        ApiLogScope log;
    }
    libApiLoggingCallback(&hear);
    heard.clear();
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "dropped";
    libApiLoggingCallback(nullptr);
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "dropped";
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(takeText(libApiLoggingExtract()), "");
}

TEST(ApiLogWriterTest, CallbackHearsThePriorityNotTheLevelAndBufferStaysEmpty)
{
    ApiLogScope log(100);
    heard.clear();
    libApiLoggingCallback(&hear);
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "e";
    Log::message(apiLogWriter(), Log::Info, "Api").stream() << "i";
    // At a threshold of 100 Info passes and Trace does not; the callback is given that 100 for
    // Error and Info alike.
    Log::message(apiLogWriter(), Log::Trace, "Api").stream() << "below";
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], (std::pair<std::string, std::int32_t>{"[Interop:Api]  Error: e", 100}));
    EXPECT_EQ(heard[1], (std::pair<std::string, std::int32_t>{"[Interop:Api]  Info: i", 100}));
    EXPECT_EQ(log.lines(), "");
    // Back to the buffer once the callback is taken away.
    libApiLoggingCallback(nullptr);
    Log::message(apiLogWriter(), Log::Info, "Api").stream() << "buffered";
    EXPECT_EQ(log.lines(), "[Interop:Api]  Info: buffered\n");
}

// The frame, on the exceptions a model call may meet.
TEST(ExportFrameTest, EveryExceptionBecomesTheFailureValueAndOneErrorLine)
{
    struct Case {
        const char* name;
        void (*raise)();
        const char* tail;
    };
    const Case cases[] = {
        {"bad_cast", [] { throw std::bad_cast(); }, ", exception: std::bad_cast"},
        {"invalid_argument", [] { throw std::invalid_argument("stoi"); }, ", exception: stoi"},
        {"model exception", [] { throw XModelException("Context not found"); }, ", exception: Context not found"},
        {"not a standard exception", [] { throw 42; }, ", exception: unknown exception"},
        {"refusal", [] { throw Interop::notFound(); }, ", error: not found"},
    };
    for (const Case& c : cases) {
        ApiLogScope log;
        // The return is not reached, since every raise throws; a 1 in the result would mean the
        // exception was lost. The statement's text shows in the Info line, not in the Error line.
        const int result = Interop::runExport({"libProbe", 7}, [&]() -> int { c.raise(); return 1; },
                                              [](std::ostream& out) { out << ", name: n"; });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(log.lines(), "[Interop:Api]  Info: libProbe: handle: 7, name: n\n[Interop:Api]  Error: libProbe: "
                               "handle: 7" + std::string(c.tail) + "\n")
            << c.name;
    }
    ApiLogScope log;
    // For a record the failure value is an empty one, not null, and the caller must free it.
    XData* empty = Interop::runExport({"libProbe", 1}, []() -> XData* { throw std::runtime_error("x"); });
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    EXPECT_EQ(empty->data, nullptr);
    libXDataFreePointer(empty);
    EXPECT_FALSE(Interop::runExport({"libProbe", 1}, []() -> bool { throw std::runtime_error("x"); }));
}

TEST(ExportFrameTest, StatementIsNotFormattedWhenItWouldBeDropped)
{
    int formatted = 0;
    auto count = [&](std::ostream&) { ++formatted; };
    {
        // 400 drops the default Info but lets Error through, so only the second call formats its
        // statement.
        ApiLogScope log(400);
        Interop::runExport({"libProbe", 1}, [] { return 1; }, count);
        EXPECT_EQ(formatted, 0);
        EXPECT_EQ(log.lines(), "");
        Interop::runExport({"libProbe", 1, Log::Error}, [] { return 1; }, count);
        EXPECT_EQ(formatted, 1);
        EXPECT_EQ(log.lines(), "[Interop:Api]  Error: libProbe: handle: 1\n");
    }
    // With the scope gone even an Error is dropped, so the count stays at 1.
    Interop::runExport({"libProbe", 1, Log::Error}, [] { return 1; }, count);
    EXPECT_EQ(formatted, 1);
}

} // namespace
} // namespace XModel
