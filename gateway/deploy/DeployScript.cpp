#include "deploy/DeployScript.h"

#include "deploy/PackageFolder.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/DeviceFileTransfer.h"
#include "core/DeviceManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"
#include "core/HubDevice.h"
#include "core/SemanticVersion.h"

#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/MaskSecretMembers.h"
#include "messages/ObjectParamContainer.h"
#include "services/IFileTransferService.h"

#include <boost/asio/post.hpp>
#include <json/json.h>

#include <sstream>
#include <utility>

namespace {

constexpr int NetConnected = static_cast<int>(Quintrel::DeviceNetState::Connected);
constexpr int NetDisconnected = static_cast<int>(Quintrel::DeviceNetState::Disconnected);

std::string ThreadId()
{
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

// The device a runtime means by `id`: the hub for the gateway's own id
// (or, with `guidToo`, also a device that carries the gateway's id), else
// the device of that GUID.
bool IsTarget(const Quintrel::DeviceInfo& info, const std::string& id, bool guidToo)
{
    if (IsGatewayId(id))
        return info.className == HubClassName || (guidToo && SameDeviceId(info.guid, id));
    return SameDeviceId(info.guid, id);
}

} // namespace

std::shared_ptr<DeployScript> DeployScript::Create(Completion completion, Report error, Report progress)
{
    return std::shared_ptr<DeployScript>(new DeployScript(std::move(completion), std::move(error), std::move(progress)));
}

DeployScript::DeployScript(Completion completion, Report error, Report progress)
    : _tracker(progress, error)
    , _completion(std::move(completion))
    , _error(std::move(error))
    , _progress(std::move(progress))
{
    RegisterNatives();
}

DeployScript::~DeployScript()
{
    Stop();
    JoinChildren();
    // The timer is only touched on the event loop, also when it goes.
    if (_roundTimer)
        boost::asio::post(GetGatewayIoContext(), [timer = std::move(_roundTimer)] { timer->cancel(); });
    if (_thread.joinable()) {
        // Joining from the script thread itself would never return.
        if (_thread.get_id() == std::this_thread::get_id())
            _thread.detach();
        else
            _thread.join();
    }
}

std::string DeployScript::ConstantDeclaration(const std::string& name, const std::string& value)
{
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    reader["allowComments"] = true;
    // Only a text that is one JSON value as a whole; any other expression
    // stays as written.
    reader["failIfExtra"] = true;
    std::string errors;
    std::istringstream in(value);
    std::string text = value;
    if (Json::parseFromStream(reader, in, &parsed, &errors)) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["commentStyle"] = "None";
        text = Json::writeString(writer, parsed);
    }
    return "const " + name + "=" + text + ";";
}

void DeployScript::SetDeviceId(const std::string& id)
{
    std::lock_guard<std::mutex> guard(_idLock);
    _deviceId = id;
    _tracker.SetDeviceId(id);
}

std::string DeployScript::DeviceId() const
{
    std::lock_guard<std::mutex> guard(_idLock);
    return _deviceId;
}

void DeployScript::RegisterNatives()
{
    using Call = ScriptCall;
    const auto seconds = [](Call& c, const char* name) { return c.Integer(name); };
    const std::pair<const char*, ScriptInterpreter::Native> natives[] = {
        {"function TransferFile(src,dst,progress)",
         [this, seconds](Call& c) {
             c.Return(TransferFile(c.Text("src"), c.Text("dst"), seconds(c, "progress"),
                                   ConfigManager::GetInstance()->GetBlockSize()));
         }},
        {"function TransferFile_b(src,dst,progress,blocksize)",
         [this, seconds](Call& c) {
             const int32_t block = c.Integer("blocksize");
             c.Return(TransferFile(c.Text("src"), c.Text("dst"), seconds(c, "progress"),
                                   block > 0 ? static_cast<uint64_t>(block) : 0));
         }},
        {"function ExecuteCommand(cmd,param,maxDuration)",
         [this, seconds](Call& c) {
             ResolveGatewayDevice();
             c.Return(ExecuteCommand(DeviceId(), c.Text("cmd"), c.Text("param"), seconds(c, "maxDuration")));
         }},
        {"function ExecuteRawCommand(deviceid,cmd,param,maxDuration)",
         [this, seconds](Call& c) {
             c.Return(ExecuteCommand(c.Text("deviceid"), c.Text("cmd"), c.Text("param"), seconds(c, "maxDuration")));
         }},
        {"function WaitForOffline(progress)", [this, seconds](Call& c) { c.Return(WaitForOffline(seconds(c, "progress"))); }},
        {"function WaitForOnline(progress)", [this, seconds](Call& c) { c.Return(WaitForOnline(seconds(c, "progress"))); }},
        {"function WaitForState(state,timeout)",
         [this, seconds](Call& c) { c.Return(WaitForState(c.Text("state"), seconds(c, "timeout"))); }},
        {"function SendProgressToClient(progress, state)",
         [this](Call& c) { SendProgress(c.Text("state"), c.Integer("progress")); }},
        {"function WriteToLog(message)",
         [](Call& c) { ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: " << c.Text("message") << "endabsl"; }},
        {"function CreateProgressStep(timeinseconds, info)",
         [this](Call& c) { _tracker.CreateProgressStep(c.Integer("timeinseconds"), c.Text("info")); }},
        {"function ProgressEnd(success, info)",
         [this](Call& c) { _tracker.ProgressEnd(c.Truth("success"), c.Text("info")); }},
        {"function CheckProgress()", [this](Call&) { _tracker.CheckProgress(); }},
        {"function Resuming()", [this](Call& c) { c.Return(_resuming); }},
        {"function VersionCheck()", [this](Call& c) { c.Return(VersionCheck()); }},
        {"function MarkForResume()", [this](Call&) { MarkForResume(); }},
        {"function ExecuteChild(scriptPath, deviceId, device)",
         [this](Call& c) { c.Return(ExecuteChild(c.Text("scriptPath"), c.Text("deviceId"), c.Text("device"))); }},
        {"function WaitForCompletion()", [this](Call& c) { c.Return(WaitForCompletion()); }},
        {"function SendResponse(message, status)",
         [this](Call& c) { SendProgress(c.Text("message"), c.Integer("status")); }},
        {"function SetValue(path,value,timeout)",
         [this, seconds](Call& c) { c.Return(SetValue(c.Text("path"), c.Text("value"), seconds(c, "timeout"))); }},
        {"function GetValue(path,timeout)",
         [this, seconds](Call& c) { c.ReturnText(GetValue(c.Text("path"), seconds(c, "timeout"))); }},
        {"function CompareVersions(version1,version2)",
         [](Call& c) { c.ReturnNumber(CompareVersions(c.Text("version1"), c.Text("version2"))); }},
        {"function WaitForAll(timeout)", [this, seconds](Call& c) { c.Return(WaitForAll(seconds(c, "timeout"))); }},
    };
    for (const auto& [declaration, native] : natives) {
        try {
            _interpreter.AddNative(declaration, native);
        } catch (const ScriptError& error) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY :: Exception executing script : " << error.what()
                                                   << "endabsl";
            return;
        } catch (...) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY :: Exception executing script" << "endabsl";
            return;
        }
    }
}

bool DeployScript::ResolvePackagePath(const std::string& relative, std::filesystem::path& out) const
{
    const std::filesystem::path part(relative);
    if (relative.empty() || part.is_absolute())
        return false;
    const std::filesystem::path joined = (_scriptFolder / part).lexically_normal();
    const std::filesystem::path package = _packageFolder.empty() ? _scriptFolder : _packageFolder;
    if (!InsideFolder(package, joined))
        return false;
    out = joined;
    return true;
}

bool DeployScript::Execute(const std::filesystem::path& scriptPath, const std::string& prefix)
{
    _scriptFolder = scriptPath.parent_path();
    if (_packageFolder.empty())
        _packageFolder = _scriptFolder;
    std::string text;
    const bool inside = InsideFolder(_packageFolder, scriptPath);
    if (!inside)
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Script outside the package folder: " << scriptPath.string()
                                               << "endabsl";
    if (!inside || !ReadFileToString(scriptPath.string(), text)) {
        if (_error)
            _error("Failed to Read File", ErrorStatus, {DeviceId()});
        return false;
    }
    _thread = std::thread([this, script = prefix + text]() mutable { ScriptThread(std::move(script)); });
    return true;
}

void DeployScript::ScriptThread(std::string text)
{
    try {
        _interpreter.Execute(text, "");
    } catch (const ScriptError& error) {
        // The status stays fixed: a line number in it would read as success
        // for an error on the first line.
        if (_error)
            _error(error.what(), ErrorStatus, {DeviceId()});
    } catch (...) {
        if (_error)
            _error("Exception executing script", ErrorStatus, {DeviceId()});
    }
    // Children are joined here, on this thread, so that whoever drops the
    // runtime (the event loop) never waits for their scripts.
    JoinChildren();
    if (_completion)
        _completion();
}

void DeployScript::Stop()
{
    _tracker.Stop();
    _interpreter.Stop();
    std::lock_guard<std::mutex> guard(_childrenLock);
    for (auto& [id, child] : _children)
        child->Stop();
}

void DeployScript::JoinChildren()
{
    std::vector<std::shared_ptr<DeployScript>> children;
    {
        std::lock_guard<std::mutex> guard(_childrenLock);
        for (auto& [id, child] : _children)
            children.push_back(child);
    }
    for (auto& child : children)
        if (child->_thread.joinable() && child->_thread.get_id() != std::this_thread::get_id())
            child->_thread.join();
}

void DeployScript::SendProgress(const std::string& text, int32_t value)
{
    if (_progress)
        _progress(text, value, {DeviceId()});
}

// Device natives.

std::shared_ptr<Quintrel::IDevice> DeployScript::FindOnline(const std::string& id) const
{
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    auto device = devices ? devices->FindDeviceByGuid(id) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

void DeployScript::ResolveGatewayDevice()
{
    const std::string hub = HubGuidFor(DeviceId());
    if (hub.empty())
        return;
    SetDeviceId(hub);
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Updating hub device id to: " << hub << "endabsl";
}

bool DeployScript::TransferFile(const std::string& source, const std::string& destination, int32_t seconds,
                                uint64_t blockSize)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Transfer file Initiated from: " << source << " To: " << destination
                                       << " For Device: " << DeviceId() << " and Max Wait time(s): " << seconds
                                       << "endabsl";
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    std::filesystem::path local;
    if (!ResolvePackagePath(source, local)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Transfer File failed for device: " << id
                                               << " And Error: source outside the package: " << source << "endabsl";
        return false;
    }
    const std::string localText = local.string();
    _transferSucceeded.store(false);
    std::string error;
    const uint64_t ticket = _tracker.Arm();
    const bool started = DeviceFileTransfer::GetInstance().QueuePutFile(
        id, localText, destination, error,
        [self = shared_from_this(), localText, ticket](const std::string& deviceId, const std::string& path,
                                                        bool success, const std::string& text) {
            if (path != localText)
                return;
            self->_transferSucceeded.store(success);
            if (!success)
                ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Transfer File failed: " << text
                                                       << " For Device: " << deviceId << "endabsl";
            self->_tracker.UnlockExecution(ticket);
        },
        [](const std::string&, const std::string&) {}, blockSize);
    if (!started) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Transfer File failed for device: " << id
                                               << " And Error: " << error << "endabsl";
        return false;
    }
    if (!_tracker.WaitForExecution(seconds)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Transfer file Timed out for device: " << id << "endabsl";
        // The device is not left receiving a file nobody waits for.
        Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
        if (Quintrel::IFileTransferService* transfers = engine ? engine->GetFileTransferService() : nullptr)
            transfers->CancelTransfer(id, destination);
        return false;
    }
    if (!_transferSucceeded.load())
        return false;
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Transfer file success For device: " << id << "endabsl";
    return true;
}

bool DeployScript::ExecuteCommand(const std::string& deviceId, const std::string& command,
                                  const std::string& expected, int32_t seconds)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: ExecuteCommand: " << command << " and Param: " << expected
                                       << " For Device: " << deviceId << " And max wait duration(s): " << seconds
                                       << "endabsl";
    auto device = FindOnline(deviceId);
    if (!device) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Execute command failed. Online Device: " << deviceId
                                               << " Not Found " << "endabsl";
        return false;
    }
    const uint64_t ticket = _tracker.Arm();
    std::weak_ptr<DeployScript> weak = weak_from_this();
    const bool sent =
        device->SendRawCommand(command.c_str(), [weak, expected, deviceId, ticket](const std::string& reply) {
            ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: ExecuteCommand Reponse: " << reply
                                               << " For Device: " << deviceId << "endabsl";
            auto self = weak.lock();
            if (self && reply.find(expected) != std::string::npos)
                self->_tracker.UnlockExecution(ticket);
        });
    const bool result = sent && _tracker.WaitForExecution(seconds);
    ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Exec command status: " << result << "endabsl";
    return result;
}

bool DeployScript::SetValue(const std::string& path, const std::string& value, int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: SetValue path: " << path
                                       << " and value: " << (Quintrel::IsSecretParameterPath(path) ? "***" : value)
                                       << " For Device: " << id << " And max wait duration(s): " << seconds
                                       << "endabsl";
    auto device = FindOnline(id);
    if (!device) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Set command failed. Online Device: " << id
                                               << " Not Found " << "endabsl";
        return false;
    }
    Json::Value request;
    request["path"] = path;
    request["value"] = value;
    request["format"] = "string";
    Quintrel::ObjectParamContainer values;
    if (!values.FromJson(request)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "DEPLOY : Set command failed : Invalid parameters in request:" << id
                                              << "endabsl";
        return false;
    }
    const uint64_t ticket = _tracker.Arm();
    std::weak_ptr<DeployScript> weak = weak_from_this();
    // The device manager routes the reply of this very request here.
    const bool sent = DeviceManager::GetInstance()->SendSet(
        device, values, [weak, value, ticket](const Quintrel::ObjectParamContainer& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            for (const Json::Value& element : reply.ToJson())
                if (element.isObject() && element["value"].isString() && element["value"].asString() == value) {
                    self->_tracker.UnlockExecution(ticket);
                    return;
                }
        });
    const bool result = sent && _tracker.WaitForExecution(seconds);
    ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Set command status: " << result << "endabsl";
    return result;
}

std::string DeployScript::GetValue(const std::string& path, int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: GetValue path: " << path << " For Device: " << id
                                       << " And max wait duration(s): " << seconds << "endabsl";
    auto device = FindOnline(id);
    if (!device) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Get command failed. Online Device: " << id
                                               << " Not Found " << "endabsl";
        return "";
    }
    Json::Value request;
    request["path"] = path;
    request["format"] = "string";
    Quintrel::ObjectParamContainer values;
    if (!values.FromJson(request)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "DEPLOY : Get command failed : Invalid parameters in request:" << id
                                              << "endabsl";
        return "";
    }
    // The answer of one call; a reply after the call has returned finds it
    // closed and changes nothing.
    struct Answer {
        std::mutex lock;
        bool open = true;
        std::string value;
    };
    auto answer = std::make_shared<Answer>();
    const uint64_t ticket = _tracker.Arm();
    std::weak_ptr<DeployScript> weak = weak_from_this();
    const bool sent = DeviceManager::GetInstance()->SendGet(
        device, values, [weak, answer, ticket](const Quintrel::ObjectParamContainer& reply) {
            for (const Json::Value& element : reply.ToJson()) {
                if (!element.isObject() || !element["value"].isString())
                    continue;
                {
                    std::lock_guard<std::mutex> guard(answer->lock);
                    if (!answer->open)
                        return;
                    answer->value = element["value"].asString();
                }
                if (auto self = weak.lock())
                    self->_tracker.UnlockExecution(ticket);
                return;
            }
        });
    if (!sent || !_tracker.WaitForExecution(seconds))
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Get command Timed out" << "endabsl";
    std::string result;
    {
        std::lock_guard<std::mutex> guard(answer->lock);
        answer->open = false;
        result = answer->value;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Get command response: " << result << "endabsl";
    return result;
}

bool DeployScript::WatchAndWait(const StateTest& holds, const ChangeTest& reached, int32_t seconds, bool& already)
{
    already = false;
    Quintrel::IDeviceList* devices = GatewayDeviceList();
    if (!devices)
        return false;
    const std::string id = DeviceId();
    // The list matches its filter to the device's own GUID text, byte for
    // byte; the id a script names may be spelt otherwise.
    std::string watched = id;
    if (auto device = devices->FindDeviceByGuid(id))
        watched = device->GetDeviceInfo().guid;
    const uint64_t ticket = _tracker.Arm();
    std::weak_ptr<DeployScript> weak = weak_from_this();
    devices->AddDeviceNetStateCallback(
        watched, Quintrel::IDeviceList::StateCallback2(
                     [weak, reached, ticket](std::shared_ptr<Quintrel::IDevice> device, Quintrel::DeviceNetState state) {
                         auto self = weak.lock();
                         if (self && device && reached(device, static_cast<int>(state)))
                             self->_tracker.UnlockExecution(ticket);
                     }));
    devices->VisitDevices([&](std::shared_ptr<Quintrel::IDevice> device) {
        if (device && holds(device))
            already = true;
    });
    const bool status = already || _tracker.WaitForExecution(seconds);
    devices->RemoveDeviceNetStateCallbacks(watched);
    return status;
}

bool DeployScript::WaitForOnline(int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForOnline started for: " << id
                                       << " and max wait time(s): " << seconds << "endabsl";
    bool already = false;
    const bool status = WatchAndWait(
        [id](const std::shared_ptr<Quintrel::IDevice>& d) { return d->IsConnected() && IsTarget(d->GetDeviceInfo(), id, true); },
        [id](const std::shared_ptr<Quintrel::IDevice>& d, int state) {
            return state == NetConnected && IsTarget(d->GetDeviceInfo(), id, false);
        },
        seconds, already);
    if (already)
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForOnline status: 1 " << "for device: " << id << "endabsl";
    else
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForOnline status: " << status << " for device: " << id
                                           << "endabsl";
    return status;
}

bool DeployScript::WaitForOffline(int32_t seconds)
{
    ResolveGatewayDevice();
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForOffline started for: " << id
                                       << " and max wait time(s): " << seconds << "endabsl";
    bool already = false;
    const bool status = WatchAndWait(
        [](const std::shared_ptr<Quintrel::IDevice>&) { return false; },
        [id](const std::shared_ptr<Quintrel::IDevice>& d, int state) {
            return state == NetDisconnected && IsTarget(d->GetDeviceInfo(), id, false);
        },
        seconds, already);
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY :: WaitForOffline status: " << status << " for device: " << id
                                       << "endabsl";
    return status;
}

bool DeployScript::WaitForState(const std::string& state, int32_t seconds)
{
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForState:" << state << " started for: " << id
                                       << " and max wait time(s): " << seconds << "endabsl";
    const auto inState = [id, state](const std::shared_ptr<Quintrel::IDevice>& d) {
        const Quintrel::DeviceInfo info = d->GetDeviceInfo();
        return SameDeviceId(info.guid, id) && info.deviceState == state;
    };
    bool already = false;
    const bool status = WatchAndWait(
        inState, [inState](const std::shared_ptr<Quintrel::IDevice>& d, int) { return inState(d); }, seconds, already);
    if (already)
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForState status: 1 " << "for device: " << id << "endabsl";
    else
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForState status: " << status << " for device: " << id
                                           << "endabsl";
    return status;
}

bool DeployScript::VersionCheck()
{
    const std::string id = DeviceId();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: VersionCheck for :" << id << "endabsl";
    std::vector<std::string> versions;
    if (Quintrel::IDeviceList* devices = GatewayDeviceList())
        devices->VisitDevices([&](std::shared_ptr<Quintrel::IDevice> device) {
            if (device && device->IsConnected() && IsTarget(device->GetDeviceInfo(), id, true))
                versions.push_back(device->GetDeviceInfo().version);
        });
    bool status = false;
    // Versions are read outside the device walk: reading one logs.
    for (const std::string& version : versions) {
        if (SemanticVersion(version) == SemanticVersion(_expectedVersion)) {
            ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Version check successful" << "endabsl";
            status = true;
        } else {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Version check failed, failed to upgrade fw"
                                                   << "endabsl";
        }
    }
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: VersionCheck status: " << status << "endabsl";
    return status;
}

int32_t DeployScript::CompareVersions(const std::string& first, const std::string& second)
{
    const auto order = SemanticVersion(first) <=> SemanticVersion(second);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void DeployScript::MarkForResume()
{
    // The top-level script has no device: its copy would replace the
    // folder that holds every device's copy.
    if (DeviceId().empty()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: MarkForResume refused: the script has no device"
                                               << "endabsl";
        return;
    }
    CopyForResume("DEPLOY: ", _scriptFolder, DeviceId());
}

// Children and their rendezvous.

bool DeployScript::ExecuteChild(const std::string& scriptPath, const std::string& deviceId, const std::string& device)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Execute child: " << deviceId << "endabsl";
    // A child's reports go straight to the parent's callbacks, on the
    // child's thread: posting them once more would let the parent's own
    // later reports (its final one among them) overtake them. The parent
    // outlives its children's threads, which it joins.
    const auto forward = [this](bool error) {
        return [this, error](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            const Report& report = error ? _error : _progress;
            if (report)
                report(text, value, ids);
        };
    };
    auto child = Create(
        // A finishing child leaves the running set before it arrives: the
        // other way round, a rendezvous that starts between the two would
        // wait for a child that has already come and gone.
        [this, deviceId] {
            RemoveRunning(deviceId);
            Arrive(deviceId);
            ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Script execution completed for : " << deviceId << "endabsl";
        },
        [this, deviceId, toParent = forward(true)](const std::string& text, int32_t value,
                                                     const std::vector<std::string>& ids) {
            toParent(text, value, ids);
            RemoveRunning(deviceId);
            Arrive(deviceId);
        },
        forward(false));
    child->_waitForAll = [this, deviceId](int32_t seconds) { return ChildWaitForAll(deviceId, seconds); };
    child->SetDeviceId(deviceId);
    child->SetPackageFolder(_packageFolder);
    bool inserted = false;
    {
        std::lock_guard<std::mutex> guard(_childrenLock);
        inserted = _children.emplace(deviceId, child).second;
    }
    std::filesystem::path path;
    if (inserted) {
        std::lock_guard<std::mutex> guard(_group.lock);
        _group.running.insert(deviceId);
    }
    // One script per device: a second one for the same device is refused,
    // and the first one keeps its place in the rendezvous.
    if (!inserted) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Execute child: a script already runs for " << deviceId
                                               << "endabsl";
    } else if (!ResolvePackagePath(scriptPath, path)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "DEPLOY: Script outside the package folder: " << scriptPath
                                               << "endabsl";
        child->_error("Failed to Read File", ErrorStatus, {deviceId});
    } else {
        child->Execute(path, ConstantDeclaration("device", device));
    }
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Execute children: " << ThreadId() << "endabsl";
    return true;
}

bool DeployScript::WaitForAll(int32_t seconds)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForAll started for device: " << DeviceId() << "endabsl";
    const bool result = _waitForAll ? _waitForAll(seconds) : false;
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForAll for device: " << DeviceId()
                                       << " and status: " << result << "endabsl";
    return result;
}

bool DeployScript::WaitForCompletion()
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForCompletion " << ThreadId() << "endabsl";
    JoinChildren();
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Child script execution completed " << ThreadId() << "endabsl";
    return true;
}

bool DeployScript::ChildWaitForAll(const std::string& childId, int32_t seconds)
{
    {
        std::lock_guard<std::mutex> guard(_group.lock);
        if (_group.timedOut) {
            ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Script execution Failed due to time out" << "endabsl";
            return false;
        }
        // The first child at a rendezvous sets its time limit.
        if (_group.pending.empty())
            StartRound(seconds);
    }
    return Arrive(childId);
}

void DeployScript::StartRound(int32_t seconds)
{
    _group.pending = _group.running;
    _group.open = true;
    const uint64_t round = ++_group.round;
    std::weak_ptr<DeployScript> weak = weak_from_this();
    // The timer is used on the event loop only.
    boost::asio::post(GetGatewayIoContext(), [weak, round, seconds] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->_roundTimer)
            self->_roundTimer = std::make_shared<boost::asio::steady_timer>(GetGatewayIoContext());
        self->_roundTimer->expires_after(std::chrono::seconds(seconds));
        self->_roundTimer->async_wait([weak, round](const boost::system::error_code& error) {
            auto owner = weak.lock();
            if (owner && !error)
                owner->OnRoundTimer(round);
        });
    });
}

void DeployScript::OnRoundTimer(uint64_t round)
{
    {
        std::lock_guard<std::mutex> guard(_group.lock);
        if (!_group.open || round != _group.round)
            return;
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: WaitForAll timed out" << "endabsl";
        _group.timedOut = true;
    }
    _group.condition.notify_all();
}

void DeployScript::CancelRoundTimer()
{
    std::weak_ptr<DeployScript> weak = weak_from_this();
    boost::asio::post(GetGatewayIoContext(), [weak] {
        auto self = weak.lock();
        if (self && self->_roundTimer)
            self->_roundTimer->cancel();
    });
}

bool DeployScript::Arrive(const std::string& childId)
{
    std::unique_lock<std::mutex> lock(_group.lock);
    // Waiters wait for their own rendezvous to complete: the next one may
    // fill the pending set again before they wake.
    const uint64_t round = _group.round;
    _group.pending.erase(childId);
    if (_group.pending.empty()) {
        const bool wasOpen = _group.open;
        _group.open = false;
        _group.completed = round;
        lock.unlock();
        if (wasOpen)
            CancelRoundTimer();
        _group.condition.notify_all();
        return true;
    }
    _group.condition.wait(lock, [this, round] { return _group.completed >= round || _group.timedOut; });
    if (_group.completed >= round)
        return true;
    if (!_group.pending.empty()) {
        std::string missing;
        for (const std::string& id : _group.pending)
            missing += id + ",";
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Wait for all Failed: Devices not completed task are: "
                                           << missing << "endabsl";
        _group.pending.clear();
    }
    return false;
}

void DeployScript::RemoveRunning(const std::string& childId)
{
    std::lock_guard<std::mutex> guard(_group.lock);
    _group.running.erase(childId);
}
