#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "freespace": Asks for the free space of the storage that holds "path".
class QNTL_API FreeSpace : public FixedOrderMessage {
public:
    FreeSpace();
    std::string CommandName() const override { return "freespace"; }
    Message* Instantiate() const override { return new FreeSpace; }

    static const char* const* Names();
};

} // namespace Quintrel
