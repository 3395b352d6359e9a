#pragma once

#include "messages/MultiSetGetWorker.h"

namespace Quintrel {

// "publish": delivers changed values to a subscriber; as a reply it carries
// only the names.
class QNTL_API MultiPublishValue : public MultiSetGetWorker {
public:
    explicit MultiPublishValue(bool structureCheck = true) : MultiSetGetWorker(structureCheck) {}
    std::string CommandName() const override { return "publish"; }
    MultiSetGetWorker* Factory() const override { return new MultiPublishValue(true); }
};

} // namespace Quintrel
