/*
 * Reads, writes and rebuilds the text of device, scene and model-captured presets. The device part
 * edits just its own member of the JSON text, so it can share that text with parameter values.
 * Captured kinds walk the object tree from the root, pick parameters by mode and flags, and turn
 * the entries into text. Validation compares the loaded entries with a fresh capture and rewrites
 * the text when they differ. Provisioning also records aliases by entry index during the capture,
 * so its aliases are valid only together with those entries.
 */
#include "Presets/PresetKinds.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Presets/PresetJson.h"
#include "Storage/PresetStorage.h"

#include <algorithm>
#include <memory>

namespace XModel {

// Device list --------------------------------------------------------------

bool PresetDeviceList::readDevices(const std::string& text)
{
    // Cleared before any check, so a text without the member or one that fails to parse leaves no
    // names from an earlier load.
    devices_.clear();
    if (text.empty())
        return true;
    Json::Value root;
    // "[]" is valid JSON but refused here, because the member look-ups below need an object.
    if (!presetjson::parse(text, root) || !root.isObject())
        return false;
    if (!root.isMember("devices"))
        return true;
    const Json::Value& devices = root["devices"];
    if (!devices.isArray())
        return false;
    for (const Json::Value& device : devices) {
        if (!device.isString())
            return false;
        devices_.push_back(device.asString());
    }
    return true;
}

bool PresetDeviceList::writeDevices(std::string& text) const
{
    // With an empty text the result holds just the device list. Otherwise the parsed object
    // replaces this one and its other members survive; a text that fails to parse is left as it
    // was.
    Json::Value root(Json::objectValue);
    if (!text.empty() && (!presetjson::parse(text, root) || !root.isObject()))
        return false;
    Json::Value devices(Json::arrayValue);
    for (const std::string& device : devices_)
        devices.append(device);
    root["devices"] = devices;
    text = presetjson::writeCompact(root);
    return true;
}

bool PresetDeviceList::hasSameDevices(const std::vector<std::string>& names) const
{
    if (names.size() != devices_.size())
        return false;
    // Sorted copies make the order irrelevant while duplicates still count: {b, a} equals {a, b},
    // but {a, a} does not.
    std::vector<std::string> a = names;
    std::vector<std::string> b = devices_;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

bool PresetDeviceList::setDevices(const std::vector<std::string>& names)
{
    devices_ = names;
    return true;
}

// Scene: the device part first, the values second -------------------------

bool ScenePreset::load(bool lenient) { return readDevices(text_) && ParameterPreset::load(lenient); }

// The values are written only once the device list is in the text; a failure there ends the call.
bool ScenePreset::writeValuesJson() { return writeDevices(text_) && ParameterPreset::writeValuesJson(); }

// Model-captured presets ---------------------------------------------------

namespace {

// The type is tested before the conversion. Just the exact string "true" counts, so a boolean or
// the empty default reads as false.
bool propertyIsTrue(const AnyValue& value)
{
    return value.getType() == TypeString && value.as<MString>() == MString("true");
}

// Globals demands that InPreset is absent, so a parameter with both InCurrent and InPreset belongs
// to Local and not to Globals. Local and Speaker share one test; the walk tells them apart by the
// tuning mark. System takes the part of Local's choice that is marked as user DSP.
bool modeTakes(int mode, std::uint32_t flags, bool userDsp)
{
    const bool inPreset = (flags & ParameterFlag::InPreset) != 0;
    const bool provisioning = (flags & ParameterFlag::IsProvisioning) != 0;
    switch (static_cast<PresetCaptureMode>(mode)) {
    case PresetCaptureMode::Local:
    case PresetCaptureMode::Speaker:
        return inPreset && !provisioning;
    case PresetCaptureMode::Globals:
        return (flags & ParameterFlag::InCurrent) != 0 && !inPreset && !provisioning;
    case PresetCaptureMode::Provisioning:
        return provisioning;
    case PresetCaptureMode::ResettableProvisioning:
        return provisioning && (flags & ParameterFlag::IsResettable) != 0;
    case PresetCaptureMode::System:
        return userDsp && inPreset && !provisioning;
    default:
        return false;
    }
}

// Sensors and write-only parameters are left out in every mode. Fixed ones stay in for speaker and
// provisioning captures: InPreset with Const is taken by Speaker but not by Local.
bool excludedFromCapture(int mode, std::uint32_t flags)
{
    if ((flags & (ParameterFlag::Sensor | ParameterFlag::WriteOnly)) != 0)
        return true;
    const bool keepsFixed = mode == static_cast<int>(PresetCaptureMode::Speaker) ||
                            mode == static_cast<int>(PresetCaptureMode::Provisioning) ||
                            mode == static_cast<int>(PresetCaptureMode::ResettableProvisioning);
    return !keepsFixed && (flags & (ParameterFlag::ReadOnly | ParameterFlag::Const)) != 0;
}

} // namespace

bool LocalPreset::resetText()
{
    text_ = "{}";
    return true;
}

// Walks depth first, an object's own parameters before its children. Both marks are handed down,
// so a descendant cannot switch off what an ancestor set. An exception becomes false and ends the
// whole walk, with the entries gathered so far still in the list.
bool LocalPreset::captureObject(ModelObject& object, int mode, bool speakerTuning, bool userDsp)
{
    try {
        const AnyValue none{MString()};
        const bool objectUserDsp = userDsp || propertyIsTrue(object.getProperty("xmodel.preset.userdsp", none));
        const bool objectTuning = speakerTuning || propertyIsTrue(object.getProperty("xmodel.speaker.tuning", none));
        const bool speakerMode = mode == static_cast<int>(PresetCaptureMode::Speaker);
        // Since the mark is inherited, the whole subtree can be skipped here. Speaker mode instead
        // passes through unmarked objects without taking their parameters, to reach tuning objects
        // further down.
        if (!speakerMode && objectTuning)
            return true;
        if (!speakerMode || objectTuning) {
            std::vector<std::uint16_t> ids;
            object.getParameterIds(ids, kAdministratorAddress);
            for (std::uint16_t id : ids) {
                ParameterBase& parameter = object.getParameter(id, kAdministratorAddress);
                const std::uint32_t flags = parameter.getFlags(true);
                const bool parameterUserDsp =
                    objectUserDsp || propertyIsTrue(parameter.getProperty("xmodel.preset.userdsp", none));
                // The entry gets the kind's default value, not the live one.
                if (modeTakes(mode, flags, parameterUserDsp) && !excludedFromCapture(mode, flags))
                    addEntry({&parameter, defaultValueOf(parameter)});
            }
        }
        for (ModelObject* child : object.getChildren())
            if (!captureObject(*child, mode, objectTuning, objectUserDsp))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool LocalPreset::initializeFromModel()
{
    const int mode = captureMode();
    // 2 to 7 are the modes modeTakes has a case for; Parameter, 1, is not captured from the model.
    if (mode < 2 || mode > 7)
        return false;
    if (!captureObject(root_->getRootObject(), mode, false, false))
        return false;
    if (!writeValuesJson())
        return false;
    // The entries served to write the text; the preset ends with that text and an empty list.
    clearEntries();
    return true;
}

bool LocalPreset::validate()
{
    // The new object has no text, so loading it captures from the model. It is the reference for
    // which parameters belong in the list.
    std::unique_ptr<Preset> made(newInstance());
    auto* fresh = dynamic_cast<LocalPreset*>(made.get());
    if (fresh == nullptr || !fresh->load(true))
        return false;
    fresh->setModified(modified_);
    // The loop below looks up stored entries, so it cannot notice a parameter that exists only in
    // the capture. The count does: one stored against two captured marks a change.
    if (fresh->entries_.size() != entries_.size())
        fresh->setModified(true);
    for (const Entry& entry : entries_) {
        auto it = std::find_if(fresh->entries_.begin(), fresh->entries_.end(),
                               [&](const Entry& e) { return e.parameter == entry.parameter; });
        // A stored parameter that is no longer captured drops out, because its value is not
        // copied.
        if (it == fresh->entries_.end()) {
            fresh->setModified(true);
            continue;
        }
        if (!it->value.isNumeric()) {
            it->value = entry.value;
            continue;
        }
        try {
            const AnyValue min = entry.parameter->getAttribute(ParameterAttribute::Min);
            const AnyValue max = entry.parameter->getAttribute(ParameterAttribute::Max);
            // Both bounds are allowed values. With a range of 0 to 10, a stored 10 is kept, while
            // 50 is dropped in favour of the captured default.
            if (!(entry.value < min) && !(entry.value > max))
                it->value = entry.value;
            else
                fresh->setModified(true);
        } catch (const std::exception&) {
            fresh->setModified(true);
        }
    }
    // Without a difference text_ stays exactly as it was, even if its numbers are written in
    // another form.
    if (!fresh->isModified())
        return true;
    if (!fresh->writeValuesJson())
        return false;
    text_ = fresh->getText();
    // Reloading brings this preset's own entries in line with the repaired text.
    if (!load(false))
        return false;
    modified_ = true;
    return true;
}

// Provisioning -------------------------------------------------------------

void ProvisioningPreset::clearEntries()
{
    LocalPreset::clearEntries();
    // Aliases hold indexes into the entries and would point at wrong ones if they outlived them.
    aliases_.clear();
}

int ProvisioningPreset::addEntry(const Entry& entry)
{
    const int index = LocalPreset::addEntry(entry);
    if (entry.parameter != nullptr) {
        const std::string alias = entry.parameter->getProperty("xmodel.provisioning.alias", AnyValue(MString()))
                                      .toString(StringFormat::valueText());
        if (!alias.empty())
            aliases_.push_back({index, alias});
    }
    return index;
}

// Ignores the parameter's own default: a float that defaults to 1 is captured as 0.
AnyValue ProvisioningPreset::defaultValueOf(ParameterBase& parameter) { return AnyValue::ofType(parameter.getType()); }

bool ProvisioningPreset::storeAliases(IPresetStorage& storage)
{
    for (const AliasEntry& alias : aliases_) {
        const Entry& entry = entries_.at(static_cast<std::size_t>(alias.entryIndex));
        // Writes the bare value, such as 2.5, and not a JSON object. The first failed write ends
        // the call, and aliases written before it stay stored.
        if (!storage.write("Provisioning", std::string(), alias.alias,
                           entry.value.toString(StringFormat::valueText())))
            return false;
    }
    return true;
}

} // namespace XModel
