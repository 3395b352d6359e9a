#pragma once

#include "Ryn/DeviceServices/ServiceDevice.h"

namespace sdi {

// The client of a device's ethernet-trigger service: connections opened and
// messages sent on the model's behalf. Its requests are never logged.
class EthernetTriggerDevice : public ServiceClient<EthernetTriggerDevice> {
public:
    static constexpr const char* kLogChannel = "EthernetTrigger";
    EthernetTriggerDevice() = default;
    ~EthernetTriggerDevice() override;

    void SendConnect(const std::string& type, const std::string& address, std::int32_t port);
    void SendDisconnect(std::int32_t connectId);
    void SendMessage(std::int32_t connectId, const std::string& message);

    enum class Operation { Connect, Send, Disconnect };
    // "ConnectRsp", "SendRsp" and "DisconnectRsp" {"connectId", "status",
    // "error"}, under the device lock: the owner answers the request's
    // stored callback.
    virtual void OnAnswer(Operation, std::int32_t /*connectId*/, std::int32_t /*status*/, const std::string& /*text*/) {}
    void OnResponse(const std::string& response, std::int32_t context, const std::string& payload);
};

} // namespace sdi
