/*
 * Runs a text preset command as one call on the interface its owner hands out and packs the
 * outcome into a reply string. The constructor and execute() read the same table row, which gives
 * a command its word, its declared arguments and its status text. execute() turns the arguments
 * into strings, checks write access, fetches the commands from the owner and lets run() settle the
 * argument form and dispatch. The boolean that comes back decides the wording of the status and
 * whether a version goes into the reply.
 */
#include "Presets/PresetExecCommands.h"

#include "Structure/Object/ModelObject.h"
#include "Presets/IPresetCommands.h"

#include <array>

namespace XModel {
namespace {

struct CommandRow {
    const char* word;
    const char* status;
    std::vector<const char*> arguments;
};

// Must stand above kCommands, whose rows copy this list while they are initialised.
const std::vector<const char*> kPresetArguments = {"preset type", "group name", "preset name"};

// Row order has to match the Operation enumerators, since rowOf() indexes by their value: Store is
// 1 and finds "update".
const std::array<CommandRow, 7> kCommands = {{
    {"recall", "Preset recall", kPresetArguments},
    {"update", "Preset update", kPresetArguments},
    {"new", "Preset new", kPresetArguments},
    {"delete", "Preset delete", kPresetArguments},
    {"rename", "Preset rename", {"preset type", "group name", "preset name", "preset newname"}},
    {"send", "Preset send", {"presets"}},
    {"receive", "Preset receive", {"presets"}},
}};

const CommandRow& rowOf(PresetCommandExecBase::Operation operation)
{
    return kCommands[static_cast<std::size_t>(operation)];
}

bool withoutGroups(const std::string& type) { return type == "Local" || type == "System" || type == "Speaker"; }

} // namespace

PresetCommandExecBase::PresetCommandExecBase(ModelObject* owner, Operation operation)
    : PresetExecCommandBase(owner), operation_(operation)
{
    const CommandRow& row = rowOf(operation);
    setName(row.word);
    for (const char* argument : row.arguments)
        addArgument(argument, TypeString);
    setResultType(TypeString);
}

std::string PresetCommandExecBase::stringArgument(const std::string& name, const std::vector<AnyValue>& arguments) const
{
    return argument<MString>(arguments, name);
}

bool PresetCommandExecBase::run(const IPresetCommandSource& source, IPresetCommands& commands,
                                const std::vector<std::string>& values, std::string& version, std::string& presets,
                                const GlobalAddress& address) const
{
    if (operation_ == Operation::Send || operation_ == Operation::Receive) {
        if (values.size() != 1)
            return false;
        std::string expected = source.expectedVersion();
        if (operation_ == Operation::Send)
            return commands.sendPresets(values[0], expected, presets, address);
        return commands.receivePresets(values[0], expected, version, address);
    }
    // The full form carries the group; the types without groups may leave
    // it out.
    const std::size_t full = operation_ == Operation::Rename ? 4 : 3;
    std::vector<std::string> v = values;
    // A missing group is filled in as empty: a rename of {"Local", "A", "B"} has 3 of 4 values and
    // becomes {"Local", "", "A", "B"}. {"Scene", "A", "B"} is refused, as Scene needs its group.
    if (v.size() == full - 1 && !v.empty() && withoutGroups(v[0]))
        v.insert(v.begin() + 1, std::string());
    else if (v.size() != full)
        return false;
    switch (operation_) {
    case Operation::Recall: return commands.recallPreset(v[0], v[1], v[2], address);
    case Operation::Store: return commands.storePreset(v[0], v[1], v[2], version, address);
    case Operation::Add: return commands.addPreset(v[0], v[1], v[2], version, address);
    case Operation::Delete: return commands.deletePreset(v[0], v[1], v[2], version, address);
    case Operation::Rename: return commands.renamePreset(v[0], v[1], v[2], v[3], version, address);
    default: return false;
    }
}

bool PresetCommandExecBase::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                    const GlobalAddress& address)
{
    std::vector<std::string> values;
    values.reserve(arguments.size());
    // A value that is not a string throws here, before the access check and before any command
    // runs.
    for (const AnyValue& value : arguments)
        values.push_back(value.as<MString>());
    ModelObject* owner = getOwner();
    auto* source = dynamic_cast<IPresetCommandSource*>(owner);
    std::string version;
    std::string presets;
    bool done = false;
    if (source != nullptr) {
        requireWrite(*owner, address);
        IPresetCommands* commands = source->presetCommandsFor(address);
        // An owner that hands out no commands leaves done false, which ends in an ordinary
        // "failed" reply.
        done = commands != nullptr && run(*source, *commands, values, version, presets, address);
        // A change answers with the version it made; a recall or a send
        // changes nothing.
        if (done && operation_ != Operation::Recall && operation_ != Operation::Send)
            version = source->changedVersion();
    }
    const CommandRow& row = rowOf(operation_);
    const std::string status = std::string(row.status) + (done ? " success" : " failed");
    // A failure blanks the version, while presets is passed on whenever its text is not empty.
    result = AnyValue(MString(makeReply(status, done ? version : std::string(), presets.empty() ? nullptr : &presets)));
    return done;
}

} // namespace XModel
