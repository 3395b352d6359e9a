#pragma once

#include "discovery/DeviceNetState.h"
#include "discovery/DiscoveryRecords.h"
#include "discovery/IServiceBase.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {

class IDevice;
class IDeviceList;
class IStorage;
class MessageForwardInfo;
class Socket;
class TcpSocket;
struct SETIP_SETTINGS;

// The discovery service: the device's own identity, the known devices and
// their connections, the verification code. The engine reaches it only
// through this face.
class QNTL_API IDiscoveryService : public IServiceBase {
public:
    using StateCallback2 = std::function<void(std::shared_ptr<IDevice>, DeviceNetState)>;
    using LocateCallback = std::function<bool(LocateInfo&)>;
    using IdentifyCallback = std::function<bool(IdentifyInfo&)>;
    using RebootCallback = std::function<bool(const std::string& mac, bool isReply)>;
    using SetIPCallback = std::function<void(SETIP_SETTINGS&)>;
    using VerificationCodeCallback = std::function<bool(SetVerificationCodeInfo&)>;
    using AuthenticateCallback = std::function<bool(AuthenticateInfo&)>;
    using StartTLSCallback = std::function<bool(StartTLSInfo&)>;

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
    // "reboot" for the device of this MAC, as a datagram to the discovery port.
    virtual void SendReboot(const std::string& mac) = 0;
    // Forgets every known device and closes their connections.
    virtual void Restart() = 0;

    // Settings a program takes from its configuration (any thread). The
    // interval and time-out setters return the value they kept.
    virtual uint64_t GetMaxQueueDepth() const = 0;
    virtual void SetMaxQueueDepth(uint64_t lines) = 0;
    // Answers sent to the lines of one received datagram; 0: no bound. One
    // datagram may carry thousands of request lines, and answering each
    // would send back many times the bytes that came in.
    static constexpr uint64_t DefaultMaxRepliesPerDatagram = 32;
    virtual uint64_t GetMaxRepliesPerDatagram() const = 0;
    virtual void SetMaxRepliesPerDatagram(uint64_t replies) = 0;
    virtual void SetDiscoSend(bool on) = 0;
    virtual void SetDiscoReply(bool on) = 0;
    virtual void SetVerificationCode(const std::string& code) = 0;
    virtual uint64_t SetDiscoInterval(uint64_t ms) = 0;
    virtual uint64_t SetKeepaliveDiscoInterval(uint64_t ms) = 0;
    virtual uint64_t SetReplyTimeout(uint64_t ms) = 0;
    virtual uint64_t SetLockstepTimeout(uint64_t ms) = 0;
    virtual uint64_t SetReplyPort(const std::string& text) = 0;
    // False when the text is no address: no "senddisco" goes out then.
    virtual bool SetSendDiscoAddress(const std::string& text) = 0;
    virtual void SetSendDiscoAttempts(uint64_t n) = 0;
    virtual void SetSendDiscoInterval(uint64_t ms) = 0;
    // True when an adapter of this machine has the MAC.
    virtual bool IsLocalMac(const std::string& mac) = 0;

    virtual std::shared_ptr<IDevice> FindDeviceByAddress(const boost::asio::ip::address& address) = 0;
    virtual std::shared_ptr<IDevice> FindDeviceByMac(const std::string& mac) = 0;

    // What a program is told of: devices coming and going, and the
    // identity and trust requests the service received.
    virtual void AddDeviceNetStateCallback(StateCallback2 callback) = 0;
    virtual void SetLocateCallback(LocateCallback callback) = 0;
    virtual void SetIdentifyCallback(IdentifyCallback callback) = 0;
    virtual void SetRebootCallback(RebootCallback callback) = 0;
    virtual void SetSetIPCallback(SetIPCallback callback) = 0;
    virtual void SetVerificationCodeCallback(VerificationCodeCallback callback) = 0;
    virtual void SetAuthenticateCallback(AuthenticateCallback callback) = 0;
    virtual void SetStartTLSCallback(StartTLSCallback callback) = 0;
};

} // namespace Quintrel
