#pragma once

#include "handlers/IRequestHandler.h"

// "debug": {"data": {...}}. "dump-traffic" and "cloud-dump-traffic"
// (booleans) switch the engine's and the cloud link's traffic dumps; every
// other member names a command whose handler's status is returned under
// that name (its value, as text, goes to the handler), or
// "<name>-err": "Command not found".
class DebugCommand : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};
