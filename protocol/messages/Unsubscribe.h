#pragma once

#include "messages/MultiSetGetWorker.h"

namespace Quintrel {

// "unsubscribe": detaches the sender from parameter paths (an empty body
// detaches from all).
class QNTL_API Unsubscribe : public MultiSetGetWorker {
public:
    Unsubscribe() : MultiSetGetWorker(false) {}
    std::string CommandName() const override { return "unsubscribe"; }
    MultiSetGetWorker* Factory() const override { return new Unsubscribe(); }
};

} // namespace Quintrel
