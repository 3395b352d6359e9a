#pragma once

#include "device/DeviceImpl.h"

#include <memory>
#include <string>

namespace Quintrel {

// Reaches the device handle's private steps from the tests: the choices and
// results the engine drives through its callbacks, and the checks of a
// handle's inner state.
class DeviceImplTestAccess {
public:
    static std::shared_ptr<TcpSocket> PendingConnection(DeviceImpl& d) { return d.PendingConnection(); }
    static std::shared_ptr<TcpSocket> SelectConnection(DeviceImpl& d, bool nested) { return d.SelectConnection(nested); }
    static std::shared_ptr<TcpSocket> SelectSubscriptionConnection(DeviceImpl& d)
    {
        return d.SelectSubscriptionConnection();
    }
    static const DeviceConnections& Connections(const DeviceImpl& d) { return d._connections; }
    static void OnConnectResult(DeviceImpl& d, const std::shared_ptr<TcpSocket>& c,
                                const boost::system::error_code& error)
    {
        d.OnConnectResult(c, error);
    }
    static bool IsRetired(const DeviceImpl& d) { return d._retired; }
    static uint64_t RoundTripCount(const DeviceImpl& d) { return d.RoundTripCount(); }
    static int64_t SecondsSinceLastSeen(const DeviceImpl& d) { return d.SecondsSinceLastSeen(); }
    static std::string MakeAuthenticationProof(const std::string& code)
    {
        return DeviceImpl::MakeAuthenticationProof(code, "{guid}", std::string());
    }
    static bool AcceptAuthenticationProof(DeviceImpl& d, const std::shared_ptr<TcpSocket>& c, const std::string& proof)
    {
        return d.AcceptAuthenticationProof(c, proof);
    }
    static bool DropIfSameNetwork(DeviceImpl& d, const std::string& address) { return d.DropIfSameNetwork(address); }
};

} // namespace Quintrel
