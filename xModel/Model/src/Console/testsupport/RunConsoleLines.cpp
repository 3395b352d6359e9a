/*
 * Runs a script of console lines through an interpreter and aborts the process, naming the line,
 * as soon as one lets an exception out or answers with too much output.
 */
#include "Console/testsupport/RunConsoleLines.h"

#include "Console/testsupport/ZConsoleSession.h"
#include "Values/testsupport/SeedCorpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace XModel::testsupport {

namespace {

// No line of the fixture's design lists more members than this.
constexpr std::size_t kMostOutputLines = 4096;

[[noreturn]] void fail(const std::string& line, const char* why)
{
    std::fprintf(stderr, "console line %.200s: %s\n", line.c_str(), why);
    std::abort();
}

} // namespace

int runConsoleLines(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), std::min(size, kConsoleLinesCap));
    // A new session for each call keeps values and subscriptions set by one input from affecting
    // the next.
    ZConsoleSession session;
    for (const std::string& line : linesOf(input, input.size() + 1)) {
        bool more = true;
        try {
            more = session.handle(line);
        } catch (const std::exception& e) {
            fail(line, e.what());
        } catch (...) {
            fail(line, "an exception that is no std::exception");
        }
        // Taking the output also empties it, so the limit applies to each line alone, and the last
        // line is checked before the loop ends.
        if (session.takeOutput().size() > kMostOutputLines)
            fail(line, "more output than the design has members");
        if (!more)
            break;
    }
    return 0;
}

} // namespace XModel::testsupport
