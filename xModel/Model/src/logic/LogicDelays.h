#pragma once

#include "logic/LogicObject.h"

#include <cstdint>

namespace XModel {

// On-delay and off-delay in steps of 100 ms of tick time: the pass sees the
// edge, the tick runs the timer and writes the outputs when it expires.
class XMODEL_API LogicDelayObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void tick(std::uint32_t milliseconds) override;
    int execute() override;

private:
    std::int32_t onDelay_ = 0;
    std::int32_t offDelay_ = 0;
    std::int32_t elapsed_ = 0;
    bool previous_ = false;
    bool target_ = false;
    bool idle_ = true;
    LogicContainer* container_ = nullptr;
};

// The same timed in whole seconds by the steady clock.
class XMODEL_API LogicTimedDelayObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void tick(std::uint32_t milliseconds) override;
    int execute() override;

private:
    std::int32_t onDelay_ = 0;
    std::int32_t offDelay_ = 0;
    std::int64_t start_ = 0;
    bool previous_ = false;
    bool target_ = false;
    bool idle_ = true;
    LogicContainer* container_ = nullptr;
};

// On a rising edge waits the delay, then emits one pulse of the width.
// Modes: 0 ignores edges while running, 1 retriggers, 2 aborts on a fall.
class XMODEL_API LogicSinglePulseTriggerObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void tick(std::uint32_t milliseconds) override;
    int execute() override;

private:
    void start();

    std::int32_t width_ = 0;
    std::int32_t delay_ = 0;
    std::int32_t elapsed_ = 0;
    bool previous_ = false;
    bool high_ = false;
    std::int8_t mode_ = 0;
    bool idle_ = true;
    LogicContainer* container_ = nullptr;
};

} // namespace XModel
