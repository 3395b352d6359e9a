#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "starttls": switch a TCP connection to TLS. Only a refusing reply carries
// anything ("error").
class QNTL_API StartTLS : public FixedOrderMessage {
public:
    StartTLS();
    std::string CommandName() const override { return "starttls"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new StartTLS; }

    static const char* const* Names();
};

} // namespace Quintrel
