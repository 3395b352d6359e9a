#pragma once

#include "discovery/ForwardingStorage.h"

#include <string_view>

// The face of the gateway's model that the protocol engine serves to its
// peers: everything but the "/gateway/" subtree, which holds the cloud
// credentials and key paths. A peer's get, set, subscription or listing of
// a path there is "Invalid Path"; listings and whole-object reads leave it
// out. The gateway library and the service use the model itself.
//
// Thread contract: that of the model it shows; it keeps no state.
class PeerModelView : public Quintrel::ForwardingStorage {
public:
    explicit PeerModelView(Quintrel::IStorage& model) : _model(model) {}
    ~PeerModelView() = default;

    // True for the paths of the hidden subtree, in any of the store's
    // spellings ("/gateway", "gateway/x", "\\Gateway\\x", "dev:/gateway").
    static bool IsHidden(std::string_view path);

    // What the view filters; every other call reaches the model as it is.
    std::ostream& Stream(std::ostream& os) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override;
    bool GetAttributesForPath(const char* path, Json::Value& result) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override;
    void AddObjectToPath(const char* path, const char* name, const std::string& json) override;
    void GetObjectsParameters(Quintrel::ObjectParamContainer& container, bool recursive) override;
    void SetObjectsParameters(Quintrel::ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) override;

protected:
    Quintrel::IStorage& Target() override { return _model; }

private:
    Quintrel::IStorage& _model;
};
