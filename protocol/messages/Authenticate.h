#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "authenticate": proves knowledge of a device's verification code. The
// request carries "code" (see AuthenticationCode), the reply "error" when
// the code was refused.
class QNTL_API Authenticate : public FixedOrderMessage {
public:
    Authenticate();
    std::string CommandName() const override { return "authenticate"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new Authenticate; }

    static const char* const* Names();
};

} // namespace Quintrel
