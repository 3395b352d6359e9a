#pragma once

#include "discovery/IStorage.h"

#include <string_view>

// The face of the gateway's model that the protocol engine serves to its
// peers: everything but the "/gateway/" subtree, which holds the cloud
// credentials and key paths. A peer's get, set, subscription or listing of
// a path there is "Invalid Path"; listings and whole-object reads leave it
// out. The gateway library and the service use the model itself.
//
// Thread contract: that of the model it shows; it keeps no state.
class PeerModelView : public Quintrel::IStorage {
public:
    explicit PeerModelView(Quintrel::IStorage& model) : _model(model) {}
    ~PeerModelView() = default;

    // True for the paths of the hidden subtree, in any of the store's
    // spellings ("/gateway", "gateway/x", "\\Gateway\\x", "dev:/gateway").
    static bool IsHidden(std::string_view path);

    std::ostream& Stream(std::ostream& os) override;
    void SetStorageEventHandler(Quintrel::ISubscriptionService* handler) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override;
    bool GetAttributesForPath(const char* path, Json::Value& result) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override;
    void AddObjectToPath(const char* path, const char* name, const std::string& json) override;
    std::string GetStatusString(int status) override;
    bool StorePreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool RecallPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    void GetObjectsParameters(Quintrel::ObjectParamContainer& container, bool recursive) override;
    void SetObjectsParameters(Quintrel::ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) override;
    bool StoreEvent(const std::string& event) override;
    bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) override;

private:
    Quintrel::IStorage& _model;
};
