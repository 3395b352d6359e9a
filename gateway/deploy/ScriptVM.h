#pragma once

#include "deploy/PackageValidator.h"
#include "core/GatewayExport.h"
#include "deploy/ProgressTracker.h"
#include "deploy/ScriptInterpreter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Quintrel {
class IDevice;
}

// Runs the upgrade script of a firmware package for one device, on a
// thread of its own, with the gateway's natives: file transfer, raw
// commands and "fwupdate", waits for the device to go offline and come
// back, the version check, progress steps, log lines, the copy kept for
// resumption and the rendezvous with the job's other devices.
//
// Thread contract: the owner sets the callbacks, then calls ExecuteScript;
// the callbacks run on the script thread. UnlockExecution and Stop may be
// called from any thread (device events arrive on the engine's). The owner
// drops its last reference on another thread than the script's; the
// destructor joins the script thread.
class QCVGTWY_API ScriptVM : public std::enable_shared_from_this<ScriptVM> {
public:
    using ErrorCallback = std::function<void(const std::string& error)>;
    using CompleteCallback = std::function<void()>;
    using UpdateCallback = std::function<void(const std::string& info, uint32_t percent)>;
    using WaitForAllCallback = std::function<bool(int32_t timeoutSeconds)>;

    static std::shared_ptr<ScriptVM> Create(const std::string& deviceId);
    ~ScriptVM();
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    ScriptVM& OnComplete(CompleteCallback callback);
    ScriptVM& OnError(ErrorCallback callback);
    ScriptVM& OnUpdate(UpdateCallback callback);
    ScriptVM& OnWaitForAll(WaitForAllCallback callback);

    // Reads the script and starts its thread. False when the script cannot
    // be read or lies outside `packageFolder` (OnError has been called).
    bool ExecuteScript(const std::filesystem::path& scriptPath, const std::filesystem::path& packageFolder,
                       const std::string& deviceId, const PackageManifest& manifest, bool resuming);

    // Releases the native that waits, as the device event it waits for.
    void UnlockExecution();
    // Ends the script: a waiting native returns false at once, and the
    // script calls no further native.
    void Stop();

    // The id the natives use: the device's GUID, or the hub's once a native
    // has resolved the gateway's own id.
    std::string DeviceId() const;

    // The run-time limit of the script's own code (not its waits).
    void SetRunTimeLimit(std::chrono::milliseconds limit) { _interpreter.SetRunTimeLimit(limit); }

private:
    explicit ScriptVM(const std::string& deviceId);
    void RegisterNatives();
    void ScriptThread(std::string text);

    // Natives.
    bool TransferFile(const std::string& source, const std::string& destination, int32_t seconds);
    bool ExecuteCommand(const std::string& command, const std::string& param, int32_t seconds);
    bool WaitForOffline(int32_t seconds);
    bool WaitForOnline(int32_t seconds);
    void SendProgressToClient(int32_t progress, const std::string& state);
    void CreateProgressStep(int32_t seconds, const std::string& info);
    void ProgressEnd(bool success, const std::string& info);
    void CheckProgress();
    bool VersionCheck();
    void MarkForResume();
    bool WaitForAll(int32_t seconds);

    // Waits.
    void Arm();
    // Seconds > 0: until released (true) or the time is up (false), with
    // progress estimates every 3 seconds. 0: until released; false when the
    // device is gone (`untilOnline`) or the script is stopped.
    bool WaitForExecution(int32_t seconds, bool requireOnline);
    bool WaitUnbounded(bool requireOnline);
    // Adds a net-state handler for the target device that releases the wait
    // on `state`.
    void WatchNetState(int state);
    void ForgetNetState();

    void ResolveGatewayDevice();
    bool IsTarget(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& id) const;
    std::shared_ptr<Quintrel::IDevice> FindConnected() const;
    void Update(const std::string& info, float percent);

    ScriptInterpreter _interpreter;
    std::thread _thread;

    std::mutex _waitLock;
    std::condition_variable _waitCondition;
    std::atomic<bool> _waiting{false};
    std::atomic<bool> _stopped{false};

    // Script thread only.
    ProgressStep _current;
    std::deque<ProgressStep> _pending;
    bool _progressStarted = false;
    bool _resuming = false;
    int32_t _totalDuration = 0;
    std::filesystem::path _scriptDirectory;
    std::string _manifestVersion;
    std::string _watchedId;

    std::atomic<bool> _transferSucceeded{false};
    std::atomic<float> _transferProgress{0.0f};

    mutable std::mutex _idLock;
    std::string _deviceId;

    ErrorCallback _onError;
    CompleteCallback _onComplete;
    UpdateCallback _onUpdate;
    WaitForAllCallback _onWaitForAll;
};
