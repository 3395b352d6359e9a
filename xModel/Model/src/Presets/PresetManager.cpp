#include "Presets/PresetManager.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/Object/ModelObject.h"
#include "Presets/PresetCollection.h"
#include "Presets/PresetGroup.h"
#include "Presets/PresetKinds.h"
#include "Presets/PresetType.h"
#include "Storage/PresetStorage.h"

#include <algorithm>
#include <iterator>

namespace XModel {
namespace {

const std::string kSystem = "System";

struct SpecialRow {
    int flag;
    const char* name;
    const char* type;
    int kind;
};

constexpr SpecialRow kSpecials[] = {
    {PresetManager::kSpecialCurrent, "Current", "System", kPresetLocal},
    {PresetManager::kSpecialGlobals, "Globals", "System", kPresetGlobals},
    {PresetManager::kSpecialProvisioning, "mfg.provisioning", "Provisioning", kPresetProvisioning},
};

// Only the library itself, acting as the administrator: an internal address
// of session 1 that names no object.
bool isLibraryAdministrator(const GlobalAddress& address)
{
    if (address.kind() != GlobalAddress::Internal)
        return false;
    const auto& internal = static_cast<const InternalAddress&>(address);
    return internal.object == nullptr && internal.session.isAdministrator();
}

} // namespace

PresetManager::PresetManager(ModelRoot* root, IPresetsPO* listener, IPresetStorage* storage, int specialFlags,
                             int localPresetCount)
    : root_(root), storage_(storage), listener_(listener), localPresetCount_(localPresetCount),
      specialFlags_(specialFlags)
{
}

PresetManager::~PresetManager()
{
    groups_.clear();
    provisioningGroup_.reset();
    globalsGroup_.reset();
    currentGroup_.reset();
}

bool PresetManager::admits(const std::string& type, const std::string& name, const GlobalAddress& address) const
{
    if (!enabled_)
        return false;
    if (speakerLock_ && type == "Speaker" && !isLibraryAdministrator(address))
        return false;
    return name != kPresetTemplateName;
}

PresetGroup* PresetManager::findGroup(const std::string& type, const std::string& group)
{
    const int kind = presetTypeFromName(type);
    for (const GroupPtr& g : groups_)
        if (g->getType() == kind && g->getName() == group)
            return g.get();
    return nullptr;
}

PresetGroup* PresetManager::registerGroup(const std::string& type, const std::string& group)
{
    groups_.push_back(std::make_unique<PresetGroup>(root_, storage_, group, presetTypeFromName(type)));
    if (!group.empty())
        listener_->groupAdded(type, group);
    return groups_.back().get();
}

bool PresetManager::unregisterGroup(const std::string& type, const std::string& group)
{
    const int kind = presetTypeFromName(type);
    auto it = std::find_if(groups_.begin(), groups_.end(),
                           [&](const GroupPtr& g) { return g->getType() == kind && g->getName() == group; });
    if (it == groups_.end())
        return false;
    groups_.erase(it);
    if (!group.empty())
        listener_->groupRemoved(type, group);
    return true;
}

PresetGroup* PresetManager::commandGroup(const std::string& type, const std::string& group)
{
    if (PresetGroup* found = findGroup(type, group))
        return found;
    if (!group.empty() || presetTypeFromName(type) == 0)
        return nullptr;
    return registerGroup(type, group);
}

PresetGroup* PresetManager::admittedGroup(const std::string& type, const std::string& group, const std::string& name,
                                         const GlobalAddress& address)
{
    return admits(type, name, address) ? commandGroup(type, group) : nullptr;
}

void PresetManager::reportRecalled(const std::string& type, const std::string& group, const std::string& name)
{
    listener_->setLastRecalled(type, group, name);
    listener_->setLastRecalledChanged(type, group, false);
}

bool PresetManager::recallPreset(const std::string& type, const std::string& group, const std::string& name,
                                 const GlobalAddress& address)
{
    PresetGroup* g = admittedGroup(type, group, name, address);
    if (g == nullptr || !g->recall(name))
        return false;
    reportRecalled(type, group, name);
    return true;
}

bool PresetManager::storePreset(const std::string& type, const std::string& group, const std::string& name,
                                std::string&, const GlobalAddress& address)
{
    PresetGroup* g = admittedGroup(type, group, name, address);
    if (g == nullptr || !g->store(name))
        return false;
    // A store of the recalled preset makes it the model's state again.
    if (g->isCurrent(name))
        listener_->setLastRecalledChanged(type, group, false);
    listener_->renewVersion();
    return true;
}

bool PresetManager::addPreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string&, const GlobalAddress& address)
{
    PresetGroup* g = admittedGroup(type, group, name, address);
    if (g == nullptr || !g->add(name))
        return false;
    reportRecalled(type, group, name);
    listener_->renewVersion();
    return true;
}

bool PresetManager::deletePreset(const std::string& type, const std::string& group, const std::string& name,
                                 std::string&, const GlobalAddress& address)
{
    PresetGroup* g = admittedGroup(type, group, name, address);
    if (g == nullptr)
        return false;
    const bool wasCurrent = g->isCurrent(name);
    if (!g->remove(name))
        return false;
    if (wasCurrent)
        reportRecalled(type, group, std::string());
    listener_->renewVersion();
    return true;
}

bool PresetManager::renamePreset(const std::string& type, const std::string& group, const std::string& name,
                                 const std::string& newName, std::string&, const GlobalAddress& address)
{
    PresetGroup* g = newName != kPresetTemplateName ? admittedGroup(type, group, name, address) : nullptr;
    if (g == nullptr)
        return false;
    const bool wasCurrent = g->isCurrent(name);
    if (!g->rename(name, newName))
        return false;
    if (wasCurrent)
        listener_->setLastRecalled(type, group, newName);
    listener_->renewVersion();
    return true;
}

bool PresetManager::storeGroup(const std::string& type, const std::string& group,
                               const std::vector<std::string>& devices, const std::vector<std::string>& paths,
                               std::string&, const GlobalAddress&)
{
    PresetGroup* g = enabled_ ? findGroup(type, group) : nullptr;
    if (g == nullptr || !g->storeGroup(devices, paths))
        return false;
    reportRecalled(type, group, std::string());
    listener_->renewVersion();
    return true;
}

bool PresetManager::addGroup(const std::string& type, const std::string& group,
                             const std::vector<std::string>& devices, const std::vector<std::string>& paths,
                             std::string&, const GlobalAddress&)
{
    if (!enabled_ || presetTypeFromName(type) == 0 || findGroup(type, group) != nullptr)
        return false;
    PresetGroup* g = registerGroup(type, group);
    if (!g->addGroup(devices, paths)) {
        // A group whose template was not written does not exist.
        unregisterGroup(type, group);
        return false;
    }
    listener_->renewVersion();
    return true;
}

bool PresetManager::deleteGroup(const std::string& type, const std::string& group, std::string&,
                                const GlobalAddress&)
{
    PresetGroup* g = enabled_ ? findGroup(type, group) : nullptr;
    if (g == nullptr || !g->deleteGroup())
        return false;
    unregisterGroup(type, group);
    listener_->renewVersion();
    return true;
}

bool PresetManager::renameGroup(const std::string& type, const std::string& group, const std::string& newName,
                                std::string&, const GlobalAddress&)
{
    PresetGroup* g = enabled_ ? findGroup(type, group) : nullptr;
    if (g == nullptr || findGroup(type, newName) != nullptr)
        return false;
    if (!g->renameGroup(newName))
        return false;
    listener_->groupNameChanged(type, group, newName);
    listener_->renewVersion();
    return true;
}

bool PresetManager::initialize()
{
    loadSpecialPresets();
    return syncSceneGroups();
}

void PresetManager::setEnabled(bool enabled)
{
    if (!enabled)
        tick(0);
    enabled_ = enabled;
}

// Presets made without a capture are written as "{}", which loads exactly
// as an empty text would (the model-captured kinds fill themselves from the
// model), since storage does not hand back an empty text.
bool PresetManager::createDefaultPresets(int count, int mask, bool capture)
{
    const std::string empty = "{}";
    for (int i = 1; i <= count; ++i) {
        if (!storage_->write("Local", std::string(), "Preset " + std::to_string(i), empty))
            return false;
    }
    if ((mask & kSpecialDefault) != 0 && !storage_->write(kSystem, std::string(), "Default", empty))
        return false;
    auto captured = [&](LocalPreset& preset) {
        if (capture) {
            if (!preset.load(false) || !preset.store() || !preset.writeValuesJson())
                return false;
        }
        return storage_->write(kSystem, std::string(), preset.getName(), capture ? preset.getText() : empty);
    };
    if ((mask & kSpecialCurrent) != 0) {
        LocalPreset current(root_, "Current");
        if (!captured(current))
            return false;
    }
    if ((mask & kSpecialGlobals) != 0) {
        GlobalsPreset globals(root_, "Globals");
        if (!captured(globals))
            return false;
    }
    if ((mask & kSpecialProvisioning) != 0 &&
        !storage_->write("Provisioning", std::string(), "mfg.provisioning", empty))
        return false;
    return true;
}

bool PresetManager::loadSpecialPresets()
{
    if (!storage_->exists(kSystem, std::string(), "Default") && !createDefaultPresets(0, kSpecialDefault, true))
        return false;
    for (const SpecialRow& row : kSpecials) {
        if ((specialFlags_ & row.flag) == 0)
            continue;
        GroupPtr& slot = row.flag == kSpecialCurrent   ? currentGroup_
                         : row.flag == kSpecialGlobals ? globalsGroup_
                                                       : provisioningGroup_;
        bool retried = false;
        for (;;) {
            if (!storage_->exists(row.type, std::string(), row.name) && !createDefaultPresets(0, row.flag, true))
                return false;
            slot = std::make_unique<PresetGroup>(root_, storage_, std::string(), row.kind, row.type);
            if (slot->recall(row.name))
                break;
            slot.reset();
            // A stored special preset that no longer recalls is made anew
            // from the model, once.
            if (retried || !storage_->remove(row.type, std::string(), row.name))
                return false;
            retried = true;
        }
    }
    return true;
}

bool PresetManager::syncSceneGroups()
{
    std::list<std::string> listed;
    storage_->list("Scene", std::string(), listed, true);
    std::vector<std::string> folders(listed.begin(), listed.end());
    std::vector<std::string> registered;
    for (const GroupPtr& g : groups_)
        if (g->getType() == kPresetScene)
            registered.push_back(g->getName());
    std::sort(folders.begin(), folders.end());
    std::sort(registered.begin(), registered.end());
    std::vector<std::string> gone;
    std::vector<std::string> found;
    std::set_difference(registered.begin(), registered.end(), folders.begin(), folders.end(), std::back_inserter(gone));
    std::set_difference(folders.begin(), folders.end(), registered.begin(), registered.end(), std::back_inserter(found));
    for (const std::string& name : gone)
        if (!unregisterGroup("Scene", name))
            return false;
    for (const std::string& name : found)
        registerGroup("Scene", name);
    for (const GroupPtr& g : groups_) {
        g->releaseCurrent();
        reportRecalled(presetTypeName(g->getType()), g->getName(), std::string());
    }
    return true;
}

bool PresetManager::removeAll(const std::string& type, const std::string& group, bool ignoreResults)
{
    std::list<std::string> names;
    // A type folder that cannot be listed holds nothing to remove; a group
    // folder that was just listed must be.
    if (!storage_->list(type, group, names, false))
        return group.empty();
    for (const std::string& name : names)
        if (!storage_->remove(type, group, name) && !ignoreResults)
            return false;
    return true;
}

bool PresetManager::resetPresets(bool includeGlobals, bool configLevel)
{
    std::list<std::string> sceneGroups;
    if (storage_->list("Scene", std::string(), sceneGroups, true))
        for (const std::string& group : sceneGroups)
            if (!removeAll("Scene", group, false) || !storage_->removeGroupFolder("Scene", group))
                return false;
    if (!removeAll("Local", std::string(), false))
        return false;
    removeAll("Speaker", std::string(), true);
    storage_->remove(kSystem, std::string(), "Current");
    if (includeGlobals)
        storage_->remove(kSystem, std::string(), "Globals");
    storage_->remove(kSystem, std::string(), "Default");
    if (!syncSceneGroups())
        return false;
    int mask = (specialFlags_ & ~kSpecialProvisioning) | kSpecialDefault;
    if (configLevel)
        mask &= ~kSpecialGlobals;
    if (!createDefaultPresets(localPresetCount_, mask, false) || !loadSpecialPresets())
        return false;
    PresetGroup defaults(root_, storage_, std::string(), kPresetLocal, kSystem);
    if (!defaults.recall("Default") ||
        !recallPreset(kSystem, std::string(), "Default", kAdministratorAddress))
        return false;
    listener_->renewVersion();
    return true;
}

bool PresetManager::resetProvisioning(bool resettableOnly)
{
    if ((specialFlags_ & kSpecialProvisioning) == 0)
        return false;
    ProvisioningPreset preset(root_, "mfg.provisioning", resettableOnly, false);
    if (!preset.load(false))
        return false;
    return preset.recall();
}

bool PresetManager::factoryReset(const std::string& level)
{
    if (level == "provisioningClear")
        return !speakerLock_ && resetProvisioning(false);
    if (level == "provisioningReset")
        return resetProvisioning(true);
    if (level == "system" || level.empty())
        return resetPresets(true, false);
    if (level == "config")
        return resetPresets(false, true);
    return false;
}

void PresetManager::tick(unsigned ms)
{
    if (!enabled_)
        return;
    for (const GroupPtr& g : groups_) {
        const bool before = g->isModified();
        g->checkModified(ms);
        const bool after = g->isModified();
        if (after != before)
            listener_->setLastRecalledChanged(presetTypeName(g->getType()), g->getName(), after);
    }
    for (const SpecialRow& row : kSpecials) {
        PresetGroup* g = row.flag == kSpecialCurrent   ? currentGroup_.get()
                         : row.flag == kSpecialGlobals ? globalsGroup_.get()
                                                       : provisioningGroup_.get();
        if (g == nullptr)
            continue;
        g->checkModified(ms);
        if (g->current() != nullptr && g->current()->isModified())
            g->store(g->currentPresetName());
        if (row.flag == kSpecialProvisioning)
            if (auto* provisioning = dynamic_cast<ProvisioningPreset*>(g->current()))
                provisioning->storeAliases(*storage_);
    }
}

bool PresetManager::forEachStoredPreset(const std::function<bool(Preset&)>& callback)
{
    auto visit = [&](Preset& preset, const std::string& type, const std::string& group) {
        std::string text;
        if (!storage_->read(type, group, preset.getName(), text))
            return false;
        preset.setText(text);
        if (!callback(preset))
            return false;
        return !preset.isModified() || storage_->write(type, group, preset.getName(), preset.getText());
    };
    std::list<std::string> sceneGroups;
    if (storage_->list("Scene", std::string(), sceneGroups, true)) {
        for (const std::string& group : sceneGroups) {
            std::list<std::string> names;
            if (!storage_->list("Scene", group, names, false))
                return false;
            for (const std::string& name : names) {
                ScenePreset preset(root_, name);
                if (!visit(preset, "Scene", group))
                    return false;
            }
        }
    }
    std::list<std::string> locals;
    if (storage_->list("Local", std::string(), locals, false)) {
        for (const std::string& name : locals) {
            LocalPreset preset(root_, name);
            if (!visit(preset, "Local", std::string()))
                return false;
        }
    }
    if (storage_->exists(kSystem, std::string(), "Current")) {
        LocalPreset preset(root_, "Current");
        if (!visit(preset, kSystem, std::string()))
            return false;
    }
    if (storage_->exists(kSystem, std::string(), "Globals")) {
        GlobalsPreset preset(root_, "Globals");
        if (!visit(preset, kSystem, std::string()))
            return false;
    }
    return true;
}

bool PresetManager::reloadRecalledPresets()
{
    if (currentGroup_ && !currentGroup_->reloadCurrent())
        return false;
    if (globalsGroup_ && !globalsGroup_->reloadCurrent())
        return false;
    for (const GroupPtr& g : groups_)
        if (!g->reloadCurrent())
            return false;
    return true;
}

bool PresetManager::revalidateStoredPresets()
{
    bool anyModified = false;
    const bool ok = forEachStoredPreset([&](Preset& preset) {
        if (!preset.load(true) || !preset.validate())
            return false;
        anyModified = anyModified || preset.isModified();
        return true;
    });
    return ok && (!anyModified || reloadRecalledPresets());
}

bool PresetManager::renameObjectInStoredPresets(ModelObject* object, const std::string& oldPath)
{
    if (object == nullptr || oldPath.empty())
        return false;
    const std::string newPath = object->getPath();
    bool anyModified = false;
    const bool ok = forEachStoredPreset([&](Preset& preset) {
        if (!preset.renameObject(oldPath, newPath))
            return false;
        anyModified = anyModified || preset.isModified();
        return true;
    });
    return ok && (!anyModified || reloadRecalledPresets());
}

bool PresetManager::sendPresets(const std::string& request, std::string& version, std::string& out,
                                const GlobalAddress&)
{
    if (!enabled_)
        return false;
    PresetCollection collection(storage_, speakerLock_);
    if (!collection.read(request, version) || !collection.fillFromStorage())
        return false;
    return collection.write(out);
}

bool PresetManager::receivePresets(const std::string& text, std::string& version, std::string&, const GlobalAddress&)
{
    if (!enabled_)
        return false;
    PresetCollection collection(storage_, speakerLock_);
    if (!collection.read(text, version) || !collection.writeToStorage() || !syncSceneGroups())
        return false;
    listener_->renewVersion();
    return true;
}

} // namespace XModel
