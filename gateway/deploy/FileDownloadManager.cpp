#include "deploy/FileDownloadManager.h"

#include "deploy/DownloadManager.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/DeviceFileTransfer.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"
#include "core/HubDevice.h"
#include "core/UrlParts.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// The downloaded file's name in its own folder: ours, never the client's,
// so no "dstpath" can steer where the gateway writes or what it removes.
const char* const LocalFileName = "download";

} // namespace

void FileDownloadManager::Start(const Json::Value& data, ResultCallback callback)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _results = Json::Value(Json::arrayValue);
        if (data.isArray()) {
            for (const Json::Value& element : data) {
                EntryPtr entry = ReadEntry(element);
                _pendingCount += entry->pending;
                _queue.push_back(std::move(entry));
            }
        }
        _resultCallback = std::move(callback);
    }
    DownloadNext();
}

FileDownloadManager::EntryPtr FileDownloadManager::ReadEntry(const Json::Value& element)
{
    auto entry = std::make_shared<Entry>();
    if (element.isObject()) {
        const Json::Value& destination = element["dstpath"];
        const Json::Value& url = element["url"];
        entry->destinationPath = destination.isString() ? destination.asString() : std::string();
        entry->url = url.isString() ? url.asString() : std::string();
        entry->deviceIds = element["deviceid"];
    }
    entry->pending = DeviceCount(entry->deviceIds);
    return entry;
}

int FileDownloadManager::DeviceCount(const Json::Value& deviceIds)
{
    return deviceIds.isArray() ? static_cast<int>(deviceIds.size()) : 0;
}

std::string FileDownloadManager::MakeTempFolderPath()
{
    std::filesystem::path base = ConfigManager::GetInstance()->GetProgramDataLocation();
    if (base.empty())
        base = ConfigManager::GetInstance()->GetTempLocation();
    return (base / ConfigManager::GetAppName() / GenerateUuid()).string();
}

void FileDownloadManager::DownloadNext()
{
    EntryPtr next;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _downloading = !_queue.empty();
        if (_downloading) {
            next = _queue.front();
            _queue.pop_front();
        }
    }
    if (next)
        Download(next);
    else
        DeliverIfDone();
}

void FileDownloadManager::Download(const EntryPtr& entry)
{
    auto self = shared_from_this();
    try {
        entry->folder = MakeTempFolderPath();
        auto download = std::make_shared<DownloadManager>();
        download->SetCompletionCallback([self, entry](const std::string& path) { self->OnDownloaded(entry, path); })
            .SetErrorCallback(
                [self, entry](int code, const std::string& text) { self->OnDownloadFailed(entry, code, text); })
            .SetProgressCallback([](int percent) { AbsLog(ABS_DEBUG, "Progress : " + std::to_string(percent)); });
        AbsLog(ABS_INFO, "File Download Initiated from Url : " + UrlForLog(entry->url) + " to : " + entry->folder);
        download->DownloadToFile(entry->folder, entry->url, LocalFileName);
    } catch (const std::exception& e) {
        AbsLog(ABS_ERROR, std::string("FileDownloadManager: download of ") + UrlForLog(entry->url) +
                           " could not start: " + e.what());
        OnDownloadFailed(entry, EIO, e.what());
    }
}

void FileDownloadManager::OnDownloaded(const EntryPtr& entry, const std::string& path)
{
    AbsLog(ABS_INFO, "File Download Success : " + path);
    TransferToDevices(entry, path);
    // Posted, not called: downloads that end at once would otherwise nest
    // one call per entry.
    boost::asio::post(GetGatewayIoContext(), [self = shared_from_this()] { self->DownloadNext(); });
}

void FileDownloadManager::OnDownloadFailed(const EntryPtr& entry, int code, const std::string& text)
{
    RemoveDownloadFolder(entry->folder);
    AddResult(entry, text, code, entry->deviceIds, entry->pending);
    boost::asio::post(GetGatewayIoContext(), [self = shared_from_this()] { self->DownloadNext(); });
}

void FileDownloadManager::TransferToDevices(const EntryPtr& entry, const std::string& path)
{
    if (DeviceCount(entry->deviceIds) == 0) {
        RemoveDownloadFolder(entry->folder);
        return;
    }
    auto self = shared_from_this();
    for (const Json::Value& element : entry->deviceIds) {
        std::string id = element.isString() ? element.asString() : std::string();
        if (IsGatewayId(id)) {
            if (std::shared_ptr<Quintrel::IDevice> hub = FindHub(id))
                id = hub->GetDeviceInfo().guid;
        }
        AbsLog(ABS_INFO, "File Transfer Initiated from :" + path + " to : " + entry->destinationPath +
                          " For Device: " + id);
        std::string error;
        const bool started = DeviceFileTransfer::GetInstance().PutFile(
            id, path, entry->destinationPath, error,
            [self, entry](const std::string& deviceId, const std::string& source, bool success,
                          const std::string& text) {
                AbsLog(ABS_DEBUG, "File Path : " + source);
                self->OnTransferComplete(entry, deviceId, success, text);
            },
            [self, entry](const std::string& report, const std::string& percent) {
                Json::Value progress;
                progress["percentage"] = percent;
                progress["deviceid"] = report;
                progress["url"] = entry->url;
                ResultCallback callback;
                {
                    std::lock_guard<std::mutex> guard(self->_lock);
                    callback = self->_resultCallback;
                }
                if (callback)
                    callback(progress, ProgressStatus);
            });
        if (!started) {
            AbsLog(ABS_INFO, "File Transfer Failed :" + entry->destinationPath + " For Device: " + id);
            AddResult(entry, error, PutFailedCode, Json::Value(id), 1);
        }
    }
}

void FileDownloadManager::OnTransferComplete(const EntryPtr& entry, const std::string& deviceId, bool success,
                                             const std::string& text)
{
    AbsLog(ABS_INFO, std::string(success ? "File Transfer Success :" : "File Transfer Failed :") +
                      entry->destinationPath + " For Device: " + deviceId);
    AddResult(entry, success ? "Success" : text, success ? 0 : PutFailedCode, Json::Value(deviceId), 1);
}

void FileDownloadManager::AddResult(const EntryPtr& entry, const std::string& text, int code,
                                    const Json::Value& deviceId, int devices)
{
    Json::Value result;
    result["message"] = text;
    result["deviceid"] = deviceId;
    result["url"] = entry->url;
    bool entryDone = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _pendingCount -= devices;
        entry->pending -= devices;
        entryDone = entry->pending <= 0 && devices > 0;
        if (code != 0)
            _anyFailed = true;
        // A download that failed for an entry without devices adds none.
        if (devices > 0)
            _results.append(result);
    }
    if (entryDone)
        RemoveDownloadFolder(entry->folder);
    DeliverIfDone();
}

void FileDownloadManager::DeliverIfDone()
{
    ResultCallback callback;
    Json::Value results;
    int32_t status = SuccessStatus;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_delivered || _pendingCount > 0 || _downloading || !_queue.empty())
            return;
        _delivered = true;
        callback = _resultCallback;
        results = _results;
        status = _anyFailed ? FailedStatus : SuccessStatus;
    }
    if (callback)
        callback(results, status);
}

void FileDownloadManager::RemoveDownloadFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec)
        AbsLog(ABS_WARNING, "FileDownloadManager: failed to remove " + folder + " with error : " + ec.message() +
                             " code: " + std::to_string(ec.value()));
}
