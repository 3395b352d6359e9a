#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "goodbye": Announces that the sender closes the connection; "reason" says why.
class QNTL_API Goodbye : public FixedOrderMessage {
public:
    Goodbye();
    std::string CommandName() const override { return "goodbye"; }
    Message* Instantiate() const override { return new Goodbye; }

    static const char* const* Names();
};

} // namespace Quintrel
