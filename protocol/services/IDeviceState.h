#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// What a device program tells the library about itself. The program owns
// the object; the library calls it on the engine's event-loop thread.
class QNTL_API IDeviceState {
public:
    virtual ~IDeviceState() = default;
    virtual std::string GetStateText() = 0;
    virtual std::string GetPresetPath() = 0;
    virtual bool SetIP(const std::string& ip, const std::string& subnetmask, const std::string& gateway,
                       const std::string& mac, const bool& dhcp) = 0;
    virtual bool EnterFirmwareUpdateMode(std::string& error, std::string arguments) = 0;
};

} // namespace Quintrel
