#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace Quintrel {

class IDevice;
class Socket;

// (IP address text, GUID text, port) of a device with an open connection.
using ConnectedDevice = std::tuple<std::string, std::string, uint16_t>;
using ConnectedDeviceSet = std::set<ConnectedDevice>;

// The devices that discovery knows.
class QNTL_API IDeviceList {
public:
    virtual ~IDeviceList() = default;
    // The known device that holds this connection, or an empty handle.
    virtual std::shared_ptr<IDevice> FindDeviceBySocket(const Socket* socket) = 0;
    // Calls the function once per known device, in list order.
    virtual void VisitDevices(const std::function<void(const std::shared_ptr<IDevice>&)>& visit) = 0;
    // Empties the set, then adds every known device with an open connection.
    virtual void GetConnectedDevices(ConnectedDeviceSet& out) = 0;
};

} // namespace Quintrel
