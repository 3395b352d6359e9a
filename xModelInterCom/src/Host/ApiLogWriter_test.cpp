/*
 * Sends messages straight to the process-wide writer and checks what comes out in buffer mode and
 * in callback mode. Every test works on the same shared writer and its one callback slot, so a
 * test that installs hear sets the callback back to null before it ends.
 */
#include "Host/ApiLogWriter.h"

#include "Log/Log.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::takeText;

// The callback has no context argument, so its lines land in this shared vector; a test clears it
// before it sends.
std::vector<std::pair<std::string, std::int32_t>> heard;
void hear(const char* line, std::int32_t priority)
{
    // The line is copied because the writer passes a pointer into a temporary string that is gone
    // once the callback returns.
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
        ApiLogScope log;
    }
    libApiLoggingCallback(&hear);
    heard.clear();
    // One message with the callback set and one without: the writer tests its switch before it
    // picks either route, so both are dropped.
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "dropped";
    libApiLoggingCallback(nullptr);
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "dropped";
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(takeText(libApiLoggingExtract()), "");
}

TEST(ApiLogWriterTest, CallbackHearsEachLinesOwnLevelAndBufferStaysEmpty)
{
    ApiLogScope log(100);
    heard.clear();
    libApiLoggingCallback(&hear);
    Log::message(apiLogWriter(), Log::Error, "Api").stream() << "e";
    Log::message(apiLogWriter(), Log::Info, "Api").stream() << "i";
    Log::message(apiLogWriter(), Log::Trace, "Api").stream() << "below";
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], (std::pair<std::string, std::int32_t>{"[Interop:Api]  Error: e", Log::Error}));
    EXPECT_EQ(heard[1], (std::pair<std::string, std::int32_t>{"[Interop:Api]  Info: i", Log::Info}));
    // A line given to the callback never reaches the buffer as well.
    EXPECT_EQ(log.lines(), "");
    // Back to the buffer once the callback is taken away.
    libApiLoggingCallback(nullptr);
    Log::message(apiLogWriter(), Log::Info, "Api").stream() << "buffered";
    EXPECT_EQ(log.lines(), "[Interop:Api]  Info: buffered\n");
}

} // namespace
} // namespace XModel
