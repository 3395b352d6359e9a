#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <string>

namespace XModel {

// The preset commands shared by presets, preset groups, the preset manager
// and the presets object. `version` is filled by the presets object with
// its version text after a command that succeeded; presets and groups leave
// it alone. Every operation answers true on success.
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
                             const GlobalAddress& address);
    virtual bool receivePresets(const std::string& collection, std::string& version, std::string& out,
                                const GlobalAddress& address);
};

} // namespace XModel
