#pragma once

// A parameter store that is a map of path to text: enough for the engine's
// device name and for fake services.

#include "discovery/IStorage.h"

#include <map>
#include <string>

namespace Quintrel::Testing {

class MapStorage : public IStorage {
public:
    ~MapStorage() = default;
    std::ostream& Stream(std::ostream& os) override { return os; }
    void SetStorageEventHandler(ISubscriptionService*) override {}
    STATUS GetValueForPath(const char* path, const char*, std::string& result) override
    {
        auto it = values.find(path ? path : "");
        if (it == values.end())
            return INVALID_PATH;
        result = it->second;
        return PATH_OK;
    }
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override
    {
        std::string text;
        auto s = GetValueForPath(path, format, text);
        if (s == PATH_OK)
            result = text;
        return s;
    }
    bool GetAttributesForPath(const char*, Json::Value&) override { return false; }
    STATUS SetValueForPath(const char* path, const char*, const char* value, bool) override
    {
        values[path ? path : ""] = value ? value : "";
        return PATH_OK;
    }
    void AddObjectToPath(const char*, const char*, const std::string&) override {}
    std::string GetStatusString(int status) override { return StatusText(status); }
    bool StorePreset(const std::string&, const PresetRequest&, std::string&) override { return false; }
    bool RecallPreset(const std::string&, const PresetRequest&, std::string&) override { return false; }
    bool AddPreset(const std::string&, const PresetRequest&, std::string&) override { return false; }
    void GetObjectsParameters(ObjectParamContainer&, bool) override {}
    void SetObjectsParameters(ObjectParamContainer&) override {}
    STATUS VerifyPath(const char*, const char*) override { return PATH_OK; }
    std::vector<std::string> GetDescriptorForPath(const char*, unsigned int) override { return {}; }
    bool StoreEvent(const std::string&) override { return true; }
    bool RetrieveEvents(int64_t, uint32_t, std::vector<std::string>&) override { return true; }

    std::map<std::string, std::string> values;
};

} // namespace Quintrel::Testing
