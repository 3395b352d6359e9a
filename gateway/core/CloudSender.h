#pragma once

#include <json/value.h>

#include <functional>

// Where the core's messages to the cloud go. The core cannot see the cloud
// link (it sits above), so the library entry installs the link's send queue
// here; until then messages are dropped. Installed before the event loop
// runs, read on any thread.
using CloudSender = std::function<bool(const Json::Value& message)>;

void SetCloudSender(CloudSender sender);
// The installed sender's result; false when none is installed.
bool SendToCloud(const Json::Value& message);
