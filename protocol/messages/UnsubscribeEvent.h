#pragma once

#include "messages/EventWorker.h"

namespace Quintrel {

// "unsubscribeevent": Unsubscribes the sender to the events of "path".
class QNTL_API UnsubscribeEvent : public EventWorker {
public:
    std::string CommandName() const override { return "unsubscribeevent"; }
    Message* Instantiate() const override { return new UnsubscribeEvent; }
};

} // namespace Quintrel
