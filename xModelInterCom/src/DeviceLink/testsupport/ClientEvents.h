#pragma once

#include "Link/IClientEventHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A model object's ear: every handler call as one line ("get //amp/Level 2
// -12.5", "close amp", ...), safe to read from another thread than the
// device's worker that writes them.
class ClientEvents : public IClientEventHandler {
public:
    void OnGetResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v) override;
    void OnSetResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v) override;
    void OnSubscribeResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v) override;
    void OnUnsubscribeResponse(const std::string& p, std::int32_t f) override;
    void OnPublish(const std::string& p, std::int32_t f, const ValueWithMembers& v) override;
    void OnClose(const std::string& d) override { add("close " + d); }
    void OnConnection(const std::string& d) override { add("connection " + d); }
    void OnConnectionError(const std::string& d, std::int32_t e) override
    {
        add("connection error " + d + " " + std::to_string(e));
    }
    void OnDeviceDiscovery(const std::string& d, bool added) override
    {
        add("discovery " + d + (added ? " added" : " lost"));
    }
    void OnDeviceDiscoveryService(bool available) override { add(available ? "service on" : "service off"); }
    void OnExecResponse(const std::string& e) override { add("exec " + e); }
    void OnGetFileResponse(const std::string& e) override { add("getfile " + e); }
    void OnPutFileResponse(const std::string& e) override { add("putfile " + e); }
    void OnListFilesResponse(const std::string& p, const MDString& files, const std::string& e) override;
    void OnDeleteFileResponse(const std::string& e) override { add("deletefile " + e); }

    // Every line so far, and forgets them.
    std::vector<std::string> take();
    // Waits until `count` lines are there (or the limit passed) and takes
    // them all.
    std::vector<std::string> waitFor(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

private:
    void add(std::string line);

    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> lines_;
};

// A value of a record as the lines above write it.
std::string valueText(const ValueWithMembers& value);

} // namespace XModel::testsupport
