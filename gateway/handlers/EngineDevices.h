#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace Quintrel {
class IDeviceList;
class IDiscoveryService;
} // namespace Quintrel

// The process's protocol engine as the device handlers reach it: its
// discovery service and that service's device list, each null when the
// engine has none.
Quintrel::IDiscoveryService* EngineDiscovery();
Quintrel::IDeviceList* EngineDeviceList(Quintrel::IDiscoveryService* discovery);

// Sends a result reply ({"status", "command", "message"}, "data" when not
// empty) to the client of the request the target was taken for. It ends no
// request: the handlers whose requests are answered by several replies, or
// after they ended, send through this and end the request themselves.
bool SendTo(const IRequestHandler::ReplyTarget& target, const std::string& command, int32_t status,
            const std::string& message, const Json::Value& data);

// The element texts of a device id list: each element of an array as text,
// or a lone text as itself. Objects and arrays inside throw (the request's
// JSON-error reply).
std::vector<std::string> DeviceIdTexts(const Json::Value& ids);

// A JSON array of the texts.
Json::Value TextArray(const std::vector<std::string>& texts);
