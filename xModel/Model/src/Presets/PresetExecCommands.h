#pragma once

#include "Structure/PresetExecCommandBase.h"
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

// "recall", "update", "new", "delete" (preset type, group name, preset
// name; or type and name for the types without groups).
class XMODEL_API PresetRecallExecCommand : public PresetCommandExecBase {
public:
    explicit PresetRecallExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Recall) {}
};
class XMODEL_API PresetStoreExecCommand : public PresetCommandExecBase {
public:
    explicit PresetStoreExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Store) {}
};
class XMODEL_API PresetAddExecCommand : public PresetCommandExecBase {
public:
    explicit PresetAddExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Add) {}
};
class XMODEL_API PresetDeleteExecCommand : public PresetCommandExecBase {
public:
    explicit PresetDeleteExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Delete) {}
};
// "rename": as above with "preset newname" last.
class XMODEL_API PresetRenameExecCommand : public PresetCommandExecBase {
public:
    explicit PresetRenameExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Rename) {}
};
// "send" (presets): a collection request, answered with the collection.
class XMODEL_API PresetSendExecCommand : public PresetCommandExecBase {
public:
    explicit PresetSendExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Send) {}
};
// "receive" (presets): a collection document to store.
class XMODEL_API PresetReceiveExecCommand : public PresetCommandExecBase {
public:
    explicit PresetReceiveExecCommand(ModelObject* owner) : PresetCommandExecBase(owner, Operation::Receive) {}
};

} // namespace XModel
