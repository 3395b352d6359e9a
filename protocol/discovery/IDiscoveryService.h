#pragma once

#include "discovery/DiscoveryRecords.h"
#include "discovery/IServiceBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quintrel {

class IDevice;
class IDeviceList;
class IStorage;
class MessageForwardInfo;
class Socket;
class TcpSocket;

// The discovery service: the device's own identity, the known devices and
// their connections, the verification code. The engine reaches it only
// through this face.
class QNTL_API IDiscoveryService : public IServiceBase {
public:
    // The five discovery switches; each sets the engine's switch of the same name.
    virtual void SetBroadcast(bool on) = 0;
    virtual void SetSubnetBroadcast(bool on) = 0;
    virtual void SetBroadcastUdp(bool on) = 0;
    virtual void SetLocalhostBroadcast(bool on) = 0;
    virtual void SetSubnetUdp(bool on) = 0;

    // Lifecycle, driven by the engine.
    virtual void Start() = 0;
    // Ends the service's connections and timers; waits at most 2 s for its
    // posted jobs. Called also while the loop runs on another thread.
    virtual void Stop() = 0;
    virtual bool IsStopping() const = 0;

    // Answer a "senddisco" broadcast once when the engine starts running.
    virtual bool GetDiscoReply() const = 0;
    virtual void SendSendDisco() = 0;
    // Send "disco" on connections whose TLS handshake has just finished.
    virtual bool GetDiscoSend() const = 0;
    // The UDP port from which UDP requests are answered.
    virtual uint16_t GetReplyPort() const = 0;
    virtual void SendDiscoOnConnection(const std::shared_ptr<TcpSocket>& connection,
                                       const MessageForwardInfo& info) = 0;

    // The device's own name and GUID text as the store holds them.
    virtual std::string DeviceName() = 0;
    virtual std::string DeviceGuid() = 0;
    // The store the service was made with (may be null).
    virtual IStorage* Storage() = 0;
    // The first known device of this name, byte for byte.
    virtual std::shared_ptr<IDevice> FindDeviceByName(const std::string& name) = 0;
    virtual IDeviceList* GetDeviceList() = 0;
    // True while the device holds a verification code.
    virtual bool HasVerificationCode() const = 0;
    // An accepted connection, or one a known device holds.
    virtual bool IsKnownConnection(const Socket* socket) = 0;

    // "locate" and "identify" for a device that has no connection: as one
    // datagram to its address, or multicast to the discovery port.
    virtual void SendLocate(const boost::asio::ip::address& address, uint16_t port, LocateInfo& record) = 0;
    virtual void BroadcastLocate(LocateInfo& record) = 0;
    virtual void SendIdentify(const boost::asio::ip::address& address, uint16_t port, IdentifyInfo& record) = 0;
    virtual void BroadcastIdentify(IdentifyInfo& record) = 0;
};

} // namespace Quintrel
