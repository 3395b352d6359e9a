#pragma once

#include "discovery/IDevice.h"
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
#include <set>
#include <string>
#include <vector>

namespace Quintrel {

class Message;
class MessageSignalData;

// The controller's handle of one remote device. Discovery creates it (as a
// shared object, through DeviceImplFactory) and drives its state; programs send requests through it
// from their own threads, and replies come back on the engine's thread to
// the callbacks stored here.
//
// Locks: _lock (recursive) guards the connection list, the forward info,
// the proxy reference and the statistics; it is taken before a proxy's own
// _lock, never the other way round. _callbackLock guards the callback
// members and cookies and is never held while a callback runs, so a
// callback may call back into the handle.
class QNTL_API DeviceImpl : public IDiscoveredDevice, public std::enable_shared_from_this<DeviceImpl>, public QuintrelLoggable {
public:
    using StateCallback = std::function<void(DeviceNetState newState, DeviceNetState oldState)>;
    using Clock = std::function<int64_t()>; // 100 ns ticks since 1970
    using SendStep = std::function<void(const std::shared_ptr<TcpSocket>&)>;

    DeviceImpl(std::shared_ptr<IDeviceEngine> engine, const DeviceRecord& record, uint64_t maxQueueDepth);
    ~DeviceImpl() override;

    // --- IDevice: identity and connections
    DeviceInfo GetDeviceInfo() override;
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

    // --- IDevice: requests and callbacks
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
    // Says goodbye and disconnects when the device's address is in the same
    // classful IPv4 network as the given one; throws on a non-IPv4 text.
    bool DropIfSameNetwork(const std::string& address);

    // --- IDevice: statistics
    void RecordRoundTrip(int64_t requestTicks, int64_t replyTicks) override;
    double GetMinRoundTrip() const override;
    double GetMaxRoundTrip() const override;
    double GetAverageRoundTrip() const override;
    uint64_t RoundTripCount() const;
    std::string GetRefreshText() override { return GetVerificationCode(); }
    void RefreshDiscovery(const std::string& refreshText) override;

    // --- IDiscoveredDevice: what discovery drives beyond IDevice
    const DeviceRecord::Guid& Guid() const override { return _record.guid; }
    std::string GuidText() const override;
    boost::asio::ip::address EndpointAddress() const override { return _record.ipAddress; }
    uint16_t EndpointPort() const override { return _record.info.port; }
    bool HasAnyConnection() override { return HasConnections(); }
    std::vector<std::shared_ptr<TcpSocket>> Connections() override;
    // Only another DeviceImpl can carry this handle's requests; any other
    // kind of handle clears the proxy.
    void SetProxy(const std::weak_ptr<IDiscoveredDevice>& proxy) override;
    void SetNetworkEvent(NetworkEvent handler) override { SetStateCallback(std::move(handler)); }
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
    void SetStaticRoute(bool on) { _staticRoute = on; }
    void SetSecure(bool on) override { _secureReported = on; }
    void Shutdown() override { Retire(); }
    MessageForwardInfo GetForwardInfo() override;
    void ResendDisco() override { SendDiscoRequests(); }
    void SendKeepAliveDisco(const std::string& verificationCode) override;
    void CheckLockstepTimeout(uint64_t milliseconds) override { CloseTimedOutConnections(milliseconds); }
    void CheckReplyTimeout(uint64_t milliseconds) override { CheckUnresponsive(milliseconds); }

    // --- driven by discovery
    void SetStateCallback(StateCallback callback);
    void SetState(DeviceNetState state) override;
    DeviceNetState GetState() const override { return _state; }
    void AddConnection(const std::shared_ptr<TcpSocket>& connection) override;
    void RemoveConnection(const std::shared_ptr<TcpSocket>& connection) override;
    void SetProxy(const std::shared_ptr<DeviceImpl>& proxy);
    void SetMaxQueueDepth(uint64_t lines) override;
    bool HasConnectionToEndpoint(const std::shared_ptr<TcpSocket>& connection);
    void CloseTimedOutConnections(uint64_t milliseconds);
    void CheckUnresponsive(uint64_t milliseconds);
    bool SendGoodbye();
    void Retire();
    bool IsRetired() const { return _retired; }
    const DeviceRecord& Record() const { return _record; }
    // The clock of the reply time-outs and of SecondsSinceLastSeen; tests
    // move it instead of waiting.
    void SetClock(Clock clock);
    int64_t SecondsSinceLastSeen() const;

    // --- helpers of the requests
    bool IsOwnMessage(const MessageSignalData& data);
    bool RunOnConnection(const SendStep& step);
    bool RunOnSubscriptionConnection(const SendStep& step);
    // Puts a callback in place under the callback lock. The one it replaces
    // is destroyed after the lock is released: what it captured may take
    // the lock again as it goes.
    template <typename F>
    void ReplaceCallback(F& slot, F callback)
    {
        F old;
        {
            std::lock_guard<std::mutex> lock(_callbackLock);
            old = std::move(slot);
            slot = std::move(callback);
        }
    }
    using Selector = std::function<std::shared_ptr<TcpSocket>(DeviceImpl&)>;
    bool RunVia(const Selector& select, const SendStep& step);
    std::shared_ptr<TcpSocket> SelectConnection(bool nested);
    std::shared_ptr<TcpSocket> SelectSubscriptionConnection();
    void DisconnectCookies();
    void ResetPendingConnect();
    std::shared_ptr<TcpSocket> PendingConnection();
    // The connection's transfer mark, which the file transfer service sets
    // while a transfer runs on it.
    void SetTransferBusy(const std::shared_ptr<TcpSocket>& connection, bool busy);
    bool IsSubscriptionConnection(const TcpSocket& connection) const;
    bool IsTransferBusy(const TcpSocket& connection) const;
    void OnConnectResult(const std::shared_ptr<TcpSocket>& connection, const boost::system::error_code& error);

    // The "code" of an "authenticate" request for a verification code, with
    // a nonce from the system's cryptographic source; empty when no random
    // bytes could be drawn.
    static std::string MakeAuthenticationProof(const std::string& verificationCode);
    // Marks the connection and the handle authenticated only when the proof
    // matches this handle's verification code (compared in constant time).
    bool AcceptAuthenticationProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof);

private:
    // One reply kind: the caller's function and the cookie of the handler
    // that feeds it.
    template <typename F>
    struct Slot {
        F function;
        boost::signals2::connection cookie;
    };
    struct PendingExec {
        std::weak_ptr<TcpSocket> connection;
        const TcpSocket* raw = nullptr;
        std::string requestId;
        CompletionFunction completion;
    };

    void ChangeState(DeviceNetState state, bool report);
    void Report(DeviceNetState newState, DeviceNetState oldState);
    void StartConnect(const std::string& address, uint16_t port, const std::string& network);
    std::string AddressText() const;
    int64_t NowTicks() const;
    bool Deliverable(const MessageSignalData& data, bool wantReply);
    bool SendMessage(Message& message, bool subscription, const char* word);
    void SetContainerCallback(Slot<ContainerCallback> DeviceImpl::*slot, const char* word, bool wantReply,
                              ContainerCallback callback);
    bool SendExec(Message& message, const std::string& requestId, CompletionFunction completion);
    void OnExecReply(MessageSignalData& data);
    void FireExecCompletions(const TcpSocket* connection, int32_t code, const std::string& text);
    void DropPendingExecs(std::vector<CompletionFunction>& out);
    std::vector<boost::signals2::connection> TakeCookies(bool all);
    void ForgetMarks(const TcpSocket* connection);

    std::atomic<DeviceNetState> _state{DeviceNetState::Initial};
    std::shared_ptr<TcpSocket> _pendingConnection;
    StateCallback _stateCallback;
    std::atomic<int64_t> _lastSeen{0};
    double _rtTotal = 0;
    double _rtMin = 0;
    double _rtMax = 0;
    double _rtMean = 0;
    uint64_t _rtCount = 0;
    std::atomic<uint64_t> _maxQueueDepth{0};
    std::atomic<bool> _listedByProxy{false};
    std::atomic<bool> _staticRoute{false};
    std::atomic<bool> _secureReported{false};
    std::atomic<int64_t> _lastListReceived{0};
    std::atomic<int64_t> _listAskedFor{0};
    std::atomic<bool> _authenticated{false};
    std::string _verificationCode;
    std::atomic<bool> _busy{false};
    std::atomic<bool> _descriptorLoaded{false};
    mutable std::recursive_mutex _lock;
    std::shared_ptr<IDeviceEngine> _engine;
    std::vector<std::shared_ptr<TcpSocket>> _connections;
    std::weak_ptr<DeviceImpl> _proxy;
    // The connection that carries the subscriptions, by identity (under
    // _lock; never removed while the connection is held). The transfer mark
    // is the connection's own.
    std::set<const TcpSocket*> _subscriptionMarks;
    DeviceRecord _record;
    MessageForwardInfo _forwardInfo;

    mutable std::mutex _callbackLock;
    Slot<ContainerCallback> _set;
    Slot<ContainerCallback> _get;
    Slot<ContainerCallback> _publish;
    Slot<ExecCallback> _exec;
    boost::signals2::connection _rawCookie;
    std::deque<PendingExec> _pendingExecs;

    // Reply slots of the subscriptions, logs, events and polls.
    Slot<ContainerCallback> _subscribe;
    Slot<ContainerCallback> _unsubscribe;
    Slot<PollCallback> _poll;
    Slot<SubscribePollCallback> _subscribePoll;
    Slot<StatusCallback> _unsubscribePoll;
    Slot<TextCallback> _subscribeEvent;
    Slot<TextCallback> _unsubscribeEvent;
    // One handler feeds the four event functions. The event reply function
    // is its gate: it starts as a function that does nothing, and storing an
    // empty one stops every event of the handle.
    EventTextCallback _eventText;
    EventMapCallback _eventMap;
    EventListCallback _eventList;
    TextCallback _eventReply = [](const std::string&) {};
    boost::signals2::connection _eventCookie;
    Slot<TextCallback> _subLog;
    Slot<LogCallback> _log{[](const uint64_t&, const int64_t&, const uint32_t&, const std::string&,
                              const std::string&) {},
                           {}};
    Slot<TextCallback> _unsubLog;

    // Which form of an event request the event handler hands on; fixed by
    // the setter that connected it.
    enum class EventPayload { List, Map, Text };
    // What a setter logs when its handler is connected already (may be
    // null), and when it cannot connect: no engine, no service for the word.
    struct SetterLog {
        const char* connected;
        const char* noEngine;
        const char* noService;
    };
    using Delivery = std::function<void(DeviceImpl&, MessageSignalData&)>;
    template <typename F>
    void SetSlotCallback(Slot<F>& slot, const char* word, F callback, Delivery deliver, const SetterLog& log);
    void SetTextCallback(Slot<TextCallback> DeviceImpl::*slot, const char* word, const char* parameter,
                         TextCallback callback, const SetterLog& log);
    void ConnectReplyHandler(boost::signals2::connection& cookie, const char* word, Delivery deliver,
                             const SetterLog& log);
    void ConnectEventHandler(EventPayload payload);
    void OnEvent(EventPayload payload, MessageSignalData& data);
    // Under _callbackLock: moves the cookies of these slots to out.
    void TakeSubscriptionCookies(std::vector<boost::signals2::connection>& out);
    // Empties these slots' functions (the event gate included).
    void DropSubscriptionCallbacks();

    // Reply slots of the files and firmware.
    Slot<FreeSpaceCallback> _freeSpace;
    Slot<DeleteFileCallback> _deleteFile;
    Slot<ListFilesCallback> _listFiles;
    Slot<StatusCallback> _createDir;
    Slot<StatusCallback> _removeDir;
    // Replies ("fwupdate" results) and requests share one handler.
    TextCallback _fwUpdateResult;
    TextCallback _fwUpdate;
    boost::signals2::connection _fwUpdateCookie;
    TransferProgressCallback _transferProgress;
    // Connects the handler of a file operation's word once (cookie under
    // _callbackLock); nothing without the engine or its file transfer service.
    void ConnectFileHandler(boost::signals2::connection& cookie, const char* word,
                            void (DeviceImpl::*handler)(MessageSignalData&));
    void ConnectFirmwareUpdateHandler();
    void OnFreeSpaceReply(MessageSignalData& data);
    void OnDeleteFileReply(MessageSignalData& data);
    void OnListFilesReply(MessageSignalData& data);
    void OnCreateDirReply(MessageSignalData& data);
    void OnRemoveDirReply(MessageSignalData& data);
    void OnFirmwareUpdate(MessageSignalData& data);
    // The GUID text the file transfer service finds this device by.
    std::string TransferGuid() const;
    // Sends a path request of the file transfer service's words.
    bool SendFileRequest(Message& message, const char* path, const char* word);
    // Moves the cookies of the files and firmware into out; _callbackLock held.
    void TakeFileCookies(std::vector<boost::signals2::connection>& out);
    // Empties the functions of the files and firmware (at retirement); they
    // are destroyed outside _callbackLock.
    void DropFileFunctions();

    // Reply slots of identity, folders and network.
    Slot<LocateCallback> _locate;
    Slot<ContainerCallback> _ls;
    Slot<CdCallback> _cd;
    Slot<ContainerCallback> _rls;
    Slot<SendDiscoCallback> _sendDisco;
    Slot<SetIPCallback> _setIP;
    using ReplyHandler = void (*)(DeviceImpl& device, MessageSignalData& data);
    // Stores the function; connects the handler to the word once (again
    // after the cookie was released).
    template <typename F>
    void SetIdentitySlot(Slot<F> DeviceImpl::*slot, const char* word, F callback, ReplyHandler handler);
    // Writes the request on the request connection, unless accept refuses
    // the connection chosen; true when the line was handed on.
    bool SendIdentityRequest(Message& message, bool withForwardInfo, const char* word,
                             const std::function<bool(const TcpSocket&)>& accept = {});
    bool SendLocateRecord(LocateInfo& record, const char* noDriver, const char* noDiscovery);
    static void OnLocateReply(DeviceImpl& device, MessageSignalData& data);
    static void OnLsReply(DeviceImpl& device, MessageSignalData& data);
    static void OnRlsReply(DeviceImpl& device, MessageSignalData& data);
    static void OnCdReply(DeviceImpl& device, MessageSignalData& data);
    static void OnSendDiscoReply(DeviceImpl& device, MessageSignalData& data);
    static void OnSetIPReply(DeviceImpl& device, MessageSignalData& data);
    // Both with _callbackLock held: the cookies Disconnect releases, and the
    // functions Retire drops.
    void TakeIdentityCookies(std::vector<boost::signals2::connection>& out);
    void DropIdentityFunctions();

    std::atomic<bool> _retired{false};
    Clock _clock;
};

} // namespace Quintrel
