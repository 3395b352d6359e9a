#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>

struct lua_State;

namespace XModel {

// Answers the names that class-file expressions use: model objects, class
// members, expansion scopes, bindings. A name the context does not know is
// asked of its parent, and so on outward.
//
// The context owns the Lua state its expressions run in, made by the first
// evaluation and closed with the context; a copy starts without one.
// Evaluations in one context must not overlap in time.
class XMODEL_API ScriptVariableContext {
public:
    ScriptVariableContext() = default;
    ScriptVariableContext(const ScriptVariableContext&) {}
    ScriptVariableContext& operator=(const ScriptVariableContext&) { return *this; }
    virtual ~ScriptVariableContext();

    virtual bool getVariable(const std::string& name, AnyValue& value) const;
    // The model path a name stands for ("pathof_" names).
    virtual bool getVariablePath(const std::string& name, std::string& path) const;
    virtual const ScriptVariableContext* getParent() const;

private:
    friend class ScriptManager;
    friend class PreparedExpression;
    mutable lua_State* state_ = nullptr;
};

// The evaluator of class-file expressions, as the members of a class see it.
class XMODEL_API ScriptInterpreter {
public:
    // A number, Boolean or string result as text; `text` unchanged otherwise.
    virtual void evaluateString(const std::string& expression, const ScriptVariableContext* context,
                                std::string& text) = 0;
    // A number (or a string that reads as one), a Boolean as 1 or 0; the
    // fallback otherwise.
    virtual double evaluateNumber(const std::string& expression, const ScriptVariableContext* context,
                                  double fallback) = 0;
    // A string to `text` (false), a number or Boolean to `number` (true);
    // false with both unchanged otherwise.
    virtual bool evaluate(const std::string& expression, const ScriptVariableContext* context, std::string& text,
                          double& number) = 0;

protected:
    ~ScriptInterpreter() = default;
};

} // namespace XModel
