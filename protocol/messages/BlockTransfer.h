#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "block": One block of a file transfer: "blockno" and the block's Base64 "data".
class QNTL_API BlockTransfer : public FixedOrderMessage {
public:
    BlockTransfer();
    std::string CommandName() const override { return "block"; }
    // Counts go out as JSON numbers, everything else as strings.
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new BlockTransfer; }

    static const char* const* Names();
};

} // namespace Quintrel
