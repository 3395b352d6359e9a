#include "deploy/UpgradeRequest.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

namespace {

bool IsOnline(const std::string& guid)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* devices = discovery ? discovery->GetDeviceList() : nullptr;
    auto device = devices ? devices->FindDeviceByGuid(guid) : nullptr;
    return device && device->IsConnected();
}

} // namespace

UpgradeRequest::~UpgradeRequest()
{
    std::map<std::string, Job> jobs;
    {
        std::lock_guard<std::mutex> guard(_lock);
        jobs.swap(_jobs);
    }
    for (auto& [id, job] : jobs)
        job.machine->Stop();
}

Json::Value UpgradeRequest::ToJson(const FirmwareUpgradeRequest& request)
{
    Json::Value value(Json::objectValue);
    value["devices"] = Json::Value(Json::arrayValue);
    for (const std::string& device : request.devices)
        value["devices"].append(device);
    value["url"] = request.url;
    value["request_id"] = request.requestId;
    value["correlation_id"] = request.correlationId;
    return value;
}

bool UpgradeRequest::IsDeviceUpgrading(const std::string& deviceId)
{
    // A resumed run or a host job of the device counts as much as ours.
    return UpgradeStateMachine::IsDeviceUpgradingAnywhere(deviceId);
}

bool UpgradeRequest::ParseRequest(const std::string& requestId, const Json::Value& request,
                                  std::string& correlationId, std::vector<FirmwareUpgradeRequest>& jobs,
                                  std::string& reason)
{
    const Json::Value& correlation = request["correlationid"];
    if (!correlation.isString()) {
        reason = "Correlationid is expected as string";
        return false;
    }
    correlationId = correlation.asString();
    const Json::Value& data = request["data"];
    if (!data.isObject()) {
        reason = "Data is not a valid object";
        return false;
    }
    const Json::Value& details = data["upgradedetails"];
    if (!details.isArray() || details.empty()) {
        reason = "Upgradedetails is not valid array";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < details.size(); ++i) {
        const Json::Value& entry = details[i];
        if (!entry.isObject() || !entry["deviceid"].isArray() || entry["deviceid"].empty() ||
            !entry["firmwareurl"].isString()) {
            reason = "Invalid device list or url";
            return false;
        }
        FirmwareUpgradeRequest job;
        for (const Json::Value& device : entry["deviceid"]) {
            if (!device.isString()) {
                reason = "Invalid device list";
                return false;
            }
            if (!IsOnline(device.asString())) {
                reason = "Some or all devices are not online";
                return false;
            }
            if (IsDeviceUpgrading(device.asString())) {
                reason = "Some or all device from the request is already updating";
                return false;
            }
            job.devices.push_back(device.asString());
        }
        job.url = entry["firmwareurl"].asString();
        if (job.url.empty()) {
            reason = "Empty Url";
            return false;
        }
        job.requestId = requestId + "_" + std::to_string(i);
        job.correlationId = correlationId;
        jobs.push_back(std::move(job));
    }
    return true;
}

void UpgradeRequest::HandleRequest(const std::string& requestId, const Json::Value& request,
                                   const std::shared_ptr<IClientConnection>& connection)
{
    std::string correlationId;
    std::vector<FirmwareUpgradeRequest> jobs;
    std::string reason;
    if (!ParseRequest(requestId, request, correlationId, jobs, reason)) {
        SendStatusWithCorrelation(5, "Invalid Request : " + reason, CloudText::FirmwareUpgrade, requestId,
                                  correlationId);
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Invalid request: " << reason << "endabsl";
        return;
    }
    SendResultWithCorrelation(CloudText::FirmwareUpgrade, 1, "Processing", Json::Value(Json::objectValue),
                              requestId, correlationId);
    std::weak_ptr<UpgradeRequest> weak = weak_from_this();
    for (const FirmwareUpgradeRequest& job : jobs) {
        auto machine = std::make_shared<UpgradeStateMachine>();
        {
            std::lock_guard<std::mutex> guard(_lock);
            _jobs[job.requestId] = {job, machine};
        }
        machine->Start(job, connection, [weak, id = job.requestId] {
            if (auto self = weak.lock())
                self->OnJobDone(id);
        });
    }
}

void UpgradeRequest::OnJobDone(const std::string& jobId)
{
    std::shared_ptr<UpgradeStateMachine> machine;
    {
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _jobs.find(jobId);
        if (it == _jobs.end())
            return;
        // Released outside the lock: the job may be finishing in this call.
        machine = std::move(it->second.machine);
        _jobs.erase(it);
    }
}

Json::Value UpgradeRequest::GetStatus(const Json::Value&)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_jobs.empty())
        return Json::Value();
    Json::Value status(Json::arrayValue);
    for (const auto& [id, job] : _jobs) {
        Json::Value entry(Json::objectValue);
        entry["reqId"] = id;
        entry["devices"] = ToJson(job.request);
        status.append(entry);
    }
    return status;
}

void UpgradeRequest::OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection)
{
    std::vector<std::shared_ptr<UpgradeStateMachine>> machines;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (const auto& [id, job] : _jobs)
            machines.push_back(job.machine);
    }
    for (const auto& machine : machines)
        machine->OnClientDisconnected(connection);
}
