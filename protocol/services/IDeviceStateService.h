#pragma once

#include "discovery/IServiceBase.h"

#include <string>

namespace Quintrel {

class Socket;
struct SETIP_SETTINGS;

// The "getdevicestate", "getpresetinfo" and "setip" service. On a device it
// answers from the program's IDeviceState; on a controller it sends the
// requests (replies reach handlers connected to the words). None of its
// messages carries a routing header.
class QNTL_API IDeviceStateService : public IServiceBase {
public:
    virtual void SendGetDeviceState(Socket* socket) = 0;
    // Reply with the program's state text.
    virtual void SendDeviceState(Socket* socket) = 0;
    virtual void SendGetPresetInfo(Socket* socket) = 0;
    // Reply with the program's preset path and the dirty flag; the two middle
    // arguments are kept for callers and not read.
    virtual void SendPresetInfo(Socket* socket, const std::string& unusedPath, const std::string& unusedName,
                                bool isDirty) = 0;
    virtual void SendListPresets(Socket* socket) = 0;
    virtual void SendListPresetsReply(Socket* socket) = 0;
    // Request by UDP on every listener.
    virtual void SendSetIPToAll(const SETIP_SETTINGS& settings) = 0;
    virtual void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) = 0;
    // Reply on a TCP connection, or as one datagram back to the sender.
    virtual void SendSetIPReply(Socket* socket, const SETIP_SETTINGS& settings) = 0;
};

} // namespace Quintrel
