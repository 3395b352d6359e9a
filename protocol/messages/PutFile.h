#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "putfile": Begins ("state" "begin") or ends ("end") sending a file to the peer.
class QNTL_API PutFile : public FixedOrderMessage {
public:
    PutFile();
    std::string CommandName() const override { return "putfile"; }
    // Counts go out as JSON numbers, everything else as strings.
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new PutFile; }

    static const char* const* Names();
};

} // namespace Quintrel
