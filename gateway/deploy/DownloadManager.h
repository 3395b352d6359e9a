#pragma once

#include "core/ConfigRecords.h"
#include "core/UrlParts.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HttpSession;

// Fetches one file named by a URL into a local folder.
//
// "http" and "https" URLs are fetched with a GET; the body goes to the file
// part by part as it arrives, never whole into memory. A failed attempt
// (any status but 200, or a transport failure) deletes what it wrote and,
// when "/gateway/filedownload/retryenable" says so, is tried again after
// "retrytimeout" milliseconds, up to "maxretry" more times. A "file" URL
// names a file already on the gateway's disk: nothing is copied and its own
// path is the result; such URLs are refused unless the starter allows them
// (only the host's own calls may name local files; a remote client must not
// make the gateway read or send out arbitrary local files).
//
// A body larger than "/gateway/package/maxdownloadsize" bytes (or one that
// announces such a length) fails at once, without a retry, and leaves no file.
//
// Every download ends with exactly one callback: completion (with the
// file's path) or error (code, text). Progress is given on the scale set at
// construction, only when the server sent a length, and only as it rises.
//
// Ownership: always made as a shared object. A running download keeps
// itself alive through the handler of its session (also while a retry
// waits), so the starter may drop its reference.
//
// Thread contract: Download and DownloadToFile run on the caller's thread
// and call back there when they fail at once or for a "file" URL; the
// responses, the retry timer and all later callbacks run on the gateway's
// event loop. No lock: after the start only the event loop touches it.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    using CompletionCallback = std::function<void(const std::string& path)>;
    using ErrorCallback = std::function<void(int code, const std::string& text)>;
    using ProgressCallback = std::function<void(int progress)>;

    static constexpr int DefaultProgressScale = 100;
    static constexpr int HttpTimeoutSeconds = 120;
    // The error of a URL that cannot be fetched (scheme, missing local file).
    static constexpr int InvalidUrlCode = 6;
    static constexpr const char* InvalidUrlText = "Invalid file url or unhandled scheme";

    DownloadManager();
    explicit DownloadManager(int progressScale);
    ~DownloadManager();

    DownloadManager& SetCompletionCallback(CompletionCallback callback);
    DownloadManager& SetErrorCallback(ErrorCallback callback);
    DownloadManager& SetProgressCallback(ProgressCallback callback);
    // Lets "file" URLs through; they are refused by default.
    DownloadManager& AllowFileUrls(bool allow);

    // Into the folder under the last element of the URL's path.
    bool Download(const std::string& folder, const std::string& url);
    // Into the folder under `fileName`. False only when the folder cannot be
    // made; every other outcome comes through the callbacks.
    bool DownloadToFile(const std::string& folder, const std::string& url, const std::string& fileName);

private:
    void StartDownload();
    void StartHttp();
    void OnResponse(int status, const std::string& text, bool done, std::optional<std::uint64_t> length,
                    std::optional<std::uint64_t> remaining);
    void OnBodyPart(const std::string& text, std::optional<std::uint64_t> length,
                    std::optional<std::uint64_t> remaining);
    void FailAttempt(int status, const std::string& text);
    void Retry(const boost::system::error_code& ec);
    void Fail(int code, const std::string& text);
    void DeleteDownloadFile();

    CompletionCallback _completion;
    ErrorCallback _error;
    ProgressCallback _progress;
    int _highestProgress = 0;
    int _lastLoggedProgress = 0;
    int _lastLoggedPercent = 0;
    int _progressScale = DefaultProgressScale;
    std::shared_ptr<HttpSession> _session;
    boost::asio::steady_timer _retryTimer;
    std::ofstream _file;
    std::string _filePath;
    UrlParts _url;
    int _attempts = 0;
    FileDownloadConfig _retry;
    // "/gateway/package/maxdownloadsize": a server must not fill the disk.
    std::uint64_t _maxBytes = 0;
    bool _allowFileUrls = false;
};
