/*
 * Feeds a logic container with values that come from a stored parameter, a timer or a linked
 * parameter. Each initialize caches the parent container and, where the class has settings, the
 * attributes that the later calls work from. After that, control enters through onParameterChanged
 * or tick, and the outputs are written before a pass is requested. The countdowns add up tick
 * milliseconds, while the reported pulse lengths are differences of the container's steady clock.
 */
#include "logic/LogicSources.h"

#include "Attributes/AttributeBase.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace XModel {

namespace {

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Values beyond the int32 range
// stop at its ends, since converting them directly is undefined: 3e9 gives 2147483647.
std::int32_t truncatedSourceValue(double x)
{
    // NaN compares false with both bounds, so clamp would pass it on to the cast.
    if (std::isnan(x))
        return 0;
    x = std::clamp(x, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(x);
}

// Integer division drops the part below a microsecond: 1,500 ns reads "1us".
std::string microsecondsText(std::int64_t nanoseconds) { return std::to_string(nanoseconds / 1000) + "us"; }

} // namespace

LogicSrcObject::LogicSrcObject(std::string classId) : LogicObject(std::move(classId)), own_(1, this) {}

LogicSrcObject::LogicSrcObject(std::uint32_t objectId, std::string classId, const std::string& name)
    : LogicObject(objectId, std::move(classId), name), own_(1, this)
{
}

void LogicSrcObject::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    container_ = parentContainer();
    // An absent attribute leaves the member's default, such as one state and no auto off.
    const auto read = [&](const char* name, auto&& store) {
        if (AttributeBase* a = findAttribute(name, true))
            store(truncatedSourceValue(a->getValueAsDouble()));
    };
    read("Class", [&](std::int32_t v) { kind_ = v; });
    // The attribute counts steps of 100 ms, so 30 becomes 3000 ms. A count equal to the time means
    // that no countdown is running, which is the state at the start.
    read("Auto Off", [&](std::int32_t v) { autoOffTime_ = autoOffCount_ = std::int64_t(v) * 100; });
    read("Number of States", [&](std::int32_t v) { states_ = v; });
    read("Connectors", [&](std::int32_t v) { connectors_ = v; });
    static const char* const kValueNames[] = {"Binary Value", "Continuous Value", "Multistate Value"};
    // A kind outside 0 to 2 leaves value_ null; no parameter then matches it and no outputs are
    // written.
    value_ = (kind_ >= 0 && kind_ <= 2) ? findParameter(kValueNames[kind_], true, kAdministratorAddress) : nullptr;
}

void LogicSrcObject::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    // Unchanged writes come here too, so writing the same non-zero value again restarts the
    // auto-off time.
    if (&parameter == value_)
        updateOutputs();
    // Output writes made by updateOutputs carry own_ and therefore request no pass of their own.
    // The auto-off write carries the administrator's address and does.
    if (changed && !(address == own_))
        requestPass(container_);
}

void LogicSrcObject::updateOutputs()
{
    if (value_ == nullptr || kind_ < 0)
        return;
    const auto write = [&](const std::string& name, double x) {
        if (ParameterBase* p = findParameter(name, true, kAdministratorAddress))
            p->setFromNumber(x, own_, {.notify = true});
    };
    if (kind_ == 0 || kind_ == 1) {
        const double x = value_->getNormalized(kAdministratorAddress, {.notifyRead = true});
        // Zero must not restart the countdown: the zero written by tick comes back through here,
        // and the timer would otherwise run again and again.
        if (x != 0.0)
            autoOffCount_ = 0;
        write("out", x);
        return;
    }
    if (kind_ != 2)
        return;
    const std::int32_t n = truncatedSourceValue(value_->getNumber(kAdministratorAddress, {.notifyRead = true}));
    if (n != 0)
        autoOffCount_ = 0;
    // One-hot form: the output port at index n gets 1 and the others 0. An n that is negative or
    // past the last port turns them all off.
    if (connectors_ == 0) {
        std::int32_t i = 0;
        for (const ModelObjectPort& port : getOutputPorts())
            write(port.name, i++ == n ? 1.0 : 0.0);
        return;
    }
    // The middle of band n when 0 to 1 is split into states_ equal bands: state 3 of 4 gives 7/8 =
    // 0.875. Zero states would divide by zero, so that case gives 0.
    write("out", states_ == 0 ? 0.0 : (2.0 * n + 1.0) / (2.0 * states_));
}

void LogicSrcObject::tick(std::uint32_t milliseconds)
{
    LogicObject::tick(milliseconds);
    if (autoOffCount_ >= autoOffTime_)
        return;
    autoOffCount_ += milliseconds;
    // Setting the value, rather than the outputs, lets onParameterChanged update the outputs and
    // request the pass.
    if (autoOffCount_ >= autoOffTime_ && value_ != nullptr)
        value_->setFromNumber(0.0, kAdministratorAddress, {.notify = true});
}

void LogicPulseObject::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    onTime_ = stepsToMs(attributeAsInt(0x8000));
    offTime_ = stepsToMs(attributeAsInt(0x8001));
    singleShot_ = attributeAsByte(0x8002);
    container_ = parentContainer();
    // The pulse begins in its off phase, so the first reported off time runs from here.
    onStamp_ = steadyNanoseconds(container_);
    offStamp_ = steadyNanoseconds(container_);
}

void LogicPulseObject::tick(std::uint32_t milliseconds)
{
    LogicObject::tick(milliseconds);
    if (stopped_)
        return;
    elapsed_ = addElapsed(elapsed_, milliseconds);
    if (on_) {
        if (elapsed_ < onTime_)
            return;
        // Time beyond the phase's end is dropped, so one long tick switches at most once.
        elapsed_ = 0;
        on_ = false;
        writeOutputs(0.0);
        requestPass(container_);
        if (singleShot_ == 1)
            stopped_ = true;
        offStamp_ = steadyNanoseconds(container_);
        // The on phase is measured from the stamp taken when the outputs went on, not from the
        // summed ticks.
        onMeter_ = microsecondsText(offStamp_ - onStamp_);
        onStamp_ = steadyNanoseconds(container_);
        setParameterText("OnTimeMeter", onMeter_, kAdministratorAddress, false);
        return;
    }
    if (elapsed_ < offTime_)
        return;
    elapsed_ = 0;
    on_ = true;
    writeOutputs(1.0);
    requestPass(container_);
    onStamp_ = steadyNanoseconds(container_);
    offMeter_ = microsecondsText(onStamp_ - offStamp_);
    offStamp_ = steadyNanoseconds(container_);
    setParameterText("OffTimeMeter", offMeter_, kAdministratorAddress, false);
}

void LogicLocateObject::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    container_ = parentContainer();
}

void LogicLocateObject::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    // The write to "out" below cannot loop back into a further copy, because the name differs.
    if (!changed || parameter.getName() != "LinkedParameter")
        return;
    const double x = parameter.getNumber(kAdministratorAddress, {.notifyRead = true});
    findParameter("out", kAdministratorAddress).setFromNumber(x, kAdministratorAddress, {.notify = true});
    requestPass(container_);
}

} // namespace XModel
