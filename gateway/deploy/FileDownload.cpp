#include "deploy/FileDownload.h"

#include "deploy/FileDownloadManager.h"
#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/HubDevice.h"

#include "discovery/IDevice.h"
#include "discovery/IDiscoveredDevice.h"
#include "engine/CreateDriver.h"
#include "engine/QuintrelDriver.h"

#include <atomic>

namespace {

// The engine hands "exec" answers on only once it has the command
// interface; a host that made none gets it with the first exec.
void EnsureExecAnswers()
{
    auto* driver = dynamic_cast<Quintrel::QuintrelDriver*>(Quintrel::CreateDriver());
    if (driver && !driver->GetCommandInterfaceService())
        driver->CreateCommandInterfaceService();
}

} // namespace

void FileDownload::HandleRequest(const std::string& requestId, const Json::Value& request,
                                 const std::shared_ptr<IClientConnection>& connection)
{
    std::string target;
    if (!ValidateRequest(request, target)) {
        AbsLog(ABS_CRITICAL, "downloadfile: Invalid data");
        SendStatus(5, CloudText::InvalidData, CloudText::DownloadFile, requestId);
        return;
    }
    auto job = std::make_shared<Job>();
    job->correlationId = request[CloudText::CorrelationId].asString();
    job->target = target;
    job->data = request[CloudText::Data];
    job->connection = connection;
    Json::Value data;
    data[CloudText::CorrelationId] = job->correlationId;
    SendResult(CloudText::DownloadFile, 1, CloudText::FileTransferInProgress, data, requestId);
    if (!target.empty() && IsHubDevice(target))
        RunHubImport(job, "begin", Json::Value());
    else
        DownloadToDevices(job);
}

bool FileDownload::ValidateRequest(const Json::Value& request, std::string& target)
{
    const Json::Value& data = request[CloudText::Data];
    if (!data.isArray() || !request[CloudText::CorrelationId].isString())
        return false;
    for (const Json::Value& entry : data) {
        if (!entry.isObject() || !entry["url"].isString() || !entry["dstpath"].isString())
            return false;
        const Json::Value& ids = entry[CloudText::DeviceId];
        if (!ids.isArray() || ids.empty() || !ids[0].isString() || ids[0].asString().empty())
            return false;
    }
    target = data.empty() ? std::string() : data[0][CloudText::DeviceId][0].asString();
    return true;
}

void FileDownload::DownloadToDevices(const JobPtr& job)
{
    const std::weak_ptr<FileDownload> weak = weak_from_this();
    std::make_shared<FileDownloadManager>()->Start(job->data, [weak, job](const Json::Value& results, int32_t status) {
        if (const auto self = weak.lock())
            self->OnDownloadDone(job, results, status);
    });
}

void FileDownload::OnDownloadDone(const JobPtr& job, const Json::Value& results, int32_t status)
{
    if (status == FileDownloadManager::SuccessStatus && !job->target.empty() && IsHubDevice(job->target))
        RunHubImport(job, "end", results);
    else
        SendDownloadReply(results, job, status);
}

void FileDownload::RunHubImport(const JobPtr& job, const std::string& step, const Json::Value& results)
{
    const std::shared_ptr<Quintrel::IDevice> hub = FindHub(job->target);
    if (!hub) {
        AbsLog(ABS_WARNING, "downloadfile: no connected hub for " + step + " of " + job->target);
        Json::Value error;
        error[CloudText::Error] = std::string(ImportCommand) + " " + step + " Failed ";
        SendDownloadReply(error, job, 2);
        return;
    }
    EnsureExecAnswers();
    const std::weak_ptr<FileDownload> weak = weak_from_this();
    const std::weak_ptr<Quintrel::IDevice> weakHub = hub;
    // The answer, the completion and a refused send all end the step; only
    // the first of them counts.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto end = [weak, job, step, results, weakHub, ended](bool success, const std::string& text) {
        if (ended->exchange(true))
            return;
        if (const auto self = weak.lock())
            self->OnHubExecReply(job, step, results, weakHub, success, text);
    };
    hub->SetExecCallback([end](const std::string&, const std::string&, bool status, const std::string& result,
                               const std::string&) { end(status, result); });
    AbsLog(ABS_INFO, "downloadfile: " + std::string(ImportCommand) + " " + step + " on " + job->target);
    const bool sent = hub->Exec("/", ImportCommand, step, "", [end](Quintrel::Completion::Code code, const std::string& text) {
        if (code != Quintrel::Completion::NotSent)
            end(false, text);
    });
    if (!sent)
        end(false, "not sent");
}

void FileDownload::OnHubExecReply(const JobPtr& job, const std::string& step, const Json::Value& results,
                                  const std::weak_ptr<Quintrel::IDevice>& hub, bool success, const std::string& text)
{
    if (!success) {
        Json::Value error;
        error[CloudText::Error] = std::string(ImportCommand) + " " + step + " Failed : " + text;
        SendDownloadReply(error, job, 2);
        return;
    }
    if (step == "begin") {
        DownloadToDevices(job);
        return;
    }
    SendDownloadReply(results, job, 0);
    // The hub announces itself again with what it imported.
    if (auto discovered = std::dynamic_pointer_cast<Quintrel::IDiscoveredDevice>(hub.lock()))
        discovered->ResendDisco();
}

void FileDownload::SendDownloadReply(const Json::Value& message, const JobPtr& job, int32_t status)
{
    Json::Value reply;
    reply[CloudText::Message] = message;
    reply[CloudText::Command] = CloudText::DownloadFile;
    reply[CloudText::CorrelationId] = job->correlationId;
    reply[CloudText::Status] = status;
    if (job->connection)
        job->connection->Send(reply);
}
