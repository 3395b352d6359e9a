#pragma once

#include "Address/GlobalAddress.h"
#include "Presets/IPresetCommands.h"
#include "Presets/Preset.h"
#include "Types/Export.h"

#include <memory>
#include <string>
#include <vector>

namespace XModel {

// The stored name of a group's template, which is no preset of its own.
inline const std::string kPresetTemplateName = ".template";

class IPresetStorage;
class ModelRoot;

// The group commands, for scene groups.
class XMODEL_API IPresetGroupCommands {
public:
    virtual ~IPresetGroupCommands() = default;
    virtual bool storeGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                            const std::vector<std::string>& paths, std::string& version,
                            const GlobalAddress& address) = 0;
    virtual bool addGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                          const std::vector<std::string>& paths, std::string& version,
                          const GlobalAddress& address) = 0;
    virtual bool deleteGroup(const std::string& type, const std::string& group, std::string& version,
                             const GlobalAddress& address) = 0;
    virtual bool renameGroup(const std::string& type, const std::string& group, const std::string& newName,
                             std::string& version, const GlobalAddress& address) = 0;
};

// The stored presets of one type and group name. It loads a stored preset
// into an object of its type for each command and keeps the one it loaded
// last (the current preset) for change detection. A scene group also keeps
// its template (".template") and its presets in line with the group's
// device list and parameter paths.
//
// Thread contract: none; used from the thread that drives the model.
class XMODEL_API PresetGroup : public IPresetCommands, public IPresetGroupCommands {
public:
    using Slot = std::unique_ptr<Preset>;

    // The originator of the store that follows an add: equal to nothing.
    class XMODEL_API QuintrelAddressDummy : public GlobalAddress {
    public:
        QuintrelAddressDummy() : GlobalAddress(0) {}
        int kind() const override { return PresetDummy; }
        bool equals(const GlobalAddress&) const override { return false; }
    };

    PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& name, int type);
    ~PresetGroup() override;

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

    bool storeGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                    const std::vector<std::string>& paths, std::string& version,
                    const GlobalAddress& address) override;
    bool addGroup(const std::string& type, const std::string& group, const std::vector<std::string>& devices,
                  const std::vector<std::string>& paths, std::string& version, const GlobalAddress& address) override;
    bool deleteGroup(const std::string& type, const std::string& group, std::string& version,
                     const GlobalAddress& address) override;
    bool renameGroup(const std::string& type, const std::string& group, const std::string& newName,
                     std::string& version, const GlobalAddress& address) override;

    bool createPreset(const std::string& name, Slot& slot) const;
    bool loadPreset(const std::string& type, const std::string& group, const std::string& name, Slot& slot);
    std::string currentPresetName() const;
    bool isModified() const;
    void checkModified(unsigned intervalMs);
    bool reloadCurrent(const std::string& type, const std::string& group);
    void releaseCurrent() { current_.reset(); }

    Preset* current() const { return current_.get(); }
    const std::string& getName() const { return name_; }
    int getType() const { return type_; }

private:
    std::string name_;
    ModelRoot* root_;
    IPresetStorage* storage_;
    Slot current_;
    int type_;
};

} // namespace XModel
