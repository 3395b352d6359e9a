/*
 * Keeps one named group of presets of a single kind in step with its storage, with at most one
 * preset loaded as the current one. Storage is addressed by stored type, group name and preset
 * name, and loadPreset() is the common way from stored text to a preset object. Operations on a
 * preset that is not current work on a temporary and leave the current one alone, except for
 * recall() and add(), which replace it. The group operations at the end rewrite, create, delete or
 * rename the whole set around a template preset.
 */
#include "Presets/PresetGroup.h"

#include "Presets/PresetKinds.h"
#include "Presets/PresetType.h"
#include "Storage/PresetStorage.h"

#include <list>

namespace XModel {

PresetGroup::PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& name, int kind)
    : PresetGroup(root, storage, name, kind, presetTypeName(kind))
{
}

PresetGroup::PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& name, int kind,
                         const std::string& storedType)
    : name_(name), storedType_(storedType), root_(root), storage_(storage), type_(kind)
{
}

PresetGroup::~PresetGroup() = default;

// The slot is assigned only for a known kind; otherwise it keeps its content and the result is
// false.
bool PresetGroup::createPreset(const std::string& name, Slot& slot) const
{
    Slot made;
    switch (type_) {
    case kPresetParameter: made = std::make_unique<ParameterPreset>(root_, name); break;
    case kPresetDevice: made = std::make_unique<DevicePreset>(root_, name); break;
    case kPresetScene: made = std::make_unique<ScenePreset>(root_, name); break;
    case kPresetLocal: made = std::make_unique<LocalPreset>(root_, name); break;
    case kPresetGlobals: made = std::make_unique<GlobalsPreset>(root_, name); break;
    case kPresetSystem: made = std::make_unique<SystemPreset>(root_, name); break;
    case kPresetSpeaker: made = std::make_unique<SpeakerPreset>(root_, name); break;
    case kPresetProvisioning: made = std::make_unique<ProvisioningPreset>(root_, name, false, true); break;
    default: return false;
    }
    slot = std::move(made);
    return true;
}

bool PresetGroup::loadPreset(const std::string& name, Slot& slot)
{
    // The slot is emptied first and filled only after a successful load, so a failure leaves it
    // empty. Called with current_, a failed load therefore means there is no current preset any
    // more.
    slot.reset();
    std::string text;
    if (!storage_->read(storedType_, name_, name, text))
        return false;
    Slot loaded;
    if (!createPreset(name, loaded))
        return false;
    loaded->setText(text);
    if (!loaded->load(false))
        return false;
    slot = std::move(loaded);
    return true;
}

std::string PresetGroup::currentPresetName() const { return current_ ? current_->getName() : std::string(); }

bool PresetGroup::isModified() const { return current_ && current_->isModified(); }

void PresetGroup::checkModified(unsigned intervalMs)
{
    if (current_)
        current_->checkModified(intervalMs);
}

bool PresetGroup::reloadCurrent()
{
    // Having nothing to reload counts as success.
    if (!current_)
        return true;
    // The name is copied because loadPreset() destroys the current preset before it uses the name.
    const std::string name = current_->getName();
    return loadPreset(name, current_);
}

bool PresetGroup::recall(const std::string& name)
{
    if (!loadPreset(name, current_))
        return false;
    // If applying the preset fails, it still stays loaded as the current one.
    return current_->recall();
}

bool PresetGroup::store(const std::string& name)
{
    Slot temporary;
    Preset* preset = current_.get();
    // The current preset is stored from memory; any other name has to exist in storage, as it is
    // loaded into a temporary first.
    if (preset == nullptr || preset->getName() != name) {
        if (!loadPreset(name, temporary))
            return false;
        preset = temporary.get();
    }
    if (!preset->store())
        return false;
    preset->setModified(false);
    if (!preset->writeValuesJson())
        return false;
    return storage_->write(storedType_, name_, name, preset->getText());
}

bool PresetGroup::add(const std::string& name)
{
    if (storage_->exists(storedType_, name_, name))
        return false;
    // Relies on the numeric order of the kind constants. Kinds outside this range start from a
    // stored preset, namely the current one or else the first one listed; kinds inside it start
    // from a newly created preset.
    if (type_ < kPresetLocal || type_ > kPresetProvisioning) {
        std::string source = currentPresetName();
        if (!current_) {
            std::list<std::string> names;
            if (!storage_->list(storedType_, name_, names, false) || names.empty())
                return false;
            source = names.front();
        }
        // Reads the source from storage again, so changes held only in memory do not go into the
        // new preset.
        if (!loadPreset(source, current_))
            return false;
    } else {
        Slot made;
        if (!createPreset(name, made) || !made->load(false))
            return false;
        current_ = std::move(made);
    }
    if (!current_->allowsAdd())
        return false;
    // Has to come before store(): with "A" loaded and "B" to be added, the new name makes store()
    // use the current preset. Under the old name it would try to load "B", which is not stored
    // yet, and fail.
    current_->setName(name);
    return store(name);
}

bool PresetGroup::remove(const std::string& name)
{
    Slot temporary;
    // Loaded only to ask the preset itself whether it may be deleted.
    if (!loadPreset(name, temporary))
        return false;
    if (!temporary->allowsDelete())
        return false;
    if (!storage_->remove(storedType_, name_, name))
        return false;
    if (isCurrent(name))
        current_.reset();
    return true;
}

bool PresetGroup::rename(const std::string& name, const std::string& newName)
{
    // A rename onto a stored name would lose that preset.
    if (name != newName && storage_->exists(storedType_, name_, newName))
        return false;
    Slot temporary;
    if (!loadPreset(name, temporary))
        return false;
    if (!temporary->allowsRename())
        return false;
    if (!storage_->rename(storedType_, name_, name, newName))
        return false;
    // The loaded preset just takes the new name and is not read again, so its state in memory
    // survives the rename.
    if (isCurrent(name))
        current_->setName(newName);
    return true;
}

// The returned pointer belongs to the slot and is valid only as long as the slot keeps that
// preset. A preset of another kind gives null although the slot is filled.
ScenePreset* PresetGroup::loadScene(const std::string& name, Slot& slot)
{
    if (!loadPreset(name, slot))
        return nullptr;
    return dynamic_cast<ScenePreset*>(slot.get());
}

bool PresetGroup::storeGroup(const std::vector<std::string>& devices, const std::vector<std::string>& paths)
{
    Slot templateSlot;
    ScenePreset* templ = loadScene(kPresetTemplateName, templateSlot);
    if (templ == nullptr)
        return false;
    if (!templ->hasSameDevices(devices)) {
        templ->setDevices(devices);
        templ->setModified(true);
    }
    if (!templ->hasSamePaths(paths)) {
        if (!templ->syncPaths(paths, true))
            return false;
        templ->setModified(true);
    }
    // The template stands for the whole group: if its devices and paths already match, no preset
    // is rewritten.
    if (!templ->isModified())
        return true;
    if (!templ->writeValuesJson() || !storage_->write(storedType_, name_, kPresetTemplateName, templ->getText()))
        return false;

    std::list<std::string> names;
    if (!storage_->list(storedType_, name_, names, false))
        return false;
    for (const std::string& name : names) {
        // The template is in the list too, but it has been written above.
        if (name == kPresetTemplateName)
            continue;
        Slot slot;
        ScenePreset* scene = loadScene(name, slot);
        if (scene == nullptr)
            return false;
        scene->setDevices(devices);
        if (!scene->syncPaths(paths, false) || !scene->writeValuesJson() ||
            !storage_->write(storedType_, name_, name, scene->getText()))
            return false;
    }
    // The current preset was loaded with the former devices and paths, so it is dropped and has to
    // be recalled again.
    current_.reset();
    return true;
}

bool PresetGroup::addGroup(const std::vector<std::string>& devices, const std::vector<std::string>& paths)
{
    // Built in memory, since a new group has no stored template to load.
    ScenePreset templ(root_, kPresetTemplateName);
    templ.setDevices(devices);
    if (!templ.syncPaths(paths, true) || !templ.writeValuesJson())
        return false;
    return storage_->write(storedType_, name_, kPresetTemplateName, templ.getText());
}

bool PresetGroup::deleteGroup()
{
    std::list<std::string> names;
    if (!storage_->list(storedType_, name_, names, false))
        return false;
    // Presets go first and the folder last; the first failure stops the loop, and those removed
    // before it stay removed.
    for (const std::string& name : names)
        if (!storage_->remove(storedType_, name_, name))
            return false;
    return storage_->removeGroupFolder(storedType_, name_);
}

bool PresetGroup::renameGroup(const std::string& newName)
{
    if (!storage_->renameGroupFolder(storedType_, name_, newName))
        return false;
    // Changed only once the folder has its new name, because every later storage call looks
    // presets up under name_.
    name_ = newName;
    return true;
}

} // namespace XModel
