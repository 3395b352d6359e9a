#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "getfile": Begins ("state" "begin") or ends ("end") fetching a file from the peer.
class QNTL_API GetFile : public FixedOrderMessage {
public:
    GetFile();
    std::string CommandName() const override { return "getfile"; }
    // Counts go out as JSON numbers, everything else as strings.
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new GetFile; }

    static const char* const* Names();
};

} // namespace Quintrel
