#pragma once

#include "messages/MultiSetGetWorker.h"

namespace Quintrel {

// "set": writes any number of parameters and attributes in one line.
class QNTL_API MultiSetValue : public MultiSetGetWorker {
public:
    explicit MultiSetValue(bool structureCheck = true) : MultiSetGetWorker(structureCheck) {}
    std::string CommandName() const override { return "set"; }
    MultiSetGetWorker* Factory() const override { return new MultiSetValue(true); }
};

} // namespace Quintrel
