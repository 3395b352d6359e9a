#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quintrel {

class Socket;
class TcpSocket;
struct DeviceInfo;

// A remote device as the engine reaches it through discovery.
class QNTL_API IDevice {
public:
    virtual ~IDevice() = default;
    virtual DeviceInfo GetDeviceInfo() = 0;
    // The connection through which the device is reached now (its own, or
    // its proxy's); empty when it has none.
    virtual std::shared_ptr<TcpSocket> GetConnection(bool any) = 0;
    virtual bool HasConnection(const Socket* socket) = 0;
    virtual void Disconnect() = 0;
    // Times in 100-ns ticks since 1970.
    virtual void RecordRoundTrip(int64_t requestTicks, int64_t replyTicks) = 0;
    virtual double ShortestRoundTrip() const = 0;
    virtual double LongestRoundTrip() const = 0;
    virtual double AverageRoundTrip() const = 0;
    virtual std::string GetRefreshText() = 0;
    virtual void RefreshDiscovery(const std::string& refreshText) = 0;
};

} // namespace Quintrel
