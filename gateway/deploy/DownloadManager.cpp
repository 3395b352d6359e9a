/*
 * Takes one download from a URL to a file as a chain of steps. DownloadToFile makes the folder,
 * refuses names that leave it and hands over to StartDownload, which answers a local file URL
 * itself or goes on to StartHttp. The session then calls OnResponse for each part; OnBodyPart
 * writes it and reports progress, and FailAttempt either arms the timer that leads back to
 * StartDownload or passes the failure to Fail. Callbacks and the file-URL flag must be set before
 * the start, because a download can end inside the starting call.
 */
#include "deploy/DownloadManager.h"

#include "cloud/HttpSession.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"

#include <boost/asio/ssl/context.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

void LogDownload(_AbsLogTypes level, const std::string& text)
{
    ABSLoggable::GetInstance(level) << "DownloadManager: " << text << "endabsl";
}

// A name that stays inside the download folder: relative, not empty, with no
// "." or ".." part.
bool IsConfinedName(const std::string& name)
{
    const std::filesystem::path path(name);
    // The empty test comes before back(), which is undefined on an empty string. A trailing slash
    // names a folder, not a file.
    if (name.empty() || path.is_absolute() || name.back() == '/')
        return false;
    // Whole path parts are compared: "a/../../b" splits into a, .., .. and b and is refused, while
    // "a..b" is a single part and passes.
    for (const auto& part : path)
        if (part == ".." || part == ".")
            return false;
    return true;
}

} // namespace

DownloadManager::DownloadManager() : DownloadManager(DefaultProgressScale) {}

// The settings are read once, here, so a later change of them reaches new objects but not this
// one. The gateway's event loop must be set before construction, since the retry timer is bound to
// it.
DownloadManager::DownloadManager(int progressScale)
    : _progressScale(progressScale)
    , _retryTimer(GetGatewayIoContext())
{
    if (!ConfigManager::GetInstance()->GetFileDownloadConfig(_retry)) {
        // Whatever was read before the failure stays; without the flag no
        // retry is made.
        LogDownload(ABS_CRITICAL, "Unable to initialize config");
    }
    _maxBytes = ConfigManager::GetInstance()->GetNumberSetting(ConfigManager::MaxDownloadSize);
}

DownloadManager::~DownloadManager() = default;

DownloadManager& DownloadManager::SetCompletionCallback(CompletionCallback callback)
{
    _completion = std::move(callback);
    return *this;
}

DownloadManager& DownloadManager::SetErrorCallback(ErrorCallback callback)
{
    _error = std::move(callback);
    return *this;
}

DownloadManager& DownloadManager::SetProgressCallback(ProgressCallback callback)
{
    _progress = std::move(callback);
    return *this;
}

DownloadManager& DownloadManager::AllowFileUrls(bool allow)
{
    _allowFileUrls = allow;
    return *this;
}

// Cuts the name after the last slash or backslash, so "/a/fw.zip" gives "fw.zip". A path that ends
// in a slash gives an empty name, which DownloadToFile refuses.
bool DownloadManager::Download(const std::string& folder, const std::string& url)
{
    UrlParts parts;
    ParseUrl(parts, url);
    const std::string path = parts.GetPath();
    const std::size_t slash = path.find_last_of("/\\");
    return DownloadToFile(folder, url, slash == std::string::npos ? path : path.substr(slash + 1));
}

bool DownloadManager::DownloadToFile(const std::string& folder, const std::string& url, const std::string& fileName)
{
    LogDownload(ABS_DEBUG, "Downloading " + UrlForLog(url));
    std::error_code ec;
    // create_directories also returns false for a folder that already exists, so failure is read
    // from ec and not from the result.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        LogDownload(ABS_ERROR, "failed to create path " + folder + " error: " + ec.message());
        if (_error)
            _error(ec.value(), ec.message());
        return false;
    }
    _filePath = (std::filesystem::path(folder) / fileName).string();
    LogDownload(ABS_DEBUG, "Download File Path: " + _filePath);
    ParseUrl(_url, url);
    // The name is not checked for a "file" URL because nothing is written under it: the result is
    // the URL's own path.
    if (_url.scheme != "file" && !IsConfinedName(fileName)) {
        LogDownload(ABS_ERROR, "refused file name " + fileName + ": it leaves the download folder");
        Fail(EINVAL, "Invalid download file name");
        // True although the download was refused: the error callback has already told the outcome.
        return true;
    }
    StartDownload();
    return true;
}

// Runs for the first attempt and again for each retry, working from the stored _url and _filePath.
void DownloadManager::StartDownload()
{
    if (_url.scheme == "file" && _allowFileUrls) {
        const std::string path = _url.GetPath();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            LogDownload(ABS_INFO, "File path is invalid: " + path);
            if (_error)
                _error(InvalidUrlCode, InvalidUrlText);
            return;
        }
        LogDownload(ABS_INFO, "Found downloaded package for file url path as: " + path);
        if (_completion)
            _completion(path);
        return;
    }
    if (_url.scheme == "http" || _url.scheme == "https") {
        StartHttp();
        return;
    }
    if (_error)
        _error(InvalidUrlCode, InvalidUrlText);
    LogDownload(ABS_INFO, _url.scheme == "file" ? "file urls are not accepted here" : "Invalid scheme");
}

// Makes a new session for each attempt, so no state of a failed transfer carries over. The
// session's handler and the limits must be in place before Get starts the transfer.
void DownloadManager::StartHttp()
{
    // Peer and host name are verified by the session against the trust store.
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
    MakeHttpsClientContext(tls);
    _session = std::make_shared<HttpSession>(
        GetGatewayIoContext(), tls,
        [self = shared_from_this(), this](int status, const std::string& text, bool done) {
            std::optional<std::uint64_t> length, remaining;
            if (_session) {
                length = _session->ContentLength();
                remaining = _session->RemainingLength();
            }
            OnResponse(status, text, done, length, remaining);
        });
    _session->SetTimeout(HttpTimeoutSeconds);
    _session->SetBodyLimit(_maxBytes);
    // An earlier file of the same name is replaced, never appended to.
    const std::filesystem::path parent = std::filesystem::path(_filePath).parent_path();
    std::error_code ec;
    // The name may hold folders, as in "sub/fw.zip", which DownloadToFile has not made. A failure
    // here is not reported by itself; the open below then fails and reports it.
    std::filesystem::create_directories(parent, ec);
    if (_file.is_open())
        _file.close();
    _file.clear();
    // Opened before the request goes out, so a path that cannot be written fails without
    // contacting the server.
    _file.open(_filePath, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!_file.is_open()) {
        // A stream need not set errno when it fails to open; EIO stands in so that the reported
        // code is not 0.
        const int code = errno != 0 ? errno : EIO;
        LogDownload(ABS_ERROR, "cannot open " + _filePath + ": " + std::generic_category().message(code));
        Fail(code, "Cannot write " + _filePath);
        return;
    }
    _session->Get(_url);
}

void DownloadManager::OnResponse(int status, const std::string& text, bool done, std::optional<std::uint64_t> length,
                                 std::optional<std::uint64_t> remaining)
{
    if (status != 200) {
        // Parts before the end are dropped; the last one is the error text.
        if (done && _session && _session->ExceededBodyLimit()) {
            // Another attempt would fetch the same bytes again.
            _file.close();
            LogDownload(ABS_ERROR, "refused " + _filePath + ": the download is larger than " + std::to_string(_maxBytes) +
                               " bytes (" + ConfigManager::MaxDownloadSizePath + ")");
            DeleteDownloadFile();
            Fail(EFBIG, "Download larger than " + std::to_string(_maxBytes) + " bytes");
            return;
        }
        if (done)
            FailAttempt(status, text);
        return;
    }
    // The last part may still carry bytes, so it is written before done is looked at.
    OnBodyPart(text, length, remaining);
    if (!done)
        return;
    _file.close();
    // close() flushes what is still buffered, and stream error flags stick, so this one check
    // after it also catches a write that failed in an earlier part.
    if (_file.fail()) {
        FailAttempt(EIO, "Writing " + _filePath + " failed");
        return;
    }
    // The session's handler holds this object and this object holds the session; dropping it here
    // breaks that ring.
    _session.reset();
    if (_completion)
        _completion(_filePath);
}

void DownloadManager::OnBodyPart(const std::string& text, std::optional<std::uint64_t> length,
                                 std::optional<std::uint64_t> remaining)
{
    _file.write(text.data(), static_cast<std::streamsize>(text.size()));
    int scaled = 0;
    // Without a length scaled stays 0 and no progress is reported. The last two tests prevent a
    // division by zero and an unsigned wrap in the subtraction.
    if (length && remaining && *length != 0 && *remaining <= *length) {
        const std::uint64_t percent = (*length - *remaining) * 100 / *length;
        if (static_cast<int>(percent) != _lastLoggedPercent) {
            _lastLoggedPercent = static_cast<int>(percent);
            LogDownload(ABS_DEBUG, "Download Progress: " + std::to_string(percent));
        }
        // Both divisions round down: 667 of 1000 bytes give 66 percent, and on a scale of 20 that
        // is 13.
        scaled = static_cast<int>(percent * static_cast<std::uint64_t>(_progressScale) / 100);
        if (scaled != _lastLoggedProgress) {
            _lastLoggedProgress = scaled;
            ABSLoggable::GetInstance(ABS_DEBUG) << "FW Upgrade Progress : " << scaled << "endabsl";
        }
    }
    // The highest value outlives a retry: if the first attempt reached 40, the second reports
    // nothing until it passes 40.
    if (scaled > _highestProgress) {
        _highestProgress = scaled;
        if (_progress)
            _progress(scaled);
    }
}

void DownloadManager::FailAttempt(int status, const std::string& text)
{
    _file.close();
    LogDownload(ABS_ERROR, "failed with http_code:" + std::to_string(status) + " response: " + text);
    DeleteDownloadFile();
    // With maxretry 3 the test passes for _attempts 0, 1 and 2, which makes four requests in all
    // before the error is reported.
    if (_retry.retryenable && _attempts < _retry.maxretry) {
        LogDownload(ABS_WARNING, "retry time out set to: " + std::to_string(_retry.retrytimeout));
        _retryTimer.expires_after(std::chrono::milliseconds(_retry.retrytimeout));
        ++_attempts;
        // The handler's own reference keeps the object alive while the timer waits.
        _retryTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) { self->Retry(ec); });
        return;
    }
    LogDownload(ABS_ERROR, "Sending error response to client ");
    Fail(status, text);
}

void DownloadManager::Retry(const boost::system::error_code& ec)
{
    LogDownload(ABS_INFO, "Retrying attempt: " + std::to_string(_attempts) + " ErrorMsg : " + ec.message());
    StartDownload();
}

// Ends the download for good, with no retry. It is also called before a session exists, where the
// reset does nothing.
void DownloadManager::Fail(int code, const std::string& text)
{
    if (_error)
        _error(code, text);
    _session.reset();
}

void DownloadManager::DeleteDownloadFile()
{
    std::error_code ec;
    // Removing a file that does not exist sets no error, so no warning is logged for it.
    std::filesystem::remove(_filePath, ec);
    if (ec)
        LogDownload(ABS_WARNING, "could not delete " + _filePath + ": " + ec.message());
}
