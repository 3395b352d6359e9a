#pragma once

#include "messages/SubscribePollWorker.h"

namespace Quintrel {

// "poll": asks for (or delivers) the current values of one named subscription.
class QNTL_API PollSubscription : public SubscribePollWorker {
public:
    PollSubscription();
    std::string CommandName() const override { return "poll"; }
    Message* Instantiate() const override { return new PollSubscription(); }
    // Same subscription: both without a name, or the same name in any case.
    bool CompareStructure(const Message& other) const override;
};

} // namespace Quintrel
