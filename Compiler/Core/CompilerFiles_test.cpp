#include "Compiler/Core/CompilerFiles.h"

#include "Compiler/Core/testsupport/SearchPath.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace XModel {
namespace {

namespace fs = std::filesystem;

// Lines as they come, from any thread, with a wait for one of them.
class WaitingLog : public Log::Writer {
public:
    void write(const Log::Message& message) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(message.channel() + "|" + message.body());
        arrived_.notify_all();
    }
    bool has(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    bool waitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return arrived_.wait_for(hold, std::chrono::minutes(2), [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

TEST(CompilerFilesTest, TheDebugFolderIsTheOutputFolderWithHtmlWhenTheReportIsOn)
{
    EXPECT_EQ(debugFolderOf(true, "out/"), "out/html");
    EXPECT_EQ(debugFolderOf(true, ""), "html");
    EXPECT_EQ(debugFolderOf(false, "out/"), "");
}

TEST(CompilerFilesTest, ImageNamesBecomeSafeFileNames)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"da_graph_g.0.1", "da_graph_g.0.1"},
        {"DSP Target Graph for DSP 1", "DSP_20Target_20Graph_20for_20DSP_201"},
        {"../up", "_2E._2Fup"},
        {"a/b", "a_2Fb"},
        {"<b>'x'", "_3Cb_3E_27x_27"},
        {"", ""},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(safeImageName(name), safe) << name;
}

TEST(CompilerFilesTest, AnImageIsRenderedUnderTheDebugFolderAndItsDotFileRemoved)
{
    const testsupport::TempFolder temporary("compiler-files");
    const fs::path& folder = temporary.path();
    fs::create_directories(folder / "html");
    ModelGraph g;
    g.addNode("a").addOutputPort({"o", GraphNodePort::kAudio});

    auto log = std::make_shared<WaitingLog>();
    auto renders = std::make_shared<GraphRenders>();
    EXPECT_EQ(renderGraphImage("", "dsp_graph", g, 2, "#OBJECT", log, renders), "");
    EXPECT_TRUE(fs::is_empty(folder / "html"));
    EXPECT_EQ(renders->running(), 0u);

    testsupport::SearchPath path("chatty");
    const std::string html = (folder / "html").string();
    EXPECT_EQ(renderGraphImage(html, "dsp_graph", g, 2, "#OBJECT", log, renders), "dsp_graph.svg");
    ASSERT_TRUE(log->waitFor("GraphViz|Wrote graph file: " + html + "/dsp_graph.svg"));
    EXPECT_FALSE(fs::exists(folder / "html" / "dsp_graph.dot"));

    EXPECT_EQ(renderGraphImage(html, "DSP Target Graph for DSP 1", g, 0, "", log, nullptr),
              "DSP_20Target_20Graph_20for_20DSP_201.svg");
    ASSERT_TRUE(log->waitFor("GraphViz|Wrote graph file: " + html + "/DSP_20Target_20Graph_20for_20DSP_201.svg"));

    EXPECT_THROW(renderGraphImage((folder / "missing").string(), "x", g, 0, "", log, renders), std::runtime_error);
    renders->wait();
    EXPECT_EQ(renders->running(), 0u);
}

// A render counts from its start until its line is written and its dot
// file gone; the wait returns then, and at once when none runs. A dot that
// cannot be started counts not at all.
TEST(CompilerFilesTest, TheRendersOfACompileAreWaitedFor)
{
    const testsupport::TempFolder temporary("compiler-renders");
    const fs::path& folder = temporary.path();
    ModelGraph g;
    g.addNode("a").addOutputPort({"o", GraphNodePort::kAudio});
    auto log = std::make_shared<WaitingLog>();
    auto renders = std::make_shared<GraphRenders>();
    renders->wait();
    {
        // Held until its release file is there.
        testsupport::SearchPath path("sleeper");
        EXPECT_EQ(renderGraphImage(folder.string(), "one", g, 0, "", log, renders), "one.svg");
        EXPECT_EQ(renderGraphImage(folder.string(), "two", g, 0, "", log, renders), "two.svg");
        EXPECT_EQ(renders->running(), 2u);
        std::ofstream(folder / "one.release").close();
        std::ofstream(folder / "two.release").close();
        renders->wait();
        EXPECT_EQ(renders->running(), 0u);
        EXPECT_FALSE(fs::exists(folder / "one.dot"));
        EXPECT_FALSE(fs::exists(folder / "two.dot"));
        EXPECT_TRUE(log->has("GraphViz|Wrote graph file: " + (folder / "one.svg").string()));
        EXPECT_TRUE(log->has("GraphViz|Wrote graph file: " + (folder / "two.svg").string()));
    }
    {
        testsupport::SearchPath path("empty");
        EXPECT_THROW(renderGraphImage(folder.string(), "none", g, 0, "", log, renders), XModelException);
        EXPECT_EQ(renders->running(), 0u);
        renders->wait();
    }
}

} // namespace
} // namespace XModel
