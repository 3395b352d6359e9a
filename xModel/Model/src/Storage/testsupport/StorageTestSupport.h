#pragma once

#include "Log/Log.h"
#include "Storage/DataBlockProvider.h"
#include "Storage/testsupport/TempFolder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

// Every notification a store sends, as one line each: "written a",
// "renamed a>b", "deleted a".
class RecordingListener : public DataBlockProviderListener {
public:
    void changed() override { events.push_back("changed"); }
    void blockWritten(const std::string& n) override { events.push_back("written " + n); }
    void blockRenamed(const std::string& f, const std::string& t) override { events.push_back("renamed " + f + ">" + t); }
    void blockDeleted(const std::string& n) override { events.push_back("deleted " + n); }
    std::vector<std::string> events;
};

// Collects "Level|text" of every message written to it.
class CollectingWriter : public Log::Writer {
public:
    void write(const Log::Message& m) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.push_back(Log::levelName(m.level()) + "|" + m.body());
    }
    std::vector<std::string> lines;

private:
    std::mutex mutex_;
};

// One kind of block store, made in a fresh folder: "memory", "tree",
// "sqlite" and "folder", each test running over all of them.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<DataBlockProvider>(const TempFolder&)> make;
};
const std::vector<StoreKind>& storeKinds();

// The whole content of a block read through its store, or "<missing>".
std::string readAll(DataBlockProvider& store, const std::string& name);
// Runs the sqlite3 program on a database and returns its standard output.
std::string sqlite3Program(const std::string& database, const std::string& sql);
std::string fileText(const std::filesystem::path& file);

} // namespace XModel::testsupport
