#pragma once

#include "EventLogFiles.h"

#include "discovery/ForwardingStorage.h"
#include "messages/AtomicFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Quintrel {
class IQuintrelDriver;
}

// The engine's single listener, as the model describes it.
struct ListenerConfig {
    std::string address;
    int32_t port = 0;
    std::string subnet;
    std::string gateway;
    bool dhcp = false;
    std::string mac;
};

// The gateway's device model: the protocol library's JSON store made from
// "Descriptor.json" in the data folder, with every change written back to
// that file, and the device event log kept in numbered files of its own.
//
// Saves replace the file whole (temporary file, fsync, rename), so a crash
// leaves the old model or the new one. The descriptor and the event logs are
// readable by their owner only: they hold the gateway's cloud credentials.
//
// Thread contract: every operation takes the model's one lock (recursive,
// since the store's change handler may read back on the same thread), so
// the engine's thread, the gateway library's threads and the event-log
// operations never meet inside the store or a save.
class DeviceModel : public Quintrel::ForwardingStorage {
public:
    static constexpr const char* Version = "1.20.0.36";
    static constexpr const char* DescriptorName = "Descriptor.json";

    // Makes the wrapped store from the open descriptor; null when it cannot.
    using StoreFactory = std::function<Quintrel::IStorage*(std::istream&)>;

    DeviceModel() = default;
    ~DeviceModel();

    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // The data folder: "QCVGW_DATA_PATH" when it holds 1 to 259 characters,
    // else the folder of the program's own file.
    static std::filesystem::path GetDataPath();

    // Builds the store from the descriptor in `folder` (the engine owns it),
    // makes sure of a GUID, reads the event-log limits and writes the data
    // folder and the version. False, with a CRITICAL record, when any of
    // that fails.
    bool InitJSONModel(Quintrel::IQuintrelDriver* engine, const std::filesystem::path& folder);
    bool InitJSONModel(const StoreFactory& makeStore, const std::filesystem::path& folder);

    bool EnsureGuid();
    // The "variant" text at path; false, leaving value alone, when it does
    // not read.
    bool GetSetting(const std::string& path, std::string& value);
    bool ReadListenerConfig(ListenerConfig& config);
    bool ReadEventLogLimits();

    std::filesystem::path DescriptorPath() const { return _folder / DescriptorName; }
    // The steps the saves take; a test puts steps in their place that stop
    // where it chooses.
    void UseFileSteps(Quintrel::FileSteps& steps) { _steps = &steps; }

    // What the model adds to its store: sets are saved, the change handler
    // is kept for the event records, which the model keeps itself.
    void SetStorageEventHandler(Quintrel::ISubscriptionService* handler) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override;
    void SetObjectsParameters(Quintrel::ObjectParamContainer& container) override;
    bool StoreEvent(const std::string& event) override;
    bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) override;

protected:
    Quintrel::IStorage& Target() override { return *_store; }
    Held Hold() override { return Held(_lock); }

private:
    // Owner read and write: the descriptor and every copy of it.
    static constexpr unsigned PrivateMode = 0600;

    // Writes the whole model to the descriptor; a failure is logged with
    // the model path whose change it was to keep.
    bool Save(const std::string& changedPath);
    // Removes the temporary copies of saves that never finished.
    void RemoveUnfinishedSaves();
    EventLogFiles& EventLog();

    std::recursive_mutex _lock;
    Quintrel::IStorage* _store = nullptr;
    Quintrel::FileSteps* _steps = &Quintrel::FileSteps::Standard();
    Quintrel::ISubscriptionService* _handler = nullptr;
    std::filesystem::path _folder;
    int32_t _maxFiles = 0;
    int32_t _maxFileSize = 0;
    std::optional<EventLogFiles> _eventLog;
};
