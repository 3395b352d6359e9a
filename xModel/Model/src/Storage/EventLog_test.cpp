/*
 * Runs the SQL and the text event log against real files in a temporary folder. A log call queues
 * a record, a worker takes it out and hands it to subscribers, and the tests then check the
 * database, the text file or the records read back. Because logging returns before that work is
 * done, a test waits for the delivery it depends on before it checks the result. Where the
 * finished file matters, an inner scope closes the log first. Two table-driven tests cover the
 * parsing helpers without a log.
 */
#include "Storage/EventLog.h"

#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

namespace fs = std::filesystem;
using testsupport::fileText;
using testsupport::sqlite3Program;
using testsupport::TempFolder;

// What a log handed to its subscriber, waited for without a clock.
class Delivered {
public:
    // Subscribing in the body, after all members are built, matters because the callback may run
    // on the log's worker at once. The object must be declared after its log, so that it is
    // destroyed first and can still unsubscribe.
    explicit Delivered(IEventLog& log, const std::string& name = "test") : log_(log), name_(name)
    {
        log.subscribe(name, [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(text);
            changed_.notify_all();
        });
    }
    ~Delivered() { log_.unsubscribe(name_); }
    // The count is cumulative since the subscription, not since the last call, and the result is a
    // copy of everything received. If fewer records ever arrive, this blocks forever.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return texts_.size() >= count; });
        return texts_;
    }

private:
    IEventLog& log_;
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// Queues a record, waiting for a free slot when the queue is full.
void logWaiting(IEventLog& log, int priority, const std::string& event)
{
    // A false answer is taken to mean a full queue, so a record too large for a slot would loop
    // here without end.
    while (!log.log(priority, "test", event))
        std::this_thread::yield();
}

std::string eventRows(const std::string& db)
{
    // "Event." has six characters, so the number starts at the seventh. The cast makes min and max
    // compare numbers: as text, 1000 would sort before 996. The answer reads count|min|max, and
    // with no rows the last two are null and print empty, as in "0||".
    return sqlite3Program(db, "select count(*), min(cast(substr(Name,7) as integer)), max(cast(substr(Name,7) as integer)) "
                              "from Blocks where Name like 'Event.%'");
}

TEST(EventLog, TheSqlLogDropsPriorityZeroAndNumbersFromOne)
{
    TempFolder tmp;
    const std::string db = tmp.str("EventLog.db");
    {
        SqlEventLog log(64, 256, tmp.str(), "");
        Delivered delivered(log);
        // A dropped record still answers true; false is kept for records that could not be taken.
        EXPECT_TRUE(log.log(0, "dev", "dropped"));
        EXPECT_TRUE(log.log(1, "dev", "Time set by user "));
        const auto texts = delivered.waitFor(1);
        // The priority 0 record was logged first, so had it been queued it would have taken number
        // 1 and arrived before this one.
        EXPECT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(R"("category":"dev","event":"Time set by user ","priority":1,"seqno":1,"time":)"),
                  std::string::npos)
            << texts[0];
        EXPECT_EQ(log.lastSeqNo(), 1u);
    }
    EXPECT_EQ(sqlite3Program(db, "select Name from Blocks order by Name"), "Event.1\nLastSeqNo\n");
    EXPECT_EQ(sqlite3Program(db, "select Data from Blocks where Name='LastSeqNo'"), "1\n");
    EXPECT_EQ(sqlite3Program(db, "pragma journal_mode"), "wal\n") << "one sync a record";
}

TEST(EventLog, KeepsTheNewestRecordsAndPurgesAtOnceWhenTheLimitDrops)
{
    TempFolder tmp;
    const std::string db = tmp.str("EventLog.db");
    {
        SqlEventLog log(64, 256, tmp.str(), "");
        Delivered delivered(log);
        for (int i = 1; i <= 1005; ++i)
            logWaiting(log, 1, "e" + std::to_string(i));
        delivered.waitFor(1005);
    }
    // 1005 records against a limit of 1000 leave 6 to 1005.
    EXPECT_EQ(eventRows(db), "1000|6|1005\n") << "records 1 to 5 are gone";
    {
        SqlEventLog log(64, 256, tmp.str(), "");
        EXPECT_EQ(log.lastSeqNo(), 1005u) << "the number survives a restart";
        EXPECT_TRUE(log.setMaxRecords(10));
        // Read while the log is still open, so the purge has to be finished when setMaxRecords
        // returns: 1005 - 10 + 1 = 996 is the oldest left.
        EXPECT_EQ(eventRows(db), "10|996|1005\n");
        std::vector<std::string> out;
        // A negative position counts back from the newest record, and the results come oldest
        // first: 1003, 1004, 1005.
        ASSERT_TRUE(log.readRecords(-3, 0, out));
        ASSERT_EQ(out.size(), 3u);
        EXPECT_NE(out[0].find("\"event\":\"e1003\""), std::string::npos);
        EXPECT_NE(out[2].find("\"event\":\"e1005\""), std::string::npos);
    }
}

TEST(EventLog, AfterTheLastNumberComesOne)
{
    TempFolder tmp;
    {
        SQLiteDataBlockProvider prepared(tmp.str("EventLog.db"));
        // Seeds the largest 32-bit number as the last one used, so the next record has to wrap.
        // The provider's scope ends before the log opens the same database.
        ASSERT_TRUE(prepared.writeBlockFromString("LastSeqNo", "4294967295"));
        ASSERT_TRUE(prepared.writeBlockFromString("Event.4294967295", R"({"priority":1,"seqno":4294967295})"));
    }
    SqlEventLog log(64, 256, tmp.str(), "");
    EXPECT_EQ(log.lastSeqNo(), 4294967295u);
    Delivered delivered(log);
    ASSERT_TRUE(log.log(2, "c", "wrapped"));
    EXPECT_NE(delivered.waitFor(1)[0].find("\"seqno\":1,"), std::string::npos);
    std::vector<std::string> out;
    ASSERT_TRUE(log.readRecords(-2, 0, out));
    ASSERT_EQ(out.size(), 2u) << "reading back steps over the wrap";
    EXPECT_NE(out[0].find("4294967295"), std::string::npos);
}

TEST(EventLog, LastSeqNoTextsThatAreNoNumberGiveZero)
{
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"17", 17}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"-1", 0},
                 {"12x", 0}, {"", 0},   {" 5", 0},                        {"99999999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EventLog::parseSeqNo(c.text), c.value) << c.text;
}

TEST(EventLog, ReadsRecordsByPositionAndPriority)
{
    TempFolder tmp;
    SqlEventLog log(64, 256, tmp.str(), "");
    Delivered delivered(log);
    for (int i = 1; i <= 10; ++i)
        logWaiting(log, 1 + i % 3, "r" + std::to_string(i)); // priorities 2 3 1 2 3 1 2 3 1 2
    delivered.waitFor(10);
    auto events = [](const std::vector<std::string>& texts) {
        std::string s;
        for (const auto& t : texts) {
            // The 9 is the length of "event":" with its quotes and colon, so the cut starts at the
            // first character of the value.
            const auto at = t.find("\"event\":\"") + 9;
            s += t.substr(at, t.find('"', at) - at) + " ";
        }
        return s;
    };
    // The old entry shows that readRecords replaces the contents of the vector instead of
    // appending.
    std::vector<std::string> out{"stale"};
    ASSERT_TRUE(log.readRecords(-3, 0, out));
    EXPECT_EQ(events(out), "r8 r9 r10 ");
    // A positive position is a starting number and the second argument a lowest priority: from 5
    // on, r6 and r9 have priority 1 and are left out.
    ASSERT_TRUE(log.readRecords(5, 2, out));
    EXPECT_EQ(events(out), "r5 r7 r8 r10 ");
    ASSERT_TRUE(log.readRecords(0, 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(log.readRecords(4294967296LL, 0, out));
    log.setFormat(0);
    EXPECT_FALSE(log.readRecords(1, 0, out)) << "only JSON records read back";
}

TEST(EventLog, ResetRemovesTheOldRecordsSoNumbersCannotCollide)
{
    TempFolder tmp;
    const std::string db = tmp.str("EventLog.db");
    SqlEventLog log(64, 256, tmp.str(), "");
    Delivered delivered(log);
    for (int i = 0; i < 3; ++i)
        logWaiting(log, 1, "old");
    // Once all three are delivered, no old record is left in the queue to meet the reset.
    delivered.waitFor(3);
    EXPECT_TRUE(log.resetSeqNo());
    EXPECT_EQ(log.lastSeqNo(), 0u);
    EXPECT_EQ(eventRows(db), "0||\n");
    logWaiting(log, 1, "new");
    // Four, since the three old deliveries still count.
    delivered.waitFor(4);
    std::vector<std::string> out;
    ASSERT_TRUE(log.readRecords(1, 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("\"event\":\"new\",\"priority\":1,\"seqno\":1"), std::string::npos) << out[0];
}

TEST(EventLog, RefusesRecordsThatDoNotFitAndAFullQueue)
{
    TempFolder tmp;
    SqlEventLog log(64, 256, tmp.str(), "");
    Delivered delivered(log, "count");
    EXPECT_EQ(log.maxRecordSize(), 256u);
    // With category and event empty, this is the fixed cost of a record; what remains of the 256
    // bytes is room for event text.
    const std::string skeleton = log.buildRecord(1, "", "");
    EXPECT_FALSE(log.log(1, "", std::string(256 - skeleton.size(), 'x'))) << "256 bytes with the terminator";
    EXPECT_TRUE(log.log(1, "", std::string(255 - skeleton.size() - 1, 'x')));
    // Both parts share one slot, so 200 + 56 bytes are measured together.
    EXPECT_FALSE(log.logText(std::string(200, 'a'), std::string(56, 'b')));

    // Hold the worker inside a subscriber so nothing leaves the queue.
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    log.subscribe("hold", [&](const std::string& text) {
        // Other records must pass by, since a promise can be set only once and a second set_value
        // would throw.
        if (text.find("\"held\"") == std::string::npos)
            return;
        entered.set_value();
        released.wait();
    });
    ASSERT_TRUE(log.log(1, "c", "held"));
    // Without this wait the held record might still occupy a slot, and the count below would
    // depend on timing.
    entered.get_future().wait();
    int accepted = 0;
    while (log.log(1, "c", "q"))
        ++accepted;
    EXPECT_EQ(accepted, 63) << "a 64-slot queue holds 63";
    release.set_value();
    // 65 is the one record that fitted, the held one and the 63 accepted while the worker stood
    // still.
    delivered.waitFor(65);
}

TEST(EventLog, AFailedStoreShowsOnceInTheNextLogCall)
{
    TempFolder tmp;
    SqlEventLog log(64, 256, tmp.str(), "");
    Delivered delivered(log);
    // True says only that the bytes were queued; the worker finds out later that they are no
    // record.
    EXPECT_TRUE(log.logRaw("not a record"));
    // logText leaves the failure flag alone, so its delivery shows that
    // the worker has met the bad record.
    ASSERT_TRUE(log.logText(log.buildRecord(1, "marker", "")));
    delivered.waitFor(1);
    // This call reports the earlier failure and clears it, which is why the next one succeeds.
    EXPECT_FALSE(log.log(1, "c", "after the failure"));
    EXPECT_TRUE(log.log(1, "c", "and then"));
}

TEST(EventLog, SubscribersAreReplacedByNameAndMayUnsubscribeThemselves)
{
    TempFolder tmp;
    SqlEventLog log(64, 256, tmp.str(), "");
    // Atomic because the callbacks count on the worker thread while the test reads here.
    std::atomic<int> oldCalls{0};
    log.subscribe("a", [&](const std::string&) { ++oldCalls; });
    Delivered replaced(log, "a");
    std::atomic<int> selfCalls{0};
    log.subscribe("self", [&](const std::string&) {
        ++selfCalls;
        // Unsubscribing from inside the callback must neither deadlock nor upset the delivery in
        // progress; the second record then passes this subscriber by.
        log.unsubscribe("self");
    });
    logWaiting(log, 1, "one");
    logWaiting(log, 1, "two");
    replaced.waitFor(2);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(selfCalls, 1);
}

TEST(EventLog, DisabledLogsQueueNothing)
{
    TempFolder tmp;
    {
        SqlEventLog log(64, 256, tmp.str(), "");
        log.setEnabled(false);
        // Disabled logging answers true, so callers do not take it for a failure.
        EXPECT_TRUE(log.log(1, "c", "e"));
        EXPECT_TRUE(log.logText("x"));
    }
    EXPECT_EQ(eventRows(tmp.str("EventLog.db")), "0||\n");
}

TEST(TextEventLog, WritesOneLineARecordWithRealTimesAndRotatesAtItsLimit)
{
    TempFolder tmp;
    const fs::path file = tmp.path() / "DebugLog.txt";
    {
        TextEventLog log(64, 256, tmp.str(), "", 300);
        Delivered delivered(log);
        // Unlike the SQL log, the text log keeps priority 0.
        ASSERT_TRUE(log.log(0, "dbg", "first"));
        ASSERT_TRUE(log.logText(R"({"event":"second",)", R"("priority":0})"));
        delivered.waitFor(2);
        const std::string text = fileText(file);
        EXPECT_EQ(text.find(R"({"category":"dbg","event":"first","priority":0,"seqno":1,"time":)"), 0u) << text;
        const auto time = text.find("\"time\":") + 7;
        EXPECT_NE(text.substr(time, text.find('}') - time).find('.'), std::string::npos) << "a real time";
        // The two parts are joined and the number is put in before the closing brace; no time is
        // added to a caller's own text.
        EXPECT_EQ(text.substr(text.find('\n') + 1), "{\"event\":\"second\",\"priority\":0,\"seqno\":2}\n");
        EXPECT_FALSE(log.resetSeqNo()) << "a text log keeps its lines";
        // Each line is over 120 bytes with its fields, so four of them cannot fit the 300-byte
        // limit and force a rotation.
        for (int i = 0; i < 4; ++i)
            logWaiting(log, 0, std::string(60, 'a' + i));
        delivered.waitFor(6);
    }
    const std::string older = fileText(tmp.path() / "DebugLog.txt.1");
    const std::string newer = fileText(file);
    EXPECT_LE(newer.size(), 300u);
    EXPECT_LE(older.size(), 300u);
    EXPECT_NE(newer.find(std::string(60, 'd')), std::string::npos);
    // A line break at the end of both files shows that rotation falls between records, never
    // inside one.
    for (const std::string* t : {&older, &newer})
        EXPECT_EQ(t->back(), '\n');
}

TEST(EventLog, RecordPriorityOfStoredTexts)
{
    const struct {
        const char* text;
        long long priority; // -1: no record
    } cases[] = {{R"({"priority":3})", 3},        {R"({"priority":4294967295})", 4294967295LL},
                 {R"({"priority":4294967296})", -1}, {R"({"priority":-1})", -1},
                 {R"({"priority":1.5})", -1},      {R"({"priority":"1"})", -1},
                 {R"([1])", -1},                    {R"({"p":1})", -1},
                 {"{\"a\":[[[[[[[[[[1]]]]]]]]]],\"priority\":1}", -1}, {"", -1}};
    for (const auto& c : cases) {
        const auto p = EventLog::recordPriority(c.text);
        EXPECT_EQ(p ? static_cast<long long>(*p) : -1, c.priority) << c.text;
    }
}

} // namespace
} // namespace XModel
