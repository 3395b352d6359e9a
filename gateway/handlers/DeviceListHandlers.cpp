#include "handlers/DeviceListHandlers.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/DeviceManager.h"
#include "core/ProjectDeviceFile.h"
#include "handlers/EngineDevices.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"

#include <vector>

namespace {

const std::string kDevices = "devices";
const std::string kDevlist = "devlist";
const std::string kProjectDeviceId = "projectdeviceid";
const std::string kClassname = "classname";
const std::string kDiscoveredDeviceId = "discovereddeviceid";
const std::string kMatched = "matched";
const std::string kUnmatched = "unmatched";
const std::string kStorageError = "Gateway Storage error";
const std::string kIdUnknown = "Project device id does not exists";

// The device manager's record of the device, as "list" lists it: with the
// protocol version and without the serial number.
Json::Value DeviceRecord(const std::shared_ptr<Quintrel::IDevice>& device)
{
    Json::Value out(Json::objectValue);
    DeviceManager::DeviceInfoToJson(device, out);
    out.removeMember("serialnumber");
    out["protocolversion"] = device->GetDeviceInfo().protocolVersion;
    return out;
}

// The engine's devices, copied out of the list so no device call runs
// inside its visit.
std::vector<std::shared_ptr<Quintrel::IDevice>> KnownDevices()
{
    std::vector<std::shared_ptr<Quintrel::IDevice>> devices;
    if (Quintrel::IDeviceList* list = EngineDeviceList(EngineDiscovery()))
        list->VisitDevices([&](std::shared_ptr<Quintrel::IDevice> device) {
            if (device)
                devices.push_back(std::move(device));
        });
    return devices;
}

Json::Value MatchEntry(const std::string& projectDeviceId, const std::string& discoveredId, const std::string& ip,
                       const std::string& state)
{
    Json::Value entry(Json::objectValue);
    entry[kProjectDeviceId] = projectDeviceId;
    entry[kDiscoveredDeviceId] = discoveredId;
    entry[CloudText::Ip] = ip;
    entry[CloudText::State] = state;
    return entry;
}

} // namespace

// ---------------------------------------------------------------- list

void DeviceList::HandleRequest(const std::string& requestId, const Json::Value& request,
                               const std::shared_ptr<IClientConnection>&)
{
    const Json::Value& data = request.isObject() ? request[CloudText::Data] : Json::Value::nullSingleton();
    std::string flag = data.isObject() ? data[CloudText::Flag].asString() : std::string();
    if (flag.empty())
        flag = "on";
    ABSLoggable::GetInstance(ABS_DEBUG) << "Flag received " << flag << "endabsl";
    int mode = 0;
    if (flag == "on")
        mode = 1;
    else if (flag == "off")
        mode = 0;
    else if (flag == "all")
        mode = 2;
    else {
        SendStatus(5, CloudText::InvalidData, CloudText::List, requestId);
        return;
    }
    Json::Value devices(Json::arrayValue);
    for (const auto& device : KnownDevices())
        if (device->IsConnected() == (mode != 0))
            devices.append(DeviceRecord(device));
    if (devices.empty()) {
        ABSLoggable::GetInstance(ABS_INFO) << "No devices with Status: " << (mode != 0 ? "Online" : "Offline")
                                           << "endabsl";
        SendStatus(4, CloudText::DeviceNotFound, CloudText::List, requestId);
        return;
    }
    Json::Value reply(Json::objectValue);
    reply[kDevices] = devices;
    SendResult(CloudText::List, 0, CloudText::Success, reply, requestId);
}

// ---------------------------------------------------------------- devicematching

void DeviceMatching::HandleRequest(const std::string& requestId, const Json::Value& request,
                                   const std::shared_ptr<IClientConnection>&)
{
    const Json::Value& data = request.isObject() ? request[CloudText::Data] : Json::Value::nullSingleton();
    if (!data.isObject() || !data.isMember(CloudText::Subcommand)) {
        ABSLoggable::GetInstance(ABS_INFO) << request[CloudText::Command].asString() << ": Invalid data object "
                                           << "endabsl";
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceMatching, requestId);
        return;
    }
    const std::string subcommand = data[CloudText::Subcommand].isString() ? data[CloudText::Subcommand].asString() : std::string();
    ProjectDeviceFile& project = ProjectDeviceFile::Instance();
    Json::Value reply(Json::objectValue);
    reply[CloudText::Subcommand] = subcommand;

    if (subcommand == "clearproject") {
        const bool cleared = project.Clear();
        SendResult(CloudText::DeviceMatching, cleared ? 0 : 28,
                   cleared ? CloudText::Success : CloudText::DeviceMatchingFailed, reply, requestId);
        return;
    }
    if (subcommand == "listproject") {
        ListProject(requestId);
        return;
    }
    using ListStep = bool (DeviceMatching::*)(const Json::Value&, Json::Value&, Json::Value&, bool&);
    ListStep step = nullptr;
    if (subcommand == "addproject")
        step = &DeviceMatching::AddProject;
    else if (subcommand == "renameproject")
        step = &DeviceMatching::RenameProject;
    else if (subcommand != "removeproject") {
        ABSLoggable::GetInstance(ABS_INFO) << "Devicematching: Invalid subcmd" << "endabsl";
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceMatching, requestId);
        return;
    }
    const Json::Value& devlist = data[kDevlist];
    if (!devlist.isArray()) {
        ABSLoggable::GetInstance(ABS_INFO) << "Devicematching: Invalid request" << "endabsl";
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceMatching, requestId);
        return;
    }
    Json::Value result(Json::arrayValue);
    Json::Value matches(Json::arrayValue);
    bool ok = true;
    const bool taken = step ? (this->*step)(devlist, result, matches, ok) : RemoveProject(devlist, result, ok);
    if (!taken) {
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceMatching, requestId);
        return;
    }
    // A project that did not reach the disk is no success: a restart would
    // lose it (an emptied project has no file to write).
    if (!project.Save() && !project.IsEmpty())
        ok = false;
    reply[kDevlist] = result;
    SendResult(CloudText::DeviceMatching, ok ? 0 : 28, ok ? CloudText::Success : CloudText::DeviceMatchingFailed,
               reply, requestId);
    if (!matches.empty())
        SendDeviceMatchState(matches);
}

bool DeviceMatching::AddProject(const Json::Value& devlist, Json::Value& result, Json::Value& matches, bool& ok)
{
    ProjectDeviceFile& project = ProjectDeviceFile::Instance();
    for (const Json::Value& item : devlist) {
        if (!item.isObject())
            return false;
        if (!item[kClassname].isString() || !item[CloudText::Name].isString() || !item[kProjectDeviceId].isString())
            continue;
        Json::Value entry = item;
        const std::string id = entry[kProjectDeviceId].asString();
        entry.removeMember(kProjectDeviceId);
        // Every entry's failure counts, not only the last one's.
        if (entry[kClassname].asString().empty() || entry[CloudText::Name].asString().empty()) {
            entry[CloudText::Error] = "Project classname/name required";
            ok = false;
        } else if (!project.GetEntry(id).isNull()) {
            entry[CloudText::Error] = "Project device id already exists";
            ok = false;
        } else if (!project.AddEntry(id, entry, false)) {
            entry[CloudText::Error] = kStorageError;
            ok = false;
        } else if (!MatchProjectDevice(id, entry, matches)) {
            ok = false;
        }
        entry[kProjectDeviceId] = id;
        result.append(entry);
    }
    return true;
}

bool DeviceMatching::MatchProjectDevice(const std::string& projectDeviceId, Json::Value& entry,
                                        Json::Value& matches)
{
    std::vector<Quintrel::DeviceInfo> connected;
    for (const auto& device : KnownDevices())
        if (device->IsConnected())
            connected.push_back(device->GetDeviceInfo());
    if (connected.empty()) {
        ABSLoggable::GetInstance(ABS_INFO) << "No any devices devices" << "endabsl";
        return true;
    }
    const std::string name = entry[CloudText::Name].asString();
    const std::string classname = entry[kClassname].asString();
    for (const Quintrel::DeviceInfo& info : connected) {
        if (info.name != name || info.className != classname)
            continue;
        ProjectDeviceFile& project = ProjectDeviceFile::Instance();
        if (project.IsMatched(info.guid))
            return true;
        if (!project.SetMatch(projectDeviceId, info.guid, info.ipAddress, true, false)) {
            entry[CloudText::Error] = kStorageError;
            return false;
        }
        matches.append(MatchEntry(projectDeviceId, info.guid, info.ipAddress, kMatched));
        return true;
    }
    return true;
}

bool DeviceMatching::RemoveProject(const Json::Value& devlist, Json::Value& result, bool& ok)
{
    ProjectDeviceFile& project = ProjectDeviceFile::Instance();
    for (const Json::Value& item : devlist) {
        if (!item.isObject() || !item[kProjectDeviceId].isString())
            return false;
        Json::Value entry = item;
        const std::string id = entry[kProjectDeviceId].asString();
        if (project.GetEntry(id).isNull()) {
            entry[CloudText::Error] = kIdUnknown;
            ok = false;
        } else {
            project.Remove(id, false);
            // Gone from the document whether or not a file was deleted.
            if (!project.GetEntry(id).isNull()) {
                entry[CloudText::Error] = kStorageError;
                ok = false;
            }
        }
        result.append(entry);
    }
    return true;
}

bool DeviceMatching::RenameProject(const Json::Value& devlist, Json::Value& result, Json::Value& matches, bool& ok)
{
    for (const Json::Value& item : devlist) {
        if (!item.isObject() || !item[kClassname].isString() || !item[CloudText::Name].isString() ||
            !item[kProjectDeviceId].isString())
            return false;
        Json::Value entry = item;
        const std::string id = entry[kProjectDeviceId].asString();
        if (!RenameProjectDevice(entry, id, matches))
            ok = false;
        entry[kProjectDeviceId] = id;
        result.append(entry);
    }
    return true;
}

bool DeviceMatching::RenameProjectDevice(Json::Value& entry, const std::string& projectDeviceId,
                                         Json::Value& matches)
{
    ProjectDeviceFile& project = ProjectDeviceFile::Instance();
    entry.removeMember(kProjectDeviceId);
    if (project.GetEntry(projectDeviceId).isNull()) {
        entry[CloudText::Error] = kIdUnknown;
        return false;
    }
    ProjectDeviceInfo stored;
    project.GetProjectDevice(projectDeviceId, stored);
    if (stored.name == entry[CloudText::Name].asString() && stored.classname == entry[kClassname].asString()) {
        entry[CloudText::Error] = "Project rename device failed, same name and classname";
        return false;
    }
    if (project.HasDiscoveredDevice(projectDeviceId)) {
        if (!project.SetMatch(projectDeviceId, stored.discoveredDeviceId, std::string(), false, false)) {
            entry[CloudText::Error] = kStorageError;
            return false;
        }
        matches.append(MatchEntry(projectDeviceId, stored.discoveredDeviceId, std::string(), kUnmatched));
    }
    if (!project.ReplaceEntry(projectDeviceId, entry, false)) {
        entry[CloudText::Error] = kStorageError;
        return false;
    }
    return MatchProjectDevice(projectDeviceId, entry, matches);
}

void DeviceMatching::ListProject(const std::string& requestId)
{
    ProjectDeviceFile& project = ProjectDeviceFile::Instance();
    Json::Value devlist(Json::arrayValue);
    const bool any = project.ForEachDevice([&](const std::string& id, const ProjectDeviceInfo& info) {
        Json::Value item(Json::objectValue);
        item[kProjectDeviceId] = id;
        item[CloudText::Name] = info.name;
        item[kClassname] = info.classname;
        if (info.matchFlag) {
            item[CloudText::State] = kMatched;
            item[kDiscoveredDeviceId] = info.discoveredDeviceId;
            item[CloudText::Ip] = info.ip;
        } else {
            item[CloudText::State] = kUnmatched;
        }
        devlist.append(item);
    });
    if (!any) {
        SendStatus(28, CloudText::DeviceMatchingFailed, CloudText::DeviceMatching, requestId);
        return;
    }
    Json::Value reply(Json::objectValue);
    reply[CloudText::Subcommand] = "listproject";
    reply[kDevlist] = devlist;
    SendResult(CloudText::DeviceMatching, 0, CloudText::Success, reply, requestId);
}

void DeviceMatching::SendDeviceMatchState(const Json::Value& matches)
{
    DeviceManager::SendDeviceMatchEvent(matches);
}
