#pragma once

#include <memory>
#include <string>

namespace Quintrel {
class IDevice;
class IDeviceList;
} // namespace Quintrel

// The hub: the device class that imports content downloaded onto it. A
// request may name the gateway's own id in its place.
inline const std::string HubClassName = "velmor.cirrovane.hub";

// True when `id` is the gateway's own GUID ("/configuration/device/guid"),
// in any spelling of it (braces, letter case).
bool IsGatewayId(const std::string& id);

// The device list of the process's engine; null without an engine.
Quintrel::IDeviceList* GatewayDeviceList();

// True when two GUID texts name one device: equal texts, or the same GUID
// spelt otherwise (braces, letter case).
bool SameDeviceId(const std::string& a, const std::string& b);

// True for the gateway's own id, or a known device (connected or not) of
// the hub class.
bool IsHubDevice(const std::string& id);

// The hub a request means by `id`: the device itself when it is a connected
// hub, or, for the gateway's own id, the first connected hub of the
// engine's device list. Empty when there is none.
std::shared_ptr<Quintrel::IDevice> FindHub(const std::string& id);

// For the gateway's own id, the GUID of the hub the scripts work on in its
// place: the last device of the hub class in the engine's list, connected
// or not. Empty for any other id, or when there is no hub.
std::string HubGuidFor(const std::string& id);
