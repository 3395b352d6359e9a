#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "cancelputfile": Cancels a running file transfer.
class QNTL_API cancelPutFile : public FixedOrderMessage {
public:
    cancelPutFile();
    std::string CommandName() const override { return "cancelputfile"; }
    Message* Instantiate() const override { return new cancelPutFile; }

    static const char* const* Names();
};

} // namespace Quintrel
