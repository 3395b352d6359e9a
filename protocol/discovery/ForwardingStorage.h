#pragma once

#include "discovery/IStorage.h"

#include <mutex>

namespace Quintrel {

// A store that hands every call on to another one: a view or a guard of a
// store overrides only the operations it changes. Each call it forwards
// holds what Hold() gives for as long as the call runs (nothing unless a
// subclass says otherwise, such as its lock).
class QNTL_API ForwardingStorage : public IStorage {
public:
    std::ostream& Stream(std::ostream& os) override;
    void SetStorageEventHandler(ISubscriptionService* handler) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override;
    bool GetAttributesForPath(const char* path, Json::Value& result) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override;
    void AddObjectToPath(const char* path, const char* name, const std::string& json) override;
    std::string GetStatusString(int status) override;
    bool StorePreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool RecallPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    void GetObjectsParameters(ObjectParamContainer& container, bool recursive) override;
    void SetObjectsParameters(ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) override;
    bool StoreEvent(const std::string& event) override;
    bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) override;
    std::optional<std::uint64_t> ChangeCount() override;

protected:
    using Held = std::unique_lock<std::recursive_mutex>;

    ForwardingStorage() = default;
    // The store the calls go to.
    virtual IStorage& Target() = 0;
    // Taken for the length of each forwarded call.
    virtual Held Hold() { return Held(); }
};

} // namespace Quintrel
