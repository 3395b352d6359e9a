#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "rmdir": Removes a folder.
class QNTL_API RMDIR : public FixedOrderMessage {
public:
    RMDIR();
    std::string CommandName() const override { return "rmdir"; }
    Message* Instantiate() const override { return new RMDIR; }

    static const char* const* Names();
};

} // namespace Quintrel
