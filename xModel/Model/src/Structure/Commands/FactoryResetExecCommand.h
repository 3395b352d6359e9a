#pragma once

#include "Structure/Commands/PresetExecCommandBase.h"
#include "Types/Export.h"

namespace XModel {

class ModelRoot;

// "reset" (String level) -> String: asks every object of the device's tree
// for a factory reset of the level and answers with the preset reply
// "Factory reset success" or "Factory reset failed", the root's message as
// its version. The caller needs the right to write the top object, which
// lists the command.
class XMODEL_API FactoryResetExecCommand : public PresetExecCommandBase {
public:
    explicit FactoryResetExecCommand(ModelRoot* owner);

    bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;

private:
    ModelRoot* root_;
};

} // namespace XModel
