#pragma once

#include "handlers/IRequestHandler.h"

// "version": the build information of the protocol engine. The request's
// content is not read.
class GatewayVersion : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};
