#pragma once

#include "handlers/IRequestHandler.h"

#include "deploy/UpgradeStateMachine.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// "firmwareupgrade": {"correlationid", "data": {"upgradedetails":
// [{"deviceid": [GUIDs], "firmwareurl"}]}}. Every named device must be
// connected and in no running job. Answers at once with status 1
// ("Processing"), then starts one job per entry, with the job id request id
// + "_" + the entry's index from 0; the jobs report straight to the
// requesting connection ("type" "firmwareupgrade").
//
// Thread contract: requests, status and disconnects come on the command
// thread; jobs finish on the gateway's event loop or a download's thread.
// The job map has its own lock.
class UpgradeRequest : public IRequestHandler, public std::enable_shared_from_this<UpgradeRequest> {
public:
    UpgradeRequest() = default;
    ~UpgradeRequest() override;

    Json::Value GetStatus(const Json::Value& argument) override;
    void OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection) override;

    // {"devices", "url", "request_id", "correlation_id"}.
    static Json::Value ToJson(const FirmwareUpgradeRequest& request);

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    struct Job {
        FirmwareUpgradeRequest request;
        std::shared_ptr<UpgradeStateMachine> machine;
    };
    // The jobs of a valid request, or the reason it is refused.
    bool ParseRequest(const std::string& requestId, const Json::Value& request, std::string& correlationId,
                      std::vector<FirmwareUpgradeRequest>& jobs, std::string& reason);
    bool IsDeviceUpgrading(const std::string& deviceId);
    void OnJobDone(const std::string& jobId);

    std::mutex _lock;
    std::map<std::string, Job> _jobs;
};
