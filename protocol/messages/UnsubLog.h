#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "unsublog": ends a log subscription; the generic body carries at most
// "error".
class QNTL_API UnsubLog : public FixedOrderMessage {
public:
    UnsubLog();
    std::string CommandName() const override { return "unsublog"; }
    Message* Instantiate() const override { return new UnsubLog(); }
};

} // namespace Quintrel
