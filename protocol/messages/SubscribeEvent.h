#pragma once

#include "messages/EventWorker.h"

namespace Quintrel {

// "subscribeevent": Subscribes the sender to the events of "path".
class QNTL_API SubscribeEvent : public EventWorker {
public:
    std::string CommandName() const override { return "subscribeevent"; }
    Message* Instantiate() const override { return new SubscribeEvent; }
};

} // namespace Quintrel
