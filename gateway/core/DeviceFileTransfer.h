#pragma once

#include "core/GatewayExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Quintrel {
class IDevice;
}

// Copies files to devices and fetches files from them, through the block
// transfer of each device's handle. Devices are named by their GUID text and
// looked up among the engine's discovered devices; only a connected one is
// used.
//
// Puts to one device are queued and run one at a time in the order they
// were asked for; puts to different devices run side by side. A device's
// queue is named by its GUID whatever its spelling (braces, case), so two
// spellings of one device share one queue. A fetch starts at once and is
// never queued.
//
// Thread contract: any thread may call. Put completions run on the gateway's
// event loop; progress reports and fetch completions on the engine's thread.
// No callback runs while the queue's mutex is held, so a callback may put or
// fetch again.
class QCVGTWY_API DeviceFileTransfer {
public:
    // (device id, source path, success, error text): once per accepted put.
    using CompletionCallback =
        std::function<void(const std::string& deviceId, const std::string& source, bool success, const std::string& error)>;
    // (report text, percent "0".."100", rounded down).
    using ProgressCallback = std::function<void(const std::string& report, const std::string& percent)>;
    // (success, text of the transfer's end).
    using FetchCallback = std::function<void(bool success, const std::string& text)>;

    static DeviceFileTransfer& GetInstance();

    DeviceFileTransfer(const DeviceFileTransfer&) = delete;
    DeviceFileTransfer& operator=(const DeviceFileTransfer&) = delete;

    // QueuePutFile with the block size of "/gateway/filedownload/blocksize"
    // (0 when it is missing).
    bool PutFile(const std::string& deviceId, const std::string& source, const std::string& destination,
                 std::string& error, CompletionCallback completion, ProgressCallback progress);
    // True: started or queued behind earlier puts to the device; the
    // completion will come. False: not started, `error` says why ("Online
    // Device not found", "Send file to device failed"), no callback comes.
    bool QueuePutFile(const std::string& deviceId, const std::string& source, const std::string& destination,
                      std::string& error, CompletionCallback completion, ProgressCallback progress,
                      uint64_t blockSize);
    // Fetches `devicePath` of the device into `localPath`, with the block
    // size of "/gateway/filedownload/blocksize"; the device is busy until the
    // callback. True: started, the callback will come. False ("Online device
    // not found", "Get file from device failed"): no callback comes.
    bool GetfileFromDevice(const std::string& deviceId, const std::string& localPath, const std::string& devicePath,
                           std::string& error, FetchCallback completion);

    // The percent text of a reported percentage.
    static std::string PercentText(double percent);

private:
    struct PutFileEntry {
        uint64_t serial = 0;
        // As the caller spelled it; completions are given this one.
        std::string deviceId;
        std::string source;
        std::string destination;
        CompletionCallback completion;
        ProgressCallback progress;
        uint64_t blockSize = 0;
    };

    DeviceFileTransfer() = default;

    static std::shared_ptr<Quintrel::IDevice> FindOnlineDevice(const std::string& deviceId);
    // The name of a device's queue: the GUID in one spelling, or the text
    // itself when it is no GUID.
    static std::string QueueKey(const std::string& deviceId);
    bool PutfileToDevice(const std::string& key, const PutFileEntry& entry, std::string& error);
    void OnPutFileComplete(const std::string& key, uint64_t serial, bool success, const std::string& text);
    void StartNextPutFile(const std::string& key);
    void OnPutFileProgress(double percent, const std::string& report);
    bool IsHead(const std::string& key, uint64_t serial);
    void DropHead(const std::string& key, uint64_t serial);

    std::mutex _lock;
    // By queue key.
    std::multimap<std::string, PutFileEntry> _queue;
    uint64_t _nextSerial = 1;
};
