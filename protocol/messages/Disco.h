#pragma once

#include "messages/InOrderMessage.h"

namespace Quintrel {

// "disco": find devices and ask for their description. A request names the
// wanted parameters in "params" (their values are not sent) and may carry
// the UDP "replyport"; a reply carries one typed member per parameter.
class QNTL_API Disco : public InOrderMessage {
public:
    Disco();
    Disco(const Disco&) = default;
    Disco& operator=(const Disco&) = default;

    std::string CommandName() const override { return "disco"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new Disco; }
    // Any message of the word "disco" has our structure.
    bool CompareStructure(const Message& other) const override;

    static const char* const* Names();
};

} // namespace Quintrel
