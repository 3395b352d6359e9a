#pragma once

#include "cloud/ICloudConnection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// How the cloud link makes its transport: one creator per provider name
// ("rabbitmq", "azureservicebus"), registered by the code of that transport
// before the link starts. Tests register their own transports under the same
// names.
struct CloudTransportKind {
    std::function<std::shared_ptr<ICloudConnection>()> create;
    // The transport receives only through ICloudConnection::Poll, so the link
    // runs its poll timer while the receiver is up.
    bool polled = false;
};

// Thread contract: any thread may register, unregister or look up; a lookup
// returns a copy, so a creator may be replaced while another thread uses
// the one it found.
class CloudTransportFactory {
public:
    // Replaces what was registered under the name.
    static void Register(const std::string& provider, CloudTransportKind kind);
    static void Unregister(const std::string& provider);
    // Empty when nothing is registered under the name (byte for byte).
    static std::optional<CloudTransportKind> Find(const std::string& provider);
};
