#pragma once

#include "Types/Export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace XModel {

class DataBlockProvider;
class FileDataBlockProvider;
class SQLiteDataBlockProvider;

// Where an event log keeps its records. A keyed storage holds each record
// under its own key and can give it back; an unkeyed one only appends.
class XMODEL_API ILogStorage {
public:
    virtual ~ILogStorage();
    virtual bool get(const std::string& key, std::string& value) = 0;
    virtual bool put(const std::string& key, const std::string& value) = 0;
    virtual bool remove(const std::string& key) = 0;
    // Removes every record; false when the storage cannot.
    virtual bool clear() = 0;
    virtual bool isKeyed() = 0;
    virtual bool wantsLineFeed() = 0;
    // Runs the steps as one unit where the storage can: all of them are
    // kept or none. The default just runs them.
    virtual bool atomically(const std::function<bool()>& steps) { return steps(); }
};

// Records as blocks of a store (which may be absent: then nothing works).
class XMODEL_API LogStorage : public ILogStorage {
public:
    explicit LogStorage(std::unique_ptr<DataBlockProvider> store);
    ~LogStorage() override;
    bool get(const std::string& key, std::string& value) override;
    bool put(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;
    bool clear() override { return false; }
    bool isKeyed() override { return false; }
    bool wantsLineFeed() override { return false; }

protected:
    std::unique_ptr<DataBlockProvider> store_;
};

// Records as rows of an SQLite block file, "./storage/EventLog.db" unless a
// folder or name is given.
class XMODEL_API SqlLogStorage : public LogStorage {
public:
    // Throws XModelException when the database cannot be opened.
    SqlLogStorage(const std::string& folder, const std::string& name);
    explicit SqlLogStorage(std::unique_ptr<SQLiteDataBlockProvider> store);
    // The "Event." rows and the last number.
    bool clear() override;
    bool isKeyed() override { return true; }
    bool atomically(const std::function<bool()>& steps) override;

    static std::string databasePath(const std::string& folder, const std::string& name);

private:
    SQLiteDataBlockProvider* sql_;
};

// Records appended as lines to one file of a folder store, "DebugLog.txt"
// in "./storage" unless a folder or name is given. When the file would grow
// beyond its limit it becomes "<name>.1" (replacing an older one) and a new
// file starts, so the log never fills the disk.
class XMODEL_API TextLogStorage : public LogStorage {
public:
    static constexpr std::uint64_t kDefaultMaxFileBytes = 4u << 20;

    // Throws XModelException "Creation of folder failed".
    TextLogStorage(const std::string& folder, const std::string& fileName,
                   std::uint64_t maxFileBytes = kDefaultMaxFileBytes);
    bool get(const std::string&, std::string&) override { return false; }
    bool put(const std::string& key, const std::string& value) override;
    bool remove(const std::string&) override { return false; }
    bool clear() override { return false; }
    bool isKeyed() override { return false; }
    bool wantsLineFeed() override { return true; }

    // 0 means no limit.
    void setMaxFileBytes(std::uint64_t bytes) { maxFileBytes_ = bytes; }
    const std::string& fileName() const { return fileName_; }

private:
    FileDataBlockProvider* files_;
    std::string fileName_;
    std::atomic<std::uint64_t> maxFileBytes_;
};

} // namespace XModel
