// Console commands for files and folders of other devices, browsing a
// parameter tree as folders, and the firmware upload to other devices; with
// the printers of their replies and of the file transfer service.

#include "DeviceConsole.h"

#include "FileEventText.h"
#include "FirmwarePackage.h"

#include "discovery/IDevice.h"
#include "discovery/IStorage.h"
#include "discovery/DeviceInfo.h"
#include "discovery/IDiscoveryService.h"
#include "messages/FileChecksum.h"
#include "messages/NumberText.h"
#include "messages/ObjectParamContainer.h"
#include "services/IFileTransferService.h"
#include "discovery/ListFilesItem.h"
#include "services/PutFileInfo.h"
#include "engine/IQuintrelDriver.h"
#include "transport/IpAddressText.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Quintrel;

namespace {

// Splits at the separator; a run of separators counts as one, and a
// separator at either end gives one empty part there.
std::vector<std::string> SplitRuns(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (true) {
        const std::size_t next = text.find(separator, i);
        parts.push_back(text.substr(i, next == std::string::npos ? std::string::npos : next - i));
        if (next == std::string::npos)
            break;
        i = next;
        while (i < text.size() && text[i] == separator)
            ++i;
        if (i == text.size()) {
            parts.emplace_back();
            break;
        }
    }
    return parts;
}

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// ---------------------------------------------------------------- printers installed at start-up

void DeviceConsole::RegisterFileTransferPrinters()
{
    IFileTransferService* files = FileTransfer();
    if (!files)
        return;
    files->SetTransferProgressCallback([this](double& percent, std::string& guid) {
        LogSummary(*this, "QND110I File transfer progress guid (" + guid + ") percent (" +
                              FileEventText::DefaultNumber(percent) + ")");
    });
    files->SetPutFileCallback([this](PutFileInfo& info) {
        LogInfo(*this, FileEventText::TransferMessage("QND613I Received putfile (path:", info));
    });
    files->SetGetFileCallback([this](GetFileInfo& info) {
        LogInfo(*this, FileEventText::TransferMessage("QND614I Received getfile (path:", info));
    });
    files->SetBlockCallback([this](BlockInfo& info) { LogSummary(*this, FileEventText::BlockMessage(info)); });
}

// ---------------------------------------------------------------- browsing the parameter tree

std::string DeviceConsole::ResolveTreePath(const std::string& path)
{
    IQuintrelDriver* engine = Engine();
    const std::string root = engine ? engine->GetDeviceRoot() : std::string("/");
    if (!path.empty() && path[0] == '/')
        return path;
    if (path == ".")
        return root;
    return root + (!root.empty() && root.back() == '/' ? "" : "/") + path;
}

void DeviceConsole::CmdCd(const Words& w)
{
    if (w.size() == 3) {
        auto device = FindDevice(w[1]);
        if (!device)
            return;
        std::weak_ptr<IDevice> weak = device;
        device->SetCdCallback([this, weak](NavigateFolderInfo& info) {
            std::string text = info.path;
            if (!info.error.empty())
                text += " Error: " + info.error;
            PrintDeviceReply("QND623I ", weak, "cd", text);
        });
        device->Cd(w[2]);
        return;
    }
    if (!Engine() || !Storage())
        return;
    // The engine's folder is read by its own thread for remote "cd" and
    // "ls": the move and its check run there too.
    // The job gets copies: a console that stops waiting must not leave it
    // with dangling references.
    _device.RunOnEngine([this, typed = w[1]] {
        std::string path;
        if (typed == "..") {
            const std::string root = Engine()->GetDeviceRoot();
            const auto slash = root.rfind('/');
            path = slash == std::string::npos || slash == 0 ? std::string("/") : root.substr(0, slash);
            Engine()->SetDeviceRoot(path);
        } else if (typed == "~") {
            path = "/";
            Engine()->SetDeviceRoot(path);
        } else {
            path = ResolveTreePath(typed);
        }
        std::string value;
        const int status = Storage()->GetValueForPath(path.c_str(), "variant", value);
        if (status != IStorage::PATH_OK) {
            LogError(*this, "QND961E [ cd ] path: " + path + ": Error : " + Storage()->GetStatusString(status));
            return;
        }
        LogInfo(*this, "QND623I [ cd ] path: " + path);
        Engine()->SetDeviceRoot(path);
    });
}

void DeviceConsole::CmdLs(const Words& w)
{
    ListFolder(w, false);
}

void DeviceConsole::CmdRls(const Words& w)
{
    ListFolder(w, true);
}

void DeviceConsole::ListFolder(const Words& w, bool recursive)
{
    const std::string word = recursive ? "rls" : "ls";
    const std::string typed = w.back();
    bool verify = true;
    if (w.size() == 3) {
        if (auto device = FindDevice(w[1])) {
            std::weak_ptr<IDevice> weak = device;
            auto printer = [this, weak, word](const ObjectParamContainer& reply) {
                PrintDeviceReply("QND623I ", weak, word, reply);
            };
            if (recursive) {
                device->SetRlsCallback(printer);
                device->Rls(typed);
            } else {
                device->SetLsCallback(printer);
                device->Ls(typed);
            }
            return;
        }
        // A name of no known device lists the own tree at the path as typed.
        verify = false;
    }
    IQuintrelDriver* engine = Engine();
    if (!engine || !Storage())
        return;
    _device.RunOnEngine([this, engine, typed, verify, recursive] {
        const std::string path = verify ? ResolveTreePath(typed) : typed;
        if (verify) {
            std::string value;
            const int status = Storage()->GetValueForPath(path.c_str(), "variant", value);
            if (status != IStorage::PATH_OK) {
                LogError(*this, "QND961E " + path + ": Error : " + Storage()->GetStatusString(status));
                return;
            }
        }
        IDiscoveryService* disco = engine->GetDiscoveryService();
        if (!disco)
            return;
        if (recursive)
            disco->SendRls(path);
        else
            disco->SendLs(path);
    });
}

// ---------------------------------------------------------------- file and folder requests

std::shared_ptr<IDevice> DeviceConsole::FileRequestDevice(const Words& w)
{
    auto device = FindDevice(w[1]);
    if (!device)
        LogError(*this, "QND821E Device not found", w[1]);
    return device;
}

void DeviceConsole::CmdMkdir(const Words& w)
{
    auto device = FileRequestDevice(w);
    if (!device)
        return;
    device->SetCreateDirCallback([this](bool success, const std::string& error) {
        if (success)
            LogInfo(*this, "QND649I Create Directory:", "Success");
        else
            LogError(*this, "QND650E Create Directory request failed:", error);
    });
    device->CreateDir(w[2]);
}

void DeviceConsole::CmdRmdir(const Words& w)
{
    auto device = FileRequestDevice(w);
    if (!device)
        return;
    device->SetRemoveDirCallback([this](bool success, const std::string& error) {
        if (success)
            LogInfo(*this, "QND651I Remove Directory:", "Success");
        else
            LogError(*this, "QND652E Remove Directory request failed:", error);
    });
    device->RemoveDir(w[2]);
}

void DeviceConsole::CmdDeleteFile(const Words& w)
{
    auto device = FileRequestDevice(w);
    if (!device)
        return;
    device->SetDeleteFileCallback([this](bool success, std::string& error) {
        if (success)
            LogInfo(*this, "QND644I deletefile:", "Success");
        else
            LogError(*this, "QND645E deletefile request failed:", error);
    });
    device->DeleteFile(w[2].c_str());
}

void DeviceConsole::CmdListFiles(const Words& w)
{
    auto device = FileRequestDevice(w);
    if (!device)
        return;
    device->SetListFilesCallback(
        [this](bool success, const std::vector<ListFilesItem>& files, const std::string& error) {
            if (!success) {
                LogError(*this, "QND647E listfiles request failed:", error);
                return;
            }
            if (files.empty()) {
                LogInfo(*this, "QND646I listfiles:Success:[Empty Directory]");
                return;
            }
            LogInfo(*this, FileEventText::ListFilesHeader());
            for (const auto& item : files)
                LogInfo(*this, FileEventText::ListFilesEntry(item));
        });
    device->ListFiles(w[2]);
}

void DeviceConsole::CmdFreeSpace(const Words& w)
{
    auto device = FileRequestDevice(w);
    if (!device)
        return;
    device->SetFreeSpaceCallback([this](bool success, int64_t& size, std::string& error) {
        if (success)
            LogInfo(*this, "QND642I Freespace:", size);
        else
            LogError(*this, "QND643E Freespace request failed:", error);
    });
    device->FreeSpace(w[2].c_str());
}

// ---------------------------------------------------------------- single transfers

void DeviceConsole::CmdGetFile(const Words& w)
{
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND821E Device not found for getfile", w[1]);
        return;
    }
    // The service calls its progress function on the engine's thread: it is
    // replaced there, never while a transfer reports.
    _device.RunOnEngine([this, device] {
        device->SetTransferProgressCallback([this](double& percent, std::string& guid) {
            LogSummary(*this, "QND110I Getfile device: " + guid + " progress percent",
                       FileEventText::WholePercent(percent));
        });
    });
    const bool started = device->GetFile(w[3], w[2], _device.BlockSize(), [this](bool success, std::string& error) {
        if (success)
            LogInfo(*this, "QND628I Getfile success");
        else
            LogError(*this, "QND629E Getfile failed : ", error);
    });
    if (!started)
        LogError(*this, "QN213E Could not initiate GetFile, destination path not found");
}

void DeviceConsole::CmdPutFile(const Words& w)
{
    if (w[1].empty()) {
        LogError(*this, "QND102E A device name or IP address is required");
        return;
    }
    if (w[2].empty()) {
        LogError(*this, "QND103E The local file name is required");
        return;
    }
    if (w[3].empty()) {
        LogError(*this, "QND104E The remote name is required");
        return;
    }
    IQuintrelDriver* engine = Engine();
    if (!engine) {
        LogError(*this, "QND105E no Quintrel driver");
        return;
    }
    auto* disco = engine->GetDiscoveryService();
    if (!disco) {
        LogError(*this, "QND106E No discovery service");
        return;
    }
    if (!disco->GetDeviceList()) {
        LogError(*this, "QND107E No device list");
        return;
    }
    auto device = disco->GetDeviceList()->FindDeviceByName(w[1]);
    if (!device) {
        boost::asio::ip::address address;
        if (!ParseIpAddress(w[1], address)) {
            LogError(*this, "QND108E Could not interpret the IP address", w[1]);
            return;
        }
        device = disco->GetDeviceList()->FindDeviceByAddress(address);
        if (!device) {
            LogError(*this, "QND109E Device not found for putfile", w[1]);
            return;
        }
    }
    _device.RunOnEngine([this, device] {
        device->SetTransferProgressCallback([this](double& percent, std::string& guid) {
            LogSummary(*this, "QND110I Putfile device: " + guid + " progress percent",
                       FileEventText::WholePercent(percent));
        });
    });
    LogInfo(*this, "QND110I Putfile start");
    // A hand-made upload does not move a firmware sequence on: only the
    // completion of the sequence's own file may do that, or a file of the
    // package would be skipped while its upload still runs.
    const bool started = device->PutFile(w[2], w[3], _device.BlockSize(), [this](bool success, std::string& error) {
        if (success)
            LogInfo(*this, "QND110I Putfile success");
        else
            LogError(*this, "QND111E Putfile failed", error);
    });
    // A refusal before the transfer was queued has no completion to tell it.
    if (!started)
        LogError(*this, "QND112E Putfile could not be started", w[1]);
}

void DeviceConsole::CmdCancelPutFile(const Words& w)
{
    if (w[1].empty()) {
        LogInfo(*this, "QND200I Device name empty");
        return;
    }
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND201E Device name not found");
        return;
    }
    device->CancelPutFile();
}

// ---------------------------------------------------------------- several files for several devices

void DeviceConsole::CmdReceiveFiles(const Words& w)
{
    TransferFiles(w, false);
}

void DeviceConsole::CmdSendFiles(const Words& w)
{
    TransferFiles(w, true);
}

void DeviceConsole::TransferFiles(const Words& w, bool upload)
{
    IFileTransferService* files = FileTransfer();
    IDiscoveryService* disco = Discovery();
    if (!files || !disco || !disco->GetDeviceList())
        return;
    std::vector<std::string> targets;
    for (const auto& name : SplitRuns(w[1], ',')) {
        auto device = disco->GetDeviceList()->FindDeviceByName(name);
        if (!device) {
            std::cout << "No device found with name " << name << std::endl;
            continue;
        }
        targets.push_back(device->GetDeviceInfo().guid);
    }
    if (targets.empty()) {
        std::cout << "No device names provided" << std::endl;
        return;
    }
    IFileTransferService::FilePairs pairs;
    for (const auto& item : SplitRuns(w[2], ',')) {
        const auto parts = SplitRuns(item, '|');
        if (parts.size() > 2) {
            PrintUsage(FindConsoleCommand(w[0]));
            return;
        }
        pairs.emplace_back(parts[0], parts.size() == 2 ? parts[1] : parts[0]);
    }
    uint64_t blockSize = _device.BlockSize();
    if (w.size() == 4) {
        const int64_t asked = LeadingInt64(w[3].c_str());
        if (asked < 1) {
            std::cout << "The block size must be a positive integer" << std::endl;
            return;
        }
        blockSize = static_cast<uint64_t>(asked);
    }
    const std::string label = upload ? "SendFiles" : "ReceiveFiles";
    _device.RunOnEngine([this, files, label] {
        files->SetTransferProgressCallback([this, label](double& percent, std::string&) {
            LogSummary(*this, "QND110I " + label + " progress percent", FileEventText::DefaultNumber(percent));
        });
    });
    auto completion = [this, label](bool success, std::string& error) {
        if (success)
            LogInfo(*this, "QND110I " + label + " success");
        else
            LogError(*this, "QND111E " + label + " failed", error);
    };
    if (upload)
        files->PutFile(targets, pairs, blockSize, completion);
    else
        files->GetFile(targets, pairs, blockSize, completion);
}

// ---------------------------------------------------------------- firmware

void DeviceConsole::CmdSendFwUpdate(const Words& w)
{
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND821E Device not found", w[1]);
        return;
    }
    device->SetFWUpdateResultCallback([this](const std::string& error) {
        if (!error.empty())
            LogError(*this, "QND620E fwupdate error : ", error);
        else
            LogInfo(*this, "QND621I fwupdate success");
    });
    if (device->SendFirmwareUpdate(w.size() > 2 ? w[2] : std::string()))
        LogInfo(*this, "QND211I fwupdate message sent to network");
    else
        LogError(*this, "QND212E fwupdate message not sent: no connection to the device", w[1]);
}

void DeviceConsole::CmdUpdate(const Words& w)
{
    if (w[1] != "firmware")
        return;
    const std::string path = _device.FirmwarePackagePath();
    std::fstream in(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!in) {
        LogError(*this, "QND980E Unable to open file", path);
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    auto package = std::make_unique<FirmwarePackage>(text.str());
    // Every file must be there and match its checksum before anything is
    // sent: a device must never be left with part of a package.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    bool verified = package->Parsed();
    for (const auto& file : package->files) {
        if (!verified)
            break;
        const std::string local = JoinFirmwarePath(folder, file.name);
        std::string sum;
        if (!GetFileChecksum(local, sum)) {
            LogError(*this, "QND513E Firmware file missing", local);
            verified = false;
        } else if (!file.checksum.empty() && !SameText(sum, file.checksum)) {
            LogError(*this, "QND514E Firmware file checksum mismatch", local + ": expected " + file.checksum +
                                                                              ", found " + sum);
            verified = false;
        }
    }
    if (verified && package->files.empty()) {
        LogError(*this, "QND516E Firmware package lists no files", path);
        verified = false;
    }
    if (verified) {
        LogInfo(*this, "QND515I Firmware package verified", package->classname + " " + package->version);
        StartFirmwareUpdate(*package);
    }
    std::lock_guard lock(_firmwareMutex);
    _firmwarePackage = std::move(package);
}

void DeviceConsole::StartFirmwareUpdate(const FirmwarePackage& package)
{
    const std::string packagePath = _device.FirmwarePackagePath();
    const auto slash = packagePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : packagePath.substr(0, slash);
    std::map<std::string, std::string> fileMap;
    for (const auto& file : package.files)
        fileMap.emplace(JoinFirmwarePath(folder, file.name), JoinFirmwarePath(file.path, file.name));
    if (fileMap.empty())
        return;
    {
        std::lock_guard lock(_firmwareMutex);
        _firmwareVersion = package.version;
        _firmwareBlockSize = _device.BlockSize();
    }
    for (const auto& name : package.devices) {
        auto device = FindDevice(name);
        if (!device) {
            LogError(*this, "QND821E Device not found", name);
            continue;
        }
        {
            std::lock_guard lock(_firmwareMutex);
            // A second start while a sequence runs would upload its files
            // twice and skip others.
            if (!_firmwareQueue.emplace(name, fileMap).second) {
                LogWarning(*this, "QND518W Firmware update already running for", name);
                continue;
            }
        }
        const auto& [local, remote] = *fileMap.begin();
        if (!PutFirmwareFile(device, local, remote, true)) {
            LogError(*this, "QND631E putfile failed for ", name);
            std::lock_guard lock(_firmwareMutex);
            _firmwareQueue.erase(name);
        }
    }
}

bool DeviceConsole::PutFirmwareFile(const std::shared_ptr<IDevice>& device, const std::string& local,
                                     const std::string& remote, bool first)
{
    uint64_t blockSize = 0;
    {
        std::lock_guard lock(_firmwareMutex);
        blockSize = _firmwareBlockSize;
    }
    LogInfo(*this, "QND517I Sending firmware file", local + " -> " + remote);
    return device->PutFile(local, remote, blockSize, [this, device, local, first](bool success, std::string& error) {
        if (first)
            LogInfo(*this, "QND630I file: " + local + "isSuccess: " + (success ? "true" : "false"));
        if (success)
            SendNextFirmwareFile(device);
        else
            StopFirmwareSequence(device, local, error);
    });
}

void DeviceConsole::SendNextFirmwareFile(const std::shared_ptr<IDevice>& device)
{
    if (!device)
        return;
    const std::string name = device->GetDeviceInfo().name;
    std::string local;
    std::string remote;
    std::string version;
    bool done = false;
    {
        std::lock_guard lock(_firmwareMutex);
        auto entry = _firmwareQueue.find(name);
        if (entry == _firmwareQueue.end() || entry->second.empty())
            return;
        entry->second.erase(entry->second.begin());
        if (entry->second.empty()) {
            done = true;
            version = _firmwareVersion;
            _firmwareQueue.erase(entry);
        } else {
            local = entry->second.begin()->first;
            remote = entry->second.begin()->second;
        }
    }
    if (done) {
        LogInfo(*this, "QND510I file transfer success send update firmware");
        if (!device->SendFirmwareUpdate(version))
            LogError(*this, "QND212E fwupdate message not sent: no connection to the device", name);
        return;
    }
    if (!PutFirmwareFile(device, local, remote, false)) {
        LogInfo(*this, "QND511I Send file failed");
        {
            std::lock_guard lock(_firmwareMutex);
            _firmwareQueue.erase(name);
        }
        device->Close();
    }
}

void DeviceConsole::StopFirmwareSequence(const std::shared_ptr<IDevice>& device, const std::string& file,
                                          const std::string& error)
{
    const std::string name = device->GetDeviceInfo().name;
    LogError(*this, "QND519E Firmware upload failed, no update sent to " + name, file + ": " + error);
    std::lock_guard lock(_firmwareMutex);
    _firmwareQueue.erase(name);
}
