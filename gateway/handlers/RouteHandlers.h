#pragma once

#include "handlers/IRequestHandler.h"

// The gateway's static routes: slots 1 to ".size" under
// "/configuration/network/routes/", each an address ("ipaddress", or the
// older "ip") and a port. The engine's discovery reads the same settings.

// "getroutes": {"routes": [{"ip", "port"}...], "message": "<n> routes
// currently registered"}; empty slots are left out.
class GetRoutes : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "setroutes": {"data": {"routes": [{"ip": text, "port": number}...]}} fills
// the slots from the first and empties the rest; routes beyond the last slot
// are not written. Every route is checked before any is written, so a
// refused request leaves the routes as they were. Errors are status 26
// "Invalid Data" with the reason in the data's "message".
class SetRoutes : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};
