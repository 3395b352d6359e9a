#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "deletefile": deletes the file at "path". A request needs its path: it is
// not written without one and is refused without one ("Path is required").
class QNTL_API DelFile : public FixedOrderMessage {
public:
    DelFile();
    std::string CommandName() const override { return "deletefile"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new DelFile; }

    static const char* const* Names();
};

} // namespace Quintrel
