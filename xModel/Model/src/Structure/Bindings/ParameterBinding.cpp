/*
 * Moves a value between a model parameter and one element of a device abstraction's control.
 * Whether the control is read-only, asked once at construction, picks the direction: toDevice
 * serves a writable control, and fromDevice a read-only one when parameterWritten reports its
 * element. Either way a number goes through the script first and the full-scale conversion second,
 * while a raw copy skips both. The binding is also the script's variable context, and answers
 * "Parameter" from the transfer under way.
 */
#include "Structure/Bindings/ParameterBinding.h"

#include "Address/LocalObjectAddress.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

#include <utility>

namespace XModel {

namespace {

// A script that reads the parameter outside a transfer to the device reads
// it as the change report does: a write-only parameter is one whose value
// only the device may show, so it is read here as well.
constexpr ReadOptions kBindingRead{.force = true};

} // namespace

// Members are initialised in the order the class declares them: control_ reads the id before info
// is moved from, and readOnly_ needs control_ to be set.
ParameterBinding::ParameterBinding(LibContext* context, ModelObject* owner, ParameterBase& parameter,
                                   DeviceAbstraction& da, ParameterBindingInfo info)
    : context_(context),
      owner_(owner),
      parameter_(parameter),
      da_(da),
      control_(&da.getParameter(static_cast<std::uint32_t>(info.daParameterId))),
      info_(std::move(info)),
      readOnly_(control_->isReadOnly())
{
    control_->addBinding(this);
}

ParameterBinding::~ParameterBinding()
{
    // A control that went first has set this to null through parameterDestroyed, so nothing is
    // called on it here.
    if (control_)
        control_->removeBinding(this);
}

bool ParameterBinding::getVariable(const std::string& name, AnyValue& value) const
{
    if (name == "Parameter" || name == "parameter") {
        // fromDevice stores the control's number before it runs the script, so a meter's script
        // sees the raw reading. In a set the carried value answers, and naming "Parameter" twice
        // causes no second read of the parameter.
        if (readOnly_)
            value = AnyValue(lastValue_);
        else if (carried_ != nullptr)
            value = AnyValue(parameter_.numberOf(*carried_));
        else
            value = AnyValue(parameter_.getNumber(kAdministratorAddress, kBindingRead));
        return true;
    }
    if (name == "IndexX" || name == "IndexY") {
        value = AnyValue(name == "IndexX" ? info_.elementIndex.x : info_.elementIndex.y);
        return true;
    }
    // These come before the owner's variables, so a resolved name hides one of the same name
    // further out.
    for (const auto& [n, v] : info_.resolvedVariables) {
        if (n != name)
            continue;
        // A "ref_" variable names a parameter of the bound parameter's
        // object, read when the script runs: the value now, not the one the
        // class was instantiated with. A name the object lacks answers
        // nothing here, and the lookup goes on outward.
        if (n.rfind("ref_", 0) == 0) {
            const auto* object = dynamic_cast<const ModelObject*>(parameter_.getOwner());
            ParameterBase* named =
                object == nullptr ? nullptr : object->findParameter(v.toString(), true, kAdministratorAddress);
            if (named == nullptr)
                return false;
            value = named->getAnyValue(kAdministratorAddress, {});
            return true;
        }
        value = v;
        return true;
    }
    return owner_ != nullptr && owner_->getVariable(name, value);
}

const ScriptVariableContext* ParameterBinding::getParent() const
{
    return owner_;
}

double ParameterBinding::script(double x) const
{
    if (info_.script.empty() || context_ == nullptr)
        return x;
    return context_->scriptInterpreter().evaluateNumber(info_.script, this, x);
}

bool ParameterBinding::sendsSet(bool changed) const
{
    if (readOnly_ || control_ == nullptr)
        return false;
    // With flags 0 an unchanged set still goes out; with kChangesOnly it stops here.
    return changed || (info_.flags & ParameterBindingInfo::kChangesOnly) == 0;
}

void ParameterBinding::toDevice(bool changed, const AnyValue& value)
{
    if (!sendsSet(changed))
        return;
    const auto id = static_cast<std::uint32_t>(info_.daParameterId);
    if ((info_.flags & ParameterBindingInfo::kRawCopy) != 0) {
        da_.setParameterValue(id, value, info_.elementIndex);
        return;
    }
    // The value belongs to the caller, so the pointer must not outlast this call. Restore resets
    // it on every way out, a throwing script included, and gives a nested call's outer value back.
    const AnyValue* const outer = std::exchange(carried_, &value);
    struct Restore {
        const AnyValue*& slot;
        const AnyValue* outer;
        ~Restore() { slot = outer; }
    } restore{carried_, outer};
    double x = script(parameter_.numberOf(value));
    if ((info_.flags & ParameterBindingInfo::kConvertToFS) != 0)
        x = da_.convertToFS(x);
    da_.setParameterNumber(id, x, info_.elementIndex);
}

void ParameterBinding::fromDevice()
{
    if (!readOnly_ || control_ == nullptr)
        return;
    if ((info_.flags & ParameterBindingInfo::kRawCopy) != 0) {
        parameter_.setFromAnyValue(control_->getAnyValue(info_.elementIndex), kAdministratorAddress, {.notify = true});
        return;
    }
    lastValue_ = control_->getAsDouble(info_.elementIndex);
    lastValue_ = script(lastValue_);
    if ((info_.flags & ParameterBindingInfo::kConvertFromFS) != 0)
        lastValue_ = da_.convertFromFS(lastValue_);
    parameter_.setFromNumber(lastValue_, kAdministratorAddress, {.notify = true});
}

// Reports the element to the abstraction as changed and copies nothing itself. A writable or
// destroyed control makes it a no-op.
void ParameterBinding::refresh()
{
    if (readOnly_ && control_)
        da_.onParameterChanged(*control_, info_.elementIndex);
}

void ParameterBinding::parameterWritten(DAParameterBase&, const DAParameterIndex& index, bool)
{
    // Writes to the control's other elements are ignored. The changed flag is not looked at, so
    // writing the same value again still feeds the parameter.
    if (index.x == info_.elementIndex.x && index.y == info_.elementIndex.y)
        fromDevice();
}

void ParameterBinding::parameterDestroyed(DAParameterBase&)
{
    // The other uses of control_ test it for null, so from here on the binding neither sends nor
    // receives, and its destructor does not unregister.
    control_ = nullptr;
}

} // namespace XModel
