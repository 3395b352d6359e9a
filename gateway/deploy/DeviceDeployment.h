#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Deployment {
class Upgrade;
}

// "deploy": {"data": {"url"}}. Starts a deployment job for the package and
// takes the next request at once; several jobs run side by side. The job's
// progress ("progress", "status" 0) and its failures ("status") go straight
// to the requesting connection as "deploy" messages, with "deviceid" when
// the report names devices. The end of a job is only logged.
//
// "file" URLs are refused: a client must not make the gateway read its own
// files.
//
// Thread contract: requests come one at a time through the queue of the
// base; every reply of a job is sent from the gateway's event loop, where
// the job is also dropped. The jobs map has its own mutex.
class DeviceDeployment : public IRequestHandler, public std::enable_shared_from_this<DeviceDeployment> {
public:
    ~DeviceDeployment() override;

    // The number of running jobs.
    std::size_t Jobs() const;

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    static Json::Value Reply(const std::string& text);
    static void SendProgressReply(const std::string& text, int32_t value, const std::vector<std::string>& ids,
                                  const std::shared_ptr<IClientConnection>& connection);
    static void SendStatusReply(const std::string& text, int32_t value, const std::vector<std::string>& ids,
                                const std::shared_ptr<IClientConnection>& connection);
    void OnJobCompleted(const std::string& requestId);

    mutable std::mutex _lock;
    std::map<std::string, std::shared_ptr<Deployment::Upgrade>> _jobs;
};
