/*
 * Feeds command lines to one console session and compares the lines it puts out after each.
 */
#include "Console/testsupport/ZConsoleSession.h"

#include <gtest/gtest.h>

namespace XModel {
namespace zconsole_session_test {

using Lines = std::vector<std::string>;

TEST(ZConsoleSession, RunsTheElementOperationsFromLines)
{
    testsupport::ZConsoleSession session;
    // The steps share one session, so their order matters. Setting Gain to 4 publishes while
    // subscribed; setting 4 again changes nothing and gives only "ok", as does setting 5 after
    // "unsub".
    const struct {
        const char* line;
        Lines output;
    } steps[] = {
        {"ls /Mixer", {"..", "Bus <CHILD>", "Gain 1", "Trim 1", "*", "mix"}},
        {"get /Mixer/Gain/.max", {"get /Mixer/Gain/.max 10"}},
        {"sub /Mixer/Gain", {"sub /Mixer/Gain"}},
        {"set /Mixer/Gain 4", {"pub /Mixer/Gain 4", "ok"}},
        {"set /Mixer/Gain 4", {"ok"}},
        {"bump /Mixer/Gain 0", {"ok"}},
        {"unsub /Mixer/Gain", {}},
        {"set /Mixer/Gain 5", {"ok"}},
        {"get /Mixer/Nope", {"error: Child object not found"}},
        {"LS /", {"error: unknown verb LS"}},
        {"descriptor /Mixer/Gain nows use_", {}},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(session.handle(step.line));
        const Lines out = session.takeOutput();
        // Only the start of a descriptor is compared: "_access" comes first in name order.
        if (std::string(step.line).rfind("descriptor", 0) == 0) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].rfind("{\"_access\":\"rw\"", 0), 0u) << out[0];
            continue;
        }
        EXPECT_EQ(out, step.output) << step.line;
    }
    // An overlong line is answered with an error but keeps the session going; "exit" makes handle
    // return false.
    EXPECT_TRUE(session.handle(std::string(5000, 'x')));
    EXPECT_EQ(session.takeOutput(), (Lines{"error: line too long"}));
    EXPECT_FALSE(session.handle("exit"));
}

} // namespace zconsole_session_test
} // namespace XModel
