#pragma once

#include "messages/DeviceIdentityMessage.h"

#include <string>

namespace Quintrel {

// "identify": asks a device to make itself known; the reply carries the
// device's "guid" and "name" and the "mac", "ip" and "port" of the
// interface the request arrived on.
class QNTL_API Identify : public DeviceIdentityMessage {
public:
    Identify();
    std::string CommandName() const override { return "identify"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new Identify; }

    // Fills from a discovery identity record (guid, mac, name texts, an
    // asio address and a 16-bit port).
    template <class IdentityRecord>
    void SetDeviceParameters(const IdentityRecord& record, bool isReply)
    {
        SetIsReply(isReply);
        SetParameter("guid", record.guid.c_str());
        SetParameter("mac", record.mac.c_str());
        SetParameter("name", record.name.c_str());
        SetParameter("ip", record.address.to_string().c_str());
        SetParameter("port", std::to_string(static_cast<unsigned>(record.port)).c_str());
    }

    static const char* const* Names();
};

} // namespace Quintrel
