/*
 * Turns input parameters into output parameters in three ways: by a script, by an on/off choice
 * between two values, and by a threshold or range test. The script object prepares its expression
 * when the text or the attributes change and reads its inputs afresh at each pass. The two
 * converters copy their settings into members as parameter notifications arrive, and execute()
 * works from those members and the current "in". A changed parameter also makes a converter
 * request a pass from the container it found in initialize().
 */
#include "logic/LogicConverters.h"

#include "Attributes/Attribute.h"
#include "Attributes/AttributeBase.h"
#include "Context/LibContext.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace XModel {

namespace {

// NaN becomes 0 and the rest is clamped before the cast, because converting NaN or a number
// outside the int32 range is undefined behaviour. The cast cuts towards zero: 2.9 gives 2, and 3e9
// gives 2147483647.
std::int32_t truncatedNumber(ParameterBase& p)
{
    const double x = p.getNumber(kAdministratorAddress, {.notifyRead = true});
    return std::isnan(x) ? 0 : static_cast<std::int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
}

double normalizedOf(ParameterBase& p) { return p.getNormalized(kAdministratorAddress, {.notifyRead = true}); }

} // namespace

void LogicExpressionObject::initialize(CreationContext* creation, MemberInfo& info,
                                       const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
}

void LogicExpressionObject::addAttribute(AttributeBase* attribute)
{
    LogicObject::addAttribute(attribute);
    // The new attribute may bear the name of an input already bound to a parameter. Clearing the
    // flag makes the next execute() bind again, even if the script text is the same.
    inputsFound_ = false;
}

// Binds inputs to parameters and prepares the script with their names. The names, inputs_ and
// values_ run in parallel: a port that is skipped enters none of them, so index i means the same
// input in all three.
void LogicExpressionObject::prepareScript(ScriptManager& manager, const std::string& script)
{
    inputs_.clear();
    std::vector<std::string> names;
    for (const ModelObjectPort& port : getPorts()) {
        // A prefixed name means another lookup, and an attribute of the
        // name answers before the parameter: those stay with the lookup.
        const std::string& name = port.name;
        if (name.starts_with("pathof_") || name.starts_with("opt_") || name.starts_with("spc_") ||
            findAttribute(name, true) != nullptr)
            continue;
        if (ParameterBase* parameter = findParameter(name, true, kAdministratorAddress)) {
            inputs_.push_back(parameter);
            names.push_back(name);
        }
    }
    // Sized once here, so that execute() can assign by index at every pass.
    values_.resize(inputs_.size());
    manager.prepare(prepared_, script, this, std::move(names));
    // Set after prepare(), so if the first preparation throws, the flag stays false and the next
    // pass tries again.
    inputsFound_ = true;
}

int LogicExpressionObject::execute()
{
    if (script_ == nullptr) {
        script_ = &getAttribute(getAttributeId("Script"));
        // The cast gives null when the attribute holds no string. The text is then made anew at
        // every pass, as there is no stored value to compare.
        scriptString_ = dynamic_cast<const Attribute<MString>*>(script_);
    }
    // The context's sandboxed manager runs it in this object's own state,
    // which keeps the compiled chunk and its environment from pass to pass.
    ScriptManager& manager = getLibContext()->getScriptManager();
    // The text is made from the stored value alone: while that stays the
    // same, so does the text.
    if (!inputsFound_ || scriptString_ == nullptr || scriptString_->value() != scriptValue_) {
        const std::string script = script_->getValueText();
        // A different stored value can still yield the same text, and then the prepared expression
        // is kept.
        if (!inputsFound_ || script != prepared_.expression())
            prepareScript(manager, script);
        // Remembered only after prepareScript() has returned. If that throws, the old value stays
        // and the next pass enters this branch again.
        if (scriptString_ != nullptr)
            scriptValue_ = scriptString_->value();
    }
    // Read as the lookup by name reads them.
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        values_[i] = inputs_[i]->getAnyValue(kAdministratorAddress, {});
    // The evaluation ends before any output is written, so an exception from it leaves the outputs
    // as they were.
    writeOutputs(manager.evaluateNumber(prepared_, values_, 0.0));
    return 0;
}

void LogicDiscreteConvObject::initialize(CreationContext* creation, MemberInfo& info,
                                         const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    container_ = parentContainer();
    // Without the attribute mode_ stays 0, in which the level parameters are heard rather than the
    // state parameters.
    if (AttributeBase* a = findAttribute("Mode", true))
        mode_ = static_cast<std::int32_t>(a->getValueAsDouble());
}

void LogicDiscreteConvObject::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    // Only the request depends on the change. The settings below are stored even from a
    // notification that reports none, so a member can still pick up its parameter's present value.
    if (changed)
        requestPass(container_);
    const std::string name = parameter.getName();
    if (mode_ == 0) {
        if (name == "Output On Level")
            onValue_ = normalizedOf(parameter);
        else if (name == "Output Off Level")
            offValue_ = normalizedOf(parameter);
        return;
    }
    // Stores the normalized value and passes the same position on to the matching percent
    // parameter. An object without that parameter still gets its member updated.
    const auto state = [&](double& member, const char* percent) {
        member = normalizedOf(parameter);
        if (ParameterBase* p = findParameter(percent, true, kAdministratorAddress))
            p->setFromNormalized(member, kAdministratorAddress, {.force = true});
    };
    if (name == "Output On State")
        state(onValue_, "Output On State Percent");
    else if (name == "Output Off State")
        state(offValue_, "Output Off State Percent");
}

int LogicDiscreteConvObject::execute()
{
    ParameterBase* in = findParameter("in", true, kAdministratorAddress);
    ParameterBase* out = findParameter("out", true, kAdministratorAddress);
    if (in == nullptr || out == nullptr)
        return 0;
    const double x = in->getNumber(kAdministratorAddress, {.notifyRead = true});
    // Only exactly 1.0 selects the on value; 0.999 and 2.0 both select the off value.
    out->setFromNumber(x == 1.0 ? onValue_ : offValue_, kAdministratorAddress, {.notify = true});
    return 0;
}

bool LogicPercentageConverterObject::compare(std::int32_t op, double x, ApproxValue<double> v)
{
    using Compare = std::function<bool(double, ApproxValue<double>)>;
    // The position in the table is the operator number, so the order must not change. With value
    // 0.5 and tolerance 0.01, x = 0.495 is equal: operator 0 gives false and operator 1 true. NaN
    // fails every comparison and is never held, so only operator 3 accepts it.
    static const std::array<Compare, 6> kOperators = {
        [](double a, ApproxValue<double> b) { return a < b.value && !b.holds(a); },
        [](double a, ApproxValue<double> b) { return a < b.value || b.holds(a); },
        [](double a, ApproxValue<double> b) { return b.holds(a); },
        [](double a, ApproxValue<double> b) { return !b.holds(a); },
        [](double a, ApproxValue<double> b) { return a > b.value || b.holds(a); },
        [](double a, ApproxValue<double> b) { return a > b.value && !b.holds(a); },
    };
    // The range check stands first so that the table is never indexed with an unknown operator.
    return op >= 0 && op <= 5 && kOperators[static_cast<std::size_t>(op)](x, v);
}

void LogicPercentageConverterObject::initialize(CreationContext* creation, MemberInfo& info,
                                                const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    container_ = parentContainer();
    if (AttributeBase* a = findAttribute("Mode", true))
        mode_ = static_cast<std::int32_t>(a->getValueAsDouble());
    if (AttributeBase* a = findAttribute("Equality Precision", true))
        equalityPrecision_ = static_cast<float>(a->getValueAsDouble());
}

// Treats the trigger as a push button: a nonzero value copies "in" to the target parameter. The
// member behind the target is not written here; it follows from the target's own notification.
void LogicPercentageConverterObject::fromInput(ParameterBase& trigger, const char* target)
{
    if (trigger.getNumber(kAdministratorAddress, {.notifyRead = true}) == 0.0)
        return;
    // Reset before the copy, so a notification caused by this write finds zero and returns at the
    // check above. The reset happens even if "in" or the target is absent.
    trigger.setFromNumber(0.0, kAdministratorAddress, {.notify = true});
    ParameterBase* in = findParameter("in", true, kAdministratorAddress);
    ParameterBase* into = findParameter(target, true, kAdministratorAddress);
    if (in != nullptr && into != nullptr)
        into->setFromNormalized(in->getNumber(kAdministratorAddress, {.notifyRead = true}), kAdministratorAddress,
                                {.notify = true});
}

void LogicPercentageConverterObject::onParameterChanged(ParameterBase& parameter, bool changed,
                                                        const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    if (changed)
        requestPass(container_);
    const std::string name = parameter.getName();
    // Mode 0 hears only the threshold settings, and any other mode only those of the range.
    if (mode_ == 0) {
        if (name == "Operator")
            comparison_ = truncatedNumber(parameter);
        else if (name == "Threshold")
            threshold_ = normalizedOf(parameter);
        else if (name == "Get From Input")
            fromInput(parameter, "Threshold");
        return;
    }
    if (name == "Range Start")
        rangeStart_ = normalizedOf(parameter);
    else if (name == "Range Start Compare")
        rangeStartCompare_ = truncatedNumber(parameter);
    else if (name == "Range Start Get From Input")
        fromInput(parameter, "Range Start");
    else if (name == "Range Stop")
        rangeStop_ = normalizedOf(parameter);
    else if (name == "Range Stop Compare")
        rangeStopCompare_ = truncatedNumber(parameter);
    else if (name == "Range Stop Get From Input")
        fromInput(parameter, "Range Stop");
}

int LogicPercentageConverterObject::execute()
{
    ParameterBase* in = findParameter("in", true, kAdministratorAddress);
    if (in == nullptr)
        return 0;
    const double x = in->getNumber(kAdministratorAddress, {.notifyRead = true});
    ParameterBase* out = findParameter("out", true, kAdministratorAddress);
    if (out == nullptr)
        return 0;
    const double e = equalityPrecision_;
    bool on = false;
    if (mode_ == 0) {
        on = compare(comparison_, x, {threshold_, e});
    } else {
        // An unknown compare leaves "out" as it is, whereas an unknown operator in mode 0 writes
        // 0.0.
        if ((rangeStartCompare_ != 0 && rangeStartCompare_ != 1) || (rangeStopCompare_ != 0 && rangeStopCompare_ != 1))
            return 0;
        const ApproxValue<double> s{rangeStart_, e};
        const ApproxValue<double> t{rangeStop_, e};
        // Compare 0 takes in the end and its tolerance, and 1 leaves both out. With start 0.2 and
        // tolerance 0.05, x = 0.16 passes under 0, while 0.24 fails under 1.
        const bool afterStart = rangeStartCompare_ == 0 ? (x > s.value || s.holds(x)) : (x > s.value && !s.holds(x));
        const bool beforeStop = rangeStopCompare_ == 0 ? (x < t.value || t.holds(x)) : (x < t.value && !t.holds(x));
        // Both sides must hold, so NaN is off, and with zero tolerance a start above the stop
        // leaves no value on.
        on = afterStart && beforeStop;
    }
    out->setFromNumber(on ? 1.0 : 0.0, kAdministratorAddress, {.notify = true});
    return 0;
}

} // namespace XModel
