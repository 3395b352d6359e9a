#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "mkdir": Creates a folder.
class QNTL_API MKDIR : public FixedOrderMessage {
public:
    MKDIR();
    std::string CommandName() const override { return "mkdir"; }
    Message* Instantiate() const override { return new MKDIR; }

    static const char* const* Names();
};

} // namespace Quintrel
