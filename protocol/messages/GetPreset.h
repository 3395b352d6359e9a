#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "getpresetinfo": Asks for the preset information of the device.
class QNTL_API GetPreset : public FixedOrderMessage {
public:
    GetPreset();
    std::string CommandName() const override { return "getpresetinfo"; }
    Message* Instantiate() const override { return new GetPreset; }

    static const char* const* Names();
};

} // namespace Quintrel
