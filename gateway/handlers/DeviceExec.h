#pragma once

#include "handlers/IRequestHandler.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// "deviceexec": {"data": {"deviceid": [GUID texts], "path", "subcommand",
// "arguments"}}. Runs one command of the devices' command interface ("exec")
// on every listed device and reports per device. A device that fails
// (false status, lost connection, time-out) is reported at once; once no
// device is pending the request gets its final replies (0 with the devices
// that succeeded, 23 with those that could not be sent the exec) and ends.
// Every reply carries the request's "subcommand", "path" and "arguments".
//
// Answers and completions name their exec by request id: one of an exec that
// has ended is logged and leaves the running exec alone. The bookkeeping is
// guarded by one mutex (the handler's thread and the engine's thread), never
// held while a reply is sent or a device is called.
class DeviceExec : public IRequestHandler, public std::enable_shared_from_this<DeviceExec> {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    struct Parameters {
        std::string text;
        std::map<std::string, std::string> named;
        std::vector<std::string> ordered;
    };
    struct Reply {
        int32_t status;
        std::string message;
        Json::Value data;
    };

    static Parameters ConvertArguments(const Json::Value& arguments);
    // False when some device could not be sent the exec.
    bool SendToDevices(const std::vector<std::string>& ids, const Parameters& parameters);
    void OnExecResponse(const std::string& deviceId, bool status, const std::string& result,
                        const std::string& requestId);
    void OnExecCompletion(const std::string& deviceId, int32_t code, const std::string& text,
                          const std::string& requestId);
    // The data of a reply: the exec fields plus `extra`'s members. Under the
    // lock.
    Json::Value ExecData(const Json::Value& extra) const;
    // Once nothing is pending: the final replies, and the exec is over.
    // Under the lock.
    void FinishLocked(const std::string& result, std::vector<Reply>& replies);
    // Sends the replies to the exec's client and, when `end`, ends it.
    void Deliver(const ReplyTarget& target, const std::vector<Reply>& replies, bool end);

    std::mutex _mutex;
    std::string _requestId;
    ReplyTarget _target;
    std::string _path;
    std::string _subcommand;
    Json::Value _arguments;
    std::vector<std::string> _deviceIds;
    std::vector<std::string> _pending;
    std::vector<std::string> _sent;
    std::vector<std::string> _notFound;
    Json::Value _errorDetails;
    // The exec's final replies have been sent.
    bool _over = true;
};
