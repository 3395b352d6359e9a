/*
 * Exercises the numbered event log on real files: a test lays files down in a temporary folder,
 * opens an EventLogFiles on it, stores or retrieves, and compares the outcome with what plain
 * streams and directory calls see. Reading stored events back without the class keeps a mistake in
 * its reader from hiding one in its writer. Files prepared beforehand have to be closed before the
 * object looks at them, and loops over cases make a new object per case so that nothing learned
 * from one folder state reaches the next.
 */
#include "EventLogFiles.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// An event line as the subscription service hands it over.
std::string Event(int64_t seqno, const std::string& text = "e")
{
    // With a one-digit seqno and the default text this is 60 characters, 61 with the line end, and
    // one more for each further digit. The limits of 10 and 40 used below are less than a single
    // line, so a file with one event is already past them.
    return "{\"seqno\":" + std::to_string(seqno) + ",\"time\":0,\"priority\":1,\"category\":\"c\",\"event\":\"" +
           text + "\"}";
}

// Fixture members outlive the test body, so an EventLogFiles made in a body is destroyed before
// the folder object it works in.
class EventLogFilesTest : public ::testing::Test {
protected:
    // Replaces the content the file had. The stream closes on return, so the lines are in the file
    // before the code under test opens it.
    void Write(int64_t number, const std::vector<std::string>& lines)
    {
        std::ofstream out(folder.Path() / EventLogFiles::FileName(number), std::ios::binary);
        for (const auto& line : lines)
            out << line << "\n";
    }
    // A missing file gives no lines, so a comparison fails instead of the test breaking off; a
    // last line without its line end still counts as one.
    std::vector<std::string> Lines(int64_t number) const
    {
        std::ifstream in(folder.Path() / EventLogFiles::FileName(number), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Judges names with the class's own FileNumber and passes over folders that merely carry such
    // a name.
    std::vector<int64_t> Numbers() const
    {
        std::vector<int64_t> numbers;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            int64_t n = 0;
            if (EventLogFiles::FileNumber(entry.path().filename().string(), n) && entry.is_regular_file())
                numbers.push_back(n);
        }
        // The directory iterator has no set order; sorted, the numbers can be compared with a
        // literal list.
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    TempFolder folder{"evlog"};
    LogCapture log{ABS_DEBUG};
};

TEST_F(EventLogFilesTest, AnEmptyFolderStartsWithFileOne)
{
    EventLogFiles files(folder.Path(), 3, 1000);
    ASSERT_TRUE(files.Store(Event(1)));
    EXPECT_EQ(Lines(1), std::vector<std::string>{Event(1)});
    struct stat st {};
    ASSERT_EQ(::stat((folder.Path() / "gtwy_event_1.log").c_str(), &st), 0);
    // The mask cuts the file type bits out of st_mode; 0600 is read and write for the owner and
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "events are the owner's only";
}

TEST_F(EventLogFilesTest, AppendsToTheNewestFileAndRotatesUnderTheNextSequenceNumber)
{
    Write(1, {Event(1)});
    Write(57, {Event(57)});
    Write(120, {Event(120), Event(121)});
    // The newest file is full: its size is already past the limit.
    EventLogFiles files(folder.Path(), 10, 40);
    // File 120 holds two lines of 63 bytes, 126 against a limit of 40, so the event needs a new
    // file. Its number comes from the last line, 121 + 1 = 122; going by the file's name would
    // give 121.
    ASSERT_TRUE(files.Store(Event(122)));
    EXPECT_EQ(Lines(122), std::vector<std::string>{Event(122)}) << "numbered with the sequence number it goes on from";
    EXPECT_EQ(Lines(120).size(), 2u);
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 57, 120, 122}));
}

TEST_F(EventLogFilesTest, AppendsToTheNewestFileWhileItHasRoom)
{
    Write(1, {Event(1)});
    Write(57, {Event(57)});
    Write(120, {Event(120)});
    EventLogFiles files(folder.Path(), 10, 100000);
    ASSERT_TRUE(files.Store(Event(121)));
    EXPECT_EQ(Lines(120), (std::vector<std::string>{Event(120), Event(121)}));
    EXPECT_EQ(files.CurrentFile(), (folder.Path() / "gtwy_event_120.log").string());
}

TEST_F(EventLogFilesTest, RotationKeepsTheFileCountLimit)
{
    // Limit 3 with three files drops file 1 to make room for 121. Limit 1 with two files drops
    // only 57 and still ends with two, 0 gives the same result as 1 for a single file, and -1
    // deletes nothing.
    struct Case {
        int32_t limit;
        std::vector<int64_t> before;
        std::vector<int64_t> after;
    };
    // At most one file goes per new file.
    for (const Case& c : {Case{3, {1, 57, 120}, {57, 120, 121}}, Case{1, {120}, {121}}, Case{0, {120}, {121}},
                          Case{1, {57, 120}, {120, 121}}, Case{-1, {1, 57, 120}, {1, 57, 120, 121}}}) {
        // The fixture's folder would carry the files of one case into the next.
        TempFolder own{"evlog"};
        // The temporary stream is closed at the end of this statement, before the object below is
        // made.
        for (int64_t n : c.before)
            std::ofstream(own.Path() / EventLogFiles::FileName(n)) << Event(n) << "\n";
        EventLogFiles files(own.Path(), c.limit, 10);
        ASSERT_TRUE(files.Store(Event(121))) << c.limit;
        std::vector<int64_t> numbers;
        for (const auto& [n, path] : files.Files())
            numbers.push_back(n);
        EXPECT_EQ(numbers, c.after) << "limit " << c.limit;
        // The check above covers what the object believes; this one covers the disk, where a file
        // dropped from the map must be gone as well.
        for (int64_t n : {1, 57, 120, 121})
            EXPECT_EQ(fs::exists(own.Path() / EventLogFiles::FileName(n)),
                      std::find(c.after.begin(), c.after.end(), n) != c.after.end())
                << "limit " << c.limit << " file " << n;
    }
}

TEST_F(EventLogFilesTest, SizeLimitRotatesAnOpenFileAtTheLimitAndAClosedOneOnlyPastIt)
{
    const std::string first = Event(1);
    // Exactly at the limit when found at start: one more event goes in.
    Write(1, {first});
    // The limit equals the 61 bytes already in the file. A file found at start is left only when
    // larger than the limit, so event 2 still goes in and makes 122 bytes; the open file is then
    // left on reaching the limit.
    EventLogFiles files(folder.Path(), 10, static_cast<int32_t>(first.size() + 1));
    ASSERT_TRUE(files.Store(Event(2)));
    EXPECT_EQ(Lines(1).size(), 2u);
    // Now open and past the limit: the next one starts file 3.
    ASSERT_TRUE(files.Store(Event(3)));
    EXPECT_EQ(Lines(3), std::vector<std::string>{Event(3)});
}

TEST_F(EventLogFilesTest, ASizeLimitOfZeroPutsEachEventInANewFileOnceOpen)
{
    // A count limit of 100 keeps deletion out of the picture, so the numbers show rotation alone.
    EventLogFiles files(folder.Path(), 100, 0);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(files.Store(Event(i)));
    // The first event opens file 1; every later one finds it at the limit.
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(EventLogFilesTest, RetrievalStartsAtTheFileHoldingTheMark)
{
    Write(1, {"a1"});
    Write(57, {"b57", "b58"});
    Write(120, {"c120"});
    struct Case {
        int64_t mark;
        std::vector<std::string> rows;
    };
    // The start is the highest file number not above the mark: 100 falls between 57 and 120 and
    // starts at 57, while 5000 is beyond the newest file and starts at 120. Whole files are
    // returned, so rows before the mark may come along.
    for (const Case& c : {Case{100, {"b57", "b58", "c120"}}, Case{120, {"c120"}}, Case{1, {"a1", "b57", "b58", "c120"}},
                          Case{5000, {"c120"}}}) {
        EventLogFiles files(folder.Path(), 10, 1000);
        // A row already present shows that retrieval appends and does not clear the caller's list.
        std::vector<std::string> rows{"kept"};
        ASSERT_TRUE(files.Retrieve(c.mark, rows)) << c.mark;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(rows, expected) << "mark " << c.mark;
    }
}

TEST_F(EventLogFilesTest, AMarkBelowEveryFileReturnsThemAll)
{
    Write(57, {"b57"});
    Write(120, {"c120"});
    // No file number is at or below these marks, so reading starts at the oldest file and does not
    // fail.
    for (int64_t mark : {int64_t{0}, int64_t{-7}}) {
        EventLogFiles files(folder.Path(), 10, 1000);
        std::vector<std::string> rows;
        ASSERT_TRUE(files.Retrieve(mark, rows));
        EXPECT_EQ(rows, (std::vector<std::string>{"b57", "c120"})) << mark;
    }
}

TEST_F(EventLogFilesTest, LinesAcrossReadPiecesComeBackWhole)
{
    // Lines of every length around the reader's pieces, the last without
    // its line end, and an empty line among them.
    std::vector<std::string> lines;
    // 131072 is 128 KiB; the lengths one below, at and one above it put line ends on both sides of
    // a piece's edge, and 300000 spans more than two pieces.
    for (size_t length : {size_t{0}, size_t{1}, size_t{131071}, size_t{131072}, size_t{131073}, size_t{300000}, size_t{5}})
        lines.push_back(std::string(length, static_cast<char>('a' + lines.size())));
    {
        // The inner block closes the stream before retrieval; otherwise its buffered tail could be
        // missing from the file.
        std::ofstream out(folder.Path() / "gtwy_event_1.log", std::ios::binary);
        for (size_t i = 0; i < lines.size(); ++i)
            out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
    }
    EventLogFiles files(folder.Path(), 10, 1 << 30);
    std::vector<std::string> rows;
    ASSERT_TRUE(files.Retrieve(0, rows));
    ASSERT_EQ(rows.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(rows[i], lines[i]) << "line " << i << " of length " << lines[i].size();
}

TEST_F(EventLogFilesTest, StoredEventsAreRetrievedAtOnce)
{
    // Three lines make 183 bytes, below the limit of 1000, so they share one file that is still
    // current when it is read. Lines held back until a rotation would be missing here.
    EventLogFiles files(folder.Path(), 10, 1000);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(files.Store(Event(i)));
    std::vector<std::string> rows;
    ASSERT_TRUE(files.Retrieve(0, rows));
    EXPECT_EQ(rows, (std::vector<std::string>{Event(1), Event(2), Event(3)}));
}

TEST_F(EventLogFilesTest, OnlyOurOwnRegularFilesAreAdopted)
{
    Write(3, {Event(3)});
    fs::create_directories(folder.Path() / "gtwy_event_900.log" / "inside");
    std::ofstream(folder.Path() / "gtwy_event_800.log.bak") << Event(800) << "\n";
    std::ofstream(folder.Path() / "gtwy_event_0700.log") << Event(700) << "\n";
    std::ofstream(folder.Path() / "gtwy_event_600x.log") << Event(600) << "\n";
    std::ofstream(folder.Path() / "elsewhere.txt") << Event(500) << "\n";
    fs::create_symlink(folder.Path() / "elsewhere.txt", folder.Path() / "gtwy_event_500.log");

    // Only file 3 is adopted, and its 61 bytes are past the limit of 10, so the event goes to file
    // 3 + 1. Had the link been adopted, the newest line would be event 500 and the new file 501.
    EventLogFiles files(folder.Path(), 1, 10);
    ASSERT_TRUE(files.Store(Event(4)));
    ASSERT_EQ(files.Files().size(), 1u);
    EXPECT_EQ(files.Files().begin()->first, 4);
    // The rotation deleted file 3 and nothing that only looked like ours.
    EXPECT_FALSE(fs::exists(folder.Path() / "gtwy_event_3.log"));
    for (const char* name : {"gtwy_event_900.log", "gtwy_event_800.log.bak", "gtwy_event_0700.log",
                             "gtwy_event_600x.log", "elsewhere.txt"})
        EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
    // exists() would follow the link and report on its target; this looks at the link itself.
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "gtwy_event_500.log"));
}

TEST_F(EventLogFilesTest, FileNamesReadOnlyInTheirOwnForm)
{
    struct Case {
        const char* name;
        bool ok;
        int64_t number;
    };
    // A number has a single spelling, so a leading zero, a plus sign and -0 are refused and two
    // names cannot stand for the same number. Both ends of the 64-bit range read; one past the
    // upper end is refused, not wrapped.
    for (const Case& c : {Case{"gtwy_event_1.log", true, 1}, Case{"gtwy_event_120.log", true, 120},
                          Case{"gtwy_event_-4.log", true, -4}, Case{"gtwy_event_0.log", true, 0},
                          Case{"gtwy_event_9223372036854775807.log", true, INT64_MAX},
                          Case{"gtwy_event_9223372036854775808.log", false, 0},
                          Case{"gtwy_event_.log", false, 0}, Case{"gtwy_event_01.log", false, 0},
                          Case{"gtwy_event_+1.log", false, 0}, Case{"gtwy_event_-0.log", false, 0},
                          Case{"gtwy_event_-9223372036854775808.log", true, INT64_MIN}, Case{"gtwy_event_1.LOG", false, 0},
                          Case{"gtwy_event_1", false, 0}, Case{"Gtwy_event_1.log", false, 0},
                          Case{"gtwy_event_1 .log", false, 0}}) {
        int64_t number = 0;
        EXPECT_EQ(EventLogFiles::FileNumber(c.name, number), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

TEST_F(EventLogFilesTest, TheSequenceGoesOnFromTheNewestFilesLastLine)
{
    struct Case {
        std::string last;
        int64_t next;
    };
    // Text numbers follow their prefix: "0x10" is 16 and goes on with 17, "010" is octal 8 and
    // goes on with 9. A last line without a usable number counts as 0 and gives 1. The empty one
    // is passed over, so event 5 before it gives 6.
    for (const Case& c : {Case{Event(41), 42}, Case{R"({"seqno":"0x10"})", 17}, Case{R"({"seqno":"010"})", 9},
                          Case{R"({"seqno":"abc"})", 1}, Case{R"({"seqno":2.5})", 1}, Case{"not json", 1},
                          Case{"", 6}, Case{R"({"seqno":[1]})", 1},
                          Case{std::string(100, '[') + R"({"seqno":8})", 1}}) {
        TempFolder own{"evlog"};
        // The closing line of blanks has to be skipped too, or no case would reach the line it is
        // about.
        std::ofstream(own.Path() / "gtwy_event_5.log") << Event(5) << "\n" << c.last << "\n  \n";
        EventLogFiles files(own.Path(), 10, 0);
        // The file is past the limit: the new event's file carries the
        // sequence number it was given.
        ASSERT_TRUE(files.Store("x"));
        EXPECT_TRUE(fs::exists(own.Path() / EventLogFiles::FileName(c.next))) << c.last;
    }
}

TEST_F(EventLogFilesTest, AnUnusableSequenceTypeIsLogged)
{
    // A boolean is not converted to 1; it falls back to 0, and the log message is the trace of it.
    EXPECT_EQ(EventLogFiles::SequenceOf(R"({"seqno":true})"), 0);
    EXPECT_TRUE(log.Contains("Invalid seqNo type::5"));
}

TEST_F(EventLogFilesTest, AnOldestFileThatCannotBeDeletedIsLoggedAndTheLogGoesOn)
{
    Write(1, {Event(1)});
    Write(2, {Event(2)});
    EventLogFiles files(folder.Path(), 2, 10);
    std::vector<std::string> rows;
    // Retrieval makes sure file 1 is known before it is swapped below. A folder already in its
    // place would not be adopted, and there would be no deletion to fail.
    ASSERT_TRUE(files.Retrieve(0, rows));
    // File 1 becomes something remove() refuses: a folder with content.
    fs::remove(folder.Path() / "gtwy_event_1.log");
    fs::create_directories(folder.Path() / "gtwy_event_1.log" / "busy");

    // Both stores rotate, since one line is past the limit of 10. The refused deletion must cost
    // neither of them its event.
    ASSERT_TRUE(files.Store(Event(3)));
    ASSERT_TRUE(files.Store(Event(4)));
    EXPECT_EQ(Lines(3), std::vector<std::string>{Event(3)});
    EXPECT_EQ(Lines(4), std::vector<std::string>{Event(4)});
    EXPECT_TRUE(log.Contains("Failed to delete event log file"));
}

TEST_F(EventLogFilesTest, AFolderThatCannotBeWrittenFailsTheStore)
{
    // The folder is not created on demand, so there is nowhere to put file 1, and retrieval
    // afterwards finds no file to read.
    EventLogFiles files(folder.Path() / "missing", 10, 1000);
    EXPECT_FALSE(files.Store(Event(1)));
    EXPECT_TRUE(log.Contains("Unable to open ofstream for event log"));
    std::vector<std::string> rows;
    EXPECT_FALSE(files.Retrieve(0, rows));
}

} // namespace
