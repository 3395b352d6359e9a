#pragma once

#include "messages/MultiSetGetWorker.h"

namespace Quintrel {

// "get": reads any number of parameters and attributes in one line.
class QNTL_API MultiGetValue : public MultiSetGetWorker {
public:
    explicit MultiGetValue(bool structureCheck = true) : MultiSetGetWorker(structureCheck) {}
    std::string CommandName() const override { return "get"; }
    MultiSetGetWorker* Factory() const override { return new MultiGetValue(true); }
};

} // namespace Quintrel
