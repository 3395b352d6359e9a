#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// Fetches the files named by the URLs of one "downloadfile" request and
// puts each onto the paths of its devices.
//
// Each entry of the request ("url", "dstpath", "deviceid": [ids]) is
// downloaded, one at a time in list order, into a folder of its own below
// the program data folder under a name of the gateway's making, then put
// to "dstpath" on each of its devices (the gateway's own id stands for the
// first connected hub). The puts of one file run while the next downloads.
// Every put's progress goes to the callback with status 1; once every
// device has its result (and every entry is downloaded), the whole result
// list goes once, with status 0 when all succeeded, else 2. An entry's
// folder is removed when its last put has ended, or at once when its
// download failed.
//
// Only remote URLs are taken ("http", "https"); "file" URLs are refused, so
// a client cannot make the gateway send out its own files.
//
// Ownership: made as a shared object; it keeps itself alive through the
// callbacks of its downloads and puts, so the starter may drop it.
//
// Thread contract: Start runs on the caller's thread; downloads and put
// completions end on the gateway's event loop, put progress on the engine's
// thread. One mutex guards the queue and the results; no callback is called
// while it is held.
class FileDownloadManager : public std::enable_shared_from_this<FileDownloadManager> {
public:
    // (progress object or whole result list, status).
    using ResultCallback = std::function<void(const Json::Value& message, int32_t status)>;

    static constexpr int32_t ProgressStatus = 1;
    static constexpr int32_t SuccessStatus = 0;
    static constexpr int32_t FailedStatus = 2;
    // The code of a put that failed or could not start.
    static constexpr int PutFailedCode = 9;

    void Start(const Json::Value& data, ResultCallback callback);

private:
    struct Entry {
        std::string destinationPath;
        std::string url;
        Json::Value deviceIds;
        std::string folder;
        // Device results of this entry still to come.
        int pending = 0;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    static EntryPtr ReadEntry(const Json::Value& element);
    static int DeviceCount(const Json::Value& deviceIds);
    static std::string MakeTempFolderPath();
    void DownloadNext();
    void Download(const EntryPtr& entry);
    void OnDownloaded(const EntryPtr& entry, const std::string& path);
    void OnDownloadFailed(const EntryPtr& entry, int code, const std::string& text);
    void TransferToDevices(const EntryPtr& entry, const std::string& path);
    void OnTransferComplete(const EntryPtr& entry, const std::string& deviceId, bool success, const std::string& text);
    // Adds a result for `devices` of the entry (all of them when the
    // download failed) and delivers the list when nothing is pending.
    void AddResult(const EntryPtr& entry, const std::string& text, int code, const Json::Value& deviceId, int devices);
    // Delivers the result list when it is whole; the caller holds no lock.
    void DeliverIfDone();
    static void RemoveDownloadFolder(const std::string& folder);

    std::mutex _lock;
    ResultCallback _resultCallback;
    Json::Value _results{Json::arrayValue};
    std::list<EntryPtr> _queue;
    int32_t _pendingCount = 0;
    bool _anyFailed = false;
    // A download runs (between its start and its callback).
    bool _downloading = false;
    bool _delivered = false;
};
