#pragma once

#include "Log/Log.h"
#include "Variant/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ryn {

class DA_ryn;
class XtpTransport;

// A channel to one service of a device: requests out, errors and responses
// back, each with the context id of its request.
class ServiceChannel {
public:
    using Handler = std::function<void(const std::string& command, std::int32_t context, const std::string& payload)>;

    virtual ~ServiceChannel() = default;
    virtual void setErrorHandler(Handler handler) = 0;
    virtual void setResponseHandler(Handler handler) = 0;
    virtual void send(const std::string& command, std::int32_t context, const std::string& payload) = 0;
};

// The component that runs the platform's devices, as their device
// abstractions see it. The host outlives every abstraction that points to
// it.
class RynHost {
public:
    struct ObjectEntry {
        std::string name;
        std::uint32_t uniqueId = 0;
    };
    struct DeviceRecord {
        std::string name;
        std::vector<ObjectEntry> objects;
    };

    virtual ~RynHost() = default;
    // The transport of the running devices; taken anew for each request.
    virtual XtpTransport& transport() = 0;
    // The id of the device's object of the name; nothing when it has none.
    virtual std::optional<std::uint16_t> objectId(std::uint8_t device, const std::string& objectName) = 0;
    virtual double convertToFS(double value) = 0;
    virtual double convertFromFS(double value) = 0;
    // The address text of the abstraction at the path; empty when none.
    virtual std::string addressText(const std::string& daPath) = 0;
    virtual XModel::Variant objectValue(const std::string& path, const std::string& key,
                                        const XModel::Variant& fallback) = 0;
    // The id of the running device of the name; nothing when none is named
    // so.
    virtual std::optional<std::uint8_t> deviceId(const std::string& deviceName) = 0;
    virtual const std::vector<DeviceRecord>& devices() = 0;
    // A new channel owned by the caller, or null.
    virtual ServiceChannel* openServiceChannel(const std::string& deviceName) = 0;
    // Called first by the destructor of every abstraction of the host.
    virtual void deviceAbstractionDestroyed(DA_ryn* da) = 0;
    // Where the abstractions log what they refuse.
    virtual std::shared_ptr<XModel::Log::Writer> logWriter() { return XModel::Log::defaultWriter(); }
};

} // namespace ryn
