#pragma once

#include "handlers/IRequestHandler.h"

#include <mutex>

// "version": the build information of the protocol engine. The request's
// content is not read. The information is fixed when the engine is built,
// so it is read once.
class GatewayVersion : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    std::once_flag _read;
    Json::Value _data;
};
