#pragma once

#include "logic/LogicObject.h"

namespace XModel {

// Combines the on/off states of all inputs into one level written to all
// outputs. Every input is read, also once the result can no longer change.
class XMODEL_API LogicGateObject : public LogicObject {
public:
    enum class Rule { And, Nand, Or, Nor, Xor, Not };

    LogicGateObject(Rule rule, std::string classId) : LogicObject(std::move(classId)), rule_(rule) {}
    LogicGateObject(Rule rule, std::uint32_t objectId, std::string classId, const std::string& name)
        : LogicObject(objectId, std::move(classId), name), rule_(rule)
    {
    }

    int execute() override;

private:
    Rule rule_;
};

template <LogicGateObject::Rule R>
class LogicGate final : public LogicGateObject {
public:
    explicit LogicGate(std::string classId) : LogicGateObject(R, std::move(classId)) {}
    LogicGate(std::uint32_t objectId, std::string classId, const std::string& name)
        : LogicGateObject(R, objectId, std::move(classId), name)
    {
    }
};

using LogicAndObject = LogicGate<LogicGateObject::Rule::And>;
using LogicNandObject = LogicGate<LogicGateObject::Rule::Nand>;
using LogicOrObject = LogicGate<LogicGateObject::Rule::Or>;
using LogicNorObject = LogicGate<LogicGateObject::Rule::Nor>;
using LogicXorObject = LogicGate<LogicGateObject::Rule::Xor>;
using LogicNotObject = LogicGate<LogicGateObject::Rule::Not>;

} // namespace XModel
