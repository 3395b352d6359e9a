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
    // The form this library writes ({"blockno":N,"data":"..."}) is read
    // without a JSON parser, since blocks carry most of a transfer's bytes;
    // every other body takes the common way.
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new BlockTransfer; }

    static const char* const* Names();
};

} // namespace Quintrel
