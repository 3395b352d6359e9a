#include "core/DeviceFileTransfer.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"

#include "discovery/GuidText.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

#include <boost/asio/post.hpp>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// How a device's queue runs: its first entry (the head) is the put in
// progress, and stays in the queue from the moment it is started until its
// completion callback has returned, so a put asked for meanwhile always
// waits behind it. The device handle is called and every callback runs with
// the mutex released: the file-transfer service calls its progress function
// under its own lock, and taking ours inside it while a put holds ours and
// waits for the service's would deadlock.

DeviceFileTransfer& DeviceFileTransfer::GetInstance()
{
    static DeviceFileTransfer instance;
    return instance;
}

std::string DeviceFileTransfer::PercentText(double percent)
{
    if (!(percent > 0))
        return "0";
    const double whole = std::floor(percent);
    const uint16_t value = whole >= std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                                          : static_cast<uint16_t>(whole);
    return std::to_string(value);
}

std::shared_ptr<Quintrel::IDevice> DeviceFileTransfer::FindOnlineDevice(const std::string& deviceId)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* devices = discovery ? discovery->GetDeviceList() : nullptr;
    if (!devices)
        return nullptr;
    std::shared_ptr<Quintrel::IDevice> device = devices->FindDeviceByGuid(deviceId);
    if (!device || !device->IsConnected())
        return nullptr;
    return device;
}

std::string DeviceFileTransfer::QueueKey(const std::string& deviceId)
{
    Quintrel::DeviceRecord::Guid guid{};
    return Quintrel::ParseGuidText(deviceId, guid) ? Quintrel::GuidToText(guid) : deviceId;
}

bool DeviceFileTransfer::PutFile(const std::string& deviceId, const std::string& source,
                                 const std::string& destination, std::string& error, CompletionCallback completion,
                                 ProgressCallback progress)
{
    return QueuePutFile(deviceId, source, destination, error, std::move(completion), std::move(progress),
                        ConfigManager::GetInstance()->GetBlockSize());
}

bool DeviceFileTransfer::QueuePutFile(const std::string& deviceId, const std::string& source,
                                      const std::string& destination, std::string& error,
                                      CompletionCallback completion, ProgressCallback progress, uint64_t blockSize)
{
    const std::string key = QueueKey(deviceId);
    PutFileEntry entry;
    {
        std::lock_guard<std::mutex> guard(_lock);
        entry.serial = _nextSerial++;
        entry.deviceId = deviceId;
        entry.source = source;
        entry.destination = destination;
        entry.completion = std::move(completion);
        entry.progress = std::move(progress);
        entry.blockSize = blockSize;
        _queue.emplace(key, entry);
        if (_queue.count(key) != 1)
            return true;
    }
    if (PutfileToDevice(key, entry, error))
        return true;
    DropHead(key, entry.serial);
    // Entries asked for while this one was being started wait for a start
    // that no completion will bring now.
    StartNextPutFile(key);
    return false;
}

// Starts one put; the entry is the device's head and stays so. Called with
// the mutex released.
bool DeviceFileTransfer::PutfileToDevice(const std::string& key, const PutFileEntry& entry, std::string& error)
{
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(entry.deviceId);
    if (!device) {
        ABSLoggable::GetInstance(ABS_WARNING) << "PutfileToDevice: device: " << entry.deviceId << " not found"
                                              << "endabsl";
        error = "Online Device not found";
        return false;
    }
    // Before the put starts: its first report may come at once.
    device->SetTransferProgressCallback([this](double& percent, std::string& report) {
        OnPutFileProgress(percent, report);
    });
    const uint64_t serial = entry.serial;
    const bool started = device->PutFile(entry.source, entry.destination, entry.blockSize,
                                         [this, key, serial](bool success, std::string& text) {
                                             boost::asio::post(GetGatewayIoContext(),
                                                               [this, key, serial, success, text] {
                                                                   OnPutFileComplete(key, serial, success, text);
                                                               });
                                         });
    if (!started) {
        error = "Send file to device failed";
        return false;
    }
    return true;
}

bool DeviceFileTransfer::IsHead(const std::string& key, uint64_t serial)
{
    auto head = _queue.find(key);
    return head != _queue.end() && head->second.serial == serial;
}

void DeviceFileTransfer::DropHead(const std::string& key, uint64_t serial)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsHead(key, serial))
        _queue.erase(_queue.find(key));
}

void DeviceFileTransfer::OnPutFileComplete(const std::string& key, uint64_t serial, bool success,
                                           const std::string& text)
{
    PutFileEntry finished;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // A completion answers the put in progress only.
        if (!IsHead(key, serial))
            return;
        finished = _queue.find(key)->second;
    }
    if (finished.completion)
        finished.completion(finished.deviceId, finished.source, success, text);
    DropHead(key, serial);
    StartNextPutFile(key);
}

// Starts the device's next put; the ones that cannot start end one by one
// with their error, in order.
void DeviceFileTransfer::StartNextPutFile(const std::string& key)
{
    for (;;) {
        PutFileEntry next;
        {
            std::lock_guard<std::mutex> guard(_lock);
            auto head = _queue.find(key);
            if (head == _queue.end())
                return;
            next = head->second;
        }
        std::string error;
        if (PutfileToDevice(key, next, error))
            return;
        if (next.completion)
            next.completion(next.deviceId, next.source, false, error);
        DropHead(key, next.serial);
    }
}

// The engine has one progress function for every transfer; the report names
// the device whose transfer moved.
void DeviceFileTransfer::OnPutFileProgress(double percent, const std::string& report)
{
    const std::string text = PercentText(percent);
    ProgressCallback progress;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // The engine writes GUIDs in its own spelling (without braces).
        auto head = _queue.find(QueueKey(report));
        if (head == _queue.end())
            return;
        progress = head->second.progress;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "GUID : " << report << " File transfer percentage : " << text << "%"
                                       << "endabsl";
    if (progress)
        progress(report, text);
}

bool DeviceFileTransfer::GetfileFromDevice(const std::string& deviceId, const std::string& localPath,
                                           const std::string& devicePath, std::string& error,
                                           FetchCallback completion)
{
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(deviceId);
    if (!device) {
        error = "Online device not found";
        ABSLoggable::GetInstance(ABS_WARNING) << "getfile: device " << deviceId << " not found" << "endabsl";
        return false;
    }
    device->SetBusy(true);
    const bool started =
        device->GetFile(localPath, devicePath, ConfigManager::GetInstance()->GetBlockSize(),
                        [weak = std::weak_ptr<Quintrel::IDevice>(device),
                         completion = std::move(completion)](bool success, std::string& text) {
                            // The handle keeps this function until the end; a strong
                            // reference here would keep the handle alive with it.
                            if (auto held = weak.lock())
                                held->SetBusy(false);
                            if (completion)
                                completion(success, text);
                        });
    if (!started) {
        device->SetBusy(false);
        error = "Get file from device failed";
        return false;
    }
    return true;
}
