/*
 * Delays a level or forms a pulse in two halves that share their state: execute() compares the
 * input with previous_ and starts or cancels a run, and tick() watches the time and writes the
 * level that was waited for. idle_ tells whether a run is in progress. A tick that writes outputs
 * also requests a pass of the container, so that the new level is taken up.
 */
#include "logic/LogicDelays.h"

#include "logic/LogicContainer.h"

#include <cstdint>

namespace XModel {

void LogicDelayBase::setUp(std::int32_t onDelay, std::int32_t offDelay)
{
    onDelay_ = onDelay;
    offDelay_ = offDelay;
    container_ = parentContainer();
    // An input that is already on here is not a rise for the first pass.
    previous_ = lastInputOn();
}

int LogicDelayBase::execute()
{
    const bool in = lastInputOn();
    if (idle_) {
        if (!previous_ && in) {
            startTimer();
            idle_ = false;
            // A rise clears the outputs at once, while a fall leaves them as they are until the
            // off delay is over.
            writeOutputs(0.0);
            target_ = true;
        } else if (previous_ && !in) {
            startTimer();
            target_ = false;
            idle_ = false;
        }
    } else if (in != previous_) {
        // The input turned back before the time was up: the run ends, and this change starts no
        // run of its own.
        idle_ = true;
        cancelTimer();
    }
    previous_ = in;
    return 0;
}

void LogicDelayBase::tick(std::uint32_t milliseconds)
{
    LogicObject::tick(milliseconds);
    if (idle_ || !expired(milliseconds))
        return;
    // expired() picks its delay by target_, so the flip has to come after it and after the level
    // is taken.
    const bool level = target_;
    target_ = !target_;
    writeOutputs(level ? 1.0 : 0.0);
    requestPass(container_);
    idle_ = true;
}

void LogicDelayObject::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicDelayBase::initialize(creation, info, settings);
    setUp(stepsToMs(attributeAsInt(0x8000)), stepsToMs(attributeAsInt(0x8001)));
}

bool LogicDelayObject::expired(std::uint32_t milliseconds)
{
    elapsed_ = addElapsed(elapsed_, milliseconds);
    if (elapsed_ < delay())
        return false;
    elapsed_ = 0;
    return true;
}

void LogicTimedDelayObject::initialize(CreationContext* creation, MemberInfo& info,
                                       const ModelObjectSettings& settings)
{
    LogicDelayBase::initialize(creation, info, settings);
    setUp(attributeAsInt(0x8000), attributeAsInt(0x8001));
}

void LogicTimedDelayObject::startTimer() { start_ = steadyNanoseconds(container_); }

bool LogicTimedDelayObject::expired(std::uint32_t)
{
    // The division drops the fraction: 1.999 s count as 1 and do not reach a delay of 2.
    return static_cast<std::int32_t>((steadyNanoseconds(container_) - start_) / 1000000000) >= delay();
}

void LogicSinglePulseTriggerObject::initialize(CreationContext* creation, MemberInfo& info,
                                               const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    width_ = stepsToMs(attributeAsInt(0x8000));
    delay_ = stepsToMs(attributeAsInt(0x8001));
    mode_ = attributeAsByte(0x8002);
    container_ = parentContainer();
    previous_ = lastInputOn();
}

void LogicSinglePulseTriggerObject::start()
{
    idle_ = false;
    writeOutputs(0.0);
    // high_ false means the wait before the pulse, true the pulse itself; elapsed_ keeps what it
    // has counted.
    high_ = false;
}

int LogicSinglePulseTriggerObject::execute()
{
    const bool in = lastInputOn();
    const bool rising = !previous_ && in;
    switch (mode_) {
    case 0:
        if (idle_ && rising)
            start();
        break;
    case 1:
        if (rising)
            start();
        break;
    case 2:
        if (idle_) {
            if (rising)
                start();
        } else if (previous_ && !in) {
            idle_ = true;
            writeOutputs(0.0);
            high_ = false;
        }
        break;
    default: break;
    }
    previous_ = in;
    return 0;
}

void LogicSinglePulseTriggerObject::tick(std::uint32_t milliseconds)
{
    LogicObject::tick(milliseconds);
    if (idle_)
        return;
    elapsed_ = addElapsed(elapsed_, milliseconds);
    if (high_) {
        if (elapsed_ < width_)
            return;
        elapsed_ = 0;
        high_ = false;
        writeOutputs(0.0);
        requestPass(container_);
        idle_ = true;
        return;
    }
    if (elapsed_ < delay_)
        return;
    elapsed_ = 0;
    high_ = true;
    writeOutputs(1.0);
    requestPass(container_);
}

} // namespace XModel
