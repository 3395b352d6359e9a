// Event records: one line per record in the record file, read back whole.

#include "device/JsonModel.h"
#include "messages/ScopedLogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <fstream>
#include <sys/resource.h>

namespace Quintrel {
namespace {

namespace fs = std::filesystem;

// Points a model at a record file inside a folder held by the fixture. googletest builds a new
// fixture object per test, so model and path are set up afresh each time.
class EventRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { _model.SetEventLogPath(_dir + "/event.log"); }

    const QntlTestSupport::TempFolder _folder{"qntl_events"};
    // Has to stay below _folder and above any user of the path, because members are initialised in
    // the order of their declaration.
    const std::string _dir = _folder.Path().string();
    JsonModel _model{std::string("{}")};
};

TEST_F(EventRecordsTest, TheFileIsEventLogInTheWorkingFolderByDefault)
{
    // A model of its own, since SetUp has already changed the path of the fixture's.
    JsonModel m{std::string("{}")};
    EXPECT_EQ(m.GetEventLogPath(), "event.log");
}

TEST_F(EventRecordsTest, RecordsComeBackInOrderWhateverMarkAndPriority)
{
    // Must be in place before the first StoreEvent, whose log line is counted below.
    ScopedLogCapture log(4);
    const std::vector<std::string> records = {
        R"({"category":"a","event":"one","priority":1,"seqno":1,"time":10})",
        R"({"category":"a","event":"two","priority":3,"seqno":2,"time":11})",
        R"({"category":"b","event":"three","priority":0,"seqno":3,"time":12})",
    };
    for (const auto& r : records)
        ASSERT_TRUE(_model.StoreEvent(r));
    // The text goes as far as the first event's name, so the other two records cannot add to the
    // count.
    EXPECT_EQ(log.Count("JMOD QN6017I Log event stored ({\"category\":\"a\",\"event\":\"one\""), 1u);
    // The records have seqno 1 to 3 and priorities 1, 3 and 0, and all three come back for each
    // mark, so neither argument filters them. The rows start empty in each round because
    // RetrieveEvents appends.
    for (int64_t mark : {int64_t(0), int64_t(-1), int64_t(2)}) {
        std::vector<std::string> rows;
        ASSERT_TRUE(_model.RetrieveEvents(mark, 4, rows));
        EXPECT_EQ(rows, records) << mark;
    }
}

TEST_F(EventRecordsTest, RowsAreAppendedNotReplaced)
{
    ASSERT_TRUE(_model.StoreEvent("x"));
    std::vector<std::string> rows;
    ASSERT_TRUE(_model.RetrieveEvents(0, 0, rows));
    ASSERT_TRUE(_model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"x", "x"}));
}

TEST_F(EventRecordsTest, EmptyRecordsAndLineBreaks)
{
    ASSERT_TRUE(_model.StoreEvent(""));
    // One record with a line break reads back as two rows, so two calls leave three rows.
    ASSERT_TRUE(_model.StoreEvent("a\nb"));
    std::vector<std::string> rows;
    ASSERT_TRUE(_model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"", "a", "b"}));
}

TEST_F(EventRecordsTest, ALastLineWithoutLineBreakCounts)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is read.
    std::ofstream(_dir + "/event.log") << "first\nsecond";
    std::vector<std::string> rows;
    ASSERT_TRUE(_model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"first", "second"}));
}

TEST_F(EventRecordsTest, WithoutAFileThereIsNothingToRead)
{
    // The row put in beforehand shows that a failed read leaves the caller's vector alone.
    std::vector<std::string> rows{"kept"};
    EXPECT_FALSE(_model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"kept"}));
    ASSERT_TRUE(_model.StoreEvent("one"));
    EXPECT_TRUE(_model.RetrieveEvents(0, 0, rows));
}

TEST_F(EventRecordsTest, RecordsOutliveTheStore)
{
    ASSERT_TRUE(_model.StoreEvent("kept across restarts"));
    JsonModel later{std::string("{}")};
    later.SetEventLogPath(_dir + "/event.log");
    std::vector<std::string> rows;
    ASSERT_TRUE(later.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"kept across restarts"}));
}

TEST_F(EventRecordsTest, AFileThatCannotBeOpenedIsNoSuccess)
{
    _model.SetEventLogPath(_dir + "/no/such/folder/event.log");
    EXPECT_FALSE(_model.StoreEvent("lost"));
}

TEST_F(EventRecordsTest, AFullDiskIsNoSuccess)
{
    // 101 bytes with the line break. The limit of 128 set below leaves room for 27 more, so a part
    // of the next record fits but not all 200 characters.
    std::ofstream(_dir + "/event.log") << std::string(100, 'x') << "\n";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; once ignored, the write beyond the limit fails with an
    // error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // The hard limit stays as it was, so the soft one can be raised again without privileges.
    tiny.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is checked after limit and handler are restored, as both hold for the whole
    // process.
    const bool stored = _model.StoreEvent(std::string(200, 'y'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(stored);
    // The part that fitted is taken back: the file keeps whole lines only.
    std::vector<std::string> rows;
    ASSERT_TRUE(_model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{std::string(100, 'x')}));
}

} // namespace
} // namespace Quintrel
