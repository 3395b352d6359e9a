#pragma once

#include "services/IDeviceState.h"

#include <string>

// The gateway as a protocol device has no state of its own to report, no
// network settings a peer may change and no firmware to update.
class DeviceState : public Quintrel::IDeviceState {
public:
    std::string GetStateText() override { return {}; }
    std::string GetPresetPath() override { return {}; }
    bool SetIP(const std::string&, const std::string&, const std::string&, const std::string&, const bool&) override
    {
        return false;
    }
    bool EnterFirmwareUpdateMode(std::string&, std::string) override { return false; }
};
