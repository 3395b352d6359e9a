#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "fwupdate": Asks the device to enter its firmware-update mode.
class QNTL_API FirmwareUpdateMode : public FixedOrderMessage {
public:
    FirmwareUpdateMode();
    std::string CommandName() const override { return "fwupdate"; }
    Message* Instantiate() const override { return new FirmwareUpdateMode; }

    static const char* const* Names();
};

} // namespace Quintrel
