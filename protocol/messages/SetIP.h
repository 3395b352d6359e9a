#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "setip": changes the network settings of the interface with "mac".
// "dhcp" goes out as a JSON boolean, everything else as strings; it is read
// back with the common reader ("true" or "false").
class QNTL_API SetIP : public FixedOrderMessage {
public:
    SetIP();
    std::string CommandName() const override { return "setip"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new SetIP; }

    static const char* const* Names();
};

} // namespace Quintrel
