/*
 * Keeps log records in a block store, either as one block per key in a database or as lines of
 * text added to a single file. The base class passes reads and writes on to the store it owns; the
 * two derived classes build that store and keep a plain pointer of its real type for calls the
 * general interface lacks. That pointer is valid as long as the base holds the store.
 */
#include "Storage/LogStorage.h"

#include "Storage/FileDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"

#include <sys/stat.h>

namespace XModel {

ILogStorage::~ILogStorage() = default;

LogStorage::LogStorage(std::unique_ptr<DataBlockProvider> store) : store_(std::move(store)) {}

LogStorage::~LogStorage() = default;

bool LogStorage::get(const std::string& key, std::string& value)
{
    return store_ && store_->readBlockToString(key, value);
}

bool LogStorage::put(const std::string& key, const std::string& value)
{
    return store_ && store_->writeBlockFromString(key, value);
}

// The presence check supplies the answer, since deleteDataBlock returns nothing.
bool LogStorage::remove(const std::string& key)
{
    if (!store_ || !store_->hasDataBlock(key))
        return false;
    store_->deleteDataBlock(key);
    return true;
}

std::string SqlLogStorage::databasePath(const std::string& folder, const std::string& name)
{
    // Each empty part gets its own default: two empty strings give "./storage/EventLog.db".
    return (folder.empty() ? std::string("./storage") : folder) + "/" + (name.empty() ? std::string("EventLog.db") : name);
}

SqlLogStorage::SqlLogStorage(const std::string& folder, const std::string& name)
    : SqlLogStorage(std::make_unique<SQLiteDataBlockProvider>(databasePath(folder, name), true, true))
{
    // Every record is its own commit; the log keeps up far better this way.
    sql_->useWriteAheadLog();
}

// The base starts with no store because bases are initialised before members: moving the store
// there would leave sql_ null. It is moved in once sql_ has its pointer.
SqlLogStorage::SqlLogStorage(std::unique_ptr<SQLiteDataBlockProvider> store) : LogStorage(nullptr), sql_(store.get())
{
    store_ = std::move(store);
}

bool SqlLogStorage::clear()
{
    return atomically([this] {
        if (!sql_->deleteBlocksWithPrefix("Event."))
            return false;
        sql_->deleteDataBlock("LastSeqNo");
        // The deletion gives no result, so the outcome is checked by looking; a number that was
        // never stored counts as success.
        return !sql_->hasDataBlock("LastSeqNo");
    });
}

bool SqlLogStorage::atomically(const std::function<bool()>& steps)
{
    return sql_->transaction(steps);
}

TextLogStorage::TextLogStorage(const std::string& folder, const std::string& fileName, std::uint64_t maxFileBytes)
    : LogStorage(nullptr), fileName_(fileName.empty() ? std::string("DebugLog.txt") : fileName),
      maxFileBytes_(maxFileBytes)
{
    auto files = std::make_unique<FileDataBlockProvider>(folder.empty() ? std::string("./storage") : folder, true);
    files_ = files.get();
    store_ = std::move(files);
}

// The key is ignored and each value is appended. With a limit of 100 and 60 bytes in the file, 40
// more still fit, while 41 first turn the file into the ".1" one. An empty file is not moved, so a
// value above the limit is still written whole. A limit of 0 turns this off.
bool TextLogStorage::put(const std::string&, const std::string& value)
{
    const std::uint64_t limit = maxFileBytes_;
    if (limit != 0) {
        struct stat st {};
        const auto path = files_->fullPath(fileName_);
        if (path && ::stat(path->c_str(), &st) == 0 && st.st_size > 0 &&
            static_cast<std::uint64_t>(st.st_size) + value.size() > limit) {
            const std::string older = fileName_ + ".1";
            // A rename refuses an existing target, so the previous older file has to go first; one
            // older file is kept.
            files_->deleteDataBlock(older);
            files_->renameDataBlock(fileName_, older);
        }
    }
    return files_->writeBlockFromString(fileName_, value);
}

} // namespace XModel
