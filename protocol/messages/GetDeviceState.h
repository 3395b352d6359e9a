#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "getdevicestate": Asks for the device's state text.
class QNTL_API GetDeviceState : public FixedOrderMessage {
public:
    GetDeviceState();
    std::string CommandName() const override { return "getdevicestate"; }
    Message* Instantiate() const override { return new GetDeviceState; }

    static const char* const* Names();
};

} // namespace Quintrel
