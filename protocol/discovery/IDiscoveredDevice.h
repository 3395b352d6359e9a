#pragma once

#include "discovery/IDevice.h"
#include "discovery/DeviceNetState.h"
#include "discovery/DeviceRecord.h"
#include "messages/MessageForwardInfo.h"
#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class Message;
class MessageParameter;
class TcpSocket;

// What the discovery service needs of a device handle beyond what programs
// see through IDevice. The device proxy implements it; the service makes
// handles through a DeviceHandleFactory and drives them only through this
// face, on the engine's loop thread.
class QNTL_API IDiscoveredDevice : public IDevice {
public:
    using NetworkEvent = std::function<void(DeviceNetState newState, DeviceNetState oldState)>;

    virtual const DeviceRecord::Guid& Guid() const = 0;
    virtual std::string GuidText() const = 0;
    // The address the device is reached at (family and IPv6 scope id kept).
    virtual boost::asio::ip::address EndpointAddress() const = 0;
    virtual uint16_t EndpointPort() const = 0;

    // Connected directly or through a connected proxy.
    virtual bool IsConnected() = 0;
    // One of its own connections is open.
    virtual bool HasOpenConnection() = 0;
    // It holds at least one connection, open or not.
    virtual bool HasAnyConnection() = 0;
    virtual void AddConnection(const std::shared_ptr<TcpSocket>& connection) = 0;
    virtual void RemoveConnection(const std::shared_ptr<TcpSocket>& connection) = 0;
    virtual std::vector<std::shared_ptr<TcpSocket>> Connections() = 0;

    // The device it is reached through; an empty reference clears it.
    virtual void SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy) = 0;
    virtual bool HasProxy() = 0;
    virtual bool IsProxyConnected() = 0;
    virtual std::string GetProxyName() = 0;
    virtual std::string GetProxyGuid() = 0;

    virtual DeviceNetState GetState() const = 0;
    virtual void SetState(DeviceNetState state) = 0;
    virtual void SetNetworkEvent(NetworkEvent handler) = 0;

    // False when the reply or the list entry was refused (a name with "&").
    virtual bool UpdateFromDisco(const Message& reply) = 0;
    virtual bool UpdateFromParameters(const std::vector<MessageParameter>& parameters) = 0;
    // The last update changed the description.
    virtual bool InfoChanged() const = 0;

    // Seconds since 1970.
    virtual int64_t LastSeen() const = 0;
    virtual void SetLastSeen(int64_t seconds) = 0;
    virtual int64_t LastListReceived() const = 0;
    virtual void SetLastListReceived(int64_t seconds) = 0;
    // The peer's "devicelisttime" for which its list was last asked.
    virtual int64_t ListAskedFor() const = 0;
    virtual void SetListAskedFor(int64_t seconds) = 0;
    virtual bool Listed() const = 0;
    virtual void SetListed(bool on) = 0;
    virtual bool IsStaticRoute() const = 0;

    virtual bool IsAuthenticated() const = 0;
    virtual void SetAuthenticated(bool on) = 0;
    virtual void SetSecure(bool on) = 0;
    // Set by host programs; either one holds back the keep-alive's "info
    // updated" report.
    virtual bool IsBusy() const = 0;
    virtual bool IsDescriptorLoaded() const = 0;

    virtual void SetMaxQueueDepth(uint64_t lines) = 0;

    // Connects directly, by static route or through the proxy.
    virtual void Connect() = 0;
    virtual void ConnectByStaticRoute() = 0;
    // Queues the device's close step, then disconnects.
    virtual void Close() = 0;
    // Once only: drops callbacks and handler, closes connections.
    virtual void Shutdown() = 0;
    // The routing header of requests to it (empty when reached directly).
    using IDevice::GetForwardInfo;
    virtual MessageForwardInfo GetForwardInfo() = 0;
    virtual void ResendDisco() = 0;
    virtual void SendKeepAliveDisco(const std::string& verificationCode) = 0;
    virtual void CheckLockstepTimeout(uint64_t milliseconds) = 0;
    virtual void CheckReplyTimeout(uint64_t milliseconds) = 0;
};

// Makes the handle of a device that discovery has learnt of. The engine's
// device proxy registers the library's factory; tests give their own.
using DeviceHandleFactory =
    std::function<std::shared_ptr<IDiscoveredDevice>(const DeviceRecord& record, uint64_t maxQueueDepth,
                                                     bool staticRoute)>;

} // namespace Quintrel
