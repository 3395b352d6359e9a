#pragma once

#include "Storage/MemDataBlock.h"

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace XModel {

class SQLiteDataBlockProvider;

// A memory block over one row of table Blocks: loaded when opened, saved by
// flush() or on close when something was written.
class XMODEL_API SQLiteDataBlock : public MemDataBlock {
public:
    SQLiteDataBlock(SQLiteDataBlockProvider* provider, std::string name, bool load);
    ~SQLiteDataBlock() override;

    std::uint32_t read(char* dst, std::uint32_t n) override;
    void write(const char* src, std::uint32_t n) override;
    // Stores the row when it was written to; false when SQLite refused it.
    bool flush() override;

private:
    std::vector<char> bytes_;
    SQLiteDataBlockProvider* store_;
    std::string rowName_;
    bool dirty_ = false;
};

// Data blocks as rows of table Blocks (Name TEXT PRIMARY KEY, Data BLOB),
// in a database file or in a shared in-memory database. Every statement is
// fixed text with the names bound as parameters.
//
// Thread contract: the store's lock serialises the reads and writes of its
// blocks; the statements themselves rely on SQLite's own serialisation.
class XMODEL_API SQLiteDataBlockProvider : public DataBlockProvider {
public:
    static constexpr int kDefaultBusyMilliseconds = 2000;
    // No row is read or written larger than this; a larger one reads as a
    // failure, never as hundreds of megabytes.
    static constexpr int kDefaultMaxRowBytes = 256 << 20;

    // onDisk: name is a file path (opened as a plain path, never as a URI),
    // whose missing folders are created. Otherwise name names a shared
    // in-memory database that every store of that name in the process sees.
    // Throws XModelException "Can't open database: ..." when the database
    // cannot be opened, its schema cannot be read or holds a view, a trigger
    // or a virtual table, or its table cannot be created. Nothing of a
    // file's schema is trusted to run on the store's statements.
    SQLiteDataBlockProvider(const std::string& name, bool onDisk = true, bool createTable = true);
    ~SQLiteDataBlockProvider() override;

    // Any name is a row name, the empty one too; the block starts empty.
    std::unique_ptr<DataBlock> openWrite(const std::string& name) override;
    // "*" gives the listing of all rows; a missing row gives an empty block.
    std::unique_ptr<DataBlock> openRead(const std::string& name) override;
    // Listeners hear of a delete or rename only when a row changed; a
    // rename onto an existing name is refused by the primary key.
    void deleteDataBlock(const std::string& name) override;
    void renameDataBlock(const std::string& from, const std::string& to) override;
    bool hasDataBlock(const std::string& name) override;
    // Rows whose name begins with the prefix (all for an empty one), in row
    // order, each shown read-only with its size.
    bool listBlocks(std::list<DataBlockEntry>& out, const std::string& prefix) override;
    void changed() override {}
    bool hasMemoryBlocks() override { return true; }

    bool listBlockNames(std::list<std::string>& out);
    // Deletes every row whose name begins with the prefix; false on an
    // SQLite failure.
    bool deleteBlocksWithPrefix(const std::string& prefix);

    // Runs the steps in one write transaction: committed when they answer
    // true, rolled back when they answer false or throw.
    bool transaction(const std::function<bool()>& steps);
    // How long a statement waits for another connection's lock before it
    // fails; several contexts of a process share one event-log file.
    void setBusyTimeout(int milliseconds);
    // The largest row, kDefaultMaxRowBytes until set.
    void setMaxRowBytes(int bytes);
    // Commits append to a write-ahead file: one sync a commit instead of the
    // rollback journal's several. False when SQLite kept its journal.
    bool useWriteAheadLog();

    const std::string& databaseName() const { return name_; }

    // The in-memory database URI of a name, its bytes percent-encoded so a
    // name cannot add URI parameters.
    static std::string memoryUri(const std::string& name);

private:
    friend class SQLiteDataBlock;
    bool loadRow(const std::string& name, std::vector<char>& out, const char* who);
    bool storeRow(const std::string& name, const std::vector<char>& bytes);
    void reportFailure(const char* format, int rc);
    void distrustSchema(const std::string& database);

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    std::string name_;
};

} // namespace XModel
