#pragma once

#include "logic/LogicObject.h"

#include <cstdint>
#include <string>

namespace XModel {

// Counts rising edges of "in" from pass to pass and switches "out" on at
// the target count; "reset" is a level that holds the count at 0.
class XMODEL_API LogicCounterTriggerObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    int execute() override;
    bool isInputOn(const std::string& name) const;

private:
    std::int32_t count_ = 0;
    std::int32_t target_ = 1;
    bool previous_ = false;
};

// A binary counter or a one-hot shift register of 1 to 32 bits that steps
// on every change of "in" above 0.5 and shows its bits on the output ports.
class XMODEL_API LogicCounterShifterObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    int execute() override;

    std::uint32_t value() const { return value_; }

private:
    std::int32_t width_ = 8;
    std::int8_t mode_ = 0;
    bool direction_ = false;
    std::uint32_t value_ = 0;
    std::uint32_t mask_ = 0xFF;
};

} // namespace XModel
