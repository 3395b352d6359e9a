#include "QuintrelDevice.h"

#include "FirmwarePackage.h"

#include "device/IDevice.h"
#include "device/IStorage.h"
#include "discovery/DeviceInfo.h"
#include "discovery/DiscoveryService.h"
#include "messages/FileChecksum.h"
#include "messages/SHA256Digest.h"
#include "transport/IQuintrelDriver.h"
#include "transport/ListenerInfo.h"
#include "transport/TcpSocket.h"

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

using namespace Quintrel;

namespace {

std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

} // namespace

std::shared_ptr<IDevice> QuintrelDevice::FindDevice(const std::string& name)
{
    if (!_engine)
        return {};
    IDiscoveryService* disco = _engine->GetDiscoveryService();
    return disco ? disco->FindDeviceByName(name) : nullptr;
}

bool QuintrelDevice::SendLineToDevice(const std::string& name, const std::string& line)
{
    auto device = FindDevice(name);
    if (!device) {
        LogError(*this, "QND401E Device not found", name);
        return false;
    }
    auto connection = device->GetConnection(true);
    if (!connection) {
        LogError(*this, "QND402E Device has no connection", name);
        return false;
    }
    connection->SendData(line.back() == '\n' ? line : line + "\n", true);
    return true;
}

void QuintrelDevice::CmdHelp(const Words&)
{
    for (const auto& line : HelpLines())
        std::cout << line << "\n";
    std::cout << std::flush;
}

void QuintrelDevice::CmdVersion(const Words&)
{
    std::cout << "Quintrel Virtual Device Version 1.20.0.36" << std::endl;
}

void QuintrelDevice::CmdHexfloat(const Words& w)
{
    if (w.size() != 2) {
        std::cout << "Syntax: hexfloat <number>" << std::endl;
        return;
    }
    char* end = nullptr;
    const double d = std::strtod(w[1].c_str(), &end);
    if (end == w[1].c_str()) {
        std::cout << "Syntax: hexfloat <number>" << std::endl;
        return;
    }
    std::cout << std::hexfloat << d << std::defaultfloat << std::endl;
}

void QuintrelDevice::CmdSha256(const Words& w)
{
    if (w.size() != 2) {
        std::cout << "Syntax: sha256 <text>" << std::endl;
        return;
    }
    SHA256Digest digest;
    digest.Update(w[1]);
    std::cout << digest.GetDigest() << std::endl;
}

void QuintrelDevice::CmdList(const Words& w)
{
    if (w.size() != 2) {
        std::cout << "Syntax: list devices|interfaces|remotes" << std::endl;
        return;
    }
    if (!_engine)
        return;
    if (w[1] == "devices") {
        IDiscoveryService* disco = _engine->GetDiscoveryService();
        if (!disco || !disco->GetDeviceList())
            return;
        std::vector<DeviceInfo> infos;
        RunOnEngine([&] {
            disco->GetDeviceList()->VisitDevices(
                [&](const std::shared_ptr<IDevice>& d) { infos.push_back(d->GetDeviceInfo()); });
        });
        std::cout << std::left << std::setw(24) << "Name" << std::setw(40) << "GUID" << std::setw(18) << "IP"
                  << "Port" << "\n";
        for (const auto& info : infos)
            std::cout << std::setw(24) << info.name << std::setw(40) << info.guid << std::setw(18) << info.ipAddress
                      << info.port << "\n";
        std::cout << std::right << std::flush;
    } else if (w[1] == "interfaces") {
        std::vector<ListenerInfo> interfaces;
        std::string host;
        _engine->GetHostInterfaces(interfaces, host);
        std::cout << "Host: " << host << "\n";
        for (const auto& a : ListenAddresses())
            std::cout << "listening " << a << "\n";
        std::cout << std::flush;
    } else if (w[1] == "remotes") {
        ConnectedDeviceSet set;
        _engine->GetConnectedDevices(set);
        for (const auto& [ip, guid, port] : set)
            std::cout << ip << ":" << port << " " << guid << "\n";
        std::cout << std::flush;
    } else {
        std::cout << "Syntax: list devices|interfaces|remotes" << std::endl;
    }
}

void QuintrelDevice::CmdAdd(const Words& w)
{
    if (w.size() < 4 || (w[1] != "listener" && w[1] != "interface" && w[1] != "network")) {
        std::cout << "Syntax: add listener|interface|network <address> <port>" << std::endl;
        return;
    }
    const uint16_t port = ParsePort(w[3]);
    if (!port || !_engine)
        return;
    bool ok = false;
    if (w[1] == "listener")
        ok = _engine->AddListener(w[2], port) == 0;
    else if (w[1] == "interface")
        ok = _engine->AddInterface(w[2], port);
    else
        ok = _engine->AddNetwork(w[2], port);
    if (ok)
        RefreshListenAddresses();
    else
        LogError(*this, "QND103E Unable to add " + w[1], w[2] + ":" + w[3]);
}

void QuintrelDevice::CmdRemove(const Words& w)
{
    if (w.size() < 3 || !_engine) {
        std::cout << "Syntax: remove listener|interface|network <address> [<port>]" << std::endl;
        return;
    }
    const uint16_t port = w.size() > 3 ? ParsePort(w[3]) : 0;
    if (w[1] == "listener")
        port ? _engine->RemoveListener(w[2], port) : _engine->RemoveListener(w[2]);
    else if (w[1] == "interface")
        port ? _engine->RemoveInterface(w[2], port) : _engine->RemoveInterface(w[2]);
    else if (w[1] == "network")
        port ? _engine->RemoveNetwork(w[2], port) : _engine->RemoveNetwork(w[2]);
    RefreshListenAddresses();
}

void QuintrelDevice::CmdRestart(const Words& w)
{
    uint64_t count = w.size() > 1 ? std::strtoull(w[1].c_str(), nullptr, 10) : 1;
    if (count == 0)
        count = 1;
    for (uint64_t i = 0; i < count; ++i) {
        StopEngine();
        if (!Init()) {
            LogError(*this, "QND104E Restart failed");
            return;
        }
    }
}

void QuintrelDevice::CmdReset(const Words&)
{
    if (_engine)
        _engine->DisconnectOtherDevices(nullptr);
}

void QuintrelDevice::CmdSendRaw(const Words& w)
{
    if (w.size() < 3) {
        std::cout << "Syntax: sendrawcommand <device> <raw command>" << std::endl;
        return;
    }
    std::string line;
    for (std::size_t i = 2; i < w.size(); ++i)
        line += (i > 2 ? " " : "") + w[i];
    SendLineToDevice(w[1], line);
}

void QuintrelDevice::CmdGet(const Words& w)
{
    if (w.size() == 2) {
        // The device's own store.
        if (!_storage)
            return;
        std::string value;
        int status = 0;
        RunOnEngine([&] { status = _storage->GetValueForPath(w[1].c_str(), "variant", value); });
        if (status == IStorage::PATH_OK)
            LogInfo(*this, "QND618I [get] " + w[1], value);
        else
            LogError(*this, "QND618E [get] " + w[1], _storage->GetStatusString(status));
        return;
    }
    if (w.size() < 3) {
        std::cout << "Syntax: get [<device-name> <path> [<format> <rate> <count>]" << std::endl;
        return;
    }
    Json::Value body;
    body["path"] = w[2];
    if (w.size() > 3)
        body["format"] = w[3];
    SendLineToDevice(w[1], "get " + Compact(body));
}

void QuintrelDevice::CmdSet(const Words& w)
{
    if (w.size() == 3) {
        if (!_storage)
            return;
        int status = 0;
        RunOnEngine([&] { status = _storage->SetValueForPath(w[1].c_str(), "variant", w[2].c_str(), false); });
        if (status == IStorage::PATH_OK)
            LogInfo(*this, "QND619I [set] " + w[1], w[2]);
        else
            LogError(*this, "QND619E [set] " + w[1], _storage->GetStatusString(status));
        return;
    }
    if (w.size() < 4) {
        std::cout << "Syntax: set [<device>] <path> <value> [<format> <rate> <count>]" << std::endl;
        return;
    }
    Json::Value body;
    body["path"] = w[2];
    body["value"] = w[3];
    if (w.size() > 4)
        body["format"] = w[4];
    SendLineToDevice(w[1], "set " + Compact(body));
}

void QuintrelDevice::CmdSubscribe(const Words& w)
{
    if (w.size() < 3) {
        std::cout << "Syntax: subscribe <device> <path> [<format>]" << std::endl;
        return;
    }
    Json::Value body;
    body["path"] = w[2];
    if (w.size() > 3)
        body["format"] = w[3];
    SendLineToDevice(w[1], "subscribe " + Compact(body));
}

void QuintrelDevice::CmdUnsubscribe(const Words& w)
{
    if (w.size() < 3) {
        std::cout << "Syntax: unsubscribe <device> <path> <fmt>" << std::endl;
        return;
    }
    Json::Value body;
    body["path"] = w[2];
    SendLineToDevice(w[1], "unsubscribe " + Compact(body));
}

void QuintrelDevice::CmdExec(const Words& w)
{
    if (w.size() < 5) {
        std::cout << "Syntax: " << w[0] << " <device> <subcommand> <path> ..." << std::endl;
        return;
    }
    Json::Value body;
    body["command"] = w[2];
    body["path"] = w[3];
    if (w[0] == "execstr") {
        body["arguments"] = w[4];
        if (w.size() > 5)
            body["requestid"] = w[5];
    } else {
        body["requestid"] = w[4];
        Json::Value args(w[0] == "execvec" ? Json::arrayValue : Json::objectValue);
        for (std::size_t i = 5; i < w.size(); ++i) {
            if (w[0] == "execvec") {
                args.append(w[i]);
            } else {
                const auto colon = w[i].find(':');
                args[w[i].substr(0, colon)] = colon == std::string::npos ? std::string() : w[i].substr(colon + 1);
            }
        }
        body["arguments"] = args;
    }
    SendLineToDevice(w[1], "exec " + Compact(body));
}

void QuintrelDevice::CmdSimple(const Words& w)
{
    // Requests whose body is the path or nothing: ls, rls, sublog, unsublog,
    // getdevicestate, starttls, authenticate.
    if (w.size() < 2) {
        std::cout << "Syntax: " << w[0] << " <device> ..." << std::endl;
        return;
    }
    Json::Value body(Json::objectValue);
    if ((w[0] == "ls" || w[0] == "rls") && w.size() > 2)
        body["path"] = w[2];
    if (w[0] == "sublog" && w.size() > 3) {
        body["mark"] = w[2];
        body["priority"] = w[3];
    }
    if (w[0] == "authenticate" && w.size() > 2)
        body["code"] = w[2];
    if (w[0] == "getdevicestate" && w[1] == "ALL") {
        std::vector<std::string> names;
        if (_engine && _engine->GetDiscoveryService() && _engine->GetDiscoveryService()->GetDeviceList())
            RunOnEngine([&] {
                _engine->GetDiscoveryService()->GetDeviceList()->VisitDevices(
                    [&](const std::shared_ptr<IDevice>& d) { names.push_back(d->GetDeviceInfo().name); });
            });
        for (const auto& name : names)
            SendLineToDevice(name, "getdevicestate {}");
        return;
    }
    SendLineToDevice(w[1], w[0] + " " + Compact(body));
}

void QuintrelDevice::CmdStoreLogEvent(const Words& w)
{
    if (w.size() != 4) {
        std::cout << "Syntax: storelogevent <pri> <cat> <text>" << std::endl;
        return;
    }
    if (!_storage)
        return;
    Json::Value row;
    row["seqno"] = Json::UInt64(++_eventSeqNo);
    row["time"] = Json::Int64(std::time(nullptr));
    row["priority"] = Json::UInt64(std::strtoull(w[1].c_str(), nullptr, 10));
    row["category"] = w[2];
    row["event"] = w[3];
    const std::string text = Compact(row);
    bool ok = false;
    RunOnEngine([&] { ok = _storage->StoreEvent(text); });
    if (!ok)
        LogError(*this, "QND620E StoreEvent failed");
}

void QuintrelDevice::CmdNotAvailable(const Words& w)
{
    LogWarning(*this, "QND100W Command not available in this build", w[0]);
}
