#pragma once

#include "messages/OptionalArgsMessage.h"

namespace Quintrel {

// "reboot": Asks the device with "mac" to restart; the body may be left out.
class QNTL_API Reboot : public OptionalArgsMessage {
public:
    Reboot();
    std::string CommandName() const override { return "reboot"; }
    Message* Instantiate() const override { return new Reboot; }

    static const char* const* Names();
};

} // namespace Quintrel
