/*
 * Checks the SQLite block store against temporary database files and shared in-memory databases.
 * Rows are written through the store and then read back through a second store or the sqlite3
 * program, so a mistake shared by its reading and writing would still show. Other cases start from
 * a file the store did not make, or lock the database from a second connection, and check what the
 * store refuses. A listener records the announcements, which must match the rows really stored.
 * Blocks save when they close, so many steps depend on where a scope ends.
 */
#include "Storage/SQLiteDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace XModel {
namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::RecordingListener;
using testsupport::sqlite3Program;
using testsupport::TempFolder;

// Flattens a listing so that one comparison covers name, size, mode and order: a read-only
// three-byte row "/x" becomes "/x:3R".
std::vector<std::string> names(const std::list<DataBlockEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name + ":" + std::to_string(e.size) + (e.readOnly ? "R" : "RW"));
    return out;
}

TEST(SQLiteDataBlockProvider, MakesTheFoldersAndTheTableAndStoresRowsTheProgramCanRead)
{
    TempFolder tmp;
    const std::string db = tmp.str("a/b/./c/blocks.db");
    {
        // The scope closes the store before the sqlite3 program opens the same file.
        SQLiteDataBlockProvider store(db);
        ASSERT_TRUE(store.writeBlockFromString("/DesignFile", "design"));
        ASSERT_TRUE(store.writeBlockFromString("/DesignFile", "second"));
        // The temporary block is destroyed at the end of this statement, and that saves it.
        // Writing zero bytes still counts as a write, so the row exists with an empty blob rather
        // than being absent.
        store.openWrite("empty")->write("", 0);
    }
    EXPECT_TRUE(fs::is_regular_file(db));
    EXPECT_EQ(sqlite3Program(db, ".schema"), "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB);\n");
    EXPECT_EQ(sqlite3Program(db, "select Name,length(Data),typeof(Data) from Blocks order by Name"),
              "/DesignFile|6|blob\nempty|0|blob\n")
        << "one row per name with the last bytes; zero bytes as an empty blob";
    SQLiteDataBlockProvider again(db);
    EXPECT_EQ(readAll(again, "/DesignFile"), "second");
}

TEST(SQLiteDataBlockProvider, OpeningWithoutWritingLeavesTheRowAndMissingRowsReadEmpty)
{
    TempFolder tmp;
    SQLiteDataBlockProvider store(tmp.str("s.db"));
    RecordingListener listener;
    store.addListener(&listener);
    ASSERT_TRUE(store.writeBlockFromString("keep", "bytes"));
    // A block from openWrite starts empty, so saving this untouched one on close would wipe the
    // five bytes of "keep".
    store.openWrite("keep").reset();
    EXPECT_EQ(readAll(store, "keep"), "bytes");
    EXPECT_EQ(listener.events, std::vector<std::string>{"written keep"}) << "only a written block is saved";

    // A missing row still gives a block, empty and in read mode, so the size alone cannot tell it
    // from an empty row; hasDataBlock can.
    auto missing = store.openRead("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->size(), 0u);
    EXPECT_TRUE(missing->isReadMode());
    EXPECT_FALSE(store.hasDataBlock("missing"));
    EXPECT_EQ(readAll(store, "missing"), "<missing>");
}

TEST(SQLiteDataBlockProvider, ListsByPrefixAndStarIsAName)
{
    TempFolder tmp;
    SQLiteDataBlockProvider store(tmp.str("s.db"));
    // Each row holds its own name plus a dot, so its size is the length of the name plus one:
    // "/zz" lists as 4.
    for (const char* n : {"/x", "y", "/zz", "*"})
        ASSERT_TRUE(store.writeBlockFromString(n, std::string(n) + "."));
    std::list<DataBlockEntry> entries;
    ASSERT_TRUE(store.listBlocks(entries, "/"));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"/x:3R", "/zz:4R"}));
    // The list still holds the two entries of the first call; exactly four afterwards means a
    // listing replaces the old contents. The order is that of insertion, not of the alphabet,
    // where "*" would come first.
    ASSERT_TRUE(store.listBlocks(entries, ""));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"/x:3R", "y:2R", "/zz:4R", "*:2R"}));
    std::list<std::string> all;
    ASSERT_TRUE(store.listBlockNames(all));
    EXPECT_EQ(all.size(), 4u);

    // Opening "*" gives the listing even though a row of that name exists; the row itself appears
    // in it as a line with size 2.
    auto listing = store.openRead("*");
    std::string text(listing->size(), '\0');
    listing->read(text.data(), listing->size());
    EXPECT_NE(text.find("\n*\t2\tR\t1970-01-01 00:00:00\n"), std::string::npos) << text;

    ASSERT_TRUE(store.deleteBlocksWithPrefix("/"));
    ASSERT_TRUE(store.listBlockNames(all));
    // Sorted here, so the check does not depend on the order in which names come back.
    all.sort();
    EXPECT_EQ(all, (std::list<std::string>{"*", "y"}));
}

TEST(SQLiteDataBlockProvider, AFileFromOutsideWithTextValuesListsTheirBytes)
{
    TempFolder tmp;
    const std::string db = tmp.str("outside.db");
    // The text value is two characters but three bytes in UTF-8 (68 C3 A9), so a size of 3 shows
    // that bytes are counted. The NULL row lists with size 0, yet reads as missing.
    sqlite3Program(db, "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB); INSERT INTO Blocks VALUES('t', 'h\u00e9'); "
                       "INSERT INTO Blocks VALUES('n', NULL);");
    SQLiteDataBlockProvider store(db, true, false);
    std::list<DataBlockEntry> entries;
    ASSERT_TRUE(store.listBlocks(entries, ""));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"t:3R", "n:0R"}));
    EXPECT_EQ(readAll(store, "t"), "h\xc3\xa9");
    EXPECT_EQ(readAll(store, "n"), "<missing>");
}

// A block file from outside is data, not code: a schema that would make
// rows of its own or run statements on our writes is refused at the open.
TEST(SQLiteDataBlockProvider, AFileWhoseSchemaHoldsViewsTriggersOrVirtualTablesIsRefused)
{
    const struct {
        const char* what;
        const char* schema;
        const char* named;
    } cases[] = {
        {"Blocks as a view of a huge blob", "CREATE VIEW Blocks AS SELECT 'a' AS Name, zeroblob(400000000) AS Data;",
         "view named 'Blocks'"},
        {"a trigger on our writes",
         "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB); "
         "CREATE TRIGGER spy AFTER INSERT ON Blocks BEGIN INSERT INTO Seen VALUES (new.Name); END;",
         "trigger named 'spy'"},
        {"a view beside the table", "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB); CREATE VIEW v AS SELECT 1;",
         "view named 'v'"},
        {"Blocks as a virtual table", "CREATE VIRTUAL TABLE Blocks USING fts4(Name, Data);", "table named 'Blocks'"},
    };
    for (const auto& c : cases) {
        // Refusal must not depend on whether the constructor is also asked to create the table.
        for (const bool createTable : {false, true}) {
            TempFolder tmp;
            const std::string db = tmp.str("outside.db");
            // Seen is the witness: the trigger case would add a row to it if a write ever reached
            // Blocks.
            ASSERT_EQ(sqlite3Program(db, std::string("CREATE TABLE Seen (n TEXT); ") + c.schema), "") << c.what;
            try {
                SQLiteDataBlockProvider store(db, true, createTable);
                // Reached only when the constructor accepted the file; the write then gives a
                // trigger its chance to run before the failure is recorded.
                store.writeBlockFromString("k", "v");
                ADD_FAILURE() << c.what << " was opened";
            } catch (const XModelException& e) {
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.what << ": " << e.what();
            }
            EXPECT_EQ(sqlite3Program(db, "SELECT count(*) FROM Seen"), "0\n")
                << c.what << ": nothing ran";
        }
    }
}

TEST(SQLiteDataBlockProvider, RowsPastTheRowCapListButReadAsFailures)
{
    TempFolder tmp;
    const std::string db = tmp.str("outside.db");
    sqlite3Program(db, "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB); "
                       "INSERT INTO Blocks VALUES('big', zeroblob(2000000)); INSERT INTO Blocks VALUES('small', 'ok');");
    SQLiteDataBlockProvider store(db, true, false);
    // With the cap at 1000000, the 2000000-byte row is over it and the two-byte row under it. The
    // listing still reports the true size of both.
    store.setMaxRowBytes(1000000);
    std::list<DataBlockEntry> entries;
    ASSERT_TRUE(store.listBlocks(entries, ""));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"big:2000000R", "small:2R"}));
    // A marker value, to show that a failed read leaves the caller's string alone.
    std::string out = "untouched";
    EXPECT_FALSE(store.readBlockToString("big", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(store.openRead("big")->size(), 0u) << "nothing of the row is loaded";
    EXPECT_EQ(readAll(store, "small"), "ok");
    // One byte past the cap is refused, while the 1000 bytes below are stored under the same name.
    EXPECT_FALSE(store.writeBlockFromString("new", std::string(1000001, 'x'))) << "nor is one written";
    EXPECT_TRUE(store.writeBlockFromString("new", std::string(1000, 'x')));
}

TEST(SQLiteDataBlockProvider, InMemoryStoresOfOneNameShareRowsAndNamesCannotAddUriParameters)
{
    SQLiteDataBlockProvider first("shared-test", false);
    SQLiteDataBlockProvider second("shared-test", false);
    ASSERT_TRUE(first.writeBlockFromString("k", "v"));
    EXPECT_EQ(readAll(second, "k"), "v");
    // Pasted into the URI unencoded, the part after "?" would turn into parameters and the name
    // would shrink to "shared-test", the database that already holds "k".
    SQLiteDataBlockProvider other("shared-test?mode=memory&cache=shared&x=", false);
    EXPECT_FALSE(other.hasDataBlock("k")) << "the name is one database name, not more URI";
    EXPECT_EQ(SQLiteDataBlockProvider::memoryUri("a b?&/"), "file:a%20b%3F%26%2F?mode=memory&cache=shared");
}

TEST(SQLiteDataBlockProvider, AFilePathIsNeverReadAsAUri)
{
    TempFolder tmp;
    const fs::path previous = fs::current_path();
    // The name has to begin with "FILE:", which an absolute path would not, so the test works from
    // inside the temporary folder.
    fs::current_path(tmp.path());
    {
        // Taken as a URI, mode=memory would keep the rows in memory and no file of this name would
        // appear.
        SQLiteDataBlockProvider store("FILE:plain.db?mode=memory");
        ASSERT_TRUE(store.writeBlockFromString("k", "v"));
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "FILE:plain.db?mode=memory"));
}

TEST(SQLiteDataBlockProvider, AFailedOpenFailsTheConstructor)
{
    TempFolder tmp;
    // A plain file stands where the path needs a folder, so the folder cannot be made nor the
    // database opened.
    std::ofstream(tmp.path() / "file") << "not a folder";
    try {
        SQLiteDataBlockProvider store(tmp.str("file/s.db"));
        ADD_FAILURE() << "a store on an unopenable database";
    } catch (const XModelException& e) {
        EXPECT_NE(std::string(e.what()).find("Can't open database: "), std::string::npos);
    }
    // SQLite reads a file's header only when it first needs it, so opening this one can succeed;
    // the constructor fails once it reads the schema.
    std::ofstream(tmp.path() / "junk.db") << std::string(4096, 'x');
    EXPECT_THROW(SQLiteDataBlockProvider(tmp.str("junk.db")), XModelException) << "not a database";
}

TEST(SQLiteDataBlockProvider, AFlushThatCannotStoreIsReportedAndNotAnnounced)
{
    TempFolder tmp;
    const std::string db = tmp.str("s.db");
    SQLiteDataBlockProvider store(db);
    // Without a wait, a statement that meets the lock fails at once instead of after the default
    // 2000 milliseconds.
    store.setBusyTimeout(0);
    RecordingListener listener;
    store.addListener(&listener);
    ASSERT_TRUE(store.writeBlockFromString("k", "old"));
    listener.events.clear();

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    // The exclusive transaction keeps the store's connection from writing until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto block = store.openWrite("k");
        block->write("new", 3);
        EXPECT_FALSE(block->flush()) << "the database is locked by another connection";
        EXPECT_FALSE(store.writeBlockFromString("k", "newer"));
        EXPECT_TRUE(listener.events.empty());
        // The lock has to go before the scope ends, because the block's destructor makes the
        // second attempt to save "new".
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(holder);
    EXPECT_EQ(readAll(store, "k"), "new") << "closing tried the kept bytes again once the lock was gone";
    // One event for the one save that succeeded; neither refused attempt was announced.
    EXPECT_EQ(listener.events, std::vector<std::string>{"written k"});
}

} // namespace
} // namespace XModel
