#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <memory>
#include <string>

namespace Quintrel {
class IDevice;
}

// "downloadfile": {"correlationid", "data": [{"url", "dstpath",
// "deviceid": [ids]}]}. Answers at once with status 1 ("File Transfer In
// Progress"), which ends the request for the queue; the downloads to the
// devices then report straight to the requesting connection, outside the
// queue: status 1 per put progress, then one final reply (0 all succeeded,
// 2 otherwise) with one result per device.
//
// When the first entry's first device is a hub (or the gateway's own id),
// the work is bracketed by the hub's import command: "begin" before the
// downloads and "end" after they all succeeded, each sent to that one hub
// (for the gateway's own id, the first connected hub), so one request has
// exactly one final reply.
//
// Thread contract: replies come from the gateway's event loop and the
// engine's thread; the handler keeps no state of its own between requests.
class FileDownload : public IRequestHandler, public std::enable_shared_from_this<FileDownload> {
public:
    static constexpr const char* ImportCommand = "lximport";

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    // One request's work after its first reply.
    struct Job {
        std::string correlationId;
        std::string target;
        Json::Value data;
        std::shared_ptr<IClientConnection> connection;
    };
    using JobPtr = std::shared_ptr<const Job>;

    // False for a malformed request; `target` is the first entry's first
    // device (empty for an empty list).
    static bool ValidateRequest(const Json::Value& request, std::string& target);
    void DownloadToDevices(const JobPtr& job);
    void OnDownloadDone(const JobPtr& job, const Json::Value& results, int32_t status);
    // Sends the import step to the job's hub; `results` go with "end".
    void RunHubImport(const JobPtr& job, const std::string& step, const Json::Value& results);
    void OnHubExecReply(const JobPtr& job, const std::string& step, const Json::Value& results,
                        const std::weak_ptr<Quintrel::IDevice>& hub, bool success, const std::string& text);
    static void SendDownloadReply(const Json::Value& message, const JobPtr& job, int32_t status);
};
