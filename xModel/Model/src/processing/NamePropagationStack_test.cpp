/*
 * Checks NamePropagationStack on small hand-wired graphs and on long chains. Graph plays the
 * parameters: its handler records the key and writes the keys wired to it back into the stack, so
 * a test can compare the order handled, the cycles reported and the guards left over. The last
 * test runs runChain on a thread with a small stack, to show that a chain's length does not cost
 * call stack.
 */
#include "processing/NamePropagationStack.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace NamePropagationStack_test {

using XModel::signalnaming::NamePropagationStack;

// Keys are small integers dressed as parameter identities; `wiring` says
// which keys a change of a key writes, in order.
struct Graph {
    std::map<std::intptr_t, std::vector<std::intptr_t>> wiring;
    std::vector<std::intptr_t> handled;
    std::vector<std::intptr_t> cycles;
    // -1 matches no key used here, so the handler throws only when a test sets another value.
    std::intptr_t throwAt = -1;
    // Both callbacks hold this Graph's address, so a Graph must stay where it was built.
    NamePropagationStack stack{[this](NamePropagationStack::Key key, bool) { handle(key); },
                               [this](NamePropagationStack::Key key) { cycles.push_back(id(key)); }};

    static NamePropagationStack::Key key(std::intptr_t n) { return reinterpret_cast<NamePropagationStack::Key>(n); }
    static std::intptr_t id(NamePropagationStack::Key k) { return reinterpret_cast<std::intptr_t>(k); }

    void handle(NamePropagationStack::Key k)
    {
        handled.push_back(id(k));
        if (id(k) == throwAt)
            throw std::runtime_error("handler failed");
        // A key without wiring gets an empty list from operator[] and so ends its branch.
        for (const std::intptr_t to : wiring[id(k)])
            stack.changed(key(to), true);
    }
};

TEST(NamePropagationStack, HandlesWritesDepthFirstInTheOrderTheyWereMade)
{
    Graph g;
    // 4 is queued while 2 is handled and so comes before 3, though 3 was written earlier.
    g.wiring = {{1, {2, 3}}, {2, {4}}, {3, {5}}};
    g.stack.changed(Graph::key(1), true);
    EXPECT_EQ(g.handled, (std::vector<std::intptr_t>{1, 2, 4, 3, 5}));
    EXPECT_TRUE(g.cycles.empty());
    EXPECT_FALSE(g.stack.running());
}

TEST(NamePropagationStack, FeedbackLoopIsReportedOnceAndEnds)
{
    Graph g;
    // 3 writes 1 while 1, 2 and 3 are on the chain; 1 is refused and 4 still runs.
    g.wiring = {{1, {2}}, {2, {3}}, {3, {1, 4}}};
    g.stack.changed(Graph::key(1), true);
    EXPECT_EQ(g.cycles, (std::vector<std::intptr_t>{1}));
    // The branch that came back stops; the rest goes on.
    EXPECT_EQ(g.handled, (std::vector<std::intptr_t>{1, 2, 3, 4}));
    EXPECT_FALSE(g.stack.onChain(Graph::key(1)));
}

TEST(NamePropagationStack, TwoPathsToOneKeyAreNoCycle)
{
    Graph g;
    // 4 has left the chain with 2's branch by the time 3 writes it, so it is handled twice.
    g.wiring = {{1, {2, 3}}, {2, {4}}, {3, {4}}};
    g.stack.changed(Graph::key(1), true);
    EXPECT_EQ(g.handled, (std::vector<std::intptr_t>{1, 2, 4, 3, 4}));
    EXPECT_TRUE(g.cycles.empty());
}

TEST(NamePropagationStack, OnlyTheCurrentChainIsGuarded)
{
    Graph g;
    std::vector<bool> seen;
    // A stack of its own, as Graph's handler drops valueChanged; g only collects the cycles.
    NamePropagationStack stack(
        [&](NamePropagationStack::Key k, bool valueChanged) {
            seen.push_back(valueChanged);
            // While 2 is handled, 1 and 2 are on the chain and 3 is not.
            if (Graph::id(k) == 2) {
                EXPECT_TRUE(stack.onChain(Graph::key(1)));
                EXPECT_TRUE(stack.onChain(Graph::key(2)));
                EXPECT_FALSE(stack.onChain(Graph::key(3)));
            }
            if (Graph::id(k) == 1) {
                stack.changed(Graph::key(2), false);
                stack.changed(Graph::key(2), true);
            }
        },
        [&](NamePropagationStack::Key k) { g.cycles.push_back(Graph::id(k)); });
    stack.changed(Graph::key(1), true);
    // The second write of 2 comes after the first one's handling ended.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(g.cycles.empty());
}

TEST(NamePropagationStack, ExceptionEndsThePropagationAndReleasesEveryGuard)
{
    Graph g;
    g.wiring = {{1, {2}}, {2, {3}}, {3, {4}}};
    // 3 throws before it writes 4, with 1, 2 and 3 on the chain.
    g.throwAt = 3;
    EXPECT_THROW(g.stack.changed(Graph::key(1), true), std::runtime_error);
    EXPECT_FALSE(g.stack.running());
    for (std::intptr_t n = 1; n <= 4; ++n)
        EXPECT_FALSE(g.stack.onChain(Graph::key(n))) << n;
    // The same keys propagate again afterwards, without a cycle report.
    g.throwAt = -1;
    g.handled.clear();
    g.stack.changed(Graph::key(1), true);
    EXPECT_EQ(g.handled, (std::vector<std::intptr_t>{1, 2, 3, 4}));
    EXPECT_TRUE(g.cycles.empty());
}

struct ChainRun {
    std::intptr_t stages = 0;
    std::size_t handled = 0;
    std::size_t cycles = 0;
};

void* runChain(void* arg)
{
    auto* run = static_cast<ChainRun*>(arg);
    // The handler reads this pointer through a reference, so it sees the address stored after
    // construction; that must happen before the first change.
    NamePropagationStack* self = nullptr;
    NamePropagationStack stack(
        [&](NamePropagationStack::Key k, bool) {
            ++run->handled;
            const auto n = reinterpret_cast<std::intptr_t>(k);
            // Keys run from 1 to stages and the last writes nothing, so the handler runs exactly
            // stages times.
            if (n < run->stages)
                self->changed(reinterpret_cast<NamePropagationStack::Key>(n + 1), true);
        },
        [&](NamePropagationStack::Key) { ++run->cycles; });
    self = &stack;
    stack.changed(reinterpret_cast<NamePropagationStack::Key>(std::intptr_t{1}), true);
    return nullptr;
}

// A worker thread's stack is far smaller than the main thread's; the chain
// must not need stack in proportion to its length.
TEST(NamePropagationStack, LongChainsRunOnAOneMegabyteThreadStack)
{
    // With 200000 stages, 1048576 bytes leave about 5 per stage, too few for a nested call each.
    for (const std::intptr_t stages : {std::intptr_t{1000}, std::intptr_t{200000}}) {
        ChainRun run;
        run.stages = stages;
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{1} << 20), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, &runChain, &run), 0);
        // The thread writes into this loop body's `run`, so it must end before the counts are read
        // or `run` goes out of scope.
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(run.handled, static_cast<std::size_t>(stages));
        EXPECT_EQ(run.cycles, 0u);
    }
}

} // namespace NamePropagationStack_test
