/*
 * Keeps named data blocks as rows of one SQLite table, in a file or in a shared in-memory
 * database. Opening checks the schema and refuses a database with views, triggers or virtual
 * tables before any block is touched. Row operations prepare a Statement each, so preparing and
 * binding errors surface at step() and are logged to stderr. A block opened for reading is loaded
 * whole into memory; a written one goes back whole on flush() or on destruction. Listeners are
 * told of a single block's change after SQLite has accepted the statement.
 */
#include "Storage/SQLiteDataBlockProvider.h"

#include "Exceptions/XModelException.h"

#include <cstdio>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

namespace XModel {

namespace {

// One prepared statement, finalized on every way out.
class Statement {
public:
    // A null connection or bad SQL leaves stmt_ null and the error in rc_. Later binds then do
    // nothing and step() returns that error, so callers check one result.
    Statement(sqlite3* db, const char* sql)
    {
        rc_ = db ? sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) : SQLITE_MISUSE;
    }
    // Finalizing a null statement is a no-op, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    int rc() const { return rc_; }
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the string must stay
    // alive and unchanged until the last step(). Indexes start at 1.
    void bindText(int index, const std::string& text)
    {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindBlob(int index, const std::vector<char>& bytes)
    {
        // An empty vector still stores a zero-length blob, not NULL.
        static const char none = 0;
        // SQLite binds NULL for a null pointer, which data() of an empty vector may be; the static
        // byte supplies a valid address for length 0.
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_blob(stmt_, index, bytes.empty() ? &none : bytes.data(),
                                    static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    // SQLITE_ROW, SQLITE_DONE or the failure; a bind failure comes back here.
    int step()
    {
        // SQLITE_ROW passes, so a loop can ask for the next row. After SQLITE_DONE or a failure
        // the stored code comes back without running the statement again.
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW)
            return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// SQL NULL becomes an empty string. The text is fetched before its byte count because the fetch
// may convert the value, and it is copied because SQLite's pointer lasts only until the next step
// or the finalize.
std::string columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// Creates the folders on the way to the database file; the file's own
// element and "." or ".." elements are not folders to make.
void makeFoldersTo(const std::string& path)
{
    // For "data/../db/blocks.sqlite" this makes "data", skips "..", then makes "data/../db"; no
    // separator follows the last element, so it is never made. Doubled separators give empty
    // elements, which are skipped.
    std::size_t start = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' && path[i] != '\\')
            continue;
        const std::string element = path.substr(start, i - start);
        if (!element.empty() && element != "." && element != "..") {
            // The result of mkdir is not checked, since the folder usually exists already; a
            // folder that is really missing shows when the database fails to open.
            std::string folder = path.substr(0, i);
            for (char& c : folder)
                if (c == '\\')
                    c = '/';
            ::mkdir(folder.c_str(), 0777);
        }
        start = i + 1;
    }
}

} // namespace

// Percent-encodes the name so that "?", "#" or "%" in it cannot change the URI's meaning: "a b?"
// gives "file:a%20b%3F?mode=memory&cache=shared". Connections of one process that use the same
// name share one database, which lasts while any of them is open.
std::string SQLiteDataBlockProvider::memoryUri(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // The byte is taken as unsigned so that values above 127 give table indexes from 0 to 15: 0xC3
    // becomes "%C3".
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=memory&cache=shared";
}

// A constructor that throws runs no destructor, so each failure after the open closes db_ before
// throwing.
SQLiteDataBlockProvider::SQLiteDataBlockProvider(const std::string& name, bool onDisk, bool createTable)
    : name_(name)
{
    std::string database;
    int flags = SQLITE_OPEN_READWRITE | (createTable ? SQLITE_OPEN_CREATE : 0);
    if (onDisk) {
        makeFoldersTo(name);
        // A path is a path. SQLite may be built to read any name beginning
        // with "file:" as a URI whatever the flags say; "./" in front of a
        // relative path keeps it the same file and no URI.
        database = name;
        if (database.size() >= 5 && strncasecmp(database.c_str(), "file:", 5) == 0)
            database = "./" + database;
        flags |= SQLITE_OPEN_PRIVATECACHE;
    } else {
        database = memoryUri(name);
        flags |= SQLITE_OPEN_URI | SQLITE_OPEN_MEMORY | SQLITE_OPEN_SHAREDCACHE;
    }
    const int rc = sqlite3_open_v2(database.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails; its message has to be
        // copied before the close. Without a connection the text comes from the result code.
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        std::fprintf(stderr, "Can't open database: %s, %s\n", database.c_str(), why.c_str());
        throw XModelException("Can't open database: " + database + ", " + why);
    }
    // Set ahead of the first statement, so the schema check and the table creation wait for
    // another connection's lock instead of failing at once.
    setBusyTimeout(kDefaultBusyMilliseconds);
    // Has to come before the table creation, so that no statement of ours touches the tables of an
    // unchecked schema.
    distrustSchema(database);
    if (createTable) {
        char* message = nullptr;
        // An existing Blocks table is left as it is. The primary key on Name is what lets storeRow
        // replace a row and makes a rename to a taken name fail.
        const int erc = sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS Blocks (Name TEXT PRIMARY KEY, Data BLOB);",
                                     nullptr, nullptr, &message);
        if (erc != SQLITE_OK) {
            // SQLite allocates the message, so it is copied here and released with sqlite3_free
            // below.
            const std::string why = message ? message : "";
            std::fprintf(stderr, "SQLiteDataBlock::SQLiteDataBlockProvider() : %s, %s, %s, errCode = %d\n",
                         database.c_str(), sqlite3_errstr(erc), why.c_str(), sqlite3_extended_errcode(db_));
            sqlite3_free(message);
            sqlite3_close(db_);
            db_ = nullptr;
            throw XModelException("Can't open database: " + database + ", " + why);
        }
    }
}

void SQLiteDataBlockProvider::distrustSchema(const std::string& database)
{
    // A block file may come from anyone: nothing its schema holds runs on
    // our statements, and no value it makes grows past the row cap.
    setMaxRowBytes(kDefaultMaxRowBytes);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // A view can make any row out of nothing (zeroblob), and a trigger runs
    // its own statements on our writes: a file that holds either, or a
    // virtual table, is no block file.
    std::string why;
    {
        // The inner scope finalizes this statement before the sqlite3_close below, which refuses
        // to close a connection that still has one. One offending entry is enough, hence LIMIT 1.
        Statement s(db_, "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') "
                         "OR (type = 'table' AND sql LIKE 'CREATE VIRTUAL%') LIMIT 1");
        // Opening does not yet read the schema, so a file that is no database fails at this step
        // rather than at the open.
        const int rc = s.step();
        if (rc == SQLITE_ROW)
            why = "block file holds a " + columnText(s.get(), 0) + " named '" + columnText(s.get(), 1) + "'";
        else if (rc != SQLITE_DONE)
            why = sqlite3_errmsg(db_);
    }
    if (why.empty())
        return;
    std::fprintf(stderr, "Can't open database: %s, %s\n", database.c_str(), why.c_str());
    sqlite3_close(db_);
    db_ = nullptr;
    throw XModelException("Can't open database: " + database + ", " + why);
}

// Caps the size of any string, blob or row on this connection; a larger one fails with
// SQLITE_TOOBIG. A negative value leaves the limit unchanged.
void SQLiteDataBlockProvider::setMaxRowBytes(int bytes)
{
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, bytes);
}

// Zero or less turns waiting off, and a locked database then fails at once.
void SQLiteDataBlockProvider::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(db_, milliseconds);
}

bool SQLiteDataBlockProvider::useWriteAheadLog()
{
    Statement s(db_, "PRAGMA journal_mode=WAL");
    return s.step() == SQLITE_ROW && columnText(s.get(), 0) == "wal";
}

bool SQLiteDataBlockProvider::transaction(const std::function<bool()>& steps)
{
    // IMMEDIATE takes the write lock up front, so a conflict shows before any step has run. SQLite
    // does not nest BEGIN: a call from inside the steps fails here and its own steps never run.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        reportFailure("SQLiteDataBlockProvider::transaction() : %s, errCode = %d\n", rc);
        return false;
    }
    bool done = false;
    try {
        done = steps();
    } catch (...) {
        // The rollback comes before the exception travels on, otherwise the connection would stay
        // inside the open transaction.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (done) {
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        reportFailure("SQLiteDataBlockProvider::transaction() : %s, errCode = %d\n", rc);
    }
    // Reached when the steps said no and also after a failed COMMIT, which can leave the
    // transaction open, as with SQLITE_BUSY.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

SQLiteDataBlockProvider::~SQLiteDataBlockProvider()
{
    sqlite3_close(db_);
}

// The format must take a string and then an int, in that order, because both are passed straight
// to fprintf.
void SQLiteDataBlockProvider::reportFailure(const char* format, int rc)
{
    std::fprintf(stderr, format, sqlite3_errstr(rc), db_ ? sqlite3_extended_errcode(db_) : rc);
}

// True means that the row exists, even when its data is empty; `out` is then left as it was. A
// missing row answers false without a log line, any other failure is logged under `who`.
bool SQLiteDataBlockProvider::loadRow(const std::string& name, std::vector<char>& out, const char* who)
{
    Statement s(db_, "SELECT Data FROM Blocks WHERE Name=? ");
    s.bindText(1, name);
    const int rc = s.step();
    if (rc == SQLITE_ROW) {
        const int n = sqlite3_column_bytes(s.get(), 0);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), 0));
        if (n > 0 && bytes)
            out.assign(bytes, bytes + n);
        return true;
    }
    if (rc != SQLITE_DONE)
        reportFailure(who, rc);
    return false;
}

bool SQLiteDataBlockProvider::storeRow(const std::string& name, const std::vector<char>& bytes)
{
    Statement s(db_, "INSERT OR REPLACE INTO Blocks (Name, Data) VALUES (?, ? ); ");
    s.bindText(1, name);
    s.bindBlob(2, bytes);
    const int rc = s.step();
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlock::flush() : %s, errCode = %d\n", rc);
        return false;
    }
    return true;
}

std::unique_ptr<DataBlock> SQLiteDataBlockProvider::openWrite(const std::string& name)
{
    // Emptied at once, so the old row need not be loaded.
    return std::make_unique<SQLiteDataBlock>(this, name, false);
}

std::unique_ptr<DataBlock> SQLiteDataBlockProvider::openRead(const std::string& name)
{
    // "*" is a reserved name that opens a listing of all blocks, so a row with that name cannot be
    // read this way.
    if (name == "*")
        return openListing("");
    return std::make_unique<SQLiteDataBlock>(this, name, true);
}

void SQLiteDataBlockProvider::deleteDataBlock(const std::string& name)
{
    Statement s(db_, "DELETE FROM Blocks WHERE Name=? ");
    s.bindText(1, name);
    const int rc = s.step();
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlockProvider::deleteDataBlock() : %s, errCode = %d\n", rc);
        return;
    }
    // Deleting a missing name is no error in SQL; the change count keeps listeners from hearing of
    // a deletion that did not happen.
    if (sqlite3_changes(db_) > 0)
        notifyBlockDeleted(name);
}

void SQLiteDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    // The new name is the first parameter and the old one the second. If the new name is taken,
    // the primary key rejects the update, both rows stay, and the failure is only logged.
    Statement s(db_, "UPDATE Blocks SET Name=? WHERE Name=? ");
    s.bindText(1, to);
    s.bindText(2, from);
    const int rc = s.step();
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlockProvider::renameDataBlock : %s, errCode = %d\n", rc);
        return;
    }
    if (sqlite3_changes(db_) > 0)
        notifyBlockRenamed(from, to);
}

bool SQLiteDataBlockProvider::hasDataBlock(const std::string& name)
{
    Statement s(db_, "SELECT Name FROM Blocks WHERE Name=? ");
    s.bindText(1, name);
    const int rc = s.step();
    // A failed query is logged but also answers false, so false does not prove that the block is
    // absent.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        reportFailure("SQLiteDataBlockProvider::hasDataBlock : %s, errCode = %d\n", rc);
    return rc == SQLITE_ROW;
}

bool SQLiteDataBlockProvider::listBlocks(std::list<DataBlockEntry>& out, const std::string& prefix)
{
    out.clear();
    // A text value counts its bytes, not its characters, once cast; a blob
    // is measured without being read, so a row past the cap still lists.
    Statement s(db_, "SELECT Name, CASE typeof(Data) WHEN 'text' THEN length(CAST(Data AS BLOB)) "
                     "ELSE length(Data) END FROM Blocks");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        std::string name = columnText(s.get(), 0);
        // Compares bytes, so case matters; an empty prefix lets every name through.
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A text value "é" in UTF-8 lists as 2 bytes, not 1 character. NULL data has a NULL
        // length, which reads as 0.
        const auto size = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
        // Shown read-only, as every listing of this store always was.
        out.push_back({std::move(name), 0, false, true, size});
    }
    // On failure the rows gathered so far stay in `out`, so callers have to look at the answer
    // before using the list.
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlockProvider::listBlocks() error: %s, errCode = %d\n", rc);
        return false;
    }
    return true;
}

bool SQLiteDataBlockProvider::listBlockNames(std::list<std::string>& out)
{
    out.clear();
    Statement s(db_, "SELECT Name FROM Blocks");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(columnText(s.get(), 0));
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlockProvider::listBlocks() error: %s, errCode = %d\n", rc);
        return false;
    }
    return true;
}

bool SQLiteDataBlockProvider::deleteBlocksWithPrefix(const std::string& prefix)
{
    // Comparing with substr takes "%" and "_" in the prefix literally and keeps case, unlike LIKE.
    // "Scene/" matches "Scene/A" but not "Scenery"; an empty prefix matches every row. Unlike
    // deleteDataBlock, no listener is told.
    Statement s(db_, "DELETE FROM Blocks WHERE substr(Name, 1, length(?1)) = ?1");
    s.bindText(1, prefix);
    const int rc = s.step();
    if (rc != SQLITE_DONE) {
        reportFailure("SQLiteDataBlockProvider::deleteDataBlock() : %s, errCode = %d\n", rc);
        return false;
    }
    return true;
}

// The base starts without a buffer because bytes_ is constructed only after it; setData connects
// the two in the body. The block keeps a plain pointer to the provider, which must outlive it.
SQLiteDataBlock::SQLiteDataBlock(SQLiteDataBlockProvider* provider, std::string name, bool load)
    : MemDataBlock(nullptr, std::string(), nullptr, false), store_(provider), rowName_(std::move(name))
{
    setData(&bytes_);
    if (load)
        store_->loadRow(rowName_, bytes_, "SQLiteDataBlock::SQLiteDataBlock() : %s, errCode = %d\n");
}

SQLiteDataBlock::~SQLiteDataBlock()
{
    try {
        flush();
    } catch (...) {
        // A listener's failure must not leave a destructor.
    }
}

std::uint32_t SQLiteDataBlock::read(char* dst, std::uint32_t n)
{
    std::lock_guard<std::mutex> hold(store_->lock_);
    return MemDataBlock::read(dst, n);
}

void SQLiteDataBlock::write(const char* src, std::uint32_t n)
{
    std::lock_guard<std::mutex> hold(store_->lock_);
    MemDataBlock::write(src, n);
    // Set under the same lock as the bytes; without it neither flush() nor the destructor would
    // store them.
    dirty_ = true;
}

bool SQLiteDataBlock::flush()
{
    if (!dirty_)
        return true;
    bool stored;
    {
        // The lock covers only the store and is released before listeners are told: std::mutex is
        // not recursive, so a listener reading a block of this store would otherwise deadlock.
        std::lock_guard<std::mutex> hold(store_->lock_);
        stored = store_->storeRow(rowName_, bytes_);
    }
    // Written stays dirty when SQLite refused it, so closing tries again.
    if (!stored)
        return false;
    // Cleared before the notification, so a listener that throws does not make the destructor
    // store the same bytes again.
    dirty_ = false;
    store_->notifyBlockWritten(rowName_);
    return true;
}

} // namespace XModel
