#pragma once

#include "messages/QuintrelLoggable.h"
#include "transport/ListenerInfo.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {

// One open local endpoint: the adapter's addressing as the table opened it.
struct ListenerEndpoint {
    std::string mac;
    std::string name;
    std::string address;
    uint16_t port = 0;
    std::string subnetMask;
    std::string gateway;
    bool dhcpEnabled = false;
    boost::asio::ip::address ip;
    boost::asio::ip::address mask; // IPv4 0.0.0.0 for IPv6 endpoints
};

// The sockets behind the endpoints. The table decides what is open; the
// engine makes and closes the TCP server and the UDP sockets.
class IListenerSockets {
public:
    virtual ~IListenerSockets() = default;
    // Opens the servers of one endpoint. False when that failed; the
    // implementation has logged it and closed what it made.
    virtual bool OpenEndpoint(const ListenerEndpoint& endpoint) = 0;
    virtual void CloseEndpoint(const std::string& address, uint16_t port) = 0;
};

// Reads the host's adapters, one record per address. False when the platform
// call failed, so that a passing failure does not close every endpoint.
using AdapterSource = std::function<bool(std::vector<ListenerInfo>&)>;

// The listener configuration of the engine: which local endpoints the
// program wants (by MAC, adapter name or address, with exclusions) and
// which are open, reconciled against the host's adapter table.
class QNTL_API ListenerTable : public QuintrelLoggable {
public:
    using Entry = std::pair<std::string, uint16_t>;
    using Callback = std::function<void(const std::string&, uint16_t)>;

    ListenerTable(IListenerSockets& sockets, AdapterSource adapters);
    void SetAdapterSource(AdapterSource adapters);

    int AddListener(const std::string& address, uint16_t port);
    bool RemoveListener(const std::string& address);
    bool RemoveListener(const std::string& address, uint16_t port);
    bool AddInterface(const std::string& mac, uint16_t port);
    void RemoveInterface(const std::string& mac, uint16_t port);
    void RemoveInterface(const std::string& mac);
    int AddAllInterfaces(uint16_t port, std::vector<std::string>& listening);
    void RemoveAllListeners(uint16_t port);
    void RemoveAllListeners();
    bool AddNetwork(const std::string& name, uint16_t port);
    void RemoveNetwork(const std::string& name);
    void RemoveNetwork(const std::string& name, uint16_t port);
    void SetUseIPv6(bool on) { _useIPv6 = on; }

    void GetListenAddresses(std::vector<std::pair<std::string, uint16_t>>& out) const;
    void GetListenNetworkInfo(std::vector<std::string>& out) const;
    void SetListenerAddedCallback(Callback cb);
    void SetListenerRemovedCallback(Callback cb);

    // Rebuilds the adapter table; a failed enumeration keeps the previous one.
    void BuildNetworkInfo();
    // Closes what is no longer wanted or present, opens what is wanted.
    void UpdateListenState();
    void UpdateAndListListeners(std::vector<std::string>& out);

    // Lookups on the open endpoints.
    bool FindInterfaceForAddress(const boost::asio::ip::address& address, ListenerEndpoint& out) const;
    void GetInterfaceListeners(const std::string& name, std::vector<std::pair<std::string, uint16_t>>& out) const;
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) const;
    void GetNetworkIPv4(std::string& text, uint16_t& port, const std::string& network) const;
    std::vector<ListenerInfo> Adapters() const;

    // Lookups on a fresh enumeration of the adapters.
    std::string GetEndPointInterface(const boost::asio::ip::address& address) const;
    // The interface whose network holds the address: an IPv4 address by
    // the interface's address and mask, an IPv6 one as GetIPv6Interface.
    // The name keeps its value when no interface does.
    void GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) const;
    // A link-local address by its scope id, else (and any other address)
    // by the /64 prefix of one of the interface's IPv6 addresses.
    void GetIPv6Interface(const boost::asio::ip::address_v6& address, std::string& name) const;
    bool IsHostMacAddress(const std::string& mac) const;

    // Held through each whole reconciliation; recursive because the
    // callbacks may call the getters on the same thread.
    std::recursive_mutex& Lock() const { return _listenLock; }

    std::vector<Entry> MacPort() const;
    std::vector<Entry> NetPort() const;
    std::vector<Entry> IpPort() const;
    std::vector<Entry> Exclude() const;

private:
    void Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                const std::string& mask, const std::string& gateway, bool dhcp);
    void Unlisten(const std::string& address, uint16_t port);
    bool IsExcluded(const std::string& address, uint16_t port) const;
    void LiftExclusions(const std::string& address, uint16_t port);
    void AddExclusion(const std::string& address, uint16_t port);
    bool Enumerate(std::vector<ListenerInfo>& records) const;

    IListenerSockets& _sockets;
    AdapterSource _adapters;
    std::vector<Entry> _macport;
    std::vector<Entry> _netport;
    std::vector<Entry> _ipport;
    std::vector<Entry> _exclude;
    std::vector<ListenerInfo> _macnetip;
    std::vector<ListenerEndpoint> _listening;
    std::atomic<bool> _useIPv6{false};
    Callback _listenerAdded;
    Callback _listenerRemoved;
    mutable std::recursive_mutex _listenLock;
};

} // namespace Quintrel
