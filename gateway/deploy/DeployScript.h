#pragma once

#include "core/GatewayExport.h"
#include "deploy/ProgressTracker.h"
#include "deploy/ScriptInterpreter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>

namespace Quintrel {
class IDevice;
}

// Runs one deployment script on a thread of its own, with the gateway's
// natives. The top-level script of a package has no device; it starts one
// child script per device with ExecuteChild, each in a runtime of its own
// and on its own thread. Children meet at WaitForAll; the parent waits for
// them with WaitForCompletion, and in any case joins them when its own
// script has ended.
//
// Reports go through the creator's callbacks as (text, value, device ids):
// the runtime's own reports carry [device id] ([""] for the top level); a
// child's reports go to its parent's callbacks, from the child's thread,
// with the child's id.
//
// A script error is reported with status 2 and the line (counted from 1)
// in its text.
//
// Scripts, child scripts and the files the natives send must lie inside
// the package folder (the script's own folder unless set).
//
// Thread contract: the creator sets up and calls Execute once; the
// callbacks run on the script thread. Device callbacks and the rendezvous
// timer only record a result and release the waiting native. The owner
// drops its last reference on another thread than the script's own; the
// destructor joins the script thread (children were joined by then).
class QCVGTWY_API DeployScript : public std::enable_shared_from_this<DeployScript> {
public:
    using Report = ProgressTracker::Report;
    using Completion = std::function<void()>;
    using WaitForAllCallback = std::function<bool(int32_t seconds)>;
    static constexpr int32_t ErrorStatus = 2;

    static std::shared_ptr<DeployScript> Create(Completion completion, Report error, Report progress);
    ~DeployScript();
    DeployScript(const DeployScript&) = delete;
    DeployScript& operator=(const DeployScript&) = delete;

    // "const <name>=<value>;" on one line, so that the script's own lines
    // keep their numbers. A JSON value is written compactly: a comment in
    // it cannot swallow what follows.
    static std::string ConstantDeclaration(const std::string& name, const std::string& value);

    void SetPackageFolder(const std::filesystem::path& folder) { _packageFolder = folder; }
    void SetDeviceId(const std::string& id);
    std::string DeviceId() const;
    void SetRunTimeLimit(std::chrono::milliseconds limit) { _interpreter.SetRunTimeLimit(limit); }

    // Reads the script, puts `prefix` before it and starts its thread.
    // False (after the error report "Failed to Read File", and with no
    // completion) when the file cannot be read or lies outside the package.
    bool Execute(const std::filesystem::path& scriptPath, const std::string& prefix);

    // Ends the script and its children: waits return false and the script
    // stops at its next instruction.
    void Stop();

private:
    // The rendezvous of one runtime's children.
    struct ChildGroup {
        std::mutex lock;
        std::condition_variable condition;
        std::set<std::string> pending;
        std::set<std::string> running;
        bool timedOut = false;
        // The current rendezvous, so that the expiry of an earlier one is
        // told apart.
        uint64_t round = 0;
        uint64_t completed = 0; // the last rendezvous that every child reached
        bool open = false;
    };

    DeployScript(Completion completion, Report error, Report progress);
    void RegisterNatives();
    void ScriptThread(std::string text);
    void JoinChildren();

    // Package paths: `relative` to the script folder, inside the package.
    bool ResolvePackagePath(const std::string& relative, std::filesystem::path& out) const;

    // Device natives.
    void ResolveGatewayDevice();
    bool TransferFile(const std::string& source, const std::string& destination, int32_t seconds,
                      uint64_t blockSize);
    bool ExecuteCommand(const std::string& deviceId, const std::string& command, const std::string& expected,
                        int32_t seconds);
    bool SetValue(const std::string& path, const std::string& value, int32_t seconds);
    std::string GetValue(const std::string& path, int32_t seconds);
    bool WaitForOffline(int32_t seconds);
    bool WaitForOnline(int32_t seconds);
    bool WaitForState(const std::string& state, int32_t seconds);
    bool VersionCheck();
    // The wait of the state natives: the net-state watch under the device
    // id goes in and the wait is armed before the current state is read,
    // so a change between the two is seen by one or the other. `holds`
    // tells whether a device is in the awaited state now (initial check);
    // `reached` whether a state change brings it there.
    using StateTest = std::function<bool(const std::shared_ptr<Quintrel::IDevice>& device)>;
    using ChangeTest =
        std::function<bool(const std::shared_ptr<Quintrel::IDevice>& device, int netState)>;
    bool WatchAndWait(const StateTest& holds, const ChangeTest& reached, int32_t seconds, bool& already);
    std::shared_ptr<Quintrel::IDevice> FindOnline(const std::string& id) const;

    // Script natives.
    void SendProgress(const std::string& text, int32_t value);
    void MarkForResume();
    bool ExecuteChild(const std::string& scriptPath, const std::string& deviceId, const std::string& device);
    bool WaitForAll(int32_t seconds);
    bool WaitForCompletion();
    static int32_t CompareVersions(const std::string& first, const std::string& second);

    // Rendezvous, on the children's threads.
    bool ChildWaitForAll(const std::string& childId, int32_t seconds);
    void StartRound(int32_t seconds);
    bool Arrive(const std::string& childId);
    void RemoveRunning(const std::string& childId);
    void OnRoundTimer(uint64_t round);
    void CancelRoundTimer();

    ScriptInterpreter _interpreter;
    std::thread _thread;
    ProgressTracker _tracker;
    Completion _completion;
    Report _error;
    Report _progress;
    WaitForAllCallback _waitForAll;

    mutable std::mutex _idLock;
    std::string _deviceId;

    std::filesystem::path _scriptFolder;
    std::filesystem::path _packageFolder;
    bool _resuming = false;
    std::string _expectedVersion;
    std::atomic<bool> _transferSucceeded{false};

    std::mutex _childrenLock; // the map only; never held while joining
    std::map<std::string, std::shared_ptr<DeployScript>> _children;
    ChildGroup _group;
    std::shared_ptr<boost::asio::steady_timer> _roundTimer; // on the gateway's event loop
};
