#pragma once

#include "discovery/DiscoveryRecords.h"
#include "discovery/IServiceBase.h"
#include "discovery/PeerProofFailures.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class IDeviceList;
class IStorage;
class MessageForwardInfo;
class MessageSignalData;
class Socket;
class TcpSocket;
struct SETIP_SETTINGS;

// The discovery service as programs reach it through the engine: its
// switches and settings, the identity commands it sends and answers, and
// its list of known devices. Without an engine the operations that need
// one do nothing. Socket arguments are the opaque handle of a connection
// (a device's connection, or the Source of a received message).
class QNTL_API IDiscoveryService : public IServiceBase {
public:
    ~IDiscoveryService() override = default;
    virtual IDeviceList* GetDeviceList() = 0;

    // Settings, from any thread; each applies from its next use.
    // Send-queue limit of every device connection; 0: no limit.
    virtual uint64_t GetMaxQueueDepth() const = 0;
    virtual void SetMaxQueueDepth(uint64_t lines) = 0;
    // The controller role: switching it on asks the network at once.
    virtual void SetDiscoSend(bool on) = 0;
    virtual bool GetDiscoSend() const = 0;
    virtual void SetDiscoReply(bool on) = 0;
    virtual bool GetDiscoReply() const = 0;
    // True when an adapter of this machine has the MAC.
    virtual bool IsLocalMac(const std::string& mac) = 0;
    virtual bool HasVerificationCode() const = 0;
    virtual void SetVerificationCode(const std::string& code) = 0;
    // The engine's discovery switches of the same names.
    virtual void SetBroadcast(bool on) = 0;
    virtual void SetSubnetBroadcast(bool on) = 0;
    virtual void SetBroadcastUdp(bool on) = 0;
    virtual void SetLocalhostBroadcast(bool on) = 0;
    virtual void SetSubnetUdp(bool on) = 0;

    // Disconnects the known devices on the classful network of the IPv4
    // address; false when it or a device's address is no IPv4 address.
    virtual bool DisconnectDevicesOnNetwork(const std::string& address) = 0;
    // Forgets every known device (each reported lost) and says "goodbye" on
    // every open connection; runs on the engine's thread.
    virtual void Restart() = 0;

    // The disco exchange: a TCP disco asking for the given field numbers,
    // "goodbye" with a reason number (1 to 7), the standard disco request
    // by UDP, and a TCP disco asking every field.
    virtual void SendDisco(const std::shared_ptr<TcpSocket>& connection, const std::vector<int>& fields,
                           const MessageForwardInfo& info) = 0;
    virtual void SendGoodbye(Socket* socket, int reason, const MessageForwardInfo& info) = 0;
    virtual void SendDiscoRequest(uint16_t port) = 0;
    virtual void SendDiscoAllFields(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& info) = 0;
    // The UDP port on which this side expects disco replies.
    virtual uint16_t GetReplyPort() const = 0;

    // The interval and time-out setters clamp and return the previous value;
    // SetReplyPort returns the number it read.
    virtual uint64_t SetDiscoInterval(uint64_t ms) = 0;
    virtual uint64_t SetKeepaliveDiscoInterval(uint64_t ms) = 0;
    virtual uint64_t SetReplyTimeout(uint64_t ms) = 0;
    virtual uint64_t SetLockstepTimeout(uint64_t ms) = 0;
    virtual uint64_t SetReplyPort(const std::string& text) = 0;
    // False when the text is no address: no timed "senddisco" goes out then.
    virtual bool SetSendDiscoAddress(const std::string& text) = 0;
    virtual void SetSendDiscoAttempts(uint64_t n) = 0;
    virtual void SetSendDiscoInterval(uint64_t ms) = 0;

    // "senddisco" over a connection, and the timed one to the senddisco
    // address (multicast when none is set).
    virtual void SendSendDisco(Socket* socket, const MessageForwardInfo& info) = 0;
    virtual void SendSendDiscoToAddress() = 0;

    // "locate" and "identify": over a connection, as one datagram to an
    // address, or multicast to the discovery port. The On operations answer
    // a received request.
    virtual void SendLocate(Socket* socket, const MessageForwardInfo& info, LocateInfo& record) = 0;
    virtual void SendLocate(const boost::asio::ip::address& address, uint16_t port, LocateInfo& record) = 0;
    virtual void SendLocate(LocateInfo& record) = 0;
    virtual void OnLocate(MessageSignalData& data, LocateInfo& record) = 0;
    virtual void SendIdentify(Socket* socket, const MessageForwardInfo& info, IdentifyInfo& record) = 0;
    virtual void SendIdentify(const boost::asio::ip::address& address, uint16_t port, IdentifyInfo& record) = 0;
    virtual void SendIdentify(IdentifyInfo& record) = 0;
    virtual void OnIdentify(MessageSignalData& data, IdentifyInfo& record) = 0;
    // "reboot" for the device of this MAC: multicast, or over a connection.
    virtual void SendReboot(const std::string& mac) = 0;
    virtual void SendReboot(Socket* socket, const std::string& mac) = 0;
    // "setip" through the engine's device state service: by UDP on every
    // listener, or over a connection. Nothing without that service.
    virtual void SendSetIPToAll(const SETIP_SETTINGS& settings) = 0;
    virtual void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) = 0;

    // Trust of a connection. The On operations answer a received request.
    virtual void OnSetVerificationCode(MessageSignalData& data, SetVerificationCodeInfo& info) = 0;
    // "current" goes only when not empty, "new" always.
    virtual void SendSetVerificationCode(Socket* socket, const MessageForwardInfo& info, std::string current,
                                         std::string newCode) = 0;
    virtual void SendAuthenticate(Socket* socket, const MessageForwardInfo& info, std::string code) = 0;
    virtual void OnAuthenticate(MessageSignalData& data, AuthenticateInfo& info) = 0;
    virtual void OnStartTLS(MessageSignalData& data, StartTLSInfo& info) = 0;
    virtual void SendStartTLS(Socket* socket, const MessageForwardInfo& info) = 0;

    // Lists this device's own store below the path (one level, or the
    // whole tree) into the log; nothing goes to a peer.
    virtual void SendLs(std::string path) = 0;
    virtual void SendRls(std::string path) = 0;

    // Answers sent to the lines of one received datagram; 0: no bound. One
    // datagram may carry thousands of request lines, and answering each
    // would send back many times the bytes that came in.
    static constexpr uint64_t DefaultMaxRepliesPerDatagram = 32;
    virtual uint64_t GetMaxRepliesPerDatagram() const = 0;
    virtual void SetMaxRepliesPerDatagram(uint64_t replies) = 0;
    // Reply bytes a second that one address may be sent in answer to its
    // datagrams (0: not paced), and how many at once.
    static constexpr uint64_t DefaultUdpReplyBytesPerSecond = 16384;
    static constexpr uint64_t DefaultUdpReplyBurstBytes = 16384;
    virtual uint64_t GetUdpReplyBytesPerSecond() const = 0;
    virtual void SetUdpReplyBytesPerSecond(uint64_t bytes) = 0;
    virtual uint64_t GetUdpReplyBurstBytes() const = 0;
    // 0 keeps the default.
    virtual void SetUdpReplyBurstBytes(uint64_t bytes) = 0;
    // Whether an answer of `bytes` may go back to the sender of the
    // datagram being handled on `source` (its bound of answers, the weight
    // of its error replies, its sender's pace); counted when it may. Always
    // true for a connection. Loop thread.
    virtual bool AdmitDatagramReply(Socket* source, std::size_t bytes, bool error) = 0;

    // Failed proofs of the verification code are counted per peer address
    // across its connections; the limits of that count. Any thread.
    virtual PeerProofFailures::Limits GetPeerProofLimits() const = 0;
    virtual void SetPeerProofLimits(const PeerProofFailures::Limits& limits) = 0;

    // The form the gateway calls.
    void SendRebootOnConnection(Socket* socket, const std::string& mac) { SendReboot(socket, mac); }
};

// What the engine drives of its discovery service beyond what programs
// see: its lifecycle and the questions of routing.
class QNTL_API IEngineDiscoveryService : public IDiscoveryService {
public:
    virtual void Start() = 0;
    // Ends the service's connections and timers; waits at most 2 s for its
    // posted jobs. Called also while the loop runs on another thread.
    virtual void Stop() = 0;
    virtual bool IsStopping() const = 0;
    // The device's own name and GUID text as the store holds them.
    virtual std::string DeviceName() = 0;
    virtual std::string DeviceGuid() = 0;
    // The store the service was made with (may be null).
    virtual IStorage* Storage() = 0;
    // An accepted connection, or one a known device holds.
    virtual bool IsKnownConnection(const Socket* socket) = 0;
};

} // namespace Quintrel
