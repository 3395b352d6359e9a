#pragma once

#include "Link/ValueWithMembers.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <string>

namespace XModel {

// What a model object hears from its device's client side. Paths are full
// texts naming the device that answered ("//amp/Level"); formats are the
// link's value format codes. Every operation is called on the thread that
// holds the device's mutex (as a rule the device's worker) and does nothing
// unless overridden.
class IClientEventHandler {
public:
    virtual ~IClientEventHandler() = default;
    virtual void OnGetResponse(const std::string&, std::int32_t, const ValueWithMembers&) {}
    virtual void OnSetResponse(const std::string&, std::int32_t, const ValueWithMembers&) {}
    virtual void OnSubscribeResponse(const std::string&, std::int32_t, const ValueWithMembers&) {}
    virtual void OnUnsubscribeResponse(const std::string&, std::int32_t) {}
    virtual void OnPublish(const std::string&, std::int32_t, const ValueWithMembers&) {}
    virtual void OnClose(const std::string&) {}
    virtual void OnConnection(const std::string&) {}
    virtual void OnConnectionError(const std::string&, std::int32_t) {}
    virtual void OnDeviceDiscovery(const std::string&, bool) {}
    virtual void OnDeviceDiscoveryService(bool) {}
    virtual void OnExecResponse(const std::string&) {}
    virtual void OnGetFileResponse(const std::string&) {}
    virtual void OnPutFileResponse(const std::string&) {}
    virtual void OnListFilesResponse(const std::string&, const MDString&, const std::string&) {}
    virtual void OnDeleteFileResponse(const std::string&) {}
};

} // namespace XModel
