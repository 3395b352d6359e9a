#pragma once

#include "deploy/PackageValidator.h"
#include "deploy/ScriptVM.h"
#include "core/ConfigRecords.h"
#include "core/GatewayExport.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class IClientConnection;

// One firmware-upgrade order.
struct FirmwareUpgradeRequest {
    std::vector<std::string> devices;
    std::string url;
    std::string requestId;
    std::string correlationId;
    bool resuming = false;
};

// One firmware-upgrade job: downloads the package into the work folder
// (data path / "qcvgtwy" / request id), extracts and validates it, then runs
// its script once per device and reports progress and failures, to a client
// connection ("type" "firmwareupgrade" messages) or to a host function (JSON
// texts). The job finishes once: when its last script has completed, or
// when it fails as a whole; the work folder is then removed and the finish
// callback called, on either channel.
//
// Thread contract: Start/StartForHost from the caller's thread; the
// pipeline runs on the gateway event loop and one extraction worker; scripts
// on their own threads. IsDeviceUpgrading, OnClientDisconnected and Stop
// from any thread. Held by shared pointer; posted work holds the job.
class QCVGTWY_API UpgradeStateMachine : public std::enable_shared_from_this<UpgradeStateMachine> {
public:
    using FinishedCallback = std::function<void()>;
    using HostCallback = std::function<void(std::string)>;

    UpgradeStateMachine() = default;
    ~UpgradeStateMachine();
    UpgradeStateMachine(const UpgradeStateMachine&) = delete;
    UpgradeStateMachine& operator=(const UpgradeStateMachine&) = delete;

    bool Start(const FirmwareUpgradeRequest& request, std::shared_ptr<IClientConnection> client,
               FinishedCallback onFinished);
    // The host's entry; "file" URLs are taken. The request id is the given
    // one, or a new UUID.
    bool StartForHost(std::vector<std::string> devices, const std::string& url, HostCallback host,
                      FinishedCallback onFinished, const std::string& requestId = "");
    // Runs again, for its one device and with the resuming flag, the first
    // pending copy (data path / "qcvgtwy" / gateway GUID / device id) that
    // validates; reports go to `client`. Skips a device that a job of any
    // channel (a request, the host or an earlier resumption) is upgrading.
    // The pending copy goes when its script completes.
    void ResumePendingUpgrade(std::shared_ptr<IClientConnection> client);

    bool IsDeviceUpgrading(const std::string& deviceId);
    // Whether any job of the process, whoever started it, upgrades the device.
    static bool IsDeviceUpgradingAnywhere(const std::string& deviceId);
    void OnClientDisconnected(const std::shared_ptr<IClientConnection>& client);
    // Removes the work folder, releases every waiting native and ends the
    // scripts; the job then finishes as its scripts complete.
    void Stop();

    std::string RequestId() const;

    // Error texts by upgrade error code.
    static const char* const UpgradeErrorTexts[5];

private:
    bool DownloadPackage(bool allowFileUrls);
    void OnDownloadProgress(int progress);
    void OnDownloadSucceeded(const std::string& path);
    void ExtractAndValidate();
    bool RunScript(const PackageManifest& manifest);
    void OnScriptComplete(const std::string& deviceId);
    void OnScriptError(const std::string& deviceId, const std::string& error);
    bool OnScriptWaitForAll(const std::string& deviceId, int32_t seconds);
    bool WaitForAll(const std::string& deviceId, bool wait);
    // Runs f on the gateway event loop, holding the job.
    void Post(std::function<void(UpgradeStateMachine&)> f);

    void ReportProgress(const std::string& text, int progress, const std::string& deviceId);
    void ReportJobFailure(int status, const std::string& text);
    void ReportDeviceFailure(int status, const std::string& text, const std::string& deviceId);
    void SendToClient(Json::Value message);
    void SendToHost(const Json::Value& message);
    void Finish();
    void RemoveWorkFolder();

    // The process's unfinished jobs. Entering fails when `exclusive` and
    // another job upgrades one of this job's devices or still holds the
    // pending copy of one; the check and the entry are one step. An exclusive
    // entry holds its devices' pending copy until the job leaves, which is
    // after its work folder is gone. Called without `_lock` held (the list's
    // lock comes first).
    bool EnterLiveJobs(bool exclusive);
    bool HoldsPendingCopyOf(const std::string& deviceId);
    void LeaveLiveJobs();

    mutable std::mutex _lock;
    std::vector<std::future<void>> _extractionTasks;
    std::map<std::string, std::shared_ptr<ScriptVM>> _runningDevices;
    std::set<std::string> _failedDevices;
    std::filesystem::path _workFolder;
    std::string _packagePath;
    FinishedCallback _onFinished;
    HostCallback _hostCallback;
    SignatureInfo _signatureInfo;
    bool _scriptsStarted = false;
    bool _finished = false;
    bool _holdsPendingCopy = false;
    std::shared_ptr<IClientConnection> _client;
    FirmwareUpgradeRequest _request;
    // The WaitForAll barrier.
    std::condition_variable _waitCondition;
    std::set<std::string> _waitingDevices;
    std::chrono::steady_clock::time_point _waitDeadline;
    bool _timedOut = false;
    bool _stopped = false;
};

// A Json value as one line of text.
std::string JsonToText(const Json::Value& value, int blanks = 0);
