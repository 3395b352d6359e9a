/*
 * Drives the Compiler base class through StandInCompiler, with a recording log and an in-memory
 * block store in place of real ones. The fixture stores an expanded design of two nodes, and each
 * compiling test then writes a platform text that steers the run: a latency, a failure, a slow
 * stage or text that does not parse. Results are read back through the state, the reason, the log
 * and the blocks. A compiler runs its pipeline only from Idle, so a test needing a second compile
 * builds a second compiler.
 */
#include "CompilerSurface/Compiler.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/testsupport/StandInCompiler.h"
#include "Log/Log.h"
#include "Log/testsupport/RecordingLog.h"
#include "Storage/MemDataBlockProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace XModel {
namespace compiler_test {

using testsupport::StandInCompiler;

using Lines = testsupport::RecordingLog;

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        blocks->writeBlockFromString(dataBlockKeyExpandedDesignGraph(), R"({"graph": {"nodes": [{}, {}], "arcs": []}})");
    }
    void platform(const std::string& text) { blocks->writeBlockFromString(dataBlockKeyPlatformFile(), text); }

    // The log and the store stand before the compiler because members are initialised in
    // declaration order and the compiler's initialiser uses both.
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
    std::shared_ptr<MemDataBlockProvider> blocks = std::make_shared<MemDataBlockProvider>();
    StandInCompiler compiler{log, blocks};
};

TEST_F(CompilerTest, ACompileMovesIdleToCompletedAndWritesItsDocuments)
{
    platform(R"({"usage": [0.5], "latency": 64})");
    EXPECT_TRUE(compiler.statistics().empty());
    EXPECT_TRUE(compiler.compileExpandedGraph());
    EXPECT_EQ(compiler.state(), Compiler::Completed);
    EXPECT_EQ(compiler.designNodes(), 2u);
    // The 64 of the platform text must reach the statistics document, and the stored block must
    // equal the copy the compiler keeps.
    EXPECT_NE(compiler.statistics().find("\"Latency\" : 64"), std::string::npos) << compiler.statistics();
    std::string stored;
    EXPECT_TRUE(blocks->readBlockToString(dataBlockKeyCompilerStatistics(), stored));
    EXPECT_EQ(stored, compiler.statistics());
    // A second run compiles nothing: the state is no longer Idle.
    EXPECT_FALSE(compiler.compileExpandedGraph());
    EXPECT_EQ(compiler.state(), Compiler::Completed);
}

TEST_F(CompilerTest, AThrowingStageFailsWithItsStageText)
{
    platform(R"({"fail": "out of memory"})");
    EXPECT_FALSE(compiler.compileExpandedGraph());
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    // The reason joins the stage's failure text and the exception's text, here "Failed
    // compileBinPack stage: " and "out of memory".
    EXPECT_EQ(compiler.reason(), "Failed compileBinPack stage: out of memory");
}

TEST_F(CompilerTest, APlatformThatDoesNotLoadLeavesTheCompilerIdle)
{
    platform("not json");
    EXPECT_FALSE(compiler.compileExpandedGraph());
    // A failed load does not show as Failed: only the false return and the log line tell of it.
    EXPECT_EQ(compiler.state(), Compiler::Idle);
    EXPECT_TRUE(log->has("Failed to load platform"));
}

TEST_F(CompilerTest, AbortMovesOnlyIdleAndCompiling)
{
    platform("{}");
    EXPECT_TRUE(compiler.abort());
    EXPECT_EQ(compiler.state(), Compiler::Aborting);
    // The reason names the state that was left, so an abort before the compile reads "Idle: ..."
    // and one during it "Compiling: ...".
    EXPECT_EQ(compiler.reason(), "Idle: User Aborted");
    EXPECT_FALSE(compiler.abort());
    // The next compile runs no stage and ends aborted.
    EXPECT_FALSE(compiler.compileExpandedGraph());
    EXPECT_EQ(compiler.state(), Compiler::Aborted);
    EXPECT_TRUE(log->has("Compile aborted"));
    EXPECT_FALSE(blocks->hasDataBlock("/Router"));

    // The first compiler has ended in Aborted and cannot run again, so the refusal to abort a
    // finished compile is shown on a new one.
    StandInCompiler done(log, blocks);
    EXPECT_TRUE(done.compileExpandedGraph());
    EXPECT_FALSE(done.abort());
    EXPECT_EQ(done.state(), Compiler::Completed);
    EXPECT_EQ(done.reason(), "");
}

TEST_F(CompilerTest, AbortFromAnotherThreadStopsARunningStage)
{
    platform(R"({"slowMs": 60000})");
    std::thread canceller([&] {
        // Waits until the compile has left Idle. An earlier abort would also succeed, but with the
        // reason "Idle: User Aborted", and the check below would fail.
        while (compiler.state() == Compiler::Idle)
            std::this_thread::yield();
        EXPECT_TRUE(compiler.abort());
    });
    EXPECT_FALSE(compiler.compileExpandedGraph());
    canceller.join();
    EXPECT_EQ(compiler.state(), Compiler::Aborted);
    EXPECT_EQ(compiler.reason(), "Compiling: User Aborted");
    EXPECT_FALSE(blocks->hasDataBlock("/Router"));
}

TEST_F(CompilerTest, SettingsAreNormalised)
{
    for (int invalid : {0, -16}) {
        compiler.setBlockSize(invalid);
        EXPECT_EQ(compiler.blockSize(), 0);
        EXPECT_TRUE(log->has("Ignoring invalid block size " + std::to_string(invalid) +
                             " -- The block size must be a positive number"));
    }
    // The line count is taken after the two refused sizes, so only a line logged for 32 could
    // change it.
    const std::size_t logged = log->lines().size();
    compiler.setBlockSize(32);
    EXPECT_EQ(compiler.blockSize(), 32);
    EXPECT_EQ(log->lines().size(), logged) << "a valid size is not logged";
    compiler.setDebugFolder("dev");
    EXPECT_EQ(compiler.debugFolder(), "dev/");
    // An empty name keeps "dev/", and a name that already ends in "/" gets no second one.
    compiler.setDebugFolder("");
    EXPECT_EQ(compiler.debugFolder(), "dev/");
    compiler.setDebugFolder("other/");
    EXPECT_EQ(compiler.debugFolder(), "other/");
}

TEST_F(CompilerTest, AConsoleWriterWrapsTheWriterOnce)
{
    compiler.addConsoleLogWriter();
    auto multi = std::dynamic_pointer_cast<Log::MultiLogWriter>(compiler.logWriter());
    ASSERT_TRUE(multi);
    // The two are the recording writer the compiler was built with and the standard-output writer;
    // a second call adds neither a wrapper nor a writer.
    EXPECT_EQ(multi->writerCount(), 2u);
    compiler.addConsoleLogWriter();
    EXPECT_EQ(compiler.logWriter(), multi);
    EXPECT_EQ(multi->writerCount(), 2u);
}

} // namespace compiler_test
} // namespace XModel
