#pragma once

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
class ScenePreset;

// The stored presets of one type and group name. It loads a stored preset
// into an object of its type for each command and keeps the one it loaded
// last (the current preset) for change detection. A scene group also keeps
// its template (".template") and its presets in line with the group's
// device list and parameter paths. The manager finds the group a command
// names; the group runs it on the preset it names.
//
// Thread contract: none; used from the thread that drives the model.
class XMODEL_API PresetGroup {
public:
    using Slot = std::unique_ptr<Preset>;

    // The group `name` (empty for the types without groups) of presets of
    // `kind`, stored under the kind's type name.
    PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& name, int kind);
    // A group whose presets of `kind` are stored under another type: a
    // special preset ("Current", a local preset, under "System").
    PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& name, int kind,
                const std::string& storedType);
    ~PresetGroup();

    bool recall(const std::string& name);
    bool store(const std::string& name);
    bool add(const std::string& name);
    bool remove(const std::string& name);
    bool rename(const std::string& name, const std::string& newName);

    // The scene group commands: the template and every preset follow a new
    // device list and path list; the first template; all presets and the
    // folder gone; the folder renamed.
    bool storeGroup(const std::vector<std::string>& devices, const std::vector<std::string>& paths);
    bool addGroup(const std::vector<std::string>& devices, const std::vector<std::string>& paths);
    bool deleteGroup();
    bool renameGroup(const std::string& newName);

    bool createPreset(const std::string& name, Slot& slot) const;
    std::string currentPresetName() const;
    // Whether `name` is the current preset.
    bool isCurrent(const std::string& name) const { return current_ && current_->getName() == name; }
    bool isModified() const;
    void checkModified(unsigned intervalMs);
    bool reloadCurrent();
    void releaseCurrent() { current_.reset(); }

    Preset* current() const { return current_.get(); }
    const std::string& getName() const { return name_; }
    int getType() const { return type_; }

private:
    bool loadPreset(const std::string& name, Slot& slot);
    // The stored scene preset, loaded into `slot`; null when it is none.
    ScenePreset* loadScene(const std::string& name, Slot& slot);

    std::string name_;
    std::string storedType_;
    ModelRoot* root_;
    IPresetStorage* storage_;
    Slot current_;
    int type_;
};

} // namespace XModel
