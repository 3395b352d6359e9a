#include "Structure/Commands/FactoryResetExecCommand.h"

#include "Structure/Devices/ModelRoot.h"

namespace XModel {

namespace {
constexpr std::int32_t kTextArgumentType = 9;
} // namespace

FactoryResetExecCommand::FactoryResetExecCommand(ModelRoot* owner) : PresetExecCommandBase(owner), root_(owner)
{
    setName("reset");
    addArgument("level", kTextArgumentType);
    setResultType(kTextArgumentType);
}

bool FactoryResetExecCommand::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                      const GlobalAddress& address)
{
    std::string level;
    if (arguments.size() == 1)
        level = argument<MString>(arguments, "level");
    // The root answers every access in its own favour: the right that
    // counts is the one on the top object, where the command is listed.
    requireWrite(root_->getRootObject(), address);
    std::string message;
    const bool done = root_->factoryReset(level, message);
    result = AnyValue(MString(makeReply(done ? "Factory reset success" : "Factory reset failed", message)));
    return done;
}

} // namespace XModel
