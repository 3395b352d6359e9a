#pragma once

#include "discovery/DeviceConfiguration.h"
#include "discovery/DeviceNetState.h"
#include "discovery/DeviceRecord.h"
#include "discovery/DiscoveryRecords.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveredDevice.h"
#include "discovery/IDiscoveryService.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "messages/QuintrelLoggable.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "discovery/NonceMemory.h"
#include "discovery/PeerProofFailures.h"
#include "discovery/ProofPenalty.h"
#include "messages/ISignalObserver.h"
#include "discovery/ObservableSignal.h"
#include "transport/ConnectionResult.h"
#include "discovery/FairReplyQueue.h"
#include "transport/DatagramReplyBounds.h"
#include "transport/RefusalLog.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quintrel {

class Disco;
class NetworkInfo;
class IDiscoveryEngine;
class IStorage;
class Message;
class Timer;
struct SETIP_SETTINGS;

// The discovery and device-identity service. As a device it answers
// "disco" with its own identity; as a controller (disco-send on) it asks,
// turns the replies into device handles and keeps the list of known
// devices. Everything it does on its own runs on the engine's loop thread;
// settings and callback setters may be called from any thread.
class QNTL_API DiscoveryService : public IServiceBaseImpl<IEngineDiscoveryService>,
                                  public IDeviceList,
                                  public IGiveMessageMapToMessageReceiver,
                                  public ISignalObserver<MessageSignalData>,
                                  public ISignalObserver<ConnectionResult>,
                                  public QuintrelLoggable,
                                  public std::enable_shared_from_this<DiscoveryService> {
public:
    static constexpr uint16_t DiscoveryPort = 4197;
    // A silent device without connection or proxy is lost after this long.
    static constexpr int64_t LossSeconds = 30;
    // Pending UDP replies beyond this are dropped: a flood of requests must
    // not grow the queue without limit (at one reply per 10 ms this is five
    // seconds of replies). The senders share it fairly (FairReplyQueue).
    static constexpr std::size_t MaxPendingReplies = 500;

    using Clock = std::function<int64_t()>; // seconds since 1970
    using IDeviceList::AuthenticateCallback;
    using IDeviceList::IdentifyCallback;
    using IDeviceList::LocateCallback;
    using IDeviceList::RebootCallback;
    using IDeviceList::RebootResultCallback;
    using IDeviceList::SetIPCallback;
    using IDeviceList::StartTLSCallback;
    using IDeviceList::StateCallback2;
    using IDeviceList::StateCallback3;
    using IDeviceList::VerificationCodeCallback;

    // The engine face is not owned; a null engine leaves a service that
    // keeps its settings and sends nothing.
    DiscoveryService(IDiscoveryEngine* engine, IStorage* storage);
    // Over an engine face the service owns (the composition root hands it
    // the real engine's).
    DiscoveryService(std::unique_ptr<IDiscoveryEngine> engine, IStorage* storage);
    ~DiscoveryService() override;

    // Test and program seams.
    void SetDeviceFactory(DeviceHandleFactory factory);
    void SetClock(Clock clock);
    int64_t Now() const;

    // --- lifecycle
    void Start() override;
    void Stop() override;
    bool IsStopping() const override { return _stopping; }
    void Restart() override;
    bool DisconnectDevicesOnNetwork(const std::string& address) override;
    void StartTimers();
    void StopTimers();
    // Closes the device and tells the state callbacks it is lost.
    void CloseAsLost(const std::shared_ptr<IDiscoveredDevice>& device);
    void ConnectHandlers();
    void DisconnectHandlers();
    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;
    void OnSignal(MessageSignalData& data) override;
    void OnSignal(ConnectionResult& result) override;

    // --- settings (any thread)
    uint64_t GetMaxQueueDepth() const override { return _maxQueueDepth; }
    void SetMaxQueueDepth(uint64_t lines) override;
    uint64_t GetMaxRepliesPerDatagram() const override { return _datagramReplies.MaxRepliesPerDatagram(); }
    void SetMaxRepliesPerDatagram(uint64_t replies) override { _datagramReplies.SetMaxRepliesPerDatagram(replies); }
    uint64_t GetUdpReplyBytesPerSecond() const override { return _datagramReplies.BytesPerSecond(); }
    void SetUdpReplyBytesPerSecond(uint64_t bytes) override { _datagramReplies.SetBytesPerSecond(bytes); }
    uint64_t GetUdpReplyBurstBytes() const override { return _datagramReplies.BurstBytes(); }
    void SetUdpReplyBurstBytes(uint64_t bytes) override { _datagramReplies.SetBurstBytes(bytes); }
    bool AdmitDatagramReply(Socket* source, std::size_t bytes, bool error) override;
    PeerProofFailures::Limits GetPeerProofLimits() const override;
    void SetPeerProofLimits(const PeerProofFailures::Limits& limits) override;
    void SetDiscoSend(bool on) override;
    bool GetDiscoSend() const override { return _discoSend; }
    void SetDiscoReply(bool on) override { _discoReply = on; }
    bool GetDiscoReply() const override { return _discoReply; }
    bool IsLocalMac(const std::string& mac) override;
    bool HasVerificationCode() const override;
    void SetVerificationCode(const std::string& code) override;
    void SetBroadcast(bool on) override;
    void SetSubnetBroadcast(bool on) override;
    void SetBroadcastUdp(bool on) override;
    void SetLocalhostBroadcast(bool on) override;
    void SetSubnetUdp(bool on) override;
    uint16_t GetReplyPort() const override { return _replyPort; }
    uint64_t SetDiscoInterval(uint64_t ms) override;
    uint64_t SetKeepaliveDiscoInterval(uint64_t ms) override;
    uint64_t SetReplyTimeout(uint64_t ms) override;
    uint64_t SetLockstepTimeout(uint64_t ms) override;
    uint64_t SetReplyPort(const std::string& text) override;
    bool SetSendDiscoAddress(const std::string& text) override;
    void SetSendDiscoAttempts(uint64_t n) override { _sendDiscoAttempts = n; }
    void SetSendDiscoInterval(uint64_t ms) override { _sendDiscoInterval = ms; }

    // --- disco exchange
    Disco BuildStandardDiscoRequest() const;
    void SendDiscoRequest(uint16_t port) override;
    // answering: the socket of the datagram this request answers, if any.
    void SendOwnDiscoRequestTo(const boost::asio::ip::address& address, uint16_t port, const std::string& network,
                               Socket* answering = nullptr);
    void SendDisco(const std::shared_ptr<TcpSocket>& connection, const std::vector<int>& fields,
                   const MessageForwardInfo& info) override;
    void SendDiscoAllFields(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& info) override;
    void OnDiscoRequest(MessageSignalData& data);
    bool PrepareDiscoReply(Disco& reply, MessageSignalData& data);
    // How a search of an interface's listeners for the reply's network ended.
    enum class ListenerMatch { NoListeners, Found, NoneOnSubnet };
    ListenerMatch FindListenerNetwork(const std::string& iface, const char* noneCode, const char* foundCode,
                                      NetworkInfo& network);
    // The network a reply on a TCP connection describes: the connection's
    // own, the one of a listener on its interface or the first listener's.
    bool FindTcpReplyNetwork(const TcpSocket& connection, NetworkInfo& network);
    // The network a reply to a datagram describes; false when none is
    // known, and no reply is sent.
    bool FindUdpReplyNetwork(const Socket* source, NetworkInfo& network);
    struct ReplyNetwork;
    // The value of one asked-for disco field; none for a field not known.
    std::optional<std::string> DiscoReplyValue(const std::string& name, const ReplyNetwork& network);
    // One "DiscoResponder" tick: the per-device time-out checks, then at
    // most one paced reply.
    void DiscoResponderTick();
    void SendQueuedDiscoReply();
    std::size_t PendingReplyCount() const { return _pendingReplies.Size(); }

    // --- device records
    bool ValidateDiscoReply(const Message& reply);
    void OnDiscoReply(MessageSignalData& data);
    // Where a disco reply came from, as its steps need it.
    struct ReplyOrigin {
        bool tcp;
        Socket* source;
        std::shared_ptr<TcpSocket> connection;
        std::string handle;
    };
    void OnEmptyDiscoReply(const ReplyOrigin& origin);
    // The reply's GUID, none when it is missing, not valid or our own.
    std::optional<DeviceRecord::Guid> ReadDiscoReplyGuid(const Message& reply, const ReplyOrigin& origin);
    // False when the reply is not taken for the known device.
    bool UpdateRepliedDevice(IDiscoveredDevice& device, const Message& reply, const ReplyOrigin& origin);
    // The device a reply from an unknown GUID adds; none when it adds none.
    std::shared_ptr<IDiscoveredDevice> AddRepliedDevice(const DeviceRecord::Guid& guid, const Message& reply,
                                                        const ReplyOrigin& origin);
    // Asks a controller peer for its device list when it has a newer one.
    void AskForNewerList(IDiscoveredDevice& device, const std::shared_ptr<TcpSocket>& connection);
    void OnDeviceList(MessageSignalData& data);
    void OnDeviceLost();
    void SendKeepAliveDiscos();
    void KeepStaticRoute(const std::string& address, const std::string& port);

    // --- the device list
    std::shared_ptr<IDiscoveredDevice> addDevice(const DeviceRecord& record);
    std::shared_ptr<IDiscoveredDevice> addConnectedDevice(const DeviceRecord& record,
                                                          const std::shared_ptr<TcpSocket>& connection);
    std::shared_ptr<IDiscoveredDevice> addProxiedDevice(const DeviceRecord& record,
                                                        const std::shared_ptr<IDiscoveredDevice>& proxy);
    void DeviceNetStateChanged(const std::shared_ptr<IDevice>& device, DeviceNetState newState,
                               DeviceNetState oldState);

    IDeviceList* GetDeviceList() override { return this; }
    std::shared_ptr<IDevice> FindDeviceByName(const std::string& name) override;
    std::shared_ptr<IDevice> FindDeviceByGuid(const std::string& guidText) override;
    std::shared_ptr<IDevice> FindDeviceByAddress(const boost::asio::ip::address& address) override;
    std::shared_ptr<IDevice> FindDeviceByMac(const std::string& mac) override;
    std::shared_ptr<IDevice> FindDeviceBySocket(const Socket* socket) override;
    void VisitDevices(std::function<void(std::shared_ptr<IDevice>)> visit) override;
    void GetConnectedDevices(ConnectedDeviceMap& out) override;
    std::size_t DeviceCount() const;

    void AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback3 callback) override;
    void AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback2 callback) override;
    void AddDeviceNetStateCallback(StateCallback3 callback) override
    {
        AddDeviceNetStateCallback(std::string(), std::move(callback));
    }
    void AddDeviceNetStateCallback(StateCallback2 callback) override
    {
        AddDeviceNetStateCallback(std::string(), std::move(callback));
    }
    void RemoveDeviceNetStateCallbacks(const std::string& guidFilter) override;
    void SetLocateCallback(LocateCallback callback) override;
    void SetIdentifyCallback(IdentifyCallback callback) override;
    using IDeviceList::SetRebootCallback;
    void SetRebootCallback(RebootCallback callback) override;
    void SetRebootResultCallback(RebootResultCallback callback) override;
    void SetSetIPCallback(SetIPCallback callback) override;
    void SetVerificationCodeCallback(VerificationCodeCallback callback) override;
    void SetAuthenticateCallback(AuthenticateCallback callback) override;
    void SetStartTLSCallback(StartTLSCallback callback) override;

    // --- trust of a connection
    // Limits on proofs; set before the service starts (they are read on the
    // loop thread without a lock).
    void SetProofPenalty(const ProofPenalty& penalty) { _proofPenalty = penalty; }
    void SetAcceptedNonceCapacity(std::size_t nonces) { _acceptedNonces.SetCapacity(nonces); }
    std::size_t AcceptedNonceCount() const { return _acceptedNonces.Size(); }
    // The clock of the per-peer proof count (a test's own, or steady).
    using ProofClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetProofClock(ProofClock clock) { _proofClock = std::move(clock); }
    void OnAuthenticate(MessageSignalData& data, AuthenticateInfo& info) override;
    void OnSetVerificationCode(MessageSignalData& data, SetVerificationCodeInfo& info) override;
    void OnStartTLS(MessageSignalData& data, StartTLSInfo& info) override;
    void SendStartTLS(Socket* socket, const MessageForwardInfo& info) override;
    void SendSetVerificationCode(Socket* socket, const MessageForwardInfo& info, std::string current,
                                 std::string newCode) override;
    void SendAuthenticate(Socket* socket, const MessageForwardInfo& info, std::string code) override;

    // --- device commands
    void SendGoodbye(Socket* socket, int reason, const MessageForwardInfo& info) override;
    void SendSendDisco(Socket* socket, const MessageForwardInfo& info) override;
    void SendSendDiscoToAddress() override;
    void SendLocate(Socket* socket, const MessageForwardInfo& info, LocateInfo& record) override;
    void SendLocate(const boost::asio::ip::address& address, uint16_t port, LocateInfo& record) override;
    void SendLocate(LocateInfo& record) override;
    void OnLocate(MessageSignalData& data, LocateInfo& record) override;
    void SendIdentify(Socket* socket, const MessageForwardInfo& info, IdentifyInfo& record) override;
    void SendIdentify(const boost::asio::ip::address& address, uint16_t port, IdentifyInfo& record) override;
    void SendIdentify(IdentifyInfo& record) override;
    void OnIdentify(MessageSignalData& data, IdentifyInfo& record) override;
    void SendReboot(const std::string& mac) override;
    void SendReboot(Socket* socket, const std::string& mac) override;
    void SendSetIPToAll(const SETIP_SETTINGS& settings) override;
    void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) override;

    // --- listing of discovered devices
    void RequestListDiscovered(const std::shared_ptr<TcpSocket>& connection);
    void SendListDiscovered(MessageSignalData& data);
    void SendLs(std::string path) override;
    void SendRls(std::string path) override;

    // --- engine questions
    std::string DeviceName() override { return _config.Name(); }
    std::string DeviceGuid() override { return _config.Guid(); }
    IStorage* Storage() override { return _storage; }
    bool IsKnownConnection(const Socket* socket) override;
    std::shared_ptr<IDiscoveredDevice> LookupDeviceByName(const std::string& name);

private:
    // Hands a message to the handler of its word, request or reply.
    void Dispatch(MessageSignalData& data, Message& message, const std::string& word);

    struct PendingReply {
        const void* socket = nullptr; // the receiving socket, kept for the record only
        std::string line;
        std::string network;
        boost::asio::ip::address address;
        uint16_t port = 0;
    };
    struct Filtered2 {
        std::string filter;
        StateCallback2 callback;
    };
    struct Filtered3 {
        std::string filter;
        StateCallback3 callback;
    };

    void RegisterWords();
    // The state callbacks whose filter takes the device of this GUID.
    void CallbacksFor(const std::string& guid, std::vector<StateCallback2>& list2,
                      std::vector<StateCallback3>& list3) const;
    void LogOwnStore(const std::string& path, bool recursive);
    std::shared_ptr<IDiscoveredDevice> MakeHandle(const DeviceRecord& record, bool staticRoute);
    void InstallNetworkEvent(const std::shared_ptr<IDiscoveredDevice>& device, bool logSteps);
    // Each searches a copy of the list outside _lock.
    std::shared_ptr<IDiscoveredDevice> FindDevice(const std::function<bool(IDiscoveredDevice&)>& match) const;
    // Tries the device the connection was last found on first: each reply
    // looks its connection up, and a walk of the whole list per reply is
    // what a large network cannot afford.
    std::shared_ptr<IDiscoveredDevice> FindBySocket(const Socket* socket) const;
    // A device left the list: no note may lead to it.
    void ClearSocketNotes();
    std::shared_ptr<IDiscoveredDevice> FindByGuid(const DeviceRecord::Guid& guid) const;
    std::vector<std::shared_ptr<IDiscoveredDevice>> DevicesCopy() const;
    void StartDiscoTimer();
    void StartKeepAliveTimer();
    void DestroyTimer(Timer*& timer);
    void OnAuthenticateReply(MessageSignalData& data);
    void OnSetVerificationCodeReply(MessageSignalData& data);
    void OnStartTLSReply(MessageSignalData& data);
    void OnGoodbyeRequest(MessageSignalData& data);
    void OnSendDiscoRequest(MessageSignalData& data);
    void OnLocateMessage(MessageSignalData& data);
    void OnIdentifyMessage(MessageSignalData& data);
    void OnRebootMessage(MessageSignalData& data);
    bool PassesForeignCheck(MessageSignalData& data, NetworkInfo* network);
    void ReplyToSender(MessageSignalData& data, Message& reply);
    // Queues an answer to the datagram being read when it fits the paced
    // queue and the bounds of answers to datagrams (AdmitDatagramReply).
    void QueueDatagramReply(Socket* source, std::string line, const std::string& network,
                            const boost::asio::ip::address& to, uint16_t port);
    bool PeerMayChangeDevice(MessageSignalData& data);
    // Whether a proof from the connection's peer is looked at now, or
    // refused unseen while the peer waits out its failures.
    bool MayCheckProof(const TcpSocket& connection);
    // Past the device-wide budget of failed proofs a proof waits its turn
    // (true; the connection reads nothing more until it is checked); false:
    // check it now.
    bool DeferProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof,
                    const MessageForwardInfo& route);
    // Called with _peerFailuresLock held.
    void ArmProofTurn();
    // Checks waiting proofs as long as the budget allows, on the loop.
    void CheckWaitingProofs();
    // Checks a proof and answers it.
    void CheckProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof,
                    const MessageForwardInfo& route);
    // Counts a wrong proof for the connection and for its peer address,
    // logs the peer's first failure and then its tallies, and answers with
    // the slowing, and in the end closing, of the connection.
    void AnswerWrongProof(const std::shared_ptr<TcpSocket>& connection, Message& reply, bool checked);
    std::string VerificationCodeCopy() const;
    // Writes a built line on a connection; a line that cannot go out (no
    // engine, no connection, or one that has closed) is reported, not lost
    // without a word. False when it was not handed on.
    bool SendOn(Socket* socket, const std::string& line, bool isRequest);
    void UpdateLastChange() { _deviceListTime = Now(); }

    std::atomic<int64_t> _deviceListTime{0};
    std::vector<Filtered2> _stateCallbacks2;
    std::vector<Filtered3> _stateCallbacks3;
    std::vector<std::shared_ptr<IDiscoveredDevice>> _devices;
    std::vector<std::shared_ptr<IDiscoveredDevice>> _staticRouteDevices;
    std::vector<std::shared_ptr<TcpSocket>> _openConnections;
    std::string _verificationCode;
    // Loop thread only.
    NonceMemory _acceptedNonces;
    ProofPenalty _proofPenalty;
    mutable std::mutex _peerFailuresLock;
    PeerProofFailures _peerFailures;
    ProofBudget _proofBudget;
    struct WaitingProof {
        std::weak_ptr<TcpSocket> connection;
        std::string proof;
        MessageForwardInfo route;
    };
    // Proofs waiting for their turn: of peers that never failed, of the
    // others. Under _peerFailuresLock.
    std::deque<WaitingProof> _waitingProofs[2];
    std::unique_ptr<boost::asio::steady_timer> _proofTurn;
    RefusalLog _proofBudgetLog;
    // Told to the timer's handler, which may run after the service is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    ProofClock _proofClock;
    LocateCallback _locateCallback;
    IdentifyCallback _identifyCallback;
    RebootCallback _rebootCallback;
    RebootResultCallback _rebootResultCallback;
    std::shared_ptr<SetIPCallback> _setIPCallback; // shared with the one "setip" handler
    VerificationCodeCallback _verificationCodeCallback;
    AuthenticateCallback _authenticateCallback;
    StartTLSCallback _startTLSCallback;
    FairReplyQueue<PendingReply> _pendingReplies{MaxPendingReplies};
    DatagramReplyBounds _datagramReplies;
    // The datagram whose refusal was told last, so that it is told once.
    const void* _refusedSocket = nullptr;
    uint64_t _refusedDatagram = 0;
    RefusalLog _pacedLog;
    bool _pacingActive = false;
    std::chrono::steady_clock::time_point _pacingStart;
    uint64_t _pacingSent = 0;
    std::atomic<bool> _discoReply{true};
    std::atomic<bool> _discoSend{false};
    Timer* _discoTimer = nullptr;
    Timer* _responderTimer = nullptr;
    Timer* _sendDiscoTimer = nullptr;
    Timer* _keepAliveTimer = nullptr;
    Timer* _enumerateTimer = nullptr;
    std::unique_ptr<IDiscoveryEngine> _ownEngine;
    IDiscoveryEngine* _engine;
    DeviceConfiguration _config;
    IStorage* _storage;
    DeviceRecord::Guid _ownGuid{};
    std::atomic<uint16_t> _replyPort{DiscoveryPort};
    std::atomic<uint64_t> _discoInterval{20000};
    std::atomic<uint64_t> _keepAliveInterval{10000};
    std::atomic<uint64_t> _replyTimeout{0};
    std::atomic<uint64_t> _lockstepTimeout{0};
    std::atomic<uint64_t> _maxQueueDepth{0};
    boost::asio::ip::address _sendDiscoAddress = boost::asio::ip::address_v4::any();
    std::atomic<uint64_t> _sendDiscoAttempts{0};
    std::atomic<uint64_t> _sendDiscoInterval{60000};
    std::atomic<uint64_t> _sendDiscoCount{1};
    // Guards the device lists, the open connections and the senddisco
    // address; recursive because a device's close can report back here.
    mutable std::recursive_mutex _lock;
    // The device each connection was last found on. Only a hint: it is
    // believed while that device still holds the connection, so a note
    // outlived by its connection (or one whose address a new connection
    // took) costs one walk of the list, never a wrong answer. Held for the
    // map's own work only: never while a device is asked or _lock taken.
    mutable std::mutex _socketNoteLock;
    mutable std::unordered_map<const Socket*, std::weak_ptr<IDiscoveredDevice>> _socketNotes;
    // Guards the callbacks: setters swap under it, callers take a copy under
    // it and call the copy outside it.
    mutable std::mutex _callbackLock;
    mutable std::mutex _codeLock;
    bool _setIPHandlerAdded = false;
    ObservableSignal<MessageSignalData> _authenticateSignal;
    ObservableSignal<MessageSignalData> _discoSignal;
    ObservableSignal<MessageSignalData> _goodbyeSignal;
    ObservableSignal<MessageSignalData> _sendDiscoSignal;
    ObservableSignal<MessageSignalData> _locateSignal;
    ObservableSignal<MessageSignalData> _identifySignal;
    ObservableSignal<MessageSignalData> _rebootSignal;
    ObservableSignal<MessageSignalData> _setVerificationCodeSignal;
    ObservableSignal<MessageSignalData> _startTLSSignal;
    std::vector<std::pair<ObservableSignal<MessageSignalData>*, boost::signals2::connection>> _wordConnections;
    boost::signals2::connection _connectionResults;
    std::atomic<bool> _stopping{false};
    DeviceHandleFactory _deviceFactory;
    Clock _clock;
    bool _started = false;
};

// The factory the library's device proxy registers; DiscoveryService uses
// it unless SetDeviceFactory gives another.
QNTL_API DeviceHandleFactory& DefaultDeviceHandleFactory();

} // namespace Quintrel
