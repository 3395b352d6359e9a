/*
 * Counts pulses up to a target, and steps a register whose bits appear at the output ports. The
 * counter samples its inputs in execute(), so an edge is a difference between two passes. The
 * register moves in onParameterChanged(), and its execute() only writes out the bits.
 */
#include "logic/LogicCounters.h"

#include "Log/Log.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

void LogicCounterTriggerObject::initialize(CreationContext* creation, MemberInfo& info,
                                           const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    if (hasAttribute("Count"))
        target_ = attributeAsInt(getAttributeId("Count"));
}

bool LogicCounterTriggerObject::isInputOn(const std::string& name) const
{
    return isOn(findParameter(name, kAdministratorAddress).getNormalized(kAdministratorAddress, {.notifyRead = true}));
}

int LogicCounterTriggerObject::execute()
{
    const bool in = isInputOn("in");
    const bool reset = isInputOn("reset");
    // Reset wins over a pulse in the same pass.
    if (reset) {
        count_ = 0;
        setParameter("out", AnyValue(0.0));
    } else if (!previous_ && in && count_ < target_) {
        // The output is written once, when the target is reached. With a target of 3 the third
        // pulse sets it, and later pulses are ignored until a reset.
        if (++count_ == target_)
            setParameter("out", AnyValue(1.0));
    }
    // Kept during a reset too, so an input that rose then and stays on is not counted afterwards.
    previous_ = in;
    return 0;
}

void LogicCounterShifterObject::initialize(CreationContext* creation, MemberInfo& info,
                                           const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    const std::int32_t width = attributeAsInt(0x8000);
    mode_ = attributeAsByte(0x8001);
    // A register has 1 to 32 bits; any other width would shift by a
    // negative count or past the word.
    if (width < 1 || width > 32)
        Log::globalMessage(Log::Warning, "LogicCounterShifter").stream()
            << "Width " << width << " of " << getName() << " refused; it keeps " << width_ << " bits";
    else
        width_ = width;
    // Shifting a 32-bit value by 32 is undefined, hence the separate full mask. A width of 4 gives
    // 15.
    mask_ = width_ == 32 ? 0xFFFFFFFFu : (1u << width_) - 1u;
}

void LogicCounterShifterObject::onParameterChanged(ParameterBase& parameter, bool changed,
                                                   const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    // A repeated value must not step the register again.
    if (!changed)
        return;
    const std::string name = parameter.getName();
    const bool high = isOn(parameter.getNormalized(kAdministratorAddress, {.notifyRead = true}));
    if (name == "in") {
        if (!high)
            return;
        if (mode_ == 0) {
            // The mask makes the count wrap: with 4 bits, 15 steps up to 0 and 0 steps down to 15.
            value_ = (direction_ ? value_ - 1u : value_ + 1u) & mask_;
        } else if (!direction_) {
            value_ = (value_ << 1) & mask_;
            // The bit has left the top, so it comes in again at the bottom: with 4 bits, 8 becomes
            // 1.
            if (value_ == 0)
                value_ = 1;
        } else {
            value_ = (value_ >> 1) & mask_;
            if (value_ == 0)
                value_ = 1u << (width_ - 1);
        }
    } else if (name == "reset") {
        if (high)
            value_ = mode_ == 0 ? 0u : 1u;
    } else if (name == "direction") {
        direction_ = high;
    }
}

// The first output port gets the lowest bit, so a value of 5 gives 1, 0, 1.
int LogicCounterShifterObject::execute()
{
    std::uint32_t bit = 1;
    for (const ModelObjectPort& port : getOutputPorts()) {
        setParameter(port.name, AnyValue((value_ & bit) != 0 ? 1.0 : 0.0));
        bit <<= 1;
    }
    return 0;
}

} // namespace XModel
