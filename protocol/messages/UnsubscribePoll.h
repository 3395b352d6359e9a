#pragma once

#include "messages/SubscribePollWorker.h"

namespace Quintrel {

// "unsubscribepoll": ends a named, polled subscription.
class QNTL_API UnsubscribePoll : public SubscribePollWorker {
public:
    UnsubscribePoll();
    std::string CommandName() const override { return "unsubscribepoll"; }
    Message* Instantiate() const override { return new UnsubscribePoll(); }
};

} // namespace Quintrel
