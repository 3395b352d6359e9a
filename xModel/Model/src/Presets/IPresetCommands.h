#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <string>

namespace XModel {

// The preset commands addressed by type, group and preset name, as the
// preset manager answers them. `version` is the caller's: the preset
// commands write nothing into it, the collection exchange takes it as the
// version a request or document must carry. Every operation answers true
// on success.
class XMODEL_API IPresetCommands {
public:
    virtual ~IPresetCommands() = default;

    virtual bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                              const GlobalAddress& address) = 0;
    virtual bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                             std::string& version, const GlobalAddress& address) = 0;
    virtual bool addPreset(const std::string& type, const std::string& group, const std::string& name,
                           std::string& version, const GlobalAddress& address) = 0;
    virtual bool deletePreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string& version, const GlobalAddress& address) = 0;
    virtual bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                              const std::string& newName, std::string& version, const GlobalAddress& address) = 0;
    virtual bool sendPresets(const std::string& request, std::string& version, std::string& out,
                             const GlobalAddress& address) = 0;
    virtual bool receivePresets(const std::string& collection, std::string& version, std::string& out,
                                const GlobalAddress& address) = 0;
};

// Where the preset exec commands and the logic triggers take the preset
// commands from: the presets object hands its manager to a caller who may
// change presets, and knows the version texts around a command.
class XMODEL_API IPresetCommandSource {
public:
    virtual ~IPresetCommandSource() = default;

    // Null for a caller who may not change presets, and while there are no
    // commands to hand out.
    virtual IPresetCommands* presetCommandsFor(const GlobalAddress& address) = 0;
    // What a change that went through is answered with.
    virtual std::string changedVersion() const = 0;
    // What a collection request or document is checked against.
    virtual std::string expectedVersion() const = 0;
};

} // namespace XModel
