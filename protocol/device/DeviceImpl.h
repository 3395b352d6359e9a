#pragma once

#include "device/DeviceConnections.h"
#include "discovery/IDevice.h"
#include "device/ReplySlot.h"
#include "discovery/IDiscoveredDevice.h"
#include "device/IDeviceEngine.h"
#include "discovery/DeviceNetState.h"
#include "discovery/DeviceRecord.h"
#include "messages/MessageForwardInfo.h"
#include "messages/QuintrelLoggable.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {

class Message;
class MessageSignalData;

// What connecting one kind of reply handler of a device handle logs when it
// is connected already, when there is no engine, no file transfer service
// (for the kinds that need it) or no service for the word; null logs nothing.
// Outside the class, so that it can be a default argument of its members.
struct DeviceHookRules {
    const char* connected = nullptr;
    const char* noEngine = nullptr;
    const char* noService = nullptr;
    bool needsFileTransfer = false;
    const char* noFileTransfer = nullptr;
};

// The controller's handle of one remote device. Discovery creates it (as a
// shared object, through DeviceImplFactory) and drives its state; programs
// send requests through it from their own threads, and replies come back on
// the engine's thread to the callbacks stored here. Its own connections and
// their choice are a DeviceConnections; each kind of reply is a ReplySlot.
//
// Locks, all leaves (none is held while another is taken, a callback runs,
// the engine is called or a proxy is asked): _lock guards the device
// record, the proxy reference, the forward info, the verification code,
// the clock and the statistics; the connection set and each reply slot
// guard themselves; _execLock guards the pending exec completions. So a
// callback may call back into the handle, and a handle may ask its proxy
// while the proxy asks its own.
class QNTL_API DeviceImpl : public IDiscoveredDevice, public std::enable_shared_from_this<DeviceImpl>, public QuintrelLoggable {
public:
    using StateCallback = std::function<void(DeviceNetState newState, DeviceNetState oldState)>;
    using Clock = std::function<int64_t()>; // 100 ns ticks since 1970

    DeviceImpl(std::shared_ptr<IDeviceEngine> engine, const DeviceRecord& record, uint64_t maxQueueDepth);
    ~DeviceImpl() override;

    // Set by the factory for devices reached by a static route.
    void SetStaticRoute(bool on) { _staticRoute = on; }
    // The clock of the reply time-outs and of the last-seen age; tests move
    // it instead of waiting.
    void SetClock(Clock clock);

    // --- IDevice: identity and connections
    DeviceInfo GetDeviceInfo() override;
    std::string GetGuid() override;
    std::shared_ptr<TcpSocket> GetConnection(bool any) override
    {
        (void)any;
        return SelectConnection(false);
    }
    bool IsConnected() override;
    bool HasOpenConnection() override;
    bool IsProxyConnected() override;
    bool HasConnection(const Socket* socket) override;
    bool HasConnections() override;
    std::size_t ConnectionCount() override;
    std::string GetProxyName() override;
    std::string GetProxyGuid() override;
    bool HasProxy() override;
    bool IsSecure() override;
    bool IsAuthenticated() const override { return _authenticated; }
    void SetAuthenticated(bool on) override { _authenticated = on; }
    void SetLastSeen(int64_t seconds) override { _lastSeen = seconds; }
    int64_t LastSeen() const override { return _lastSeen; }
    void RefreshForwardInfo() override;
    void GetForwardInfo(MessageForwardInfo& out) override;
    std::shared_ptr<TcpSocket> GetTransferConnection(bool nested) override;
    void ConnectByStaticRoute() override;
    void Connect() override;
    void Disconnect() override;
    bool IsBusy() const override { return _busy; }
    void SetBusy(bool on) override { _busy = on; }
    bool IsDescriptorLoaded() const override { return _descriptorLoaded; }
    void SetDescriptorLoaded(bool on) override { _descriptorLoaded = on; }

    // --- IDevice: requests and callbacks (DeviceImplRequests.cpp)
    bool Set(ObjectParamContainer& values) override;
    void SetSetCallback(ContainerCallback callback) override;
    bool Get(ObjectParamContainer& values) override;
    void SetGetCallback(ContainerCallback callback) override;
    void SetPublishCallback(ContainerCallback callback) override;
    bool Exec(const char* path, const char* command, const std::string& parameters, const std::string& requestId,
              CompletionFunction completion) override;
    bool Exec(const char* path, const char* command, const std::map<std::string, std::string>& parameters,
              const std::string& requestId, CompletionFunction completion) override;
    bool Exec(const char* path, const char* command, const std::vector<std::string>& parameters,
              const std::string& requestId, CompletionFunction completion) override;
    void SetExecCallback(ExecCallback callback) override;
    void Close() override;
    bool SendRawCommand(const char* line, RawReplyFunction reply) override;
    void SendDiscoRequests() override;
    std::string GetVerificationCode() override;
    void SetVerificationCode(std::string code) override;
    void AuthenticateConnections(ConnectionAuthRecord& record) override;

    // --- IDevice: subscriptions, logs, events and polls (DeviceImplSubscriptions.cpp)
    bool SendLogRow(const LOGROW* row) override;
    void SetLogCallback(LogCallback callback) override;
    bool SubLog(int64_t mark, uint32_t priority) override;
    void SetSubLogCallback(TextCallback callback) override;
    bool UnsubLog() override;
    void SetUnsubLogCallback(TextCallback callback) override;
    bool SubscribeEvent(const std::string& path) override;
    bool UnsubscribeEvent(const std::string& path) override;
    void SetSubscribeEventCallback(TextCallback callback) override;
    void SetUnsubscribeEventCallback(TextCallback callback) override;
    void SetEventCallback(EventListCallback callback) override;
    void SetEventCallback(EventMapCallback callback) override;
    void SetEventCallback(EventTextCallback callback) override;
    void SetEventReplyCallback(TextCallback callback) override;
    bool Subscribe(ObjectParamContainer& values) override;
    bool Unsubscribe(ObjectParamContainer& values) override;
    void SetSubscribeCallback(ContainerCallback callback) override;
    void SetUnsubscribeCallback(ContainerCallback callback) override;
    bool SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format) override;
    bool UnsubscribePoll(const char* name) override;
    bool Poll(const char* name) override;
    void SetSubscribePollCallback(SubscribePollCallback callback) override;
    void SetUnsubscribePollCallback(StatusCallback callback) override;
    void SetPollCallback(PollCallback callback) override;

    // --- IDevice: files and firmware (DeviceImplFiles.cpp)
    bool PutFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                 FileCompletion completion) override;
    bool GetFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                 FileCompletion completion) override;
    bool CancelPutFile() override;
    void SetTransferProgressCallback(TransferProgressCallback callback) override;
    bool SendFirmwareUpdate(const std::string& arguments) override;
    void SetFWUpdateResultCallback(TextCallback callback) override;
    void SetFWUpdateCallback(TextCallback callback) override;
    bool FreeSpace(const char* path) override;
    void SetFreeSpaceCallback(FreeSpaceCallback callback) override;
    bool DeleteFile(const char* path) override;
    void SetDeleteFileCallback(DeleteFileCallback callback) override;
    bool ListFiles(const std::string& path) override;
    void SetListFilesCallback(ListFilesCallback callback) override;
    bool CreateDir(const std::string& path) override;
    void SetCreateDirCallback(StatusCallback callback) override;
    bool RemoveDir(const std::string& path) override;
    void SetRemoveDirCallback(StatusCallback callback) override;

    // --- IDevice: identity, folders and network (DeviceImplIdentity.cpp)
    bool Locate(LocateInfo& record) override;
    bool Locate(uint64_t timeout) override;
    bool Identify(IdentifyInfo& record) override;
    void SetLocateCallback(LocateCallback callback) override;
    void SetLsCallback(ContainerCallback callback) override;
    void SetCdCallback(CdCallback callback) override;
    void SetRlsCallback(ContainerCallback callback) override;
    bool Ls(const std::string& path) override;
    bool Cd(const std::string& path) override;
    bool Rls(const std::string& path) override;
    bool RequestSendDisco() override;
    void SetSendDiscoCallback(SendDiscoCallback callback) override;
    bool Reboot(const std::string& mac) override;
    bool SetIP(SETIP_SETTINGS settings) override;
    void SetSetIPCallback(SetIPCallback callback) override;
    bool ChangeVerificationCode(const SetVerificationCodeInfo& codes) override;
    bool StartTLS() override;

    // --- IDevice: statistics
    void RecordRoundTrip(int64_t requestTicks, int64_t replyTicks) override;
    double GetMinRoundTrip() const override;
    double GetMaxRoundTrip() const override;
    double GetAverageRoundTrip() const override;
    std::string GetRefreshText() override { return GetVerificationCode(); }
    void RefreshDiscovery(const std::string& refreshText) override;

    // --- IDiscoveredDevice: what discovery drives beyond IDevice
    const DeviceRecord::Guid& Guid() const override { return _guid; }
    std::string GuidText() const override;
    boost::asio::ip::address EndpointAddress() const override;
    uint16_t EndpointPort() const override;
    bool HasAnyConnection() override { return HasConnections(); }
    std::vector<std::shared_ptr<TcpSocket>> Connections() override;
    void AddConnection(const std::shared_ptr<TcpSocket>& connection) override;
    void RemoveConnection(const std::shared_ptr<TcpSocket>& connection) override;
    // Only another DeviceImpl can carry this handle's requests; any other
    // kind of handle clears the proxy.
    void SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy) override;
    void SetNetworkEvent(NetworkEvent handler) override;
    DeviceNetState GetState() const override { return _state; }
    void SetState(DeviceNetState state) override;
    bool UpdateFromDisco(const Message& reply) override;
    bool UpdateFromParameters(const std::vector<MessageParameter>& parameters) override;
    bool InfoChanged() const override;
    int64_t LastListReceived() const override { return _lastListReceived; }
    void SetLastListReceived(int64_t seconds) override { _lastListReceived = seconds; }
    int64_t ListAskedFor() const override { return _listAskedFor; }
    void SetListAskedFor(int64_t seconds) override { _listAskedFor = seconds; }
    bool Listed() const override { return _listedByProxy; }
    void SetListed(bool on) override { _listedByProxy = on; }
    bool IsStaticRoute() const override { return _staticRoute; }
    void SetSecure(bool on) override { _secureReported = on; }
    void SetMaxQueueDepth(uint64_t lines) override;
    void Shutdown() override { Retire(); }
    MessageForwardInfo GetForwardInfo() override;
    void ResendDisco() override { SendDiscoRequests(); }
    void SendKeepAliveDisco(const std::string& verificationCode) override;
    void CheckLockstepTimeout(uint64_t milliseconds) override { CloseTimedOutConnections(milliseconds); }
    void CheckReplyTimeout(uint64_t milliseconds) override { CheckUnresponsive(milliseconds); }

private:
    friend class DeviceImplTestAccess;

    using SendStep = std::function<void(const std::shared_ptr<TcpSocket>&)>;
    // Turns a delivered message of the handle's own into a call of the slot.
    using Delivery = std::function<void(DeviceImpl&, MessageSignalData&)>;
    using HookRules = DeviceHookRules;
    // The handlers of the file operations connect silently, and only where
    // the file transfer service owns their words.
    static HookRules FileOperationRules();
    struct PendingExec {
        std::weak_ptr<TcpSocket> connection;
        const TcpSocket* raw = nullptr;
        std::string requestId;
        CompletionFunction completion;
    };
    // The four event functions share one handler. The reply function is
    // its gate: it starts as a function that does nothing, and storing an
    // empty one stops every event of the handle.
    struct EventFunctions {
        EventTextCallback text;
        EventMapCallback map;
        EventListCallback list;
        TextCallback reply;
    };
    // Which form of an event request the event handler hands on; fixed by
    // the setter that connected it.
    enum class EventPayload { List, Map, Text };
    // Replies ("fwupdate" results) and requests share one handler.
    struct FirmwareFunctions {
        TextCallback result;
        TextCallback request;
    };

    // --- states and connecting (DeviceImpl.cpp)
    void ChangeState(DeviceNetState state, bool report);
    void Report(DeviceNetState newState, DeviceNetState oldState);
    void StartConnect(const std::string& address, uint16_t port, const std::string& network);
    void OnConnectResult(const std::shared_ptr<TcpSocket>& connection, const boost::system::error_code& error);
    void ResetPendingConnect();
    // Closes the connections on the engine's loop and waits for it (at once
    // when called there).
    void CloseOnLoop(std::vector<std::shared_ptr<TcpSocket>> connections);
    std::shared_ptr<TcpSocket> PendingConnection();
    // Holds the connection, or lets go of them all, telling the engine which
    // connections this handle's replies come on.
    void Hold(const std::shared_ptr<TcpSocket>& connection);
    std::vector<std::shared_ptr<TcpSocket>> LetGoAll();
    void CloseTimedOutConnections(uint64_t milliseconds);
    void CheckUnresponsive(uint64_t milliseconds);
    void Retire();
    void DisconnectCookies();
    int64_t NowTicks() const;
    int64_t SecondsSinceLastSeen() const;
    uint64_t RoundTripCount() const;

    // --- the record and the proxy, read under _lock
    DeviceRecord RecordCopy() const;
    std::string Name() const;
    std::shared_ptr<DeviceImpl> Proxy() const;
    void UseProxy(const std::shared_ptr<DeviceImpl>& proxy);

    // --- choosing a connection and sending on it
    std::shared_ptr<TcpSocket> SelectConnection(bool nested);
    std::shared_ptr<TcpSocket> SelectSubscriptionConnection();
    // A secure connection when the handle has one, else the request choice.
    std::shared_ptr<TcpSocket> SelectSecureConnection();
    // The step goes over the selected connection of this handle, or else
    // over that of the proxy it is reached through.
    using Selector = std::function<std::shared_ptr<TcpSocket>(DeviceImpl&)>;
    bool RunVia(const Selector& select, const SendStep& step);
    bool RunOnConnection(const SendStep& step);
    bool RunOnSubscriptionConnection(const SendStep& step);
    bool SendMessage(Message& message, bool subscription, const char* word);
    // Sends a disco on every connection no file transfer runs on.
    void SendDiscos();
    bool SendGoodbye();
    bool IsOwnMessage(const MessageSignalData& data);
    bool Deliverable(const MessageSignalData& data, bool wantReply);

    // --- reply slots
    // Connects the kind's one handler unless it is connected already.
    void Hook(ReplyCookie& slot, const char* word, Delivery deliver, const HookRules& rules);
    // Checks that the message is the handle's own and of the wanted
    // direction before it reaches the call.
    static Delivery Deliver(bool wantReply, std::function<void(DeviceImpl&, const Message&)> call);
    // Stores the function and connects the kind's handler, which decodes
    // each reply into a call of the function the slot holds then.
    template <typename F, typename Decode>
    void SetReply(ReplySlot<F> DeviceImpl::*slot, F callback, const char* word, Decode decode,
                  const HookRules& rules = {}, bool wantReply = true)
    {
        (this->*slot).Set(std::move(callback));
        Hook(this->*slot, word,
             Deliver(wantReply,
                     [slot, decode](DeviceImpl& device, const Message& message) {
                         const F call = (device.*slot).Copy();
                         if (call)
                             decode(call, message);
                     }),
             rules);
    }
    // The decoder of the kinds whose replies carry parameter entries.
    static void CallWithContainer(const ContainerCallback& call, const Message& reply);
    // Every slot's cookie; with all, the raw command's too.
    std::vector<ReplyCookie*> Cookies(bool all);

    // --- exec (DeviceImplRequests.cpp)
    bool SendExec(Message& message, const std::string& requestId, CompletionFunction completion);
    void OnExecReply(MessageSignalData& data);
    void FireExecCompletions(const TcpSocket* connection, int32_t code, const std::string& text);
    std::vector<CompletionFunction> TakePendingExecs();

    // --- events and files (DeviceImplSubscriptions.cpp, DeviceImplFiles.cpp)
    void ConnectEventHandler(EventPayload payload);
    void OnEvent(EventPayload payload, MessageSignalData& data);
    void ConnectFirmwareUpdateHandler();
    void OnFirmwareUpdate(MessageSignalData& data);
    // The GUID text the file transfer service finds this device by.
    std::string TransferGuid() const;
    bool SendFileRequest(Message& message, const char* path, const char* word);

    // --- identity (DeviceImplIdentity.cpp)
    // Writes the request on the request connection (a secure one first when
    // secureFirst), unless accept refuses the connection chosen; true when
    // the line was handed on.
    bool SendIdentityRequest(Message& message, bool withForwardInfo, const char* word,
                             const std::function<bool(const TcpSocket&)>& accept = {}, bool secureFirst = false);
    bool SendLocateRecord(LocateInfo& record, const char* noDriver, const char* noDiscovery);
    static void OnLocateReply(DeviceImpl& device, MessageSignalData& data);
    // Says goodbye and disconnects when the device's address is in the same
    // classful IPv4 network as the given one; throws on a non-IPv4 text.
    bool DropIfSameNetwork(const std::string& address);

    // --- authentication
    // The "code" of an "authenticate" request for a verification code, with
    // a nonce from the system's cryptographic source; empty when no random
    // bytes could be drawn.
    static std::string MakeAuthenticationProof(const std::string& verificationCode, const std::string& guid,
                                               const std::string& sessionKey);
    // Marks the connection and the handle authenticated only when the proof
    // matches this handle's verification code (compared in constant time).
    bool AcceptAuthenticationProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof);

    std::atomic<DeviceNetState> _state{DeviceNetState::Initial};
    std::atomic<int64_t> _lastSeen{0};
    std::atomic<uint64_t> _maxQueueDepth{0};
    std::atomic<bool> _listedByProxy{false};
    std::atomic<bool> _staticRoute{false};
    std::atomic<bool> _secureReported{false};
    std::atomic<int64_t> _lastListReceived{0};
    std::atomic<int64_t> _listAskedFor{0};
    std::atomic<bool> _authenticated{false};
    std::atomic<bool> _busy{false};
    std::atomic<bool> _descriptorLoaded{false};
    std::atomic<bool> _retired{false};
    const std::shared_ptr<IDeviceEngine> _engine;
    // The binary GUID never changes; the record's copy is rewritten with
    // every update, so this one is what Guid() refers to.
    const DeviceRecord::Guid _guid;
    DeviceConnections _connections;

    mutable std::mutex _lock;
    DeviceRecord _record;
    std::weak_ptr<DeviceImpl> _proxy;
    std::shared_ptr<TcpSocket> _pendingConnection;
    MessageForwardInfo _forwardInfo;
    std::string _verificationCode;
    Clock _clock;
    double _rtTotal = 0;
    double _rtMin = 0;
    double _rtMax = 0;
    double _rtMean = 0;
    uint64_t _rtCount = 0;

    ReplySlot<StateCallback> _stateCallback;
    ReplySlot<ContainerCallback> _set;
    ReplySlot<ContainerCallback> _get;
    ReplySlot<ContainerCallback> _publish;
    ReplySlot<ExecCallback> _exec;
    ReplyCookie _raw;
    std::mutex _execLock;
    std::deque<PendingExec> _pendingExecs;

    ReplySlot<ContainerCallback> _subscribe;
    ReplySlot<ContainerCallback> _unsubscribe;
    ReplySlot<PollCallback> _poll;
    ReplySlot<SubscribePollCallback> _subscribePoll;
    ReplySlot<StatusCallback> _unsubscribePoll;
    ReplySlot<TextCallback> _subscribeEvent;
    ReplySlot<TextCallback> _unsubscribeEvent;
    ReplySlot<EventFunctions> _event{EventFunctions{{}, {}, {}, [](const std::string&) {}}};
    ReplySlot<TextCallback> _subLog;
    ReplySlot<LogCallback> _log{[](const uint64_t&, const int64_t&, const uint32_t&, const std::string&,
                                   const std::string&) {}};
    ReplySlot<TextCallback> _unsubLog;

    ReplySlot<FreeSpaceCallback> _freeSpace;
    ReplySlot<DeleteFileCallback> _deleteFile;
    ReplySlot<ListFilesCallback> _listFiles;
    ReplySlot<StatusCallback> _createDir;
    ReplySlot<StatusCallback> _removeDir;
    ReplySlot<FirmwareFunctions> _fwUpdate;
    // Kept for the handle's life only: the file transfer service holds and
    // calls its own copy.
    ReplySlot<TransferProgressCallback> _transferProgress;

    ReplySlot<LocateCallback> _locate;
    ReplySlot<ContainerCallback> _ls;
    ReplySlot<CdCallback> _cd;
    ReplySlot<ContainerCallback> _rls;
    ReplySlot<SendDiscoCallback> _sendDisco;
    ReplySlot<SetIPCallback> _setIP;
};

} // namespace Quintrel
