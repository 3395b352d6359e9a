#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class MessageForwardInfo;
class ObjectParamContainer;
class Socket;
class TcpSocket;
struct DeviceInfo;

namespace Completion {
// How a request's completion ends when no reply comes: the connection
// closed, its lock-step wait ran out, or the request never left (no
// connection to the device or its proxy).
enum Code : int32_t { Disconnect = 1, Timeout = 2, NotSent = 3 };
} // namespace Completion

// What the handle sends an "authenticate" with, and what it reports back.
struct ConnectionAuthRecord {
    std::string code;      // verification code the proof is built from
    std::string unused;
    bool connected = false;
    uint64_t count = 0;    // "authenticate" requests sent
};

// A remote device as a controller reaches it: identity, connections (its
// own, or its proxy's), requests and the callbacks of their replies.
// Request operations return false when the request could not be handed to
// any connection (it was logged); the reply arrives later on the engine's
// thread.
class QNTL_API IDevice {
public:
    using ContainerCallback = std::function<void(const ObjectParamContainer&)>;
    using ExecCallback = std::function<void(const std::string& path, const std::string& command, bool status,
                                            const std::string& result, const std::string& requestId)>;
    using CompletionFunction = std::function<void(Completion::Code, const std::string&)>;
    using RawReplyFunction = std::function<void(const std::string&)>;

    virtual ~IDevice() = default;
    virtual DeviceInfo GetDeviceInfo() = 0;
    // The connection through which the device is reached now (its own, or
    // its proxy's); empty when it has none. Choosing may start a connection.
    virtual std::shared_ptr<TcpSocket> GetConnection(bool any) = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsProxyConnected() = 0;
    virtual bool HasConnection(const Socket* socket) = 0;
    virtual bool HasConnections() = 0;
    virtual std::size_t ConnectionCount() = 0;
    virtual std::string GetProxyName() = 0;
    virtual std::string GetProxyGuid() = 0;
    virtual bool IsSecure() = 0;
    virtual bool IsAuthenticated() const = 0;
    virtual void SetAuthenticated(bool on) = 0;
    virtual void SetLastSeen(int64_t seconds) = 0;
    virtual void RefreshForwardInfo() = 0;
    virtual void GetForwardInfo(MessageForwardInfo& out) = 0;
    virtual std::shared_ptr<TcpSocket> GetTransferConnection(bool nested) = 0;
    virtual void ConnectByStaticRoute() = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool on) = 0;
    virtual bool IsDescriptorLoaded() const = 0;
    virtual void SetDescriptorLoaded(bool on) = 0;

    // Requests and their reply callbacks.
    virtual bool Set(ObjectParamContainer& values) = 0;
    virtual void SetSetCallback(ContainerCallback callback) = 0;
    virtual bool Get(ObjectParamContainer& values) = 0;
    virtual void SetGetCallback(ContainerCallback callback) = 0;
    virtual void SetPublishCallback(ContainerCallback callback) = 0;
    virtual bool Exec(const char* path, const char* command, const std::string& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual bool Exec(const char* path, const char* command, const std::map<std::string, std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual bool Exec(const char* path, const char* command, const std::vector<std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual void SetExecCallback(ExecCallback callback) = 0;
    // "goodbye", then Disconnect.
    virtual void Close() = 0;
    virtual bool SendRawCommand(const char* line, RawReplyFunction reply) = 0;
    virtual void SendDiscoRequests() = 0;
    virtual std::string GetVerificationCode() = 0;
    virtual void SetVerificationCode(std::string code) = 0;
    virtual void AuthenticateConnections(ConnectionAuthRecord& record) = 0;

    // Times in 100-ns ticks since 1970; results in seconds.
    virtual void RecordRoundTrip(int64_t requestTicks, int64_t replyTicks) = 0;
    virtual double ShortestRoundTrip() const = 0;
    virtual double LongestRoundTrip() const = 0;
    virtual double AverageRoundTrip() const = 0;
    // The engine's hook for a connection whose TLS handshake finished: the
    // text is the verification code, and the refresh authenticates the
    // connections with it.
    virtual std::string GetRefreshText() = 0;
    virtual void RefreshDiscovery(const std::string& refreshText) = 0;
};

} // namespace Quintrel
