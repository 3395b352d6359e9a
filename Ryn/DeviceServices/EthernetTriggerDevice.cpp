#include "Ryn/DeviceServices/EthernetTriggerDevice.h"

#include <utility>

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

struct Answer {
    std::int32_t connectId = 0;
    std::int32_t status = 0;
    std::string error;
    template <class A>
    void members(A& a)
    {
        a("connectId", connectId);
        a("status", status);
        a("error", error);
    }
};

} // namespace

EthernetTriggerDevice::~EthernetTriggerDevice()
{
    retire();
}

void EthernetTriggerDevice::OnResponse(const std::string& response, std::int32_t context, const std::string& payload)
{
    deliver(kLogChannel, true, response, [&] {
        const std::pair<const char*, Operation> kinds[] = {
            {"ConnectRsp", Operation::Connect}, {"SendRsp", Operation::Send}, {"DisconnectRsp", Operation::Disconnect}};
        for (const auto& [name, operation] : kinds) {
            if (response != name)
                continue;
            Answer a;
            parse(name, static_cast<std::uint32_t>(context), payload, a, false);
            OnAnswer(operation, a.connectId, a.status, a.error);
            return;
        }
    });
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
