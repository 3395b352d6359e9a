#pragma once

#include "messages/DeviceIdentityMessage.h"

#include <string>

namespace Quintrel {

// "locate": asks a device to show where it is, for "timeout" seconds; the
// reply echoes the timeout and carries the device's identity.
class QNTL_API Locate : public DeviceIdentityMessage {
public:
    Locate();
    std::string CommandName() const override { return "locate"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new Locate; }

    // Fills from a discovery locate record (guid, mac, name texts and a
    // signed 64-bit timeout); "ip" and "port" stay as they are.
    template <class LocateRecord>
    void SetDeviceParameters(const LocateRecord& record, bool isReply)
    {
        SetIsReply(isReply);
        SetParameter("guid", record.guid.c_str());
        SetParameter("mac", record.mac.c_str());
        SetParameter("name", record.name.c_str());
        SetParameter("timeout", std::to_string(static_cast<long long>(record.timeout)).c_str());
    }

    static const char* const* Names();
};

} // namespace Quintrel
