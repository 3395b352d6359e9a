// Threads meeting in the process-wide writer and the script manager; run
// under ThreadSanitizer as well (see the build-tsan folder of the tests).
#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace context_threads_test {

// Counts the messages it receives. The counter is atomic because messages come from several
// threads; relaxed order is enough, as the count guards no other data.
class CountingWriter : public Log::Writer {
public:
    explicit CountingWriter(std::string name) : Log::Writer(std::move(name)) {}
    void write(const Log::Message&) override { count.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> count{0};
};

// Two threads log without pause while a third makes and destroys contexts, each bringing one more
// writer. The process-wide list of writers thus grows while it is being used.
TEST(ContextThreads, ContextsAddWritersWhileOtherThreadsLog)
{
    constexpr int kContexts = 200;
    std::atomic<bool> done{false};
    std::atomic<int> logged{0};
    auto logger = [&](int id) {
        while (!done.load()) {
            Log::globalMessage(Log::Debug, "Thread").stream() << "thread " << id;
            logged.fetch_add(1);
        }
    };
    std::vector<std::shared_ptr<CountingWriter>> writers;
    for (int i = 0; i < kContexts; ++i)
        writers.push_back(std::make_shared<CountingWriter>("threads " + std::to_string(i)));
    // Other cases in the same program may have added writers already, so only the growth is
    // checked.
    const std::size_t before = Log::globalWriter().writerCount();

    std::thread a(logger, 1), b(logger, 2);
    std::thread maker([&] {
        for (int i = 0; i < kContexts; ++i) {
            // Root and child end with each turn of the loop, yet their writer stays in the
            // process-wide one: 200 turns add 200 writers.
            auto root = std::make_shared<LibContext>(writers[static_cast<std::size_t>(i)]);
            LibContext child(nullptr, root);
            child.initialize();
        }
    });
    maker.join();
    // Let the loggers reach the last writer too.
    const int seen = logged.load();
    // With 5000 messages counted at the join, this waits for 5100. The two loggers can have only
    // one uncounted message each in flight at the join, so the rest began when the last writer was
    // in place.
    while (logged.load() < seen + 100)
        std::this_thread::yield();
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(Log::globalWriter().writerCount(), before + kContexts);
    EXPECT_GT(writers.back()->count.load(), 0);
    EXPECT_GE(writers.front()->count.load(), writers.back()->count.load()) << "the first writer was there longer";
}

// Knows the single variable "N"; false for other names is what makes "Missing" an unknown variable
// below.
class Number : public ScriptVariableContext {
public:
    explicit Number(double v) : value_(v) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name != "N")
            return false;
        value = AnyValue(value_);
        return true;
    }

private:
    double value_;
};

TEST(ContextThreads, ThreadsEvaluateAndCheckThroughOneManager)
{
    LibContext context;
    context.initialize();
    ScriptManager& manager = context.getScriptManager();
    std::atomic<int> wrong{0};
    // Each thread has its own N and expects its own double, 2, 4 or 6, so a value leaking between
    // threads shows as wrong. Failures are counted in an atomic and judged after the joins.
    auto worker = [&](double n) {
        Number vars(n);
        for (int i = 0; i < 300; ++i) {
            if (manager.evaluateNumber("N * 2", &vars, -1) != n * 2)
                ++wrong;
            // An empty result means the expression is sound, so the incomplete one must give text
            // and the complete one none.
            if (manager.checkExpression("N *").empty() || !manager.checkExpression("N * 2").empty())
                ++wrong; // checks share the manager's machine
            try {
                manager.evaluateNumber("Missing + N", &vars, -1);
                // Reached only when the evaluation failed to throw.
                ++wrong;
            } catch (const XModelException& e) {
                // rfind from position 0 can match only at the start, so this tests the prefix and
                // leaves the rest of the message open.
                if (std::string(e.what()).rfind("Unknown variable 'Missing'", 0) != 0)
                    ++wrong;
            }
        }
    };
    std::thread a(worker, 1.0), b(worker, 2.0), c(worker, 3.0);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
}

} // namespace context_threads_test
} // namespace XModel
