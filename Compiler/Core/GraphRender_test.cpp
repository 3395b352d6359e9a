/*
 * Tests rendering with the real dot and with search paths that change which dot is found: refused
 * names, exit codes, the slot limit and the time-out. A render returns before its program ends, so
 * the tests that get one started collect its exit code in a Done and wait there before they look
 * at results.
 */
#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphUtilities.h"

#include "Compiler/Core/testsupport/SearchPath.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace XModel::GraphUtilities {
namespace {

using namespace std::chrono_literals;
using testsupport::SearchPath;
namespace fs = std::filesystem;

// The completion calls of several renders, by name.
struct Done {
    std::mutex mutex;
    std::condition_variable called;
    std::map<std::string, int> codes;

    std::function<void(int)> handler(const std::string& name)
    {
        // The handler holds a plain pointer to this object, so a Done must outlive its renders.
        // Notifying under the lock keeps waitFor() from returning before the notification is over.
        return [this, name](int code) {
            std::lock_guard lock(mutex);
            codes[name] = code;
            called.notify_all();
        };
    }
    // Counts distinct names: a repeated name overwrites its code and does not raise the count.
    // Gives false after two minutes without enough calls.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, 120s, [&] { return codes.size() >= count; });
    }
};

class RenderTest : public ::testing::Test {
protected:
    std::string base(const std::string& name) const { return folder_.str(name); }
    void release(const std::string& name) const { std::ofstream(base(name) + ".release") << "go"; }

    testsupport::TempFolder folder_{"core-render"};
};

ModelGraph fixture(int which)
{
    ModelGraph g;
    g.name = "fixture";
    GraphNode a("/#MDL/a");
    a.addOutputPort({"out:1", 1});
    a.setProperty("#DSP", Variant("dsp1"));
    g.addNode(a);
    // Fixture 1 puts characters special to dot and XML into the node name; its label below would,
    // if unescaped, close a string and an attribute list and add an edge.
    GraphNode b(which == 0 ? "/#MDL/b" : "b\"<&>' \\ evil");
    b.addInputPort({"in", 1});
    b.addInputPort({"x<y>", 1});
    b.addOutputPort({"o", 1});
    b.setProperty("label", Variant(which == 0 ? "plain" : "</td>\" ]; x -> y"));
    g.addNode(b);
    GraphArc& arc = g.connect({"/#MDL/a", "out:1"}, {b.name(), "in"});
    arc.setProperty("#DELAY", Variant(2));
    arc.setProperty("#FEEDBACK", Variant(true));
    g.connect({b.name(), "o"}, {b.name(), "x<y>"}).setProperty("#BUFFER_ID", Variant(1));
    g.addNode("lonely");
    return g;
}

// The real dot, from the path as the system set it.
TEST_F(RenderTest, RealDotRendersEveryFixtureToWellFormedSvg)
{
    Done done;
    for (int which = 0; which < 2; ++which) {
        const std::string name = "fixture" + std::to_string(which);
        writeDotFile(base(name), fixture(which), 0, "#DSP", false);
        EXPECT_EQ(writeDotAndRender(base(name), done.handler(name)), base(name) + ".svg");
    }
    ASSERT_TRUE(done.waitFor(2));
    for (int which = 0; which < 2; ++which) {
        const std::string name = "fixture" + std::to_string(which);
        EXPECT_EQ(done.codes[name], 0) << name << ": is graphviz installed (scripts/install-deps.sh)?";
        TiXmlDocument svg;
        ASSERT_TRUE(svg.LoadFile((base(name) + ".svg").c_str())) << svg.ErrorDesc();
        ASSERT_NE(svg.RootElement(), nullptr);
        EXPECT_STREQ(svg.RootElement()->Value(), "svg");
        EXPECT_TRUE(fs::exists(base(name) + ".map"));
    }
}

TEST_F(RenderTest, AMissingDotFailsWithTheRunnersLog)
{
    SearchPath path("empty");
    try {
        writeDotAndRender(base("g"), {});
        ADD_FAILURE() << "nothing thrown";
    } catch (const XModelException& e) {
        const std::string text = e.what();
        // With position 0, rfind matches only at the start, so whatever the log says after this
        // prefix is free to differ.
        EXPECT_EQ(text.rfind("Failed to invoke dot:  [>] dot -Timap -o " + base("g") + ".map -Tsvg -o " + base("g") +
                                 ".svg " + base("g") + ".dot\nStarting process dot",
                             0),
                  0u)
            << text;
        // The match stops at the colon, so the line number after it is not pinned.
        EXPECT_NE(text.find("\n[ Compiler/Core/GraphUtilities:"), std::string::npos);
    }
}

TEST_F(RenderTest, ARefusingDotPassesItsExitCode)
{
    SearchPath path("failing");
    Done done;
    // A nonzero exit is no exception: dot did start, so the call returns normally and the code
    // reaches only the handler.
    writeDotAndRender(base("g"), done.handler("g"));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.codes["g"], 3);
}

TEST_F(RenderTest, NamesOutsideTheFileNameCharactersAreRefused)
{
    // The name check comes before a slot is reserved, so these calls start no program and need no
    // Done.
    for (const char* bad : {"", "a b", "a;rm", "x\"y", "$(id)", "a\nb"})
        EXPECT_THROW(writeDotAndRender(bad, {}), std::invalid_argument) << bad;
}

TEST_F(RenderTest, ANinthRenderWaitsForAFreeSlot)
{
    SearchPath path("sleeper");
    Done done;
    for (int i = 0; i < 8; ++i)
        writeDotAndRender(base("r" + std::to_string(i)), done.handler("r" + std::to_string(i)));
    std::atomic<bool> returned{false};
    std::thread ninth([&] {
        writeDotAndRender(base("r8"), done.handler("r8"));
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The ninth render counts as waiting only after a scan found all eight slots taken, so polling
    // the count shows that it is really blocked.
    while (renderWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(renderWaiters(), 1u);
    EXPECT_FALSE(returned) << "eight renders hold every slot";
    release("r3");
    ninth.join();
    EXPECT_TRUE(returned);
    for (int i = 0; i < 9; ++i)
        release("r" + std::to_string(i));
    ASSERT_TRUE(done.waitFor(9));
    for (const auto& [name, code] : done.codes)
        EXPECT_EQ(code, 0) << name;
}

TEST_F(RenderTest, ARenderPastItsTimeOutIsKilled)
{
    SearchPath path("sleeper");
    Done done;
    writeDotAndRender(base("stuck"), done.handler("stuck"), 200ms);
    ASSERT_TRUE(done.waitFor(1));
    // 137, by the shell convention of 128 plus the signal number, 9 being SIGKILL. The test never
    // releases this render, so it relies on the 200 ms time-out to end it.
    EXPECT_EQ(done.codes["stuck"], 128 + 9);
}

} // namespace
} // namespace XModel::GraphUtilities
