#pragma once

#include "messages/SubscribePollWorker.h"

namespace Quintrel {

// "subscribepoll": sets up a named, polled subscription on target paths.
class QNTL_API SubscribePoll : public SubscribePollWorker {
public:
    SubscribePoll();
    std::string CommandName() const override { return "subscribepoll"; }
    Message* Instantiate() const override { return new SubscribePoll(); }
};

} // namespace Quintrel
