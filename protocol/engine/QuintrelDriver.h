#pragma once

#include "messages/MessageSignalMap.h"
#include "messages/QuintrelLoggable.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "discovery/IServiceBaseImpl.h"
#include "device/ReplyRouter.h"
#include "messages/ISignalObserver.h"
#include "engine/LineDispatcher.h"
#include "engine/ServiceRegistry.h"
#include "transport/ConnectionResult.h"
#include "transport/CryptoInfo.h"
#include "engine/IQuintrelDriver.h"
#include "transport/ListenerSockets.h"
#include "transport/LineSender.h"
#include "transport/ListenerTable.h"
#include "transport/Packet.h"
#include "transport/SocketSink.h"
#include "transport/TcpServerEventSink.h"
#include "transport/TcpSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Quintrel {

class IEventSubscriptionService;
class ListCommandRouter;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;
class Timer;
class UdpSocket;

// The protocol engine: owns the event loop's work, the listeners, the named
// timers and the TLS material, and composes the three parts that do the
// rest: the service registry (which services run, and their words), the
// dispatcher (each received line to the service that owns its word or to the
// device its routing header names) and the sender (lines and datagrams out).
// It keeps the face programs and services know and forwards to the parts.
class QNTL_API QuintrelDriver : public IQuintrelDriver,
                                public ISignalObserver<MessageSignalData>,
                                public ISignalObserver<Packet>,
                                public IServiceBaseImpl<IServiceBase>,
                                public ICombineMessageSignalMaps,
                                public ICryptoInfo,
                                public SocketSink,
                                public TcpServerEventSink,
                                public QuintrelLoggable {
public:
    static constexpr uint16_t DiscoveryPort = LineSender::DiscoveryPort;

    explicit QuintrelDriver(boost::asio::io_context& io);
    ~QuintrelDriver() override;
    QuintrelDriver(const QuintrelDriver&) = delete;
    QuintrelDriver& operator=(const QuintrelDriver&) = delete;

    // Test seams: where adapters and services come from.
    void SetAdapterSource(AdapterSource table, AdapterSource host = {});
    void SetServiceFactory(const ServiceFactory& factory) { _registry.SetServiceFactory(factory); }

    // --- IQuintrelDriver: listeners
    int AddListener(const std::string& address, uint16_t port) override;
    int AddListener(const std::string& address, uint16_t port, const std::string& mask, const std::string& gateway,
                    bool dhcp, const std::string& mac) override;
    bool RemoveListener(const std::string& address) override;
    bool RemoveListener(const std::string& address, uint16_t port) override;
    bool AddInterface(const std::string& mac, uint16_t port) override;
    void RemoveInterface(const std::string& mac, uint16_t port) override;
    void RemoveInterface(const std::string& mac) override;
    int AddAllInterfaces(uint16_t port, std::vector<std::string>& listening) override;
    void RemoveAllListeners(uint16_t port) override;
    void RemoveAllListeners() override;
    bool AddNetwork(const std::string& name, uint16_t port) override;
    void RemoveNetwork(const std::string& name) override;
    void RemoveNetwork(const std::string& name, uint16_t port) override;
    void SetUseIPv6(bool on) override;
    void GetHostInterfaces(std::vector<ListenerInfo>& interfaces, std::string& hostName) override;
    void GetListenAddresses(std::vector<std::pair<std::string, uint16_t>>& out) override;
    void GetListenNetworkInfo(std::vector<std::string>& out) override;
    void GetConnectedDevices(ConnectedDeviceMap& out) override;
    void SetListenerAddedCallback(ListenerCallback cb) override;
    void SetListenerRemovedCallback(ListenerCallback cb) override;
    void DisconnectOtherDevices(TcpSocket* keep) override;
    bool SplitCommandLine(const std::string& line, std::string& command, std::string& body) override;

    // --- IQuintrelDriver: engine
    ICryptoInfo* GetCryptoInfo() override { return this; }
    void GetBuildInfo(BuildInfo& info) override;
    void SetDeviceRoot(std::string root) override { _deviceRoot = std::move(root); }
    std::string GetDeviceRoot() override { return _deviceRoot; }
    Timer* CreateTimer(const std::string& name) override;
    void DestroyTimer(Timer* timer) override;
    void InitDiscovery(IStorage* storage) override;
    IStorage* CreateStorage(std::istream& json) override;
    void RegisterDeviceState(IDeviceState* state) override;
    uint64_t GetFileTransferCount() override;
    ICommandInterfaceService* CreateCommandInterfaceService() override;
    void Run() override;
    IFileTransferService* GetFileTransferService() override;
    IDiscoveryService* GetDiscoveryService() override;
    // The same service with what the engine's own parts ask of it.
    IEngineDiscoveryService* GetEngineDiscoveryService() { return _registry.Discovery(); }
    ISubscriptionService* GetSubscriptionService() override;
    IDeviceStateService* GetDeviceStateService() override;
    void SetDumpTraffic(bool on) override { _dumpTraffic = on; }
    void SetReturnRouteLimits(std::size_t limit, uint64_t timeoutMs) override;
    void RegisterExternalLogger(LogCallback logger) override;
    void SetLogLevel(const uint64_t& level) override;
    void SetLogPath(std::string& path) override;
    void SetLogPrefix(std::string& prefix) override;
    void SetLogSuffix(std::string& suffix) override;
    void SetWritePrelog(bool on) override;
    void SetWriteFile(bool on) override;
    void SetWriteConsole(bool on) override;
    void SetLineCallback1(LineCallback cb) override { _dispatcher.SetLineCallback1(std::move(cb)); }
    void SetLineCallback2(LineCallback cb) override { _dispatcher.SetLineCallback2(std::move(cb)); }

    // --- outside the interface
    void Shutdown();
    bool UpdateDeviceName();
    // Runs the function on the loop's thread. The job holds only a weak
    // reference to the engine: posted after the engine is gone, it is dropped.
    void Post(std::function<void()> job) override;
    // Runs the work on the loop's thread and waits for it, or runs it here
    // when this is the loop's thread or no thread runs the loop (so a caller
    // on the loop never waits on itself).
    void RunOnLoop(const std::function<void()>& work);
    bool Stopped() const { return _stopped; }
    boost::asio::io_context& IoContext() { return _ioContext; }
    boost::asio::ssl::context& TlsContext() { return _tlsContext; }
    IServiceBase* GetFolderNavigatorService() override { return _registry.GetFolderNavigatorService(); }
    IServiceBase* GetFolderModificationService() { return _registry.GetFolderModificationService(); }
    ICommandInterfaceService* GetCommandInterfaceService();
    IEventSubscriptionService* GetEventSubscriptionService();
    void SetBroadcast(bool on) { _sender.SetBroadcast(on); }
    void SetSubnetBroadcast(bool on) { _sender.SetSubnetBroadcast(on); }
    void SetBroadcastUdp(bool on);
    void SetLocalhostBroadcast(bool on) { _sender.SetLocalhostBroadcast(on); }
    void SetSubnetUdp(bool on);
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() { return _connectionResults; }

    // Reconciliation and lookups of the listener table.
    void BuildNetworkInfo() { _listeners.BuildNetworkInfo(); }
    void UpdateListenState() { _listeners.UpdateListenState(); }
    std::string GetEndPointInterface(const boost::asio::ip::address& address) const;
    void GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) const;
    bool FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out) const;
    void GetInterfaceListeners(const std::string& name, std::vector<std::pair<std::string, uint16_t>>& out) const;
    bool IsHostMacAddress(const std::string& mac) const;
    bool IsServerConnection(const TcpSocket* socket) const;
    void DropServerConnection(const TcpSocket* socket);

    // Sending; called on the loop's thread.
    void SendMessage(Socket* socket, const Message* message, bool isRequest);
    void SendLine(Socket* socket, std::string&& line, bool isRequest);
    void PostMessage(Socket* socket, const Message* message, bool isRequest);
    // Over UDP bounded like every answer to a datagram (the discovery
    // service's bounds); without discovery nothing answers a datagram.
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest);
    void SendData(Socket* socket, const std::string& line, bool isRequest);
    void SendRequestLine(Socket* socket, const std::string& line, std::string_view key);
    void SendFrame(const std::string& line, const boost::asio::ip::address& destination, uint16_t destinationPort,
                   uint16_t localPort, const std::string& network);
    void SendMulticastMessage(const std::string& line, uint16_t port);
    void SendRawCommand(Socket* socket, const char* text, const MessageForwardInfo& info);
    std::shared_ptr<TcpSocket> Connect(const char* address, uint16_t port, TcpSocket::ConnectCallback callback,
                                       std::string network);
    boost::signals2::connection ConnectLineHandler(const char* line, IServiceBase::MessageHandler handler);

    // --- dispatch
    void OnSignal(Packet& packet) override { DispatchPacket(packet); }
    void OnSignal(MessageSignalData& data) override;
    void DispatchPacket(Packet& packet);

    // --- ICombineMessageSignalMaps
    void AddEntry(const MessageSignalMapEntry& entry) override;
    void RemoveEntry(const char* word) override;
    void SetEntryValue(const char* word, uintptr_t value) override;

    // --- ICryptoInfo, carried by the engine's TLS material
    uint64_t GetTlsLevel() override { return _crypto.GetTlsLevel(); }
    void ApplyCertFromFile(const std::string& path) override { _crypto.ApplyCertFromFile(path); }
    void ApplyKeyFromFile(const std::string& path) override { _crypto.ApplyKeyFromFile(path); }
    void ApplyDHParamsFromFile(const std::string& path) override { _crypto.ApplyDHParamsFromFile(path); }
    const std::string& GetCert() override { return _crypto.GetCert(); }
    const std::string& GetKey() override { return _crypto.GetKey(); }
    const std::string& GetDHParams() override { return _crypto.GetDHParams(); }
    void SetCert(const std::string& pem) override { _crypto.SetCert(pem); }
    void SetKey(const std::string& pem) override { _crypto.SetKey(pem); }
    void SetDHParams(const std::string& pem) override { _crypto.SetDHParams(pem); }
    void SetTlsLevel(uint64_t level) override { _crypto.SetTlsLevel(level); }
    void SetVerifyPeer(bool on) override { _crypto.SetVerifyPeer(on); }
    bool GetVerifyPeer() override { return _crypto.GetVerifyPeer(); }
    void SetTrustFile(const std::string& path) override { _crypto.SetTrustFile(path); }
    const std::string& GetTrustFile() override { return _crypto.GetTrustFile(); }
    void SetPinPeers(bool on) override { _crypto.SetPinPeers(on); }
    bool GetPinPeers() override { return _crypto.GetPinPeers(); }
    void GenerateSelfSignedCertificate();
    bool ProvisionTls();

    // --- SocketSink, TcpServerEventSink
    void OnAccept(const std::shared_ptr<TcpSocket>& socket) override { AttachSocket(socket); }
    void AttachSocket(const std::shared_ptr<TcpSocket>& socket) override;
    void OnTcpConnected(const std::shared_ptr<TcpSocket>& socket, bool outgoing) override;
    void OnTlsEstablished(const std::shared_ptr<TcpSocket>& socket) override;
    void OnTcpConnectFailed(const std::shared_ptr<TcpSocket>& socket) override;
    void OnTcpClosed(const std::shared_ptr<TcpSocket>& socket) override;
    void OnUdpReceived(const std::shared_ptr<UdpSocket>& socket, const std::string& line, bool isReply) override;
    void OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, std::string_view line, bool isReply,
                       int64_t requestSentTicks, int64_t replyReceivedTicks) override;
    void OnBlockSent(const std::shared_ptr<TcpSocket>& socket, const std::string& routingHeader) override;
    void OnBlockReplySent(const std::shared_ptr<TcpSocket>& socket) override;
    void DumpUdpTraffic(bool received, const boost::asio::ip::udp::endpoint& remote, const std::string& text) override;
    void DumpTcpTraffic(bool received, const boost::asio::ip::tcp::endpoint& remote, std::string_view line,
                        bool tls) override;
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override;
    void GetNetworkIPv4(std::string& address, uint16_t& port, const std::string& network) override;
    void CloseLater(const std::shared_ptr<Socket>& socket) override;

    // Replies passed back through a proxy connection, oldest first.
    std::size_t PendingReturnRoutes(const TcpSocket* target) const;

    // The file transfer service's default way to reach a device: the
    // discovered device with that GUID text, its transfer connection and
    // routing; null when discovery knows no such device or it has none.
    std::shared_ptr<TcpSocket> ResolveTransferConnection(const std::string& deviceId, MessageForwardInfo& info);
    // Where the device handles made over this engine hear their replies.
    const std::shared_ptr<ReplyRouter>& DeviceReplies() const { return _deviceReplies; }
    // True on the thread that runs the loop.
    bool OnLoopThread() const;
    // True on the loop's thread while no job posted through Post waits to
    // run: a line written now cannot overtake one a job was posted to write
    // (from this thread or another), so it may leave at once.
    bool MayWriteNow() const
    {
        return OnLoopThread() && _waitingJobs->load(std::memory_order_acquire) == 0;
    }

private:
    bool DatagramMayBeAnswered(Socket* source, const std::string& line);
    void EmitConnectionResult(const std::shared_ptr<TcpSocket>& socket, bool connected, bool outgoing);
    // The local port of datagram replies: discovery's reply port.
    uint16_t ReplyPort() const;
    void StopTimers();

    boost::signals2::signal<void(ConnectionResult&)> _connectionResults;
    MessageSignal _messages;
    boost::signals2::connection _selfConnection;
    boost::asio::io_context& _ioContext;
    // Declared before the sockets: discovery and the services go after them.
    ServiceRegistry _registry;
    CryptoInfo _crypto;
    std::string _deviceRoot = "/";
    boost::asio::ssl::context _tlsContext;
    ListenerSockets _listenerSockets;
    ListenerTable _listeners;
    AdapterSource _hostSource;
    std::atomic<bool> _dumpTraffic{false};
    std::vector<std::shared_ptr<Timer>> _timers;
    mutable std::mutex _timerLock;
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _running{false};
    // Orders a loop's start against a shutdown from another thread: the one
    // that comes first decides whether the shutdown's work runs on the loop.
    std::mutex _runStateLock;
    std::atomic<std::thread::id> _loopThread{};
    LineSender _sender;
    LineDispatcher _dispatcher;
    // Jobs posted to the loop check this before they touch the engine.
    // Guarded by _aliveMutex: services' timer threads post while the
    // destructor drops it.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    // Jobs posted through Post that have not run yet; held by each job too,
    // so that one run (or dropped) after the engine has gone counts nothing
    // in freed memory.
    const std::shared_ptr<std::atomic<std::size_t>> _waitingJobs = std::make_shared<std::atomic<std::size_t>>(0);
    std::mutex _aliveMutex;
    std::shared_ptr<ReplyRouter> _deviceReplies;
};

} // namespace Quintrel
