#pragma once

#include "core/ConfigRecords.h"
#include "core/GatewayExport.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Quintrel {
class IQuintrelDriver;
class IStorage;
}

// The library's entry points for its host. The host owns the engine, the
// device model and the io_context, and keeps them alive from QCVGW_Init
// until QCVGW_DeInit has returned. Both run on the host's thread, before
// the event loop serves the context (QCVGW_Init) and while it still does
// (QCVGW_DeInit, so the servers can close); never concurrently.

// Starts the gateway: settings, the engine's traffic dump, the cloud link
// (when registered) and the local WebSocket server. True when the server
// listens; false, with a CRITICAL record, when its settings are invalid
// (such as a port outside 1 to 65535) or it cannot listen. Everything else
// is running either way.
QCVGTWY_API bool QCVGW_Init(Quintrel::IQuintrelDriver* driver, Quintrel::IStorage* storage,
                            boost::asio::io_context& io);

// Stops what QCVGW_Init started, in reverse order: the WebSocket server, the
// command end point with its handlers, the cloud link, then the log file.
QCVGTWY_API void QCVGW_DeInit();

// Every whole-number setting of the gateway with a default, each read
// against its range (the README's table of settings gives the same).
QCVGTWY_API const std::vector<const NumberSetting*>& GatewayNumberSettings();

// Starts one firmware upgrade of the devices from the package at
// `packageLocation` (a URL or a "file" URL); progress and failures come to
// `progress` as JSON texts ({"message", "progress", "device_id"} or
// {"error", "device_id"}). False, with a WARNING, when a device is in a
// running upgrade of this entry; nothing starts then.
QCVGTWY_API bool QCVGW_FWUprade(std::vector<std::string> devices, const std::string& packageLocation,
                                std::function<void(std::string)> progress);
