#pragma once

#include "handlers/IRequestHandler.h"

#include "discovery/DiscoveryRecords.h"

#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quintrel {

class IDeviceList;

// "deviceidentify": {"data": {"guid", "mac", "name", "ip", "port"}}. Checks
// the identity record and reports it to the cloud as a "deviceidentify"
// event; no device is contacted. Errors: 36 "Parameter mandatory: <key>",
// 37 "Parameter invalid: <key>".
class IdentifyHandler : public IRequestHandler {
public:
    struct Parsed {
        bool ok = false;
        IdentifyInfo info;
    };
    // Answers a refused request itself.
    Parsed ParseRequest(const Json::Value& request, const std::string& requestId);
    // "guid", "mac", "name" when not empty, "ip" when not all zeros, "port"
    // when not 0.
    static Json::Value BuildReplyData(const IdentifyInfo& info);

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "devicelocate": {"data": {"deviceid": [GUID texts], "guid", "mac", "name",
// "timeout"}}. An empty "deviceid" broadcasts one UDP "locate" for whatever
// matches the "guid", "mac" or "name"; otherwise each listed connected device
// is asked over its connection. One request gets several replies (invalid
// ids 29, located 0, not connected 35, unknown 4) and each located device's
// answer adds one more; all of them go to the request's own client.
class LocateHandler : public IRequestHandler {
public:
    struct Parsed {
        bool ok = false;
        bool broadcast = false;
        std::set<std::string> guids;
        LocateInfo info;
    };
    // Answers refused requests and invalid ids itself.
    Parsed ParseRequest(const Json::Value& request, const std::string& requestId, const ReplyTarget& target);
    void LocateDevices(const Parsed& parsed, const ReplyTarget& target, IDeviceList& list);
    // The identity data with "timeout" always.
    static Json::Value BuildLocateData(const LocateInfo& info);

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "reboot": {"data": {"mac", "deviceid"}}. Without "deviceid" one UDP
// "reboot" naming the MAC; otherwise "reboot" over each listed device's
// connection, whose answer (0, or 32 with the device's error) or time-out
// (8 "Time Out Error") comes later to the request's client.
class RebootHandler : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "starttls": {"data": {"deviceid": [...]}}. Asks each listed device to
// switch its connection to TLS; each answer is a later reply (0, or 34 with
// the device's error).
class StartTLSHandler : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "authenticate": {"data": {"deviceid": [...], "code", "guid"}}. Asks each
// listed device to authenticate its connections with the code; the request
// ends at once and each answer is a later reply (0, or 33 with the device's
// error) to its client. Later answers go to the latest request's client.
class AuthenticateHandler : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

} // namespace Quintrel

// "setverificationcode": {"data": {"deviceid": [...], "request": {"current",
// "new"}}}. Changes the verification code of each listed connected device.
// The request stays served until the first device answer (0, or 17 with the
// device's error), a time-out (17 "Time Out") or, when no listed device could
// be asked, at once (17 "Device Not Found"). Every reply carries
// {"message": detail}. The codes are never logged.
class SetVerificationCodeRequest : public IRequestHandler,
                                   public std::enable_shared_from_this<SetVerificationCodeRequest> {
public:
    static constexpr int64_t DefaultTimeoutMs = 5000;
    ~SetVerificationCodeRequest() override;
    void SetTimeoutMs(int64_t milliseconds) { _timeoutMs = milliseconds; }

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    // Replies to the request: ends it while it is served, else goes to its
    // client as a late reply.
    void Answer(const ReplyTarget& target, int32_t status, const std::string& message, const Json::Value& data);
    void CancelTimer();

    int64_t _timeoutMs = DefaultTimeoutMs;
    std::mutex _timerLock;
    std::shared_ptr<boost::asio::steady_timer> _timer;
};
