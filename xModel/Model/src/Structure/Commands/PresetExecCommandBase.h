#pragma once

#include "Structure/Commands/ExecCommand.h"
#include "Types/Export.h"

#include <string>

namespace XModel {

// The base of commands that answer with a preset reply: a compact JSON
// object with "status", "version" (when not empty) and "presets" (when
// given: as JSON when the text parses, else as the text).
class XMODEL_API PresetExecCommandBase : public ExecCommand {
public:
    using ExecCommand::ExecCommand;

protected:
    static std::string makeReply(const std::string& status, const std::string& version,
                                 const std::string* presets = nullptr);
};

} // namespace XModel
