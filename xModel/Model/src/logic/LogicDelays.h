#pragma once

#include "logic/LogicObject.h"

#include <cstdint>

namespace XModel {

// Edge detection shared by the two delays: the pass sees the edge and
// starts or cancels the timer, the tick asks whether it expired and then
// writes the target level and asks for a pass.
class XMODEL_API LogicDelayBase : public LogicObject {
public:
    using LogicObject::LogicObject;

    void tick(std::uint32_t milliseconds) override;
    bool needsTicks() const override { return true; }
    int execute() override;

protected:
    void setUp(std::int32_t onDelay, std::int32_t offDelay);
    std::int32_t delay() const { return target_ ? onDelay_ : offDelay_; }
    virtual void startTimer() = 0;
    virtual void cancelTimer() = 0;
    virtual bool expired(std::uint32_t milliseconds) = 0;

    LogicContainer* container_ = nullptr;

private:
    std::int32_t onDelay_ = 0;
    std::int32_t offDelay_ = 0;
    bool previous_ = false;
    bool target_ = false;
    bool idle_ = true;
};

// On-delay and off-delay in steps of 100 ms of tick time.
class XMODEL_API LogicDelayObject : public LogicDelayBase {
public:
    using LogicDelayBase::LogicDelayBase;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;

private:
    void startTimer() override {}
    void cancelTimer() override { elapsed_ = 0; }
    bool expired(std::uint32_t milliseconds) override;

    std::int32_t elapsed_ = 0;
};

// The same timed in whole seconds by the steady clock.
class XMODEL_API LogicTimedDelayObject : public LogicDelayBase {
public:
    using LogicDelayBase::LogicDelayBase;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;

private:
    void startTimer() override;
    void cancelTimer() override { start_ = 0; }
    bool expired(std::uint32_t milliseconds) override;

    std::int64_t start_ = 0;
};

// On a rising edge waits the delay, then emits one pulse of the width.
// Modes: 0 ignores edges while running, 1 retriggers, 2 aborts on a fall.
class XMODEL_API LogicSinglePulseTriggerObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void tick(std::uint32_t milliseconds) override;
    bool needsTicks() const override { return true; }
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
