#pragma once

// Starts and stops the cloud link for the library entry. Holds nothing: the
// link itself is the process-wide CloudConnectionMgr.
class GatewayConnectionManager {
public:
    // Starts the link when the gateway is registered (and announces the
    // gateway with "gatewayready"); an unregistered gateway stays offline
    // until registration starts the link. True in both cases.
    bool Start();
    // Ends the link: the exit message, then the transport is closed.
    void Stop();
};
