#pragma once

#include "Structure/Commands/PresetExecCommandBase.h"
#include "Types/Export.h"

#include <string>
#include <vector>

namespace XModel {

class IPresetCommands;
class IPresetCommandSource;

// The preset commands of the presets object, answered with a preset reply.
// The caller needs the right to write the owner before anything runs; the
// owner hands out the commands to run and the versions around them.
class XMODEL_API PresetCommandExecBase : public PresetExecCommandBase {
public:
    enum class Operation { Recall, Store, Add, Delete, Rename, Send, Receive };

    PresetCommandExecBase(ModelObject* owner, Operation operation);

    bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;

protected:
    // The text of the value at the declared position of `name`.
    std::string stringArgument(const std::string& name, const std::vector<AnyValue>& arguments) const;

private:
    bool run(const IPresetCommandSource& source, IPresetCommands& commands, const std::vector<std::string>& values,
             std::string& version, std::string& presets, const GlobalAddress& address) const;

    Operation operation_;
};

// One preset command of the presets object as an exec command.
template <PresetCommandExecBase::Operation operation>
class XMODEL_API PresetOperationExecCommand : public PresetCommandExecBase {
public:
    explicit PresetOperationExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, operation) {}
};

// "recall", "update", "new", "delete" (preset type, group name, preset
// name; or type and name for the types without groups).
using PresetRecallExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Recall>;
using PresetStoreExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Store>;
using PresetAddExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Add>;
using PresetDeleteExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Delete>;
// "rename": as above with "preset newname" last.
using PresetRenameExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Rename>;
// "send" (presets): a collection request, answered with the collection.
using PresetSendExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Send>;
// "receive" (presets): a collection document to store.
using PresetReceiveExecCommand = PresetOperationExecCommand<PresetCommandExecBase::Operation::Receive>;

} // namespace XModel
