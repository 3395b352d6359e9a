#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DeviceInfo.h"
#include "discovery/DiscoveryRecords.h"
#include "discovery/ListFilesItem.h"
#include "discovery/SETIP_SETTINGS.h"

namespace Json {
class Value;
}
namespace Quintrel {

struct LOGROW;

class MessageForwardInfo;
class ObjectParamContainer;
class Socket;
class TcpSocket;

// What a "cd" reply says: the folder now current, or why not.
struct NavigateFolderInfo {
    std::string path;
    std::string error;
};

namespace Completion {
// How a request's completion ends when no reply comes: the connection
// closed, its lock-step wait ran out, or the request never left (no
// connection to the device or its proxy).
enum Code : int32_t { Disconnect = 1, Timeout = 2, NotSent = 3 };
} // namespace Completion

// What the handle sends an "authenticate" with, and what it reports back:
// the record of one authentication (DiscoveryRecords.h).
using ConnectionAuthRecord = AuthenticateInfo;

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
    using CdCallback = std::function<void(NavigateFolderInfo&)>;
    // One-shot: called for the first "locate" reply after it was set.
    using LocateCallback = std::function<void(LocateInfo&)>;
    using PollCallback = std::function<void(const char* name, const Json::Value& values)>;
    using SubscribePollCallback =
        std::function<void(const char* name, bool success, const std::string& error, const Json::Value& values)>;
    using StatusCallback = std::function<void(bool success, const std::string& error)>;
    using FreeSpaceCallback = std::function<void(bool success, int64_t& size, std::string& error)>;
    using DeleteFileCallback = std::function<void(bool success, std::string& error)>;
    using ListFilesCallback =
        std::function<void(bool success, const std::vector<ListFilesItem>& files, const std::string& error)>;
    using TextCallback = std::function<void(const std::string&)>;
    using SendDiscoCallback = std::function<void()>;
    using TransferProgressCallback = std::function<void(double& percent, std::string& guid)>;
    using FileCompletion = std::function<void(bool success, std::string& error)>;
    using EventTextCallback = std::function<void(const std::string& path, const std::string& value)>;
    using EventMapCallback =
        std::function<void(const std::string& path, const std::map<std::string, std::string>& values)>;
    using EventListCallback = std::function<void(const std::string& path, const std::vector<std::string>& values)>;
    using LogCallback = std::function<void(const uint64_t& seqno, const int64_t& time, const uint32_t& priority,
                                           const std::string& category, const std::string& event)>;
    using SetIPCallback = std::function<void(SETIP_SETTINGS&)>;

    virtual ~IDevice() = default;
    virtual DeviceInfo GetDeviceInfo() = 0;
    // The GUID of GetDeviceInfo, without copying the rest of it.
    virtual std::string GetGuid() { return GetDeviceInfo().guid; }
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
    // "locate" and "identify": on the device's connection when it has one,
    // else by UDP to its address, else multicast.
    virtual bool Locate(LocateInfo& record) = 0;
    virtual bool Locate(uint64_t timeout) = 0;
    virtual bool Identify(IdentifyInfo& record) = 0;

    // Requests and their reply callbacks. Subscriptions, logs and events
    // travel on the subscription connection, all else on the request
    // connection.
    virtual bool SendLogRow(const LOGROW* row) = 0;
    virtual void SetLogCallback(LogCallback callback) = 0;
    virtual bool SubLog(int64_t mark, uint32_t priority) = 0;
    virtual void SetSubLogCallback(TextCallback callback) = 0;
    virtual bool UnsubLog() = 0;
    virtual void SetUnsubLogCallback(TextCallback callback) = 0;
    virtual bool SubscribeEvent(const std::string& path) = 0;
    virtual bool UnsubscribeEvent(const std::string& path) = 0;
    virtual void SetSubscribeEventCallback(TextCallback callback) = 0;
    virtual void SetUnsubscribeEventCallback(TextCallback callback) = 0;
    virtual void SetEventCallback(EventListCallback callback) = 0;
    virtual void SetEventCallback(EventMapCallback callback) = 0;
    virtual void SetEventCallback(EventTextCallback callback) = 0;
    virtual void SetEventReplyCallback(TextCallback callback) = 0;
    virtual bool PutFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                         FileCompletion completion) = 0;
    virtual bool GetFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                         FileCompletion completion) = 0;
    virtual bool CancelPutFile() = 0;
    virtual void SetTransferProgressCallback(TransferProgressCallback callback) = 0;
    virtual bool SendFirmwareUpdate(const std::string& arguments) = 0;
    virtual void SetFWUpdateResultCallback(TextCallback callback) = 0;
    virtual void SetFWUpdateCallback(TextCallback callback) = 0;
    virtual bool Set(ObjectParamContainer& values) = 0;
    virtual void SetSetCallback(ContainerCallback callback) = 0;
    virtual bool Get(ObjectParamContainer& values) = 0;
    virtual void SetGetCallback(ContainerCallback callback) = 0;
    virtual bool Subscribe(ObjectParamContainer& values) = 0;
    virtual bool Unsubscribe(ObjectParamContainer& values) = 0;
    virtual void SetSubscribeCallback(ContainerCallback callback) = 0;
    virtual void SetUnsubscribeCallback(ContainerCallback callback) = 0;
    virtual void SetPublishCallback(ContainerCallback callback) = 0;
    virtual void SetLocateCallback(LocateCallback callback) = 0;
    virtual bool SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format) = 0;
    virtual bool UnsubscribePoll(const char* name) = 0;
    virtual bool Poll(const char* name) = 0;
    virtual void SetSubscribePollCallback(SubscribePollCallback callback) = 0;
    virtual void SetUnsubscribePollCallback(StatusCallback callback) = 0;
    virtual void SetPollCallback(PollCallback callback) = 0;
    virtual void SetLsCallback(ContainerCallback callback) = 0;
    virtual void SetCdCallback(CdCallback callback) = 0;
    virtual void SetRlsCallback(ContainerCallback callback) = 0;
    virtual bool Exec(const char* path, const char* command, const std::string& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual bool Exec(const char* path, const char* command, const std::map<std::string, std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual bool Exec(const char* path, const char* command, const std::vector<std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion) = 0;
    virtual void SetExecCallback(ExecCallback callback) = 0;
    // "goodbye", then Disconnect.
    virtual void Close() = 0;
    virtual bool FreeSpace(const char* path) = 0;
    virtual void SetFreeSpaceCallback(FreeSpaceCallback callback) = 0;
    virtual bool DeleteFile(const char* path) = 0;
    virtual void SetDeleteFileCallback(DeleteFileCallback callback) = 0;
    virtual bool ListFiles(const std::string& path) = 0;
    virtual void SetListFilesCallback(ListFilesCallback callback) = 0;
    virtual bool CreateDir(const std::string& path) = 0;
    virtual void SetCreateDirCallback(StatusCallback callback) = 0;
    virtual bool RemoveDir(const std::string& path) = 0;
    virtual void SetRemoveDirCallback(StatusCallback callback) = 0;
    virtual bool SendRawCommand(const char* line, RawReplyFunction reply) = 0;
    virtual void SendDiscoRequests() = 0;
    virtual bool RequestSendDisco() = 0;
    virtual void SetSendDiscoCallback(SendDiscoCallback callback) = 0;
    virtual bool Reboot(const std::string& mac) = 0;
    virtual bool SetIP(SETIP_SETTINGS settings) = 0;
    virtual void SetSetIPCallback(SetIPCallback callback) = 0;
    virtual std::string GetVerificationCode() = 0;
    virtual void SetVerificationCode(std::string code) = 0;
    virtual bool ChangeVerificationCode(const SetVerificationCodeInfo& codes) = 0;
    virtual void AuthenticateConnections(ConnectionAuthRecord& record) = 0;
    virtual bool StartTLS() = 0;
    virtual bool Ls(const std::string& path) = 0;
    virtual bool Cd(const std::string& path) = 0;
    virtual bool Rls(const std::string& path) = 0;

    // Times in 100-ns ticks since 1970; results in seconds.
    virtual void RecordRoundTrip(int64_t requestTicks, int64_t replyTicks) = 0;
    virtual double GetMinRoundTrip() const = 0;
    virtual double GetMaxRoundTrip() const = 0;
    virtual double GetAverageRoundTrip() const = 0;
    // The engine's hook for a connection whose TLS handshake finished: the
    // text is the verification code, and the refresh authenticates the
    // connections with it.
    virtual std::string GetRefreshText() = 0;
    virtual void RefreshDiscovery(const std::string& refreshText) = 0;
};

} // namespace Quintrel
