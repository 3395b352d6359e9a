/*
 * Answers the interpreter's three evaluation calls from two public maps keyed by the exact
 * expression text. A test fills the maps, lets the code under test run, then reads back the logged
 * expressions and the last variable context. The log entry is made before the lookup, so an
 * expression with no answer is logged too.
 */
#pragma once

#include "Scripting/ScriptVariableContext.h"

#include <map>
#include <string>
#include <vector>

namespace XModel::testsupport {

// Stands in for the sandboxed script manager: records every expression it
// is asked for and answers from its tables, runs nothing.
class RecordingScriptManager : public ScriptInterpreter {
public:
    virtual ~RecordingScriptManager() = default;

    double evaluateNumber(const std::string& expression, const ScriptVariableContext* variables,
                          double fallback) override
    {
        record(expression, variables);
        const auto it = numbers.find(expression);
        return it == numbers.end() ? fallback : it->second;
    }

    void evaluateString(const std::string& expression, const ScriptVariableContext* variables,
                        std::string& text) override
    {
        record(expression, variables);
        if (const auto it = texts.find(expression); it != texts.end())
            text = it->second;
    }

    // Numbers win when an expression is in both maps. A text match fills text but still returns
    // false, and without a match both outputs keep what the caller put in them.
    bool evaluate(const std::string& expression, const ScriptVariableContext* variables, std::string& text,
                  double& number) override
    {
        record(expression, variables);
        if (const auto it = numbers.find(expression); it != numbers.end()) {
            number = it->second;
            return true;
        }
        if (const auto it = texts.find(expression); it != texts.end())
            text = it->second;
        return false;
    }

    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<std::string> asked;
    // Just the pointer is kept, so it may be followed only while the caller's context lives.
    const ScriptVariableContext* lastVariables = nullptr;

private:
    void record(const std::string& expression, const ScriptVariableContext* variables)
    {
        asked.push_back(expression);
        lastVariables = variables;
    }
};

} // namespace XModel::testsupport
