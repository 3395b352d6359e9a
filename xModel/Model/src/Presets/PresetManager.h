#pragma once

#include "Presets/IPresetCommands.h"
#include "Presets/PresetGroup.h"
#include "Types/Export.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class IPresetStorage;
class ModelObject;
class ModelRoot;
class Preset;

// What the preset manager reports to the presets object, which mirrors it
// in the model.
class XMODEL_API IPresetsPO {
public:
    virtual ~IPresetsPO() = default;
    virtual void setLastRecalled(const std::string& type, const std::string& group, const std::string& name) = 0;
    virtual void setLastRecalledChanged(const std::string& type, const std::string& group, bool changed) = 0;
    virtual void groupAdded(const std::string& type, const std::string& group) = 0;
    virtual void groupRemoved(const std::string& type, const std::string& group) = 0;
    virtual void groupNameChanged(const std::string& type, const std::string& group, const std::string& newGroup) = 0;
    virtual void renewVersion() = 0;
};

// The registry of preset groups of one device and the one place that
// answers the preset and group commands addressed by type, group and name:
// it checks them, runs them on the group they name and reports the outcome
// to the presets object. The special presets "Default", "Current",
// "Globals" and "mfg.provisioning", the factory-reset levels, change
// detection and the exchange of collection documents. Preset texts live in
// the storage.
//
// Thread contract: none; everything runs on the thread that drives the
// device model.
class XMODEL_API PresetManager : public IPresetCommands {
public:
    // Special flags.
    static constexpr int kSpecialCurrent = 1;
    static constexpr int kSpecialGlobals = 2;
    static constexpr int kSpecialProvisioning = 4;
    static constexpr int kSpecialDefault = 8;

    PresetManager(ModelRoot* root, IPresetsPO* listener, IPresetStorage* storage, int specialFlags,
                  int localPresetCount);
    ~PresetManager() override;

    bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                      const GlobalAddress& address) override;
    bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                     std::string& version, const GlobalAddress& address) override;
    bool addPreset(const std::string& type, const std::string& group, const std::string& name, std::string& version,
                   const GlobalAddress& address) override;
    bool deletePreset(const std::string& type, const std::string& group, const std::string& name,
                      std::string& version, const GlobalAddress& address) override;
    bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                      const std::string& newName, std::string& version, const GlobalAddress& address) override;
    bool sendPresets(const std::string& request, std::string& version, std::string& out,
                     const GlobalAddress& address) override;
    bool receivePresets(const std::string& collection, std::string& version, std::string& out,
                        const GlobalAddress& address) override;

    // The scene group commands; like the preset commands, they write
    // nothing into `version`.
    bool storeGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                    const std::vector<std::string>& paths, std::string& version, const GlobalAddress& address);
    bool addGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                  const std::vector<std::string>& paths, std::string& version, const GlobalAddress& address);
    bool deleteGroup(const std::string& type, const std::string& group, std::string& version,
                     const GlobalAddress& address);
    bool renameGroup(const std::string& type, const std::string& group, const std::string& newName,
                     std::string& version, const GlobalAddress& address);

    bool initialize();
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void setSpeakerLock(bool locked) { speakerLock_ = locked; }
    bool speakerLock() const { return speakerLock_; }
    bool factoryReset(const std::string& level);
    void tick(unsigned ms);
    bool revalidateStoredPresets();
    bool renameObjectInStoredPresets(ModelObject* object, const std::string& oldPath);

    bool createDefaultPresets(int count, int mask, bool capture);
    bool loadSpecialPresets();
    bool syncSceneGroups();

    // The registered group, or null.
    PresetGroup* findGroup(const std::string& type, const std::string& group);
    std::size_t groupCount() const { return groups_.size(); }

private:
    using GroupPtr = std::unique_ptr<PresetGroup>;

    bool admits(const std::string& type, const std::string& name, const GlobalAddress& address) const;
    // The group a preset command names, once the command is admitted; null
    // when it is not or there is no such group.
    PresetGroup* admittedGroup(const std::string& type, const std::string& group, const std::string& name,
                               const GlobalAddress& address);
    // "Last recalled" is `name`, unchanged.
    void reportRecalled(const std::string& type, const std::string& group, const std::string& name);
    // The registered group; a group of a type without group names (empty
    // name) is registered on first use, a named group only by addGroup or
    // from the folders in storage.
    PresetGroup* commandGroup(const std::string& type, const std::string& group);
    PresetGroup* registerGroup(const std::string& type, const std::string& group);
    bool unregisterGroup(const std::string& type, const std::string& group);
    bool resetPresets(bool includeGlobals, bool configLevel);
    bool resetProvisioning(bool resettableOnly);
    bool forEachStoredPreset(const std::function<bool(Preset&)>& callback);
    bool reloadRecalledPresets();
    bool removeAll(const std::string& type, const std::string& group, bool ignoreResults);

    ModelRoot* root_;
    IPresetStorage* storage_;
    IPresetsPO* listener_;
    GroupPtr currentGroup_;
    GroupPtr globalsGroup_;
    GroupPtr provisioningGroup_;
    std::list<GroupPtr> groups_;
    int localPresetCount_;
    int specialFlags_;
    bool speakerLock_ = false;
    bool enabled_ = true;
};

} // namespace XModel
