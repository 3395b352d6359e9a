#include "deploy/ScriptVM.h"

#include "deploy/PackageFolder.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/DeviceFileTransfer.h"
#include "core/GatewayUtils.h"
#include "core/HubDevice.h"
#include "core/SemanticVersion.h"

#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"
#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "services/IFileTransferService.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t SliceMs = 3000;

} // namespace

std::shared_ptr<ScriptVM> ScriptVM::Create(const std::string& deviceId)
{
    return std::shared_ptr<ScriptVM>(new ScriptVM(deviceId));
}

ScriptVM::ScriptVM(const std::string& deviceId)
    : _deviceId(deviceId)
{
    RegisterNatives();
}

ScriptVM::~ScriptVM()
{
    Stop();
    if (_thread.joinable()) {
        // Joining from the script thread itself would never return.
        if (_thread.get_id() == std::this_thread::get_id())
            _thread.detach();
        else
            _thread.join();
    }
}

void ScriptVM::RegisterNatives()
{
    using Call = ScriptCall;
    const std::pair<const char*, ScriptInterpreter::Native> natives[] = {
        {"function TransferFile(src,dst,progress)",
         [this](Call& c) { c.Return(TransferFile(c.Text("src"), c.Text("dst"), c.Integer("progress"))); }},
        {"function ExecuteCommand(cmd,param,maxDuration)",
         [this](Call& c) { c.Return(ExecuteCommand(c.Text("cmd"), c.Text("param"), c.Integer("maxDuration"))); }},
        {"function WaitForOffline(progress)", [this](Call& c) { c.Return(WaitForOffline(c.Integer("progress"))); }},
        {"function WaitForOnline(progress)", [this](Call& c) { c.Return(WaitForOnline(c.Integer("progress"))); }},
        {"function SendProgressToClient(progress, state)",
         [this](Call& c) { SendProgressToClient(c.Integer("progress"), c.Text("state")); }},
        {"function WriteToLog(message)",
         [](Call& c) { ABSLoggable::GetInstance(ABS_INFO) << c.Text("message") << "endabsl"; }},
        {"function CreateProgressStep(timeinseconds, info)",
         [this](Call& c) { CreateProgressStep(c.Integer("timeinseconds"), c.Text("info")); }},
        {"function ProgressEnd(success, info)", [this](Call& c) { ProgressEnd(c.Truth("success"), c.Text("info")); }},
        {"function CheckProgress()", [this](Call&) { CheckProgress(); }},
        {"function Resuming()", [this](Call& c) { c.Return(_resuming); }},
        {"function VersionCheck()", [this](Call& c) { c.Return(VersionCheck()); }},
        {"function MarkForResume()", [this](Call&) { MarkForResume(); }},
        {"function WaitForAll(timeout)", [this](Call& c) { c.Return(WaitForAll(c.Integer("timeout"))); }},
    };
    for (const auto& [declaration, native] : natives) {
        try {
            _interpreter.AddNative(declaration, native);
        } catch (const ScriptError& error) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE :: Exception executing script : " << error.what()
                                                   << "endabsl";
            return;
        } catch (...) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE :: Exception executing script" << "endabsl";
            return;
        }
    }
}

namespace {

template <class Callback>
void LogCallback(const Callback& callback, const char* set, const char* empty, const std::string& id)
{
    if (callback)
        ABSLoggable::GetInstance(ABS_INFO) << set << id << "endabsl";
    else
        ABSLoggable::GetInstance(ABS_WARNING) << empty << id << "endabsl";
}

} // namespace

ScriptVM& ScriptVM::OnComplete(CompleteCallback callback)
{
    _onComplete = std::move(callback);
    LogCallback(_onComplete, "FWUPGRADE: OnComplete: UpgradeComplete callback is set. For Device: ",
                "FWUPGRADE: OnComplete: UpgradeComplete callback is empty! For Device: ", DeviceId());
    return *this;
}

ScriptVM& ScriptVM::OnError(ErrorCallback callback)
{
    _onError = std::move(callback);
    LogCallback(_onError, "FWUPGRADE: OnError: OnError callback is set. For Device: ",
                "FWUPGRADE: OnError: OnError callback is empty! For Device: ", DeviceId());
    return *this;
}

ScriptVM& ScriptVM::OnUpdate(UpdateCallback callback)
{
    _onUpdate = std::move(callback);
    LogCallback(_onUpdate, "FWUPGRADE: OnUpdate: Update callback is set. For Device: ",
                "FWUPGRADE: OnUpdate: Update callback is empty! For Device: ", DeviceId());
    return *this;
}

ScriptVM& ScriptVM::OnWaitForAll(WaitForAllCallback callback)
{
    _onWaitForAll = std::move(callback);
    LogCallback(_onWaitForAll, "FWUPGRADE: OnWaitForAll: Wait for all callback is set. For Device: ",
                "FWUPGRADE: OnWaitForAll: Wait for all callback is empty! For Device: ", DeviceId());
    return *this;
}

std::string ScriptVM::DeviceId() const
{
    std::lock_guard<std::mutex> guard(_idLock);
    return _deviceId;
}

bool ScriptVM::ExecuteScript(const std::filesystem::path& scriptPath, const std::filesystem::path& packageFolder,
                             const std::string& deviceId, const PackageManifest& manifest, bool resuming)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: executing script " << scriptPath.string() << "endabsl";
    {
        std::lock_guard<std::mutex> guard(_idLock);
        _deviceId = deviceId;
    }
    _manifestVersion = manifest.version;
    _resuming = resuming;
    _scriptDirectory = scriptPath.parent_path();
    std::string text;
    // The script and the files it sends must come from the package itself.
    const bool inside = InsideFolder(packageFolder, scriptPath) && InsideFolder(packageFolder, _scriptDirectory);
    if (!inside) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Script outside the package folder: "
                                               << scriptPath.string() << "endabsl";
    }
    if (!inside || !ReadFileToString(scriptPath.string(), text) || text.empty()) {
        if (_onError)
            _onError("Failed to Read File");
        return false;
    }
    _thread = std::thread([this, text = std::move(text)]() mutable { ScriptThread(std::move(text)); });
    return true;
}

void ScriptVM::ScriptThread(std::string text)
{
    try {
        _interpreter.Execute(text, "");
    } catch (const ScriptError& error) {
        if (_onError)
            _onError(error.what());
    } catch (...) {
        if (_onError)
            _onError("Exception executing script");
    }
    // The callbacks go with the script that ends: what they hold (the job
    // that started it) must not be kept alive by a finished script, whether
    // or not the job ever hears of the end (its event loop may be gone).
    // Only this thread calls them once the script has started.
    const CompleteCallback complete = std::exchange(_onComplete, nullptr);
    _onError = nullptr;
    _onUpdate = nullptr;
    _onWaitForAll = nullptr;
    if (complete)
        complete();
}

void ScriptVM::Stop()
{
    _stopped.store(true);
    _interpreter.Stop();
    UnlockExecution();
}

void ScriptVM::Arm()
{
    std::lock_guard<std::mutex> guard(_waitLock);
    _waiting.store(true);
}

void ScriptVM::UnlockExecution()
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Wait condition satisfied. unlocking execution" << "endabsl";
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        _waiting.store(false);
    }
    _waitCondition.notify_one();
}

void ScriptVM::Update(const std::string& info, float percent)
{
    if (_onUpdate)
        _onUpdate(info, percent > 0.0f ? static_cast<uint32_t>(percent) : 0u);
}

bool ScriptVM::WaitForExecution(int32_t seconds, bool requireOnline)
{
    // Only 0 is a wait without limit; a negative time is up at once.
    if (seconds == 0)
        return WaitUnbounded(requireOnline);
    const std::string id = DeviceId();
    const int64_t max = static_cast<int64_t>(seconds) * 1000;
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Wait for execution started. Max duration(ms): " << max
                                        << " For device: " << id << "endabsl";
    const auto start = Clock::now();
    int64_t slice = SliceMs;
    int64_t elapsed = 0;
    auto released = [this] { return !_waiting.load() || _stopped.load(); };
    std::unique_lock<std::mutex> lock(_waitLock);
    // Deadlines count from the start of the whole wait, so that a wake-up
    // before a slice's end does not stretch the wait.
    while (elapsed < max) {
        if (WaitScriptSlice(lock, _waitCondition, released, start, elapsed + slice))
            return !_stopped.load();
        elapsed += slice;
        const float estimate = _current.progress + static_cast<float>(slice) * _current.rate;
        if (_current.maxPercentage > estimate) {
            _current.progress = estimate;
            lock.unlock();
            Update(_current.info, estimate);
            lock.lock();
        } else {
            slice = max - elapsed;
        }
    }
    // A negative time is up before any answer counts.
    if (max > 0 && released())
        return !_stopped.load();
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Wait For Execution Timed out : Condition failed " << id
                                        << "endabsl";
    return false;
}

bool ScriptVM::WaitUnbounded(bool requireOnline)
{
    const std::string id = DeviceId();
    _transferProgress.store(_current.progress);
    std::unique_lock<std::mutex> lock(_waitLock);
    while (_waiting.load() && !_stopped.load()) {
        if (requireOnline) {
            lock.unlock();
            const bool online = FindConnected() != nullptr;
            lock.lock();
            // A device that is gone will not answer: the wait fails rather
            // than report success.
            if (!online && _waiting.load()) {
                ABSLoggable::GetInstance(ABS_CRITICAL)
                    << "FWUPGRADE: File Transfer. Online Device: " << id << " Not Found " << "endabsl";
                return false;
            }
        }
        const float p = _transferProgress.load();
        if (_current.maxPercentage > p && _current.progress != p) {
            _current.progress = p;
            lock.unlock();
            Update(_current.info, p);
            lock.lock();
        }
        _waitCondition.wait_for(lock, std::chrono::milliseconds(SliceMs),
                                [this] { return !_waiting.load() || _stopped.load(); });
    }
    return !_stopped.load();
}

bool ScriptVM::IsTarget(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& id) const
{
    if (!device)
        return false;
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    if (IsGatewayId(id))
        return info.className == HubClassName;
    return SameDeviceId(info.guid, id);
}

std::shared_ptr<Quintrel::IDevice> ScriptVM::FindConnected() const
{
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    if (!devices)
        return nullptr;
    auto device = devices->FindDeviceByGuid(DeviceId());
    return device && device->IsConnected() ? device : nullptr;
}

void ScriptVM::ResolveGatewayDevice()
{
    const std::string hub = HubGuidFor(DeviceId());
    if (hub.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(_idLock);
        _deviceId = hub;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Updating hub device id to: " << hub << "endabsl";
}

bool ScriptVM::TransferFile(const std::string& source, const std::string& destination, int32_t seconds)
{
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Transfer file Initiated from: " << source << " To: "
                                       << destination << " For Device: " << DeviceId()
                                       << " and Max Wait time(s): " << seconds << "endabsl";
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    const std::filesystem::path path = _scriptDirectory / source;
    const std::filesystem::path relative(source);
    if (source.empty() || relative.is_absolute() || !InsideFolder(_scriptDirectory, path)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Transfer File failed for device: " << id
                                               << " And Error: source outside the package: " << source << "endabsl";
        return false;
    }
    const std::string sourceText = path.string();
    _transferSucceeded.store(false);
    Arm();
    std::string error;
    std::weak_ptr<ScriptVM> weak = weak_from_this();
    const float base = _current.progress;
    const float span = _current.maxPercentage > base ? _current.maxPercentage - base : 0.0f;
    const bool started = DeviceFileTransfer::GetInstance().PutFile(
        id, sourceText, destination, error,
        [self = shared_from_this(), sourceText](const std::string& deviceId, const std::string& path, bool success,
                                               const std::string& text) {
            if (path != sourceText)
                return;
            self->_transferSucceeded.store(success);
            if (!success)
                ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Transfer File failed: " << text
                                                       << " For Device: " << deviceId << "endabsl";
            self->UnlockExecution();
        },
        [weak, base, span](const std::string&, const std::string& percent) {
            auto self = weak.lock();
            if (!self)
                return;
            const double value = std::strtod(percent.c_str(), nullptr);
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: File transfer percentage : " << value << "%"
                                               << "endabsl";
            if (value > 0.0 && value < 100.0)
                self->_transferProgress.store(base + span * static_cast<float>(value / 100.0));
        });
    if (!started) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Transfer File failed for device: " << id
                                               << " And Error: " << error << "endabsl";
        return false;
    }
    if (WaitForExecution(seconds, true)) {
        if (_transferSucceeded.load()) {
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Transfer file success For device: " << id << "endabsl";
            return true;
        }
        return false;
    }
    if (_waiting.load()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Transfer file Timed out for device: " << id
                                               << "endabsl";
        Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
        if (Quintrel::IFileTransferService* transfers = engine ? engine->GetFileTransferService() : nullptr)
            transfers->CancelTransfer(id, destination);
    }
    return false;
}

bool ScriptVM::ExecuteCommand(const std::string& command, const std::string& param, int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: ExecuteCommand: Preparing for run " << command
                                       << " and Param: " << param << " For Device: " << id
                                       << " And max wait duration(s): " << seconds << "endabsl";
    auto device = FindConnected();
    if (!device) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Execute command failed. Online Device: " << id
                                               << " Not Found " << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: ExecuteCommand: Start executing " << command
                                       << " and Param: " << param << " For Device: " << id
                                       << " And max wait duration(s): " << seconds << "endabsl";
    if (command == "fwupdate") {
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Execute command: fwupdate send to device: " << id
                                           << "endabsl";
        return device->SendFirmwareUpdate(param);
    }
    Arm();
    std::weak_ptr<ScriptVM> weak = weak_from_this();
    const bool sent = device->SendRawCommand(command.c_str(), [weak, param, id](const std::string& reply) {
        auto self = weak.lock();
        if (!self)
            return;
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: ExecuteCommand Reponse: " << reply << " For Device: " << id
                                           << "endabsl";
        if (reply.find(param) != std::string::npos)
            self->UnlockExecution();
    });
    const bool ok = sent && WaitForExecution(seconds, true);
    ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Exec command status: " << ok << "endabsl";
    return ok;
}

void ScriptVM::WatchNetState(int state)
{
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    if (!devices)
        return;
    const std::string id = DeviceId();
    // The list matches its filter to the device's own GUID text, byte for
    // byte; the id of a request may be spelt otherwise.
    _watchedId = id;
    if (auto device = devices->FindDeviceByGuid(id))
        _watchedId = device->GetDeviceInfo().guid;
    std::weak_ptr<ScriptVM> weak = weak_from_this();
    devices->AddDeviceNetStateCallback(
        _watchedId, Quintrel::IDeviceList::StateCallback2(
                [weak, id, state](std::shared_ptr<Quintrel::IDevice> device, Quintrel::DeviceNetState newState) {
                    auto self = weak.lock();
                    if (self && static_cast<int>(newState) == state && self->IsTarget(device, id))
                        self->UnlockExecution();
                }));
}

void ScriptVM::ForgetNetState()
{
    if (Quintrel::IDeviceList* devices = GatewayDeviceList())
        devices->RemoveDeviceNetStateCallbacks(_watchedId);
}

bool ScriptVM::WaitForOffline(int32_t seconds)
{
    ResolveGatewayDevice();
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForOffline started for: " << DeviceId()
                                       << " and max wait time(s): " << seconds << "endabsl";
    Arm();
    WatchNetState(static_cast<int>(Quintrel::DeviceNetState::Disconnected));
    bool status = false;
    // Without a time limit a device that is already gone must not be waited
    // for; the handler is in place first, so a disconnect is not missed.
    if (seconds == 0 && !FindConnected())
        status = true;
    else
        status = WaitForExecution(seconds, false);
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE :: WaitForOffline status: " << status
                                       << " for device: " << DeviceId() << "endabsl";
    ForgetNetState();
    return status;
}

bool ScriptVM::WaitForOnline(int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForOnline started for: " << id
                                       << " and max wait time(s): " << seconds << "endabsl";
    // The handler goes in before the state is read: a connect between the
    // two is then seen by one or the other.
    Arm();
    WatchNetState(static_cast<int>(Quintrel::DeviceNetState::Connected));
    bool online = false;
    if (Quintrel::IDeviceList* devices = GatewayDeviceList()) {
        devices->VisitDevices([&](std::shared_ptr<Quintrel::IDevice> device) {
            if (device && device->IsConnected() && IsTarget(device, id))
                online = true;
        });
    }
    bool status = true;
    if (online)
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForOnline status: 1 " << "for device: " << id
                                           << "endabsl";
    else
        status = WaitForExecution(seconds, false);
    if (!online)
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForOnline status: " << status << " for device: " << id
                                           << "endabsl";
    ForgetNetState();
    return status;
}

void ScriptVM::SendProgressToClient(int32_t progress, const std::string& state)
{
    if (_onUpdate)
        _onUpdate(state, progress > 0 ? static_cast<uint32_t>(progress) : 0u);
}

void ScriptVM::CreateProgressStep(int32_t seconds, const std::string& info)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Creating progress step, Info: " << info
                                        << " And Time in seconds: " << seconds << "endabsl";
    ProgressStep step;
    const int64_t duration = static_cast<int64_t>(seconds) * 1000;
    step.duration = duration > INT32_MAX ? INT32_MAX : (duration < 0 ? 0 : static_cast<int32_t>(duration));
    step.info = info;
    _totalDuration = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(_totalDuration) + step.duration));
    _pending.push_back(std::move(step));
}

void ScriptVM::CheckProgress()
{
    float base = 20.0f;
    if (_progressStarted) {
        base = _current.maxPercentage;
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Reporting Progress on CheckProgress. Info: "
                                            << _current.info << "Percentage: " << _current.maxPercentage
                                            << "device ID: " << DeviceId() << "endabsl";
        Update(_current.info, _current.maxPercentage);
    } else {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: First call for CheckProgress for current FW Upgrade"
                                            << "endabsl";
        _progressStarted = true;
    }
    if (_totalDuration == 0) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE:_TotalDuration is 0 . Failed to report progress"
                                            << "endabsl";
        return;
    }
    if (!_pending.empty()) {
        _current = std::move(_pending.front());
        _pending.pop_front();
        _current.progress = base;
        _current.maxPercentage =
            static_cast<float>(_current.duration) * 80.0f / static_cast<float>(_totalDuration) + base;
        // A step of no duration has no rate.
        _current.rate = _current.duration > 0
                            ? (_current.maxPercentage - base) / static_cast<float>(_current.duration)
                            : 0.0f;
        ABSLoggable::GetInstance(ABS_DEBUG)
            << "FWUPGRADE: CheckProgress Next Progress Info : " << _current.info
            << " Max Percentage: " << _current.maxPercentage << " Max time in seconds: " << _current.duration
            << " Last Report progress: " << _current.progress << " Progress for seconds: " << _current.rate
            << "endabsl";
    }
    if (_pending.empty())
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: 0 progress steps exists for Upgrade: " << DeviceId()
                                            << "endabsl";
}

void ScriptVM::ProgressEnd(bool success, const std::string& info)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Reporting Progress End to client. Status: " << success
                                        << " and Info: " << info << "endabsl";
    if (success) {
        if (_onUpdate)
            _onUpdate(info, 100);
    } else if (_onError) {
        _onError(info);
    }
}

bool ScriptVM::VersionCheck()
{
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: VersionCheck for :" << id << "endabsl";
    bool status = false;
    std::vector<std::string> versions;
    if (Quintrel::IDeviceList* devices = GatewayDeviceList()) {
        devices->VisitDevices([&](std::shared_ptr<Quintrel::IDevice> device) {
            if (device && device->IsConnected() && IsTarget(device, id))
                versions.push_back(device->GetDeviceInfo().version);
        });
    }
    // Versions are read outside the device walk: reading one logs.
    for (const std::string& version : versions) {
        if (SemanticVersion(version) == SemanticVersion(_manifestVersion)) {
            ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Version check successful" << "endabsl";
            status = true;
        } else {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Version check failed, failed to upgrade fw"
                                                   << "endabsl";
        }
    }
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: VersionCheck status: " << status << "endabsl";
    return status;
}

void ScriptVM::MarkForResume()
{
    CopyForResume("FWUPGRADE: ", _scriptDirectory, DeviceId());
}

bool ScriptVM::WaitForAll(int32_t seconds)
{
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForAll started for device: " << DeviceId() << "endabsl";
    const bool status = _onWaitForAll ? _onWaitForAll(seconds) : false;
    ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: WaitForAll for device: " << DeviceId()
                                       << " and status: " << status << "endabsl";
    return status;
}
