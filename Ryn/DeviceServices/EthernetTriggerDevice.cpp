#include "Ryn/DeviceServices/EthernetTriggerDevice.h"

namespace sdi {

namespace {

struct ConnectRequest {
    std::string type;
    std::string ipAddr;
    std::int32_t port;
    template <class A>
    void members(A& a)
    {
        a("type", type);
        a("ipAddr", ipAddr);
        a("port", port);
    }
};
struct DisconnectRequest {
    std::int32_t connectId;
    template <class A>
    void members(A& a)
    {
        a("connectId", connectId);
    }
};
struct SendRequest {
    std::int32_t connectId;
    std::string message;
    template <class A>
    void members(A& a)
    {
        a("connectId", connectId);
        a("message", message);
    }
};

} // namespace

EthernetTriggerDevice::~EthernetTriggerDevice()
{
    retire();
}

void EthernetTriggerDevice::OnResponse(const std::string& response, std::int32_t, const std::string&)
{
    logLine(XModel::Log::Info, kLogChannel, "OnResponse: " + response);
}

void EthernetTriggerDevice::SendConnect(const std::string& type, const std::string& address, std::int32_t port)
{
    send("Connect", ConnectRequest{type, address, port}, contextId(), false);
}

void EthernetTriggerDevice::SendDisconnect(std::int32_t connectId)
{
    send("Disconnect", DisconnectRequest{connectId}, contextId(), false);
}

void EthernetTriggerDevice::SendMessage(std::int32_t connectId, const std::string& message)
{
    send("Send", SendRequest{connectId, message}, contextId(), false);
}

} // namespace sdi
