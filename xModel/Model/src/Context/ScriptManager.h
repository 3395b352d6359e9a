#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>

namespace XModel {

// Where a script finds the variables of the members around it.
class XMODEL_API ScriptVariableSource {
public:
    virtual ~ScriptVariableSource() = default;
    virtual bool getVariable(const std::string& name, AnyValue& value) const = 0;
};

// The one evaluator of the scripts of class descriptions (conditions,
// property scripts). Scripts come from class files and model streams, so
// only the context's sandboxed manager runs them; no other code evaluates
// them.
class XMODEL_API ScriptManager {
public:
    virtual ~ScriptManager() = default;
    // The expression's number; the fallback when it fails or gives neither a
    // number nor a Boolean (which counts as 1 or 0).
    virtual double evaluateNumber(const std::string& expression, const ScriptVariableSource* variables,
                                  double fallback) = 0;
    virtual std::string evaluateText(const std::string& expression, const ScriptVariableSource* variables) = 0;
};

} // namespace XModel
