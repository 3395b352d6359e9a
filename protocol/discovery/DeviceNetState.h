#pragma once

#include <cstdint>

namespace Quintrel {

// Where a device handle stands as the device list reports it.
enum class DeviceNetState : int {
    Initial = 0,      // never reported
    New = 1,          // heard from, not connected
    InfoUpdated = 2,  // its description changed; the state itself is kept
    Connected = 3,
    Disconnected = 4,
    Lost = 5,         // silent too long, or discovery stopped
    Unresponsive = 6, // every connection has an unanswered request too old
    Connecting = 7,
};

// The changes a handle makes; any other is refused without a word, so a
// late event (a reconnect attempt finishing after the device was lost)
// cannot bring a device back from "lost".
inline bool DeviceNetStateChangeAllowed(DeviceNetState from, DeviceNetState to)
{
    using S = DeviceNetState;
    switch (from) {
    case S::Initial: return to == S::New || to == S::Connected;
    case S::New: return to == S::Connected || to == S::Disconnected || to == S::Lost || to == S::Connecting;
    case S::Connected: return to == S::Disconnected || to == S::Unresponsive;
    case S::Disconnected: return to == S::New || to == S::Connected || to == S::Lost;
    case S::Unresponsive: return to == S::Connected || to == S::Disconnected;
    case S::Connecting: return to == S::New || to == S::Connected || to == S::Disconnected;
    case S::Lost:
    case S::InfoUpdated: return false;
    }
    return false;
}

} // namespace Quintrel
