#pragma once

#include "discovery/DeviceNetState.h"
#include "discovery/DiscoveryRecords.h"
#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quintrel {

class IDevice;
class Socket;
struct SETIP_SETTINGS;

// A known device with an open connection, as GetConnectedDevices lists it
// under its IP address text.
struct ConnectedDevice {
    std::string guid;
    uint16_t port = 0;
};
using ConnectedDeviceMap = std::map<std::string, ConnectedDevice>;

// The devices that discovery knows, and what a program is told of them:
// devices coming and going, and the identity and trust messages the
// service received. The finders return shared handles and never create a
// device; callbacks run on the engine's thread.
class QNTL_API IDeviceList {
public:
    using StateCallback2 = std::function<void(std::shared_ptr<IDevice>, DeviceNetState newState)>;
    using StateCallback3 =
        std::function<void(std::shared_ptr<IDevice>, DeviceNetState newState, DeviceNetState oldState)>;
    using LocateCallback = std::function<bool(LocateInfo&)>;
    using IdentifyCallback = std::function<bool(IdentifyInfo&)>;
    // The MAC text and whether the message was a reply.
    using RebootCallback = std::function<bool(const std::string& mac, bool isReply)>;
    using RebootResultCallback = std::function<bool(RebootInfo&)>;
    using SetIPCallback = std::function<void(SETIP_SETTINGS&)>;
    using VerificationCodeCallback = std::function<bool(SetVerificationCodeInfo&)>;
    using AuthenticateCallback = std::function<bool(AuthenticateInfo&)>;
    using StartTLSCallback = std::function<bool(StartTLSInfo&)>;

    // Destroys the whole discovery service.
    virtual ~IDeviceList() = default;
    // The first known device whose name is the text, byte for byte.
    virtual std::shared_ptr<IDevice> FindDeviceByName(const std::string& name) = 0;
    // The text read as a UUID (either letter case); empty when it is none.
    virtual std::shared_ptr<IDevice> FindDeviceByGuid(const std::string& guidText) = 0;
    // Same family and bytes, and for IPv6 the same scope id; ports are not compared.
    virtual std::shared_ptr<IDevice> FindDeviceByAddress(const boost::asio::ip::address& address) = 0;
    virtual std::shared_ptr<IDevice> FindDeviceByMac(const std::string& mac) = 0;
    // The known device that holds this connection.
    virtual std::shared_ptr<IDevice> FindDeviceBySocket(const Socket* socket) = 0;
    // Calls the function once per known device, in list order.
    virtual void VisitDevices(std::function<void(std::shared_ptr<IDevice>)> visit) = 0;

    // State changes of the devices whose GUID text is the filter (every
    // device for an empty one). Entries add up: one added twice is called
    // twice.
    virtual void AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback3 callback) = 0;
    virtual void AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback2 callback) = 0;
    virtual void AddDeviceNetStateCallback(StateCallback3 callback) = 0;
    virtual void AddDeviceNetStateCallback(StateCallback2 callback) = 0;
    // Drops every entry added with exactly this filter.
    virtual void RemoveDeviceNetStateCallbacks(const std::string& guidFilter) = 0;

    virtual void SetLocateCallback(LocateCallback callback) = 0;
    virtual void SetIdentifyCallback(IdentifyCallback callback) = 0;
    // "reboot" for the device of this MAC, as a datagram to the discovery port.
    virtual void SendReboot(const std::string& mac) = 0;
    virtual void SetRebootResultCallback(RebootResultCallback callback) = 0;
    virtual void SetRebootCallback(RebootCallback callback) = 0;
    // "setip" by UDP to the discovery port on every listener.
    virtual void SendSetIPToAll(const SETIP_SETTINGS& settings) = 0;
    // Receives the "setip" replies.
    virtual void SetSetIPCallback(SetIPCallback callback) = 0;
    virtual void SetVerificationCodeCallback(VerificationCodeCallback callback) = 0;
    virtual void SetAuthenticateCallback(AuthenticateCallback callback) = 0;
    virtual void SetStartTLSCallback(StartTLSCallback callback) = 0;
    // Empties the map, then adds every known device with an open connection
    // under its IP address text; the first device of an address stays.
    virtual void GetConnectedDevices(ConnectedDeviceMap& out) = 0;

    // The shorter forms the gateway calls.
    void AddDeviceStateCallback(StateCallback3 callback) { AddDeviceNetStateCallback(std::move(callback)); }
    void SetRebootCallback(RebootResultCallback callback) { SetRebootResultCallback(std::move(callback)); }
    void SendSetIP(const SETIP_SETTINGS& settings) { SendSetIPToAll(settings); }
};

} // namespace Quintrel
