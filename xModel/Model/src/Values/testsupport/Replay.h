#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace XModel::testsupport {

// What one run of a fuzz target's body over an input found: how many times
// the input went all the way through (parsed, and its round trip made), and
// every invariant that did not hold. The fuzzer runs the body without one,
// and a broken invariant aborts; the replay of the seed corpora in the test
// run passes one and checks it, so a broken invariant fails a test instead
// of the test program.
struct Replay {
    int taken = 0;
    std::vector<std::string> broken;
};

namespace replaydetail {
inline thread_local Replay* current = nullptr;
}

// The replay a body reports to, for its duration (none: the fuzzer's run).
class ReplayScope {
public:
    explicit ReplayScope(Replay* replay) : previous_(replaydetail::current) { replaydetail::current = replay; }
    ~ReplayScope() { replaydetail::current = previous_; }
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;

private:
    Replay* previous_;
};

// An invariant that did not hold: recorded in the replay, or the fuzzer's
// crash.
inline void brokenInvariant(const std::string& what)
{
    if (replaydetail::current == nullptr) {
        std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
        std::abort();
    }
    replaydetail::current->broken.push_back(what);
}

inline void requireAt(bool holds, const char* condition, const char* file, int line)
{
    if (!holds)
        brokenInvariant(std::string(condition) + " (" + file + ":" + std::to_string(line) + ")");
}

// The input went all the way through.
inline void inputTaken()
{
    if (replaydetail::current != nullptr)
        ++replaydetail::current->taken;
}

} // namespace XModel::testsupport

// An invariant of a fuzz target's body, named by its text and line.
#define REPLAY_REQUIRE(condition) ::XModel::testsupport::requireAt((condition), #condition, __FILE__, __LINE__)
