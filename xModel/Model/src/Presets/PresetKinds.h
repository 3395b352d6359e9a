#pragma once

#include "Presets/ParameterPreset.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class IPresetStorage;
class ModelObject;

// What a model-captured preset takes from the model.
enum class PresetCaptureMode : int {
    Parameter = 1,
    Local = 2,
    Globals = 3,
    Speaker = 4,
    Provisioning = 5,
    ResettableProvisioning = 6,
    System = 7,
};

// A list of device names, in a text's "devices" member: the part a device
// preset and a scene preset share.
class XMODEL_API PresetDeviceList {
public:
    bool hasSameDevices(const std::vector<std::string>& names) const;
    bool setDevices(const std::vector<std::string>& names);
    const std::vector<std::string>& devices() const { return devices_; }

protected:
    // Reads the list from the text; a text without it (or no text) is an
    // empty list.
    bool readDevices(const std::string& text);
    // Writes the list into the text, keeping its other members.
    bool writeDevices(std::string& text) const;

    std::vector<std::string> devices_;
};

// A device list alone.
class XMODEL_API DevicePreset : public Preset, public PresetDeviceList {
public:
    DevicePreset(ModelRoot* root, const std::string& name) : Preset(root, name) {}

    bool load(bool) override { return readDevices(text_); }
    bool writeValuesJson() override { return writeDevices(text_); }
    Preset* newInstance() override { return new DevicePreset(root_, std::string()); }
};

// A device list and parameter values in one text; each part keeps the
// other's member. It is recalled and stored as its values are.
class XMODEL_API ScenePreset : public ParameterPreset, public PresetDeviceList {
public:
    ScenePreset(ModelRoot* root, const std::string& name) : ParameterPreset(root, name) {}

    bool load(bool lenient) override;
    bool writeValuesJson() override;
    Preset* newInstance() override { return new ScenePreset(root_, std::string()); }
};

// Takes its parameter list from the model by a capture walk, and keeps a
// stored list in line with what the model captures now.
class XMODEL_API LocalPreset : public ParameterPreset {
public:
    LocalPreset(ModelRoot* root, const std::string& name) : ParameterPreset(root, name) {}

    Preset* newInstance() override { return new LocalPreset(root_, std::string()); }
    bool resetText() override;
    bool validate() override;
    bool initializeFromModel() override;
    int captureMode() override { return static_cast<int>(PresetCaptureMode::Local); }

protected:
    bool captureObject(ModelObject& object, int mode, bool speakerTuning, bool userDsp);
};

class XMODEL_API GlobalsPreset : public LocalPreset {
public:
    GlobalsPreset(ModelRoot* root, const std::string& name) : LocalPreset(root, name) {}
    Preset* newInstance() override { return new GlobalsPreset(root_, std::string()); }
    int captureMode() override { return static_cast<int>(PresetCaptureMode::Globals); }
};

class XMODEL_API SpeakerPreset : public LocalPreset {
public:
    SpeakerPreset(ModelRoot* root, const std::string& name) : LocalPreset(root, name) {}
    Preset* newInstance() override { return new SpeakerPreset(root_, std::string()); }
    int captureMode() override { return static_cast<int>(PresetCaptureMode::Speaker); }
};

// Recalled, loaded and reconciled, never stored, added, deleted or renamed.
class XMODEL_API SystemPreset : public LocalPreset {
public:
    SystemPreset(ModelRoot* root, const std::string& name) : LocalPreset(root, name) {}
    Preset* newInstance() override { return new SystemPreset(root_, std::string()); }
    int captureMode() override { return static_cast<int>(PresetCaptureMode::System); }
    bool store() override { return false; }
    bool allowsAdd() const override { return false; }
    bool allowsDelete() const override { return false; }
    bool allowsRename() const override { return false; }
};

// The provisioning parameters, at the zero value of their type; parameters
// with an alias are also kept as presets of their own.
class XMODEL_API ProvisioningPreset : public LocalPreset {
public:
    struct AliasEntry {
        std::int32_t entryIndex;
        std::string alias;
    };

    ProvisioningPreset(ModelRoot* root, const std::string& name, bool resettableOnly, bool skipDefaultStrings)
        : LocalPreset(root, name), resettableOnly_(resettableOnly), skipDefaultStrings_(skipDefaultStrings)
    {
    }

    Preset* newInstance() override { return new ProvisioningPreset(root_, std::string(), false, true); }
    bool allowsAdd() const override { return false; }
    bool allowsDelete() const override { return false; }
    void clearEntries() override;
    int addEntry(const Entry& entry) override;
    bool skipsDefaultStrings() override { return !resettableOnly_ && skipDefaultStrings_; }
    AnyValue defaultValueOf(ParameterBase& parameter) override;
    int captureMode() override
    {
        return static_cast<int>(resettableOnly_ ? PresetCaptureMode::ResettableProvisioning
                                                : PresetCaptureMode::Provisioning);
    }

    bool storeAliases(IPresetStorage& storage);
    const std::vector<AliasEntry>& aliases() const { return aliases_; }

private:
    std::vector<AliasEntry> aliases_;
    bool resettableOnly_;
    bool skipDefaultStrings_;
};

} // namespace XModel
