#pragma once

#include "discovery/IDeviceList.h"
#include "messages/QntlExport.h"
#include "services/IDeviceRoot.h"
#include "transport/ListenerInfo.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {

class ICommandInterfaceService;
class ICryptoInfo;
class IDeviceState;
class IDeviceStateService;
class IDiscoveryService;
class IFileTransferService;
class IServiceBase;
class IStorage;
class ISubscriptionService;
class TcpSocket;
class Timer;
struct BuildInfo;

// The protocol engine as programs drive it. One per process: obtain it with
// CreateDriver, stop it with DestroyDriver, join the thread that runs Run,
// then DeleteDriver.
class QNTL_API IQuintrelDriver : public IDeviceRoot {
public:
    using ListenerCallback = std::function<void(const std::string& address, uint16_t port)>;
    using LineCallback = std::function<bool(std::string& line)>;
    using LogCallback = std::function<void(std::string&)>;

    virtual ~IQuintrelDriver() = default;

    // Listeners. Addresses and MACs are matched in the adapter table's text
    // form (lower-case ":" MAC, standard address text). Results 0/true: done.
    virtual int AddListener(const std::string& address, uint16_t port) = 0;
    virtual int AddListener(const std::string& address, uint16_t port, const std::string& mask,
                            const std::string& gateway, bool dhcp, const std::string& mac) = 0;
    virtual bool RemoveListener(const std::string& address) = 0;
    virtual bool RemoveListener(const std::string& address, uint16_t port) = 0;
    virtual bool AddInterface(const std::string& mac, uint16_t port) = 0;
    virtual void RemoveInterface(const std::string& mac, uint16_t port) = 0;
    virtual void RemoveInterface(const std::string& mac) = 0;
    virtual int AddAllInterfaces(uint16_t port, std::vector<std::string>& listening) = 0;
    virtual void RemoveAllListeners(uint16_t port) = 0;
    virtual void RemoveAllListeners() = 0;
    virtual bool AddNetwork(const std::string& name, uint16_t port) = 0;
    virtual void RemoveNetwork(const std::string& name) = 0;
    virtual void RemoveNetwork(const std::string& name, uint16_t port) = 0;
    virtual void SetUseIPv6(bool on) = 0;
    virtual void GetHostInterfaces(std::vector<ListenerInfo>& interfaces, std::string& hostName) = 0;
    virtual void GetListenAddresses(std::vector<std::pair<std::string, uint16_t>>& out) = 0;
    virtual void GetListenNetworkInfo(std::vector<std::string>& out) = 0;
    virtual void GetConnectedDevices(ConnectedDeviceMap& out) = 0;
    virtual void SetListenerAddedCallback(ListenerCallback cb) = 0;
    virtual void SetListenerRemovedCallback(ListenerCallback cb) = 0;
    virtual void DisconnectOtherDevices(TcpSocket* keep) = 0;
    // True when the word carried the reply marker "@".
    virtual bool SplitCommandLine(const std::string& line, std::string& command, std::string& body) = 0;

    virtual ICryptoInfo* GetCryptoInfo() = 0;
    virtual void GetBuildInfo(BuildInfo& info) = 0;
    // Named timers of the engine's loop; the same name gives the same timer.
    virtual Timer* CreateTimer(const std::string& name) = 0;
    virtual void DestroyTimer(Timer* timer) = 0;
    // Runs the job on the loop's thread; a job posted after the engine is
    // gone is dropped.
    virtual void Post(std::function<void()> job) = 0;

    // Services.
    virtual void InitDiscovery(IStorage* storage) = 0;
    virtual IStorage* CreateStorage(std::istream& json) = 0;
    virtual void RegisterDeviceState(IDeviceState* state) = 0;
    virtual uint64_t GetFileTransferCount() = 0;
    virtual ICommandInterfaceService* CreateCommandInterfaceService() = 0;
    // Runs the event loop on the calling thread until Shutdown.
    virtual void Run() = 0;
    virtual IFileTransferService* GetFileTransferService() = 0;
    virtual IDiscoveryService* GetDiscoveryService() = 0;
    virtual ISubscriptionService* GetSubscriptionService() = 0;
    virtual IDeviceStateService* GetDeviceStateService() = 0;
    // Null before the store exists.
    virtual IServiceBase* GetFolderNavigatorService() = 0;
    virtual void SetDumpTraffic(bool on) = 0;
    // The requests passed on to one device that may wait for their replies
    // at once, and how long each waits (0: no bound); past them a request is
    // refused with an error reply.
    virtual void SetReturnRouteLimits(std::size_t limit, uint64_t timeoutMs) = 0;

    // The process-wide log.
    virtual void RegisterExternalLogger(LogCallback logger) = 0;
    virtual void SetLogLevel(const uint64_t& level) = 0;
    virtual void SetLogPath(std::string& path) = 0;
    virtual void SetLogPrefix(std::string& prefix) = 0;
    virtual void SetLogSuffix(std::string& suffix) = 0;
    virtual void SetWritePrelog(bool on) = 0;
    virtual void SetWriteFile(bool on) = 0;
    virtual void SetWriteConsole(bool on) = 0;

    // Called with received lines whose word has no message class: requests
    // (the callback may rewrite the line into the answer) and replies.
    virtual void SetLineCallback1(LineCallback cb) = 0;
    virtual void SetLineCallback2(LineCallback cb) = 0;
};

} // namespace Quintrel
