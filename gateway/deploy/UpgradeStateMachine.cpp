#include "deploy/UpgradeStateMachine.h"

#include "deploy/DownloadManager.h"
#include "cloud/IClientConnection.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

const char* const UpgradeStateMachine::UpgradeErrorTexts[5] = {
    "Http Download Error", "Invalid Firmware File", "Validation Error", "Script Error", "Quintrel Error",
};

namespace {

constexpr int InvalidFirmwareFile = 1;
constexpr int ValidationError = 2;
constexpr int ScriptFailure = 4;

Json::Value DeviceArray(const std::vector<std::string>& devices)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& device : devices)
        array.append(device);
    return array;
}

} // namespace

std::string JsonToText(const Json::Value& value, int blanks)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = std::string(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
    return Json::writeString(builder, value);
}

UpgradeStateMachine::~UpgradeStateMachine()
{
    // The extraction worker holds the job only by pointer.
    for (auto& task : _extractionTasks)
        if (task.valid())
            task.wait();
}

std::string UpgradeStateMachine::RequestId() const
{
    return _request.requestId;
}

bool UpgradeStateMachine::Start(const FirmwareUpgradeRequest& request, std::shared_ptr<IClientConnection> client,
                                FinishedCallback onFinished)
{
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Initiated for reqId: " << request.requestId << "endabsl";
    _request = request;
    _onFinished = std::move(onFinished);
    _client = std::move(client);
    EnterLiveJobs(false);
    const bool started = DownloadPackage(false);
    if (!started)
        LeaveLiveJobs();
    return started;
}

bool UpgradeStateMachine::StartForHost(std::vector<std::string> devices, const std::string& url, HostCallback host,
                                       FinishedCallback onFinished, const std::string& requestId)
{
    _request.devices = std::move(devices);
    _request.url = url;
    _request.requestId = requestId.empty() ? GenerateUuid() : requestId;
    _hostCallback = std::move(host);
    _onFinished = std::move(onFinished);
    EnterLiveJobs(false);
    const bool started = DownloadPackage(true);
    if (!started)
        LeaveLiveJobs();
    return started;
}

namespace {

std::mutex liveJobsLock;
std::vector<std::weak_ptr<UpgradeStateMachine>> liveJobs;

} // namespace

bool UpgradeStateMachine::EnterLiveJobs(bool exclusive)
{
    std::lock_guard<std::mutex> guard(liveJobsLock);
    std::erase_if(liveJobs, [](const std::weak_ptr<UpgradeStateMachine>& job) { return job.expired(); });
    if (exclusive) {
        for (const auto& weak : liveJobs)
            if (auto job = weak.lock())
                for (const std::string& device : _request.devices)
                    if (job.get() != this && (job->IsDeviceUpgrading(device) || job->HoldsPendingCopyOf(device)))
                        return false;
        std::lock_guard<std::mutex> own(_lock);
        _holdsPendingCopy = true;
    }
    liveJobs.push_back(weak_from_this());
    return true;
}

bool UpgradeStateMachine::HoldsPendingCopyOf(const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(_lock);
    return _holdsPendingCopy && std::find(_request.devices.begin(), _request.devices.end(), deviceId) !=
                                    _request.devices.end();
}

void UpgradeStateMachine::LeaveLiveJobs()
{
    std::lock_guard<std::mutex> guard(liveJobsLock);
    std::erase_if(liveJobs, [this](const std::weak_ptr<UpgradeStateMachine>& weak) {
        auto job = weak.lock();
        return !job || job.get() == this;
    });
}

bool UpgradeStateMachine::IsDeviceUpgradingAnywhere(const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(liveJobsLock);
    for (const auto& weak : liveJobs)
        if (auto job = weak.lock(); job && job->IsDeviceUpgrading(deviceId))
            return true;
    return false;
}

void UpgradeStateMachine::ResumePendingUpgrade(std::shared_ptr<IClientConnection> client)
{
    _request.requestId = GenerateUuid();
    _request.resuming = true;
    _client = std::move(client);
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: checking for pending upgrade" << "endabsl";
    ConfigManager* config = ConfigManager::GetInstance();
    const std::filesystem::path data = config->GetProgramDataLocation();
    const std::string gateway = config->GetGatewayGuid();
    std::error_code error;
    const std::filesystem::path root = data / ConfigManager::GetAppName() / gateway;
    // The pending copies live only below the data path.
    if (data.empty() || gateway.empty() || gateway.find('/') != std::string::npos ||
        !std::filesystem::is_directory(root, error)) {
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: no upgrade pending" << "endabsl";
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_symlink(error) || !entry.is_directory(error))
            continue;
        const std::string deviceId = entry.path().filename().string();
        SignatureInfo signature;
        if (!config->GetSignatureInfo(signature))
            continue;
        PackageManifest manifest;
        if (!PackageValidator::Validate(entry.path().string(), signature, manifest))
            continue;
        // A job of this device that is still going, of whatever channel,
        // owns the device and the copy.
        {
            std::lock_guard<std::mutex> guard(_lock);
            _request.devices = {deviceId};
        }
        if (!EnterLiveJobs(true)) {
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: deviceId " << deviceId
                                               << " is already upgrading, its pending upgrade waits" << "endabsl";
            continue;
        }
        // A job that ran this copy may have ended, and removed it, since it
        // was read above.
        if (!std::filesystem::is_directory(entry.path(), error)) {
            LeaveLiveJobs();
            continue;
        }
        _workFolder = entry.path();
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: resuming upgrade from " << _workFolder.string()
                                           << ", deviceId " << deviceId << "endabsl";
        RunScript(manifest);
        return;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: no pending upgrade" << "endabsl";
}

bool UpgradeStateMachine::DownloadPackage(bool allowFileUrls)
{
    ConfigManager* config = ConfigManager::GetInstance();
    if (!config->GetSignatureInfo(_signatureInfo)) {
        ABSLoggable::GetInstance(ABS_ERROR) << "FWUPGRADE: Validation info not available" << "endabsl";
        return false;
    }
    const std::filesystem::path data = config->GetProgramDataLocation();
    // The request id names the work folder: it must stay one name below it.
    if (data.empty() || _request.requestId.empty() || _request.requestId.find('/') != std::string::npos ||
        _request.requestId == "." || _request.requestId == "..") {
        ABSLoggable::GetInstance(ABS_ERROR) << "FWUPGRADE: No work folder for reqId: " << _request.requestId
                                            << "endabsl";
        return false;
    }
    _workFolder = data / ConfigManager::GetAppName() / _request.requestId;
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: FW Download started for reqId: " << _request.requestId
                                       << " to " << _workFolder.string() << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << "Download URL: " << _request.url << "endabsl";
    auto self = shared_from_this();
    auto download = std::make_shared<DownloadManager>(20);
    download->SetCompletionCallback([self](const std::string& path) { self->OnDownloadSucceeded(path); })
        .SetErrorCallback([self](int code, const std::string& text) { self->ReportJobFailure(code, text); })
        .SetProgressCallback([self](int progress) { self->OnDownloadProgress(progress); })
        .AllowFileUrls(allowFileUrls);
    return download->Download(_workFolder.string(), _request.url);
}

void UpgradeStateMachine::OnDownloadProgress(int progress)
{
    ReportProgress("Downloading", progress, "");
}

void UpgradeStateMachine::OnDownloadSucceeded(const std::string& path)
{
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Download Succeeded: " << _request.requestId << "endabsl";
    _packagePath = path;
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: FW Extractor started for reqId: " << _request.requestId
                                       << " with package path: " << _packagePath
                                       << " with download path: " << _workFolder.string() << "endabsl";
    std::lock_guard<std::mutex> guard(_lock);
    _extractionTasks.push_back(std::async(std::launch::async, [this] { ExtractAndValidate(); }));
}

void UpgradeStateMachine::ExtractAndValidate()
{
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: FW Package Validation started for reqId: "
                                       << _request.requestId << " with package path: " << _packagePath
                                       << " with download path: " << _workFolder.string() << "endabsl";
    PackageManifest manifest;
    switch (PackageValidator::ExtractAndValidate(_packagePath, _workFolder.string(), _signatureInfo, manifest)) {
    case PackageValidator::Unpacked::Unreadable:
        Post([](UpgradeStateMachine& job) {
            job.ReportJobFailure(InvalidFirmwareFile, UpgradeErrorTexts[InvalidFirmwareFile]);
        });
        return;
    case PackageValidator::Unpacked::Invalid:
        Post([](UpgradeStateMachine& job) { job.ReportJobFailure(ValidationError, UpgradeErrorTexts[ValidationError]); });
        return;
    case PackageValidator::Unpacked::Valid:
        break;
    }
    Post([manifest](UpgradeStateMachine& job) { job.RunScript(manifest); });
}

void UpgradeStateMachine::Post(std::function<void(UpgradeStateMachine&)> f)
{
    // The job may be on its way out (its destructor waits for the worker).
    auto self = weak_from_this().lock();
    if (!self)
        return;
    boost::asio::post(GetGatewayIoContext(), [self = std::move(self), f = std::move(f)] { f(*self); });
}

bool UpgradeStateMachine::RunScript(const PackageManifest& manifest)
{
    // Every device's script is made first, then all of them count as running
    // at once: a device of the job never reads as not upgrading in between.
    std::vector<std::pair<std::string, std::shared_ptr<ScriptVM>>> started;
    for (const std::string& id : _request.devices)
        started.emplace_back(id, ScriptVM::Create(id));
    {
        std::lock_guard<std::mutex> guard(_lock);
        _scriptsStarted = true;
        if (_stopped)
            return false;
        // A device named twice runs one script.
        for (auto it = started.begin(); it != started.end();)
            it = _runningDevices.emplace(*it).second ? it + 1 : started.erase(it);
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: FW Script execution started for id: " << _request.requestId
                                       << " with package path: " << _packagePath
                                       << " with download path: " << _workFolder.string() << "endabsl";
    auto self = shared_from_this();
    for (const auto& entry : started) {
        const std::string& id = entry.first;
        entry.second->OnComplete([self, id] { self->Post([id](UpgradeStateMachine& job) { job.OnScriptComplete(id); }); })
            .OnError([self, id](const std::string& error) {
                self->Post([id, error](UpgradeStateMachine& job) { job.OnScriptError(id, error); });
            })
            .OnUpdate([self, id](const std::string& info, uint32_t progress) {
                self->Post([id, info, progress](UpgradeStateMachine& job) {
                    job.ReportProgress(info, static_cast<int>(progress), id);
                });
            })
            .OnWaitForAll([self, id](int32_t seconds) { return self->OnScriptWaitForAll(id, seconds); });
    }
    for (auto& [id, vm] : started) {
        // A script that cannot start never completes: it ends here, after
        // its error report.
        if (!vm->ExecuteScript(_workFolder / manifest.script.name, _workFolder, id, manifest, _request.resuming))
            Post([id = id](UpgradeStateMachine& job) { job.OnScriptComplete(id); });
    }
    return true;
}

void UpgradeStateMachine::OnScriptError(const std::string& deviceId, const std::string& error)
{
    ReportDeviceFailure(ScriptFailure, error, deviceId);
    WaitForAll(deviceId, false);
}

void UpgradeStateMachine::OnScriptComplete(const std::string& deviceId)
{
    std::shared_ptr<ScriptVM> ended;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Script execution completed for Device: " << deviceId
                                           << "endabsl";
        auto it = _runningDevices.find(deviceId);
        if (it != _runningDevices.end()) {
            ended = std::move(it->second);
            _runningDevices.erase(it);
            last = _runningDevices.empty();
        }
    }
    WaitForAll(deviceId, false);
    if (last) {
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Execution Completed for: " << _request.requestId
                                           << "endabsl";
        Finish();
    }
    // `ended` joins its finished script thread here, on the event loop.
}

bool UpgradeStateMachine::OnScriptWaitForAll(const std::string& deviceId, int32_t seconds)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_timedOut) {
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Script execution Failed due to time out" << "endabsl";
            return false;
        }
        if (_waitingDevices.empty()) {
            for (const auto& entry : _runningDevices)
                _waitingDevices.insert(entry.first);
            _waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
        }
    }
    return WaitForAll(deviceId, true);
}

bool UpgradeStateMachine::WaitForAll(const std::string& deviceId, bool wait)
{
    std::unique_lock<std::mutex> lock(_lock);
    _waitingDevices.erase(deviceId);
    if (_waitingDevices.empty()) {
        lock.unlock();
        _waitCondition.notify_all();
        return true;
    }
    if (!wait)
        return false;
    for (;;) {
        if (_timedOut || _stopped)
            return false;
        if (_waitingDevices.empty())
            return true;
        if (_waitCondition.wait_until(lock, _waitDeadline) == std::cv_status::timeout && !_timedOut &&
            !_waitingDevices.empty()) {
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForAll timed out" << "endabsl";
            auto record = ABSLoggable::GetInstance(ABS_INFO);
            record << "FWUPGRADE: Wait for all Failed: Devices not completed task are: ";
            for (const std::string& missing : _waitingDevices)
                record << missing << ",";
            record << "endabsl";
            _timedOut = true;
            _waitingDevices.clear();
            lock.unlock();
            _waitCondition.notify_all();
            return false;
        }
    }
}

bool UpgradeStateMachine::IsDeviceUpgrading(const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_finished)
        return false;
    if (_scriptsStarted)
        return _runningDevices.count(deviceId) != 0 && _failedDevices.count(deviceId) == 0;
    for (const std::string& device : _request.devices)
        if (device == deviceId)
            return true;
    return false;
}

void UpgradeStateMachine::OnClientDisconnected(const std::shared_ptr<IClientConnection>& client)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (client && _client == client) {
        _client.reset();
        ABSLoggable::GetInstance(ABS_WARNING) << "UpgradeStateMachine: lost client connection" << "endabsl";
    }
}

void UpgradeStateMachine::Stop()
{
    RemoveWorkFolder();
    std::vector<std::shared_ptr<ScriptVM>> scripts;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _stopped = true;
        for (const auto& entry : _runningDevices)
            scripts.push_back(entry.second);
    }
    _waitCondition.notify_all();
    for (const auto& vm : scripts)
        vm->Stop();
}

void UpgradeStateMachine::ReportProgress(const std::string& text, int progress, const std::string& deviceId)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: On Update: " << text << " deviceId: " << deviceId
                                        << " and Progress: " << progress << " for reqId: " << _request.requestId
                                        << "endabsl";
    const std::vector<std::string> devices = deviceId.empty() ? _request.devices : std::vector<std::string>{deviceId};
    if (_hostCallback) {
        for (const std::string& device : devices) {
            Json::Value message(Json::objectValue);
            message["message"] = text;
            message["progress"] = progress;
            message["device_id"] = device;
            SendToHost(message);
        }
        return;
    }
    Json::Value message(Json::objectValue);
    message["status"] = 0;
    message["message"] = text;
    message["deviceid"] = DeviceArray(devices);
    message["progress"] = progress;
    SendToClient(std::move(message));
}

void UpgradeStateMachine::ReportJobFailure(int status, const std::string& text)
{
    ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Failed with error: " << text
                                           << " for reqId: " << _request.requestId << " Status : " << status
                                           << "endabsl";
    if (_hostCallback) {
        for (const std::string& device : _request.devices) {
            Json::Value message(Json::objectValue);
            message["error"] = text;
            message["device_id"] = device;
            SendToHost(message);
        }
    } else {
        Json::Value message(Json::objectValue);
        message["status"] = status;
        message["message"] = text;
        message["deviceid"] = DeviceArray(_request.devices);
        SendToClient(std::move(message));
    }
    // A failed job ends on either channel, so its devices are free again.
    Finish();
}

void UpgradeStateMachine::ReportDeviceFailure(int status, const std::string& text, const std::string& deviceId)
{
    ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Failed with error: " << text
                                           << " for reqId: " << _request.requestId << " deviceId: " << deviceId
                                           << " status: " << status << "endabsl";
    if (_hostCallback) {
        Json::Value message(Json::objectValue);
        message["error"] = text;
        message["device_id"] = deviceId;
        SendToHost(message);
    } else {
        Json::Value message(Json::objectValue);
        message["status"] = status;
        message["message"] = text;
        message["deviceid"] = DeviceArray({deviceId});
        SendToClient(std::move(message));
    }
    std::lock_guard<std::mutex> guard(_lock);
    _failedDevices.insert(deviceId);
}

void UpgradeStateMachine::SendToClient(Json::Value message)
{
    message["type"] = "firmwareupgrade";
    message["correlationid"] = _request.correlationId;
    std::shared_ptr<IClientConnection> client;
    {
        std::lock_guard<std::mutex> guard(_lock);
        client = _client;
    }
    if (client)
        client->Send(message);
}

void UpgradeStateMachine::SendToHost(const Json::Value& message)
{
    if (_hostCallback)
        _hostCallback(JsonToText(message, 0));
}

void UpgradeStateMachine::Finish()
{
    FinishedCallback onFinished;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_finished)
            return;
        _finished = true;
        onFinished = std::move(_onFinished);
    }
    // The job leaves the live list only once its work folder is gone, so a
    // resume that comes meanwhile cannot run the same copy again.
    RemoveWorkFolder();
    LeaveLiveJobs();
    if (onFinished)
        onFinished();
}

void UpgradeStateMachine::RemoveWorkFolder()
{
    if (_workFolder.empty())
        return;
    std::error_code error;
    if (!std::filesystem::exists(_workFolder, error)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "FWUPGRADE: " << _workFolder.string() << " path does not exist"
                                              << "endabsl";
        return;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: removing " << _workFolder.string() << "endabsl";
    std::filesystem::remove_all(_workFolder, error);
    if (error)
        ABSLoggable::GetInstance(ABS_WARNING) << "FWUPGRADE: removal of " << _workFolder.string() << " failed"
                                              << " message: " << error.message() << " code: " << error.value()
                                              << " result: " << -1 << "endabsl";
}
