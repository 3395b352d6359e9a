#pragma once

#include "messages/MultiSetGetWorker.h"

namespace Quintrel {

// "subscribe": attaches the sender to parameter paths. Subscriptions are
// never compared by structure, so the check is off.
class QNTL_API Subscribe : public MultiSetGetWorker {
public:
    Subscribe() : MultiSetGetWorker(false) {}
    std::string CommandName() const override { return "subscribe"; }
    MultiSetGetWorker* Factory() const override { return new Subscribe(); }
};

} // namespace Quintrel
