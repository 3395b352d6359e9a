/*
 * Couples each logic value with its neighbouring voltage inside the change notification: the input
 * object computes the logic value from the voltage, the output object sets the voltage from the
 * logic value. Both write under their own address own_ and ignore changes that carry it, so a
 * write does not set off the rule again.
 */
#include "processing/GpioObjects.h"

#include "ParameterCore/ParameterBase.h"

namespace XModel {

namespace {

// Case-sensitive, and it decides which half of the pair changed, so a logic value must not have
// "Voltage" in its name.
bool isVoltage(const ParameterBase& p) { return p.getName().find("Voltage") != std::string::npos; }

} // namespace

PO_KelZorvaGPI::PO_KelZorvaGPI(const std::string& className) : LogicObject(className), own_(1, this) {}

PO_KelZorvaGPI::PO_KelZorvaGPI(std::uint32_t id, const std::string& className, const std::string& name)
    : LogicObject(id, className, name), own_(1, this)
{
}

void PO_KelZorvaGPI::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    // A missing attribute keeps the default: type 0, on above 2.0, off below 1.0.
    if (hasAttribute("Type"))
        type_ = static_cast<std::uint32_t>(attributeAsInt(getAttributeId("Type")));
    if (hasAttribute("Logic Binary On Threshold"))
        onThreshold_ = attributeAsFloat(getAttributeId("Logic Binary On Threshold"));
    if (hasAttribute("Logic Binary Off Threshold"))
        offThreshold_ = attributeAsFloat(getAttributeId("Logic Binary Off Threshold"));
}

void PO_KelZorvaGPI::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    if (!changed || address == own_ || !isVoltage(parameter))
        return;
    // The logic value must sit directly below: "In Voltage" at index 1 writes "In" at index 0.
    ParameterBase& out = getParameter(static_cast<std::uint16_t>(parameter.getId() - 1), kAdministratorAddress);
    // A voltage of 3 in a range of 0 to 10 gives 0.3.
    if (type_ != 0) {
        out.setFromNumber(parameter.getNormalized(kAdministratorAddress, {.notifyRead = true}), own_, {.notify = true});
    } else {
        const double v = parameter.getNumber(kAdministratorAddress, {.notifyRead = true});
        // The present output is the only memory of the switch state; anything but exactly 1.0
        // counts as off.
        const bool on = out.getNumber(kAdministratorAddress, {.notifyRead = true}) == 1.0;
        // Between the thresholds the value stays: that is the hysteresis.
        if (!on && v > onThreshold_)
            out.setFromNumber(1.0, own_, {.notify = true});
        else if (on && v < offThreshold_)
            out.setFromNumber(0.0, own_, {.notify = true});
        else
            return;
    }
    // In binary mode this is reached only after a switch.
    requestPass(parentContainer());
}

PO_KelZorvaGPO::PO_KelZorvaGPO(const std::string& className) : LogicObject(className), own_(1, this) {}

PO_KelZorvaGPO::PO_KelZorvaGPO(std::uint32_t id, const std::string& className, const std::string& name)
    : LogicObject(id, className, name), own_(1, this)
{
}

void PO_KelZorvaGPO::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    if (!changed || address == own_ || isVoltage(parameter))
        return;
    ParameterBase& voltage =
        getParameter(static_cast<std::uint16_t>(parameter.getId() + 1), kAdministratorAddress);
    // Forced, so that a disabled or read-only voltage follows as well.
    voltage.setFromNormalized(parameter.getNumber(kAdministratorAddress, {.notifyRead = true}), own_,
                              {.notify = true, .force = true});
}

} // namespace XModel
