#pragma once

// The device state of a test program that has none of its own: only what
// the services that need a device state (file transfer) must find.

#include "services/IDeviceState.h"

#include <string>

namespace Quintrel::Testing {

class PlainDeviceState : public IDeviceState {
public:
    std::string GetStateText() override { return "ok"; }
    std::string GetPresetPath() override { return {}; }
    bool SetIP(const std::string&, const std::string&, const std::string&, const std::string&, const bool&) override
    {
        return false;
    }
    bool EnterFirmwareUpdateMode(std::string& error, std::string) override
    {
        error = "not supported";
        return false;
    }
};

} // namespace Quintrel::Testing
