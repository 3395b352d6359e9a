#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "setverificationcode": provision, change or clear a device's
// verification code. "current" and "new" carry Base64 texts; a request
// always carries "new", as null when the code is to be cleared.
class QNTL_API SetVerificationCode : public FixedOrderMessage {
public:
    SetVerificationCode();
    std::string CommandName() const override { return "setverificationcode"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new SetVerificationCode; }

    static const char* const* Names();
};

} // namespace Quintrel
