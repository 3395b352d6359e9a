#include "Exports/ExportFrame.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

// The frame, on the exceptions a model call may meet; a call that asks
// for it repeats the arguments in its exception statements (not in its
// refusals) and names an unknown exception its own way.
TEST(ExportFrameTest, EveryExceptionBecomesTheFailureValueAndOneErrorLine)
{
    struct Case {
        const char* name;
        void (*raise)();
        const char* tail;
        const char* repeated;
    };
    const Case cases[] = {
        {"bad_cast", [] { throw std::bad_cast(); }, ", exception: std::bad_cast", ", name: n, exception: std::bad_cast"},
        {"invalid_argument", [] { throw std::invalid_argument("stoi"); }, ", exception: stoi",
         ", name: n, exception: stoi"},
        {"model exception", [] { throw XModelException("Context not found"); }, ", exception: Context not found",
         ", name: n, exception: Context not found"},
        {"not a standard exception", [] { throw 42; }, ", exception: unknown exception", ", name: n, exception: ..."},
        {"refusal", [] { throw Interop::notFound(); }, ", error: not found", ", error: not found"},
    };
    Interop::ExportCall repeating{"libProbe", 7};
    repeating.repeatArguments = true;
    repeating.unknownException = "...";
    for (const Case& c : cases) {
        for (const Interop::ExportCall& call : {Interop::ExportCall{"libProbe", 7}, repeating}) {
            // Above Trace: once an export has joined the API log to the
            // process log (as the context exports do), a model exception's
            // own Trace line on "XModelException" reaches it too, and
            // whether one has depends on the tests run before.
            ApiLogScope log(Log::Debug);
            const int result = Interop::runExport(call, [&]() -> int { c.raise(); return 1; },
                                                  [](std::ostream& out) { out << ", name: n"; });
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(log.lines(), "[Interop:Api]  Info: libProbe: handle: 7, name: n\n[Interop:Api]  Error: libProbe: "
                                   "handle: 7" + std::string(call.repeatArguments ? c.repeated : c.tail) + "\n")
                << c.name << (call.repeatArguments ? " repeating" : "");
        }
    }
    ApiLogScope log;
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
        ApiLogScope log(400);
        Interop::runExport({"libProbe", 1}, [] { return 1; }, count);
        EXPECT_EQ(formatted, 0);
        EXPECT_EQ(log.lines(), "");
        Interop::runExport({"libProbe", 1, Log::Error}, [] { return 1; }, count);
        EXPECT_EQ(formatted, 1);
        EXPECT_EQ(log.lines(), "[Interop:Api]  Error: libProbe: handle: 1\n");
    }
    Interop::runExport({"libProbe", 1, Log::Error}, [] { return 1; }, count);
    EXPECT_EQ(formatted, 1);
}

} // namespace
} // namespace XModel
