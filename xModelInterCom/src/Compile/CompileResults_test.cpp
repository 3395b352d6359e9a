/*
 * Reads what a compile job hands to the host: texts, lists and block sets, returned as records the
 * caller must free. The helpers copy a record's payload, free it and decode its counts, and the
 * tests compare the result for unknown handles, for jobs before and after do, and for a job whose
 * device is gone. Three kinds of nothing are kept apart: a failure text, a record of length 0 and
 * a list whose count is 0. The last test reads a job while another thread compiles it.
 */
#include "Compile/CompileJob.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/Compiler.h"
#include "CompilerSurface/testsupport/StandInCompiler.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/testsupport/TempFolder.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

namespace XModelInterCom {
namespace {

using XModel::Compiler;
using XModel::testsupport::CompileDevice;
using XModel::testsupport::StandInCompilerScope;
using XModel::testsupport::takeText;

// The payload of a handed-out record; frees the record.
std::string takeBytes(XData* record)
{
    // A null record fails the test here, whereas a record of length 0 passes and gives the same
    // empty string.
    EXPECT_NE(record, nullptr);
    if (record == nullptr)
        return {};
    // Built from pointer and length, so zero bytes in the payload are kept; the comparisons with
    // four zero bytes rely on that. The copy must be made before the record is freed.
    std::string bytes(record->data, record->data + record->length);
    libXDataFreePointer(record);
    return bytes;
}

// Reads four bytes, highest first: 00 00 01 02 gives 1, then 1 * 256 + 2 = 258. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the upper bits, and
// at() throws when the record is too short.
std::uint32_t countAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return n;
}

// A text list: count, then each text.
std::vector<std::string> textList(const std::string& bytes)
{
    std::vector<std::string> texts;
    // Starts behind the count. With "42.500000" as first text, its length 9 is at byte 4 and the
    // text at byte 8, so the next length is at 4 + 4 + 9 = 17. A count of 0 gives an empty vector.
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < countAt(bytes, 0); ++i) {
        const std::uint32_t n = countAt(bytes, at);
        texts.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return texts;
}

// Each test starts with a job that is prepared but not compiled; one that needs figures calls do
// itself. With the usages 0.425 and 0.1 and the latency 96, the expected texts follow from the
// platform text.
class CompileResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        job = libPrepareCompileJob(0, device.handle(), R"({"usage": [0.425, 0.1], "latency": 96})", false);
        // A fatal failure in SetUp skips the test body, so no test runs on handle 0.
        ASSERT_NE(job, 0);
    }
    void TearDown() override { libDestroyCompileJob(job); }

    StandInCompilerScope standIn;
    CompileDevice device;
    std::int32_t job = 0;
    // Used both as a job handle and as a device handle, since libGetInitialPresets takes a device.
    const std::int32_t unknown = 987654;
};

TEST_F(CompileResultsTest, AnUnknownJobAnswersWithTheFailureTexts)
{
    EXPECT_EQ(takeText(libGetCompileJobReason(unknown)), "Compile job handle not found");
    EXPECT_EQ(takeText(libGetCompileJobLog(unknown)), "Compile job handle not found");
    EXPECT_EQ(takeText(libGetCompileResources(unknown)), "failed");
    EXPECT_EQ(takeText(libGetCompileStatistics(unknown)), "failed");
    EXPECT_EQ(takeText(libGetDSPUsageAsPercent(unknown, "DSP0")), "failed");
    EXPECT_EQ(takeText(libGetOverAllDSPUsageAsPercent(unknown)), "failed");
    EXPECT_EQ(takeText(libGetSystemProcessingLatency(unknown)), "failed");
    EXPECT_EQ(takeText(libGetInitialPresetsForJob(unknown)), "failed");
    EXPECT_EQ(takeText(libGetInitialPresets(unknown)), "failed");
    // The remaining readers do not answer with a text: version and blocks give a record of length
    // 0, and the usage list per device gives a list with count 0.
    EXPECT_EQ(takeBytes(libGetCompilerVersion(unknown)), "");
    EXPECT_EQ(takeBytes(libGetCompileJobBlocks(unknown)), "");
    EXPECT_EQ(takeBytes(libGetDSPUsagePerDeviceAsPercent(unknown)), std::string(4, '\0'));
    EXPECT_FALSE(libUpdateInitialPresetsForJob(unknown, "/tmp/unused.db"));
}

TEST_F(CompileResultsTest, TheCpuAndNetworkUsageListsAreAlwaysEmpty)
{
    // The answer does not depend on the job, so a valid handle, an unknown one and 0 give the same
    // four zero bytes, a list with count 0.
    for (std::int32_t handle : {job, unknown, 0}) {
        EXPECT_EQ(takeBytes(libGetCPUUsagePerDeviceAsPercent(handle)), std::string(4, '\0'));
        EXPECT_EQ(takeBytes(libGetDanteUsagePerDeviceAsPercent(handle)), std::string(4, '\0'));
        EXPECT_EQ(takeBytes(libGetOverAllCPUUsageAsPercent(handle)), std::string(4, '\0'));
    }
}

TEST_F(CompileResultsTest, BeforeACompileTheUsageReadersHaveNothing)
{
    // A known job without figures is no failure: the record has length 0 instead of the text
    // "failed". takeBytes is used because it tells that from a record holding an empty text, which
    // would still have its four length bytes.
    EXPECT_EQ(takeBytes(libGetDSPUsageAsPercent(job, "DSP0")), "");
    EXPECT_EQ(takeBytes(libGetSystemProcessingLatency(job)), "");
    EXPECT_EQ(takeBytes(libGetDSPUsagePerDeviceAsPercent(job)), std::string(4, '\0'));
    EXPECT_EQ(takeText(libGetCompileJobReason(job)), "");
}

// An empty answer is no failure statement, but the API log says at Debug
// why there was nothing to give.
TEST_F(CompileResultsTest, AnEmptyUsageAnswerSaysWhyOnTheApiLogAtDebug)
{
    XModel::testsupport::ApiLogScope log(XModel::Log::Debug);
    EXPECT_EQ(takeBytes(libGetSystemProcessingLatency(job)), "");
    const std::string lines = log.lines();
    const std::string head = "libGetSystemProcessingLatency: handle: " + std::to_string(job) + ", empty result: ";
    const auto at = lines.find(head);
    ASSERT_NE(at, std::string::npos) << lines;
    // The character after the colon must not end the line, which means that a reason follows.
    EXPECT_NE(lines[at + head.size()], '\n') << lines;
}

TEST_F(CompileResultsTest, AfterACompileTheStatisticsGiveUsageAndLatency)
{
    ASSERT_TRUE(libDoCompileJob(job));
    // The share is multiplied by 100 and printed with six decimals, so 0.425 becomes "42.500000".
    // DSP0 and DSP1 are positions in the usage list; the list has two entries, so DSP7 gives an
    // empty record.
    EXPECT_EQ(takeText(libGetDSPUsageAsPercent(job, "DSP0")), "42.500000");
    EXPECT_EQ(takeText(libGetDSPUsageAsPercent(job, "DSP1")), "10.000000");
    EXPECT_EQ(takeBytes(libGetDSPUsageAsPercent(job, "DSP7")), "");
    // 0.525 times 100 in 32-bit arithmetic.
    EXPECT_EQ(takeText(libGetOverAllDSPUsageAsPercent(job)), "52.499996");
    // The list per device keeps the order of the usage list and carries the same texts as the
    // single reader.
    EXPECT_EQ(textList(takeBytes(libGetDSPUsagePerDeviceAsPercent(job))),
              (std::vector<std::string>{"42.500000", "10.000000"}));
    EXPECT_EQ(takeText(libGetSystemProcessingLatency(job)), "96");
    EXPECT_EQ(takeText(libGetCompilerVersion(job)), XModel::testsupport::StandInCompiler::kVersion);
    EXPECT_NE(takeText(libGetCompileStatistics(job)).find("\"Block size\" : 32"), std::string::npos);
    EXPECT_NE(takeText(libGetCompileResources(job)).find("DSP count"), std::string::npos);
    EXPECT_NE(takeText(libGetCompileJobLog(job)).find("Info: Compiling"), std::string::npos);
}

TEST(CompileResultsNamesTest, EveryDspAnswersByItsDeviceNameAndByItsIndex)
{
    StandInCompilerScope standIn;
    CompileDevice device;
    // These shares are exact in binary, so the texts need no rounding; "All" is 0.25 + 0.5 + 0.125
    // = 0.875, printed as "87.500000". In the first row the index form must be exact: a leading
    // zero, a letter, a missing number and lower case all find nothing, and DSP3 is past the third
    // entry.
    const struct {
        const char* platform;
        std::vector<std::pair<std::string, std::string>> asked; // name, answer ("" for the empty record)
        std::vector<std::string> perDevice;
    } cases[] = {
        {R"({"usage": [0.25, 0.5, 0.125], "names": ["Left", "Right", "Zeta"]})",
         {{"Left", "25.000000"}, {"Right", "50.000000"}, {"Zeta", "12.500000"}, {"DSP0", "25.000000"},
          {"DSP1", "50.000000"}, {"DSP2", "12.500000"}, {"DSP3", ""}, {"DSP01", ""}, {"DSPx", ""}, {"DSP", ""},
          {"dsp0", ""}, {"All", "87.500000"}},
         {"25.000000", "50.000000", "12.500000"}},
        // Named from 1 as the host test's fixture names them: a name of
        // that form is a device's own name only, and the DSP0 the job does
        // not hold answers nothing rather than DSP1's figure.
        {R"({"usage": [0.25, 0.5, 0.125, 0.75], "names": ["DSP1", "DSP2", "DSP3", "DSP4"]})",
         {{"DSP0", ""}, {"DSP1", "25.000000"}, {"DSP2", "50.000000"}, {"DSP3", "12.500000"},
          {"DSP4", "75.000000"}, {"DSP5", ""}},
         {"25.000000", "50.000000", "12.500000", "75.000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        const std::int32_t job = libPrepareCompileJob(0, device.handle(), c.platform, false);
        ASSERT_NE(job, 0);
        ASSERT_TRUE(libDoCompileJob(job));
        for (const auto& [name, answer] : c.asked) {
            SCOPED_TRACE(name);
            // A text answer starts with its four length bytes, which are skipped before comparing.
            // For an expected empty answer nothing is skipped, so the whole record must have
            // length 0; substr(4) on an empty string would throw.
            EXPECT_EQ(takeBytes(libGetDSPUsageAsPercent(job, name.c_str())).substr(answer.empty() ? 0 : 4), answer);
        }
        EXPECT_EQ(textList(takeBytes(libGetDSPUsagePerDeviceAsPercent(job))), c.perDevice);
        libDestroyCompileJob(job);
    }
}

TEST_F(CompileResultsTest, TheBlockSetHoldsEveryBlockInNameOrder)
{
    ASSERT_TRUE(libDoCompileJob(job));
    const std::string bytes = takeBytes(libGetCompileJobBlocks(job));
    ASSERT_GE(bytes.size(), 4u);
    // The set starts with the number of blocks, which must match the job's own store. The first
    // name follows as a length at byte 4 and its text from byte 8.
    EXPECT_EQ(countAt(bytes, 0), findCompileJob(job)->blocks->blockCount());
    const std::uint32_t first = countAt(bytes, 4);
    EXPECT_EQ(bytes.substr(8, first), "/CompilerLogs");
}

TEST_F(CompileResultsTest, AConsoleWriterEndsTheStringLogButNotTheStoredLog)
{
    // The writer is added before do, so the compile runs with the console writer in place. The
    // call for the unknown handle only has to return without disturbing anything.
    libCompileAddConsoleLogWriter(job);
    libCompileAddConsoleLogWriter(unknown);
    EXPECT_EQ(takeText(libGetCompileJobLog(job)), "Not a string stream log");
    ASSERT_TRUE(libDoCompileJob(job));
    std::string logs;
    // The log reader no longer has a string log to read from, but the compile still stores its log
    // as a block, and that is where the text must be found.
    findCompileJob(job)->blocks->readBlockToString(XModel::dataBlockKeyCompilerLogs(), logs);
    EXPECT_NE(logs.find("Compiling"), std::string::npos);
}

TEST_F(CompileResultsTest, InitialPresetsGoToTheHostAndIntoABlockFile)
{
    EXPECT_NE(takeText(libGetInitialPresets(device.handle())).find("\"parameters\""), std::string::npos);
    EXPECT_NE(takeText(libGetInitialPresetsForJob(job)).find("\"parameters\""), std::string::npos);

    const XModel::testsupport::TempFolder folder{"presets"};
    const std::string path = folder.str("presets/initial.db");
    {
        // The inner scope closes the file before the exports open the same path. The extra block
        // shows later that an update writes its own block and leaves others in place.
        XModel::SQLiteDataBlockProvider file(path);
        file.writeBlockFromString("/Other", "kept");
    }
    EXPECT_TRUE(libUpdateInitialPresets(device.handle(), path.c_str()));
    EXPECT_TRUE(libUpdateInitialPresetsForJob(job, path.c_str()));
    EXPECT_FALSE(libUpdateInitialPresets(987654, path.c_str()));
    // Opened again after both updates, so what is read is what they left in the file. The two
    // write the same block, the second over the first.
    XModel::SQLiteDataBlockProvider file(path);
    std::string text;
    EXPECT_TRUE(file.readBlockToString(XModel::dataBlockKeyInitialPresetFile(), text));
    EXPECT_NE(text.find("\"parameters\""), std::string::npos);
    EXPECT_TRUE(file.readBlockToString("/Other", text));
    EXPECT_EQ(text, "kept");
}

TEST_F(CompileResultsTest, AJobWhoseDeviceIsGoneHasNoInitialPresets)
{
    // The job holds the device by handle, and the presets look it up again: reading gives an empty
    // record and updating answers false. The job itself stays registered and is destroyed in
    // TearDown.
    device.remove();
    EXPECT_EQ(takeBytes(libGetInitialPresetsForJob(job)), "");
    EXPECT_FALSE(libUpdateInitialPresetsForJob(job, (::testing::TempDir() + "gone.db").c_str()));
    // The compile needs only the job's own blocks.
    EXPECT_TRUE(libDoCompileJob(job));
}

} // namespace
} // namespace XModelInterCom

namespace XModelInterCom {
namespace {

// do holds the store lock for the whole compile, so the block reader must answer at once with a
// record of length 0 instead of waiting for the lock.
TEST(CompileResultsWhileCompilingTest, TheBlockReaderAnswersBusyWhileACompileRuns)
{
    XModel::testsupport::StandInCompilerScope standIn;
    XModel::testsupport::CompileDevice device;
    const std::int32_t job = libPrepareCompileJob(0, device.handle(), R"({"slowMs": 60000})", false);
    ASSERT_NE(job, 0);
    std::thread runner([&] { libDoCompileJob(job); });
    // The reader could still get the lock while the job is Idle, so the test waits until the
    // compile has begun.
    while (libGetCompileJobState(job) == Compiler::Idle)
        std::this_thread::yield();
    XData* record = libGetCompileJobBlocks(job);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, 0);
    libXDataFreePointer(record);
    // The texts the compiler guards itself stay readable meanwhile.
    EXPECT_EQ(takeText(libGetCompileJobReason(job)), "");
    // The cancel ends the slow compile, so the join does not have to wait for its full length.
    // After the join the lock is free and the same reader gives the blocks, more than the four
    // bytes of the count, even though the compile was cancelled.
    libCancelCompileJob(job);
    runner.join();
    EXPECT_GT(takeBytes(libGetCompileJobBlocks(job)).size(), 4u);
    libDestroyCompileJob(job);
}

} // namespace
} // namespace XModelInterCom
