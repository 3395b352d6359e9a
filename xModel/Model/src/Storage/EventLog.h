#pragma once

#include "Storage/EventRecordQueue.h"
#include "Storage/LogStorage.h"
#include "Types/Export.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace XModel {

// A log of small JSON records {"category", "event", "priority", "seqno",
// "time"} that callers on any thread hand over without waiting.
class XMODEL_API IEventLog {
public:
    virtual ~IEventLog();

    // Queues the concatenation of the parts as one record text, unchanged;
    // false when it does not fit a slot or the queue is full.
    template <class... Parts>
    bool logText(const Parts&... parts)
    {
        const std::string_view views[] = {std::string_view(parts)...};
        return logParts(views, sizeof...(Parts));
    }
    virtual bool logParts(const std::string_view* parts, std::size_t count) = 0;
    virtual bool logRaw(const std::string& text) = 0;
    // Stored records from `from` (negative: the -from newest) to the newest
    // with at least the priority, oldest first.
    virtual bool readRecords(std::int64_t from, std::uint32_t minPriority, std::vector<std::string>& out) = 0;
    virtual bool resetSeqNo() = 0;
    virtual std::uint32_t lastSeqNo() = 0;
    virtual bool setMaxRecords(int n) = 0;
    virtual void setMinPriority(std::uint32_t p) = 0;
    virtual void subscribe(const std::string& name, std::function<void(const std::string&)> callback) = 0;
    virtual void unsubscribe(const std::string& name) = 0;
    virtual void setTimeMode(int mode) = 0;
    virtual void setFormat(int format) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool log(int priority, const std::string& category, const std::string& event) = 0;
    virtual std::string buildRecord(int priority, const std::string& category, const std::string& event) = 0;
    virtual std::uint32_t maxRecordSize() = 0;
};

// The queue, the worker and the numbering shared by both logs. The worker
// numbers each record, stores it under "Event.<n>" (with "LastSeqNo" where
// the storage is keyed), keeps at most maxRecords and passes the stored
// text to the subscribers.
//
// Thread contract: every operation may be called from any thread. Producers
// only copy into a slot and wake the worker through a condition variable.
// The record lock guards the number, the limits and every storage access;
// the subscriber lock guards the list only: callbacks run on the worker
// from a copy of the list, outside the lock, so a callback may subscribe or
// unsubscribe. unsubscribe from another thread returns only after a
// delivery in progress has ended, so a callback never runs after it; a
// callback must therefore not wait for a thread that is unsubscribing.
// Lock order: delivery lock, subscriber lock; record lock, subscriber lock;
// the wake mutex is taken alone.
class XMODEL_API EventLog : public IEventLog {
public:
    static constexpr int kTimeSeconds = 2;
    static constexpr int kTimeTicks = 3;
    static constexpr int kFormatJson = 2;

    EventLog(std::unique_ptr<ILogStorage> storage, int slotCount, int slotSize);
    // Stores what is already queued, then stops the worker.
    ~EventLog() override;

    using IEventLog::logText;
    bool logParts(const std::string_view* parts, std::size_t count) override;
    bool logRaw(const std::string& text) override;
    bool readRecords(std::int64_t from, std::uint32_t minPriority, std::vector<std::string>& out) override;
    // Numbers start again at 1; the stored records go, so new numbers meet
    // no old record. False where the storage cannot remove them.
    bool resetSeqNo() override;
    std::uint32_t lastSeqNo() override;
    bool setMaxRecords(int n) override;
    void setMinPriority(std::uint32_t p) override;
    void subscribe(const std::string& name, std::function<void(const std::string&)> callback) override;
    void unsubscribe(const std::string& name) override;
    void setTimeMode(int mode) override { timeMode_ = mode; }
    void setFormat(int format) override { format_ = format; }
    void setEnabled(bool on) override { enabled_ = on; }
    bool log(int priority, const std::string& category, const std::string& event) override;
    std::string buildRecord(int priority, const std::string& category, const std::string& event) override;
    std::uint32_t maxRecordSize() override { return static_cast<std::uint32_t>(slotSize_); }

    // The "priority" of a record text: a JSON object whose priority is a
    // whole number from 0 to 4294967295. Stored records come from files.
    static std::optional<std::uint32_t> recordPriority(const std::string& text);
    // A stored "LastSeqNo": decimal 0 to 4294967295, else 0.
    static std::uint32_t parseSeqNo(const std::string& text);

protected:
    ILogStorage& storage() { return *storage_; }

private:
    struct Subscriber {
        std::string name;
        std::function<void(const std::string&)> callback;
    };

    bool queueText(const std::string& text);
    void wakeWorker();
    void run();
    bool storeRecord(const std::string& text, std::string& stored);
    bool storeNumbered(std::uint32_t number, const std::string& stored);
    void purgeRecords();
    void deliver(const std::string& stored);

    EventRecordQueue queue_;
    std::vector<Subscriber> subscribers_;
    std::unique_ptr<ILogStorage> storage_;
    const std::string lastKey_ = "LastSeqNo";
    const std::string recordPrefix_ = "Event.";
    std::mutex recordLock_;
    std::mutex subscriberLock_;
    std::mutex deliveryLock_; // held by the worker while it calls subscribers
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> storeOk_{true};
    int slotCount_;
    int slotSize_;
    std::uint32_t lastSeqNo_ = 0;
    int maxRecords_ = 1000;
    std::uint32_t minPriority_ = 1;
    std::atomic<int> timeMode_{kTimeSeconds};
    std::atomic<int> format_{kFormatJson};
    std::atomic<bool> enabled_{true};
    bool stop_ = false; // under wakeMutex_
    std::thread worker_;
};

// Records as rows of "EventLog.db" (folder "./storage" unless given).
class XMODEL_API SqlEventLog : public EventLog {
public:
    // Throws XModelException when the database cannot be opened.
    SqlEventLog(int slotCount, int slotSize, const std::string& folder, const std::string& name);
};

// Records as lines of "DebugLog.txt" (folder "./storage" unless given),
// with fractional times and every priority kept.
class XMODEL_API TextEventLog : public EventLog {
public:
    // Throws XModelException "Creation of folder failed".
    TextEventLog(int slotCount, int slotSize, const std::string& folder, const std::string& fileName,
                 std::uint64_t maxFileBytes = TextLogStorage::kDefaultMaxFileBytes);
};

} // namespace XModel
