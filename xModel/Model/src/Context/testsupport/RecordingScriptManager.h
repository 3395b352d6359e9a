#pragma once

#include "Context/ScriptManager.h"

#include <map>
#include <string>
#include <vector>

namespace XModel::testsupport {

// Stands in for the sandboxed script manager: records every expression it
// is asked for and answers from its tables, runs nothing.
class RecordingScriptManager : public ScriptManager {
public:
    double evaluateNumber(const std::string& expression, const ScriptVariableSource* variables,
                          double fallback) override
    {
        asked.push_back(expression);
        lastVariables = variables;
        const auto it = numbers.find(expression);
        return it == numbers.end() ? fallback : it->second;
    }

    std::string evaluateText(const std::string& expression, const ScriptVariableSource* variables) override
    {
        asked.push_back(expression);
        lastVariables = variables;
        const auto it = texts.find(expression);
        return it == texts.end() ? std::string() : it->second;
    }

    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<std::string> asked;
    const ScriptVariableSource* lastVariables = nullptr;
};

} // namespace XModel::testsupport
