#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "error": The reply of a request that could not be delivered or processed; "message" holds the text.
class QNTL_API ErrorReply : public FixedOrderMessage {
public:
    ErrorReply();
    std::string CommandName() const override { return "error"; }
    Message* Instantiate() const override { return new ErrorReply; }

    static const char* const* Names();
};

} // namespace Quintrel
