#include "core/DeviceManager.h"

#include "core/ABSLoggable.h"
#include "core/CloudSender.h"
#include "core/ConfigManager.h"
#include "core/DescriptorUpload.h"
#include "core/DeviceFileTransfer.h"
#include "core/ProjectDeviceFile.h"

#include "discovery/DeviceInfo.h"
#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/IStorage.h"
#include "engine/IQuintrelDriver.h"
#include "messages/LOGROW.h"
#include "messages/ObjectParamContainer.h"
#include "services/TransferFiles.h"

#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The request words of the routed reply kinds, for the log.
const char* const ReplyWords[] = {"get", "set", "subscribe", "unsubscribe"};

const char* const CouldNotFetch = "Device Descriptor File could not be found/downloaded from the device";

std::string GuidOf(const DeviceManager::DevicePtr& device)
{
    return device ? device->GetGuid() : std::string();
}

void LogDevice(const char* text, const Quintrel::DeviceInfo& info)
{
    ABSLoggable::GetInstance(ABS_INFO) << text << info.ipAddress << " GUID: " << info.guid << "endabsl";
}

const char* CommandWord(int32_t kind)
{
    switch (kind) {
    case DeviceManager::KindGet: return "get";
    case DeviceManager::KindSet: return "set";
    case DeviceManager::KindSubscribe: return "subscribe";
    }
    return "";
}

// An identify or locate message: who the device is and where.
template <typename Record>
Json::Value DeviceRecordMessage(const char* type, const Record& info)
{
    Json::Value message;
    message["type"] = type;
    message["status"] = 0;
    Json::Value& data = message["data"];
    data["guid"] = info.guid;
    data["mac"] = info.mac;
    data["name"] = info.name;
    data["ip"] = info.address.to_string();
    return message;
}

} // namespace

std::shared_ptr<DeviceManager> DeviceManager::GetInstance()
{
    static const std::shared_ptr<DeviceManager> instance = Create();
    return instance;
}

std::shared_ptr<DeviceManager> DeviceManager::Create()
{
    return std::shared_ptr<DeviceManager>(new DeviceManager());
}

bool DeviceManager::BindDriver(Quintrel::IQuintrelDriver* driver)
{
    _driver = driver;
    if (!driver)
        return false;
    Quintrel::IDiscoveryService* discovery = driver ? driver->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* list = discovery ? discovery->GetDeviceList() : nullptr;
    if (!list) {
        ABSLoggable::GetInstance(ABS_ERROR) << "Device manager not bound: no discovery service" << "endabsl";
        return false;
    }
    list->AddDeviceStateCallback(
        [this](std::shared_ptr<Quintrel::IDevice> device, Quintrel::DeviceNetState newState,
               Quintrel::DeviceNetState oldState) { OnDeviceNetState(device, newState, oldState); });
    list->SetLocateCallback([](Quintrel::LocateInfo& info) { return SendDeviceLocateEvent(info); });
    list->SetIdentifyCallback([](Quintrel::IdentifyInfo& info) { return SendDeviceIdentifyEvent(info); });
    return true;
}

void DeviceManager::OnDeviceNetState(const DevicePtr& device, Quintrel::DeviceNetState newState,
                                     Quintrel::DeviceNetState oldState)
{
    using S = Quintrel::DeviceNetState;
    if (!device)
        return;
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    switch (newState) {
    case S::New:
        LogDevice("New device: ", info);
        _descriptorVersions[info.guid] = info.descriptorVersion;
        device->Connect();
        break;
    case S::InfoUpdated:
        LogDevice("Device Disco Updated: ", info);
        SendDeviceStatus(device, "online");
        OnDeviceDescriptorChanged(device, false);
        {
            ProjectDeviceInfo project;
            if (Project().GetDeviceForDiscovered(info.guid, project) &&
                (project.name != info.name || project.classname != info.className))
                UnmatchProjectDevice(device);
        }
        MatchAllProjectDevices(device);
        break;
    case S::Connected:
        if (oldState == S::Unresponsive)
            break;
        // The cloud may look at the device as soon as it is connected: from
        // here its descriptor counts as on its way.
        DescriptorFetchBegins(info.guid);
        LogDevice("Connected to IP: ", info);
        SendDeviceStatus(device, "online");
        LogDeviceEvent(4, "connected", info.guid);
        OnDeviceDescriptorChanged(device, true);
        DescriptorFetchEnds(info.guid);
        MatchAllProjectDevices(device);
        break;
    case S::Disconnected:
    case S::Lost: {
        const bool lost = newState == S::Lost;
        LogDevice(lost ? "Device lost: " : "Connection closed: ", info);
        SendDeviceStatus(device, lost ? "lost" : "offline");
        LogDeviceEvent(4, lost ? "lost" : "disconnected", info.guid);
        // Its connection is gone, and with it every reply still awaited.
        DropAwaitedReplies(info.guid);
        UnmatchProjectDevice(device);
        break;
    }
    default: break;
    }
}

bool DeviceManager::SendDeviceStatus(const DevicePtr& device, const std::string& status)
{
    Json::Value message;
    message["type"] = "devicestatus";
    message["status"] = status;
    DeviceInfoToJson(device, message["data"]);
    ABSLoggable::GetInstance(ABS_INFO) << "Sending Device status:" << status
                                       << " to Cloud for device:" << message["data"]["guid"].asString()
                                       << "endabsl";
    return SendToCloud(message);
}

void DeviceManager::DeviceInfoToJson(const DevicePtr& device, Json::Value& out)
{
    if (!device)
        return;
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    out["name"] = info.name;
    out["mac"] = info.mac;
    out["guid"] = info.guid;
    out["ip"] = info.ipAddress;
    out["subnetmask"] = info.subnetMask;
    out["gateway"] = info.gateway;
    out["label"] = info.label;
    out["locating"] = info.locating;
    out["location"] = info.location;
    out["state"] = info.deviceState;
    out["port"] = info.port;
    out["dhcp"] = info.dhcp ? "dhcp" : "static";
    out["container"] = info.container;
    out["classname"] = info.className;
    out["model"] = info.model;
    out["exclusions"] = info.exclusions;
    out["family"] = info.family;
    out["manufacturer"] = info.manufacturer;
    out["version"] = info.version;
    out["serialnumber"] = info.serialNumber;
}

// Project matching.

void DeviceManager::SetProjectFile(ProjectDeviceFile* file)
{
    _project.store(file);
}

ProjectDeviceFile& DeviceManager::Project()
{
    ProjectDeviceFile* file = _project.load();
    return file ? *file : ProjectDeviceFile::Instance();
}

void DeviceManager::MatchAllProjectDevices(const DevicePtr& device)
{
    Project().ForEachDevice([this, &device](const std::string& projectDeviceId, const ProjectDeviceInfo& info) {
        MatchProjectDevice(device, projectDeviceId, info);
    });
}

void DeviceManager::MatchProjectDevice(const DevicePtr& device, const std::string& projectDeviceId,
                                       const ProjectDeviceInfo& info)
{
    const Quintrel::DeviceInfo found = device->GetDeviceInfo();
    if (info.name != found.name || info.classname != found.className)
        return;
    ProjectDeviceFile& project = Project();
    if (project.IsMatched(found.guid))
        return;
    if (!project.SetMatch(projectDeviceId, found.guid, found.ipAddress, true, true))
        return;
    Json::Value match;
    match["projectdeviceid"] = projectDeviceId;
    match["discovereddeviceid"] = found.guid;
    match["ip"] = found.ipAddress;
    match["state"] = "matched";
    SendDeviceMatchEvent(match);
}

void DeviceManager::UnmatchProjectDevice(const DevicePtr& device)
{
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    ProjectDeviceFile& project = Project();
    if (!project.IsMatched(info.guid))
        return;
    const std::string projectDeviceId = project.GetEntry(info.guid).asString();
    project.SetMatch(projectDeviceId, info.guid, info.ipAddress, false, true);
    Json::Value match;
    match["projectdeviceid"] = projectDeviceId;
    match["discovereddeviceid"] = "";
    match["ip"] = "";
    match["state"] = "unmatched";
    SendDeviceMatchEvent(match);
}

bool DeviceManager::SendDeviceMatchEvent(const Json::Value& match)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "Sending Device match event to cloud" << "endabsl";
    Json::Value message;
    message["command"] = "devicematchstate";
    message["data"]["response"] = match;
    return SendToCloud(message);
}

bool DeviceManager::SendDeviceIdentifyEvent(const Quintrel::IdentifyInfo& info)
{
    if (info.isReply)
        return true;
    Json::Value message = DeviceRecordMessage("deviceidentify", info);
    message["data"]["port"] = info.port;
    SendToCloud(message);
    return true;
}

bool DeviceManager::SendDeviceLocateEvent(const Quintrel::LocateInfo& info)
{
    if (!info.isReply)
        return true;
    Json::Value message = DeviceRecordMessage("locate", info);
    message["data"]["port"] = static_cast<Json::UInt>(info.port);
    // The discovery record carries no timeout of its own.
    message["data"]["timeout"] = 0;
    SendToCloud(message);
    return true;
}

void DeviceManager::ReportAllDevices()
{
    Quintrel::IDiscoveryService* discovery = _driver ? _driver->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* list = discovery ? discovery->GetDeviceList() : nullptr;
    if (!list)
        return;
    list->VisitDevices([this](std::shared_ptr<Quintrel::IDevice> device) {
        if (!device || !device->IsConnected())
            return;
        SendDeviceStatus(device, "online");
        const std::string guid = GuidOf(device);
        std::string path;
        // Asked before the folder is looked at: a fetch is then either
        // waited for, or over with its file in place.
        if (WaitForDescriptorFetch(guid)) {
            // Its download uploads it when it lands.
            ABSLoggable::GetInstance(ABS_INFO) << "Descriptor of " << guid
                                               << " still being fetched: it is uploaded when it arrives" << "endabsl";
        } else if (FindDescriptorFile(guid, path)) {
            UploadDeviceDescriptor(guid, path);
        } else {
            ReportMissingDescriptor(guid);
        }
    });
}

void DeviceManager::ReportMissingDescriptor(const std::string& guid)
{
    ABSLoggable::GetInstance(ABS_CRITICAL) << "Could not find DDF, file directory is not formed: " << guid
                                           << "endabsl";
    SendDescriptorFileTransferEvent(guid, "Device Descriptor File Error");
}

void DeviceManager::LogDeviceEvent(uint32_t priority, const std::string& category, const std::string& event)
{
    LOGROW row;
    row.seqno = 0;
    row.time = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    row.priority = priority;
    row.category = category;
    row.event = event;
    Quintrel::IStorage* storage = ConfigManager::GetInstance()->getStorage();
    if (!storage || !storage->StoreEvent(row.to_json()))
        ABSLoggable::GetInstance(ABS_WARNING) << "Device event not stored: " << category << " " << event
                                              << "endabsl";
}

// Reply routing.

bool DeviceManager::SendGet(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply)
{
    return SendRequest(device, values, std::move(reply), GetReply);
}

bool DeviceManager::SendSet(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply)
{
    return SendRequest(device, values, std::move(reply), SetReply);
}

bool DeviceManager::SendSubscribe(const DevicePtr& device, Quintrel::ObjectParamContainer& values,
                                  ReplyCallback reply)
{
    return SendRequest(device, values, std::move(reply), SubscribeReply);
}

bool DeviceManager::SendUnsubscribe(const DevicePtr& device, Quintrel::ObjectParamContainer& values,
                                    ReplyCallback reply)
{
    return SendRequest(device, values, std::move(reply), UnsubscribeReply);
}

bool DeviceManager::SendRequest(const DevicePtr& device, Quintrel::ObjectParamContainer& values,
                                ReplyCallback reply, ReplyKind kind)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return false;
    std::vector<std::string> paths = AwaitedReplies::PathsOf(values);
    // Held across queueing and sending, so the awaited replies stay in the
    // order the requests leave.
    std::lock_guard<std::mutex> sending(_sendMutex);
    bool install = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        DeviceReplies& awaited = _awaited[kind][guid];
        install = awaited.handle != device.get();
        awaited.handle = device.get();
        awaited.replies.Push(std::move(paths), std::move(reply));
    }
    if (install) {
        auto route = [this, guid, kind](const Quintrel::ObjectParamContainer& c) { OnReply(guid, kind, c); };
        switch (kind) {
        case GetReply: device->SetGetCallback(route); break;
        case SetReply: device->SetSetCallback(route); break;
        case SubscribeReply: device->SetSubscribeCallback(route); break;
        default: device->SetUnsubscribeCallback(route); break;
        }
    }
    bool sent = false;
    switch (kind) {
    case GetReply: sent = device->Get(values); break;
    case SetReply: sent = device->Set(values); break;
    case SubscribeReply: sent = device->Subscribe(values); break;
    default: sent = device->Unsubscribe(values); break;
    }
    if (sent)
        return true;
    std::lock_guard<std::mutex> lock(_mutex);
    _awaited[kind][guid].replies.DropLatest();
    return false;
}

void DeviceManager::OnReply(const std::string& guid, ReplyKind kind, const Quintrel::ObjectParamContainer& reply)
{
    ReplyCallback callback;
    {
        // Most often one request waits: the reply is its own, and its paths
        // are never read.
        std::lock_guard<std::mutex> lock(_mutex);
        callback = _awaited[kind][guid].replies.TakeFor(reply);
    }
    if (callback)
        callback(reply);
    else
        ABSLoggable::GetInstance(ABS_DEBUG) << "Unrequested " << ReplyWords[kind] << " reply from " << guid
                                            << "endabsl";
}

void DeviceManager::DropAwaitedReplies(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A disconnected handle has let go of its reply callbacks too: the next
    // request installs them again.
    for (auto& awaited : _awaited) {
        awaited[guid].replies.Clear();
        awaited[guid].handle = nullptr;
    }
    // The location asked can no longer be answered, and a download under
    // way fails: the device's next connection fetches its descriptor anew.
    _descriptorFetches.erase(guid);
}

// Per-device request queues.

bool DeviceManager::MgetNotListed(const DevicePtr& device)
{
    {
        // Most gateways' devices list nothing: no GUID is read for them.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_exclusions.empty())
            return true;
    }
    const std::string guid = GuidOf(device);
    // Read where it is kept: the list is not copied for every request.
    std::lock_guard<std::mutex> lock(_mutex);
    const auto it = _exclusions.find(guid);
    if (it == _exclusions.end())
        return true;
    const std::string_view exclusions = it->second;
    for (std::size_t start = 0;;) {
        const std::size_t bar = exclusions.find('|', start);
        if (exclusions.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start) == "mget")
            return false;
        if (bar == std::string_view::npos)
            return true;
        start = bar + 1;
    }
}

void DeviceManager::PushPendingRequest(const DevicePtr& device, const std::string& owner, int32_t kind,
                                       const std::string& line)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _pendingRequests[{guid, owner, kind}].push_back(line);
}

bool DeviceManager::PopPendingRequest(const DevicePtr& device, const std::string& owner, int32_t kind,
                                      std::string& line)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return false;
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _pendingRequests.find({guid, owner, kind});
    if (it == _pendingRequests.end() || it->second.empty())
        return false;
    line = std::move(it->second.front());
    it->second.pop_front();
    return true;
}

std::string DeviceManager::ReplyKey(const std::string& replyLine)
{
    const std::size_t bracket = replyLine.find('[');
    const std::size_t brace = replyLine.find('{');
    if (bracket != std::string::npos && (brace == std::string::npos || bracket < brace)) {
        const std::size_t close = replyLine.find(']', bracket + 1);
        return replyLine.substr(bracket + 1, close == std::string::npos ? std::string::npos : close - bracket - 1);
    }
    if (bracket == std::string::npos)
        return brace == std::string::npos ? replyLine : replyLine.substr(brace);
    return replyLine;
}

void DeviceManager::AddPendingRequestKey(const DevicePtr& device, const std::string& owner, int32_t kind,
                                         const std::string& replyLine)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return;
    std::string key = ReplyKey(replyLine);
    std::lock_guard<std::mutex> lock(_mutex);
    _pendingReplyKeys[{guid, owner, kind}].push_back(std::move(key));
}

void DeviceManager::BuildPendingReply(const DevicePtr& device, const std::string& owner, int32_t kind,
                                      std::string& out)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _pendingReplyKeys.find({guid, owner, kind});
    if (it == _pendingReplyKeys.end() || it->second.empty())
        return;
    std::string text = std::string("@") + CommandWord(kind) + " [";
    for (const std::string& key : it->second)
        text += key + ",";
    text.back() = ']';
    it->second.clear();
    out = std::move(text);
}

void DeviceManager::ClearPendingRequests(const DevicePtr& device, const std::string& owner, int32_t kind)
{
    const std::string guid = GuidOf(device);
    if (guid.empty())
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _pendingRequests.erase({guid, owner, kind});
    _pendingReplyKeys.erase({guid, owner, kind});
}

// Descriptor files.

void DeviceManager::OnDeviceDescriptorChanged(const DevicePtr& device, bool connected)
{
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    {
        // A device is kept from the first time it lists some: one that never
        // has reads as listing none, and while none has, the list is empty.
        std::lock_guard<std::mutex> lock(_mutex);
        const auto stored = _exclusions.find(info.guid);
        if (stored == _exclusions.end() ? !info.exclusions.empty() : stored->second != info.exclusions) {
            _exclusions[info.guid] = info.exclusions;
            ABSLoggable::GetInstance(ABS_INFO) << "Exclusions updated for " << info.guid << " to "
                                               << info.exclusions << "endabsl";
        }
    }
    if (device->IsDescriptorLoaded()) {
        std::string stored;
        const bool known = GetStoredDescriptorVersion(device, stored);
        if (known && !connected && stored == info.descriptorVersion) {
            ABSLoggable::GetInstance(ABS_DEBUG) << "No update in Descriptor version: " << info.descriptorVersion
                                                << "endabsl";
            return;
        }
        _descriptorVersions[info.guid] = info.descriptorVersion;
        ABSLoggable::GetInstance(ABS_INFO) << "Descriptor version updated. Old version: " << stored
                                           << " New version: " << info.descriptorVersion << "endabsl";
    }
    DescriptorFetchBegins(info.guid);
    if (!RequestDescriptorLocation(device)) {
        DescriptorFetchEnds(info.guid);
        ABSLoggable::GetInstance(ABS_INFO) << "Retrying download of descriptor for " << info.guid << "endabsl";
        SendDescriptorFileTransferEvent(info.guid, CouldNotFetch);
    }
}

bool DeviceManager::GetStoredDescriptorVersion(const DevicePtr& device, std::string& version)
{
    auto it = _descriptorVersions.find(GuidOf(device));
    if (it == _descriptorVersions.end())
        return false;
    version = it->second;
    return true;
}

bool DeviceManager::RequestDescriptorLocation(const DevicePtr& device)
{
    const Quintrel::DeviceInfo info = device->GetDeviceInfo();
    ABSLoggable::GetInstance(ABS_INFO) << "GetDescriptorLocation for " << info.name << "endabsl";
    Json::Value request;
    request["path"] = ConfigManager::GetDeviceDescriptorPath();
    Quintrel::ObjectParamContainer values;
    if (!values.FromJson(request)) {
        ABSLoggable::GetInstance(ABS_INFO) << "GetDescriptorLocation request failed, Invalid params." << "endabsl";
        return false;
    }
    const std::string guid = info.guid;
    return SendGet(device, values, [this, guid](const Quintrel::ObjectParamContainer& reply) {
        if (!OnDescriptorLocation(guid, reply.ToJson()))
            SendDescriptorFileTransferEvent(guid, CouldNotFetch);
    });
}

bool DeviceManager::OnDescriptorLocation(const std::string& guid, const Json::Value& reply)
{
    bool downloading = false;
    const bool ok = StartDescriptorDownload(guid, reply, downloading);
    // Unless a download goes on, the fetch ends with the location's answer.
    if (!downloading)
        DescriptorFetchEnds(guid);
    return ok;
}

bool DeviceManager::StartDescriptorDownload(const std::string& guid, const Json::Value& reply, bool& downloading)
{
    if (!reply.isArray() || reply.size() != 1) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Invalid response for Descriptor location" << "endabsl";
        return false;
    }
    const Json::Value& element = reply[0];
    if (!element.isObject() || !element["path"].isString() || !element["value"].isString()) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Invalid get response for Descriptor location" << "endabsl";
        return false;
    }
    if (element["path"].asString() != ConfigManager::GetDeviceDescriptorPath()) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Invalid path for Descriptor location response" << "endabsl";
        return false;
    }
    const std::string location = element["value"].asString();
    if (location.empty()) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Descriptor file location is empty" << "endabsl";
        return true;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "Descriptor file Download Initiated for: " << guid
                                       << " from path: " << location << "endabsl";
    std::string error;
    if (!PrepareDescriptorFolder(guid, location, error)) {
        ABSLoggable::GetInstance(ABS_INFO) << "Retrying descriptor download for " << guid << " " << error
                                           << "endabsl";
        return false;
    }
    downloading = true;
    return true;
}

std::string DeviceManager::DescriptorFileName(const std::string& devicePath)
{
    const std::size_t slash = devicePath.rfind('/');
    std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return name;
}

std::string DeviceManager::DeviceFolder(const std::string& guid)
{
    Quintrel::DeviceRecord::Guid parsed;
    if (!Quintrel::ParseGuidText(guid, parsed))
        return {};
    const fs::path data = ConfigManager::GetInstance()->GetProgramDataLocation();
    if (data.empty())
        return {};
    return (data / "Devices" / guid).string();
}

bool DeviceManager::PrepareDescriptorFolder(const std::string& guid, const std::string& devicePath,
                                            std::string& error)
{
    const std::string folder = DeviceFolder(guid);
    if (folder.empty()) {
        error = "Invalid device id or no data path";
        return false;
    }
    const std::string fileName = DescriptorFileName(devicePath);
    if (fileName.empty()) {
        error = "Invalid descriptor file name in " + devicePath;
        return false;
    }
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        fs::remove_all(folder, ec);
        if (ec)
            ABSLoggable::GetInstance(ABS_INFO) << "Retry clearing DDF location for path: " << folder << " "
                                               << ec.message() << "endabsl";
    }
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec)
        ABSLoggable::GetInstance(ABS_INFO) << "Retry creating DDF path: " << folder << " " << ec.message()
                                           << "endabsl";
    const std::string local = (fs::path(folder) / fileName).string();
    return DeviceFileTransfer::GetInstance().GetfileFromDevice(
        guid, local, devicePath, error, [this, guid, folder, fileName](bool success, const std::string& message) {
            OnDescriptorDownloaded(guid, folder, fileName, success, message);
        });
}

void DeviceManager::OnDescriptorDownloaded(const std::string& guid, const std::string& folder,
                                           const std::string& fileName, bool success, const std::string& message)
{
    DescriptorFetchEnds(guid, success);
    const std::string full = folder + "/" + fileName;
    if (!success) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Descriptor Download Failed: " << guid << " " << fileName << " "
                                              << message << "endabsl";
        std::error_code ec;
        const bool there = fs::exists(folder, ec) && fs::exists(full, ec);
        if (ec) {
            ABSLoggable::GetInstance(ABS_WARNING) << "fs:exists failed for filePath: " << full
                                                  << " error: " << ec.value() << " " << ec.message() << "endabsl";
            return;
        }
        if (there && !fs::remove(full, ec))
            ABSLoggable::GetInstance(ABS_WARNING) << "fs::remove failed for filePath: " << full
                                                  << " error: " << ec.value() << " " << ec.message() << "endabsl";
        return;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "Descriptor Download Success: " << guid << " " << fileName << "endabsl";
    UploadDeviceDescriptor(guid, full);
    Quintrel::IDiscoveryService* discovery = _driver ? _driver->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* list = discovery ? discovery->GetDeviceList() : nullptr;
    if (DevicePtr device = list ? list->FindDeviceByGuid(guid) : nullptr)
        device->SetDescriptorLoaded(true);
}

bool DeviceManager::FindDescriptorFile(const std::string& guid, std::string& path)
{
    const std::string folder = DeviceFolder(guid);
    if (folder.empty())
        return false;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A download writes to a file of its own until the file is whole.
        if (Quintrel::IsTemporaryName(it->path().filename().string()))
            continue;
        path = it->path().string();
        ++count;
    }
    return !ec && count == 1 && fs::is_regular_file(path, ec);
}

void DeviceManager::DescriptorFetchBegins(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ++_descriptorFetches[guid].count;
}

void DeviceManager::DescriptorFetchEnds(const std::string& guid, bool downloaded)
{
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto it = _descriptorFetches.find(guid);
        if (it == _descriptorFetches.end() || --it->second.count > 0)
            return;
        report = it->second.reportWaits && !downloaded;
        _descriptorFetches.erase(it);
    }
    // A download that landed has uploaded the file itself.
    if (report)
        ReportMissingDescriptor(guid);
}

bool DeviceManager::WaitForDescriptorFetch(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto it = _descriptorFetches.find(guid);
    if (it == _descriptorFetches.end())
        return false;
    it->second.reportWaits = true;
    return true;
}

bool DeviceManager::SendDescriptorFileTransferEvent(const std::string& guid, const std::string& text)
{
    Json::Value message;
    message["type"] = "descriptorfiletransfer";
    message["status"] = 13;
    message["message"] = text;
    message["data"]["deviceid"] = guid;
    return SendToCloud(message);
}
