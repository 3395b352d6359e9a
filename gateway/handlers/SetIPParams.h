#pragma once

#include "handlers/IRequestHandler.h"

#include "discovery/SETIP_SETTINGS.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {
class IQuintrelDriver;
class Timer;
} // namespace Quintrel

// "setipparams": {"data": {"dhcp", "deviceid", "mac", "ip", "subnetmask",
// "gateway"}}. Sends "setip" to the device named by "deviceid" over its
// connection, or without one as a UDP broadcast that the device of "mac"
// applies, and answers with the device's result (0, or 25 "Device SetIP
// Request Failed") or, after `timeoutMs` without one, 17 "Time Out". The
// request stays served meanwhile. A "setip" answer that arrives while no
// request waits (after the time-out, or one this handler did not ask for) is
// logged and dropped.
class SetIPParams : public IRequestHandler, public std::enable_shared_from_this<SetIPParams> {
public:
    ~SetIPParams() override;

    // False, with the first offending text in `offending`, when an address is
    // not an IPv4 or IPv6 address written in its standard form.
    static bool ValidateAddresses(const std::vector<std::string>& addresses, std::string& offending);

    void OnSetIPResult(Quintrel::SETIP_SETTINGS& settings);
    void OnTimeout();

    void SetTimeoutMs(uint64_t milliseconds) { _timeoutMs = milliseconds; }

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    void DestroyTimerLocked();

    std::string _pendingRequestId;
    uint64_t _timeoutMs = 5000;
    Quintrel::Timer* _setIpTimer = nullptr;
    // The engine that made the timer.
    Quintrel::IQuintrelDriver* _timerEngine = nullptr;
    std::mutex _mutex;
    bool _listCallbackInstalled = false;
};
