/*
 * Decides which addresses and ports the host listens on and keeps that in step with its adapters.
 * Callers' requests sit in three lists, by MAC, by network name and by address, with a fourth list
 * of exclusions that overrules them. A change usually refreshes the adapter records with
 * BuildNetworkInfo, edits the lists under _listenLock and then calls UpdateListenState, which
 * closes endpoints no longer wanted and opens missing ones through IListenerSockets. _listening
 * holds what is really open, and the address queries read it. Other lookups take a fresh
 * enumeration instead, so they also cover adapters without a listener.
 */
#include "transport/ListenerTable.h"
#include "transport/IpAddressText.h"
#include "transport/MacAddress.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>

namespace Quintrel {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Matches the port exactly. Port 0 has no special meaning here, unlike in IsExcluded.
bool Contains(const std::vector<ListenerTable::Entry>& list, const std::string& key, uint16_t port)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == key && e.second == port; });
}

template <typename Pred>
void EraseIf(std::vector<ListenerTable::Entry>& list, Pred pred)
{
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// An IPv4 address and its IPv4-mapped IPv6 form count as different here. Scope ids must be equal
// too, so fe80::1 on scope 2 is not fe80::1 on scope 3.
bool SameEndpointAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b)
{
    if (a.is_v4() && b.is_v4())
        return a.to_v4() == b.to_v4();
    if (a.is_v6() && b.is_v6())
        return a.to_v6().to_bytes() == b.to_v6().to_bytes() && a.to_v6().scope_id() == b.to_v6().scope_id();
    return false;
}

// The first 8 bytes: the network part of an IPv6 address on a /64 link.
bool SamePrefix64(const boost::asio::ip::address_v6& a, const boost::asio::ip::address_v6& b)
{
    const auto x = a.to_bytes();
    const auto y = b.to_bytes();
    return std::equal(x.begin(), x.begin() + 8, y.begin());
}

} // namespace

ListenerTable::ListenerTable(IListenerSockets& sockets, AdapterSource adapters)
    : QuintrelLoggable("QDRV"), _sockets(sockets), _adapters(std::move(adapters))
{
}

void ListenerTable::SetAdapterSource(AdapterSource adapters)
{
    Guard lock(_listenLock);
    _adapters = std::move(adapters);
}

// Reports failure through its result and lets no std::exception out, so callers need no handler of
// their own. After an exception, or without a source, the records are empty, and lookups that
// ignore the result find nothing.
bool ListenerTable::Enumerate(std::vector<ListenerInfo>& records) const
{
    records.clear();
    if (!_adapters)
        return false;
    try {
        return _adapters(records);
    } catch (const std::exception& e) {
        LogError(*this, "QN7700E Adapter enumeration failed", e.what());
        records.clear();
        return false;
    }
}

void ListenerTable::BuildNetworkInfo()
{
    LogTrace(*this, "QN7807I BuildNetworkInfo begin");
    std::vector<ListenerInfo> records;
    // Enumerated into a local list before the lock is taken, so a slow platform call does not by
    // itself hold up other users of the table.
    bool ok = Enumerate(records);
    Guard lock(_listenLock);
    if (ok) {
        _macnetip = std::move(records);
    } else {
        // A failing platform call says nothing about the adapters; closing
        // every endpoint on it would cut all connections for one bad tick.
        LogWarning(*this, "QN7701W BuildNetworkInfo enumeration failed, keeping previous table");
    }
    LogDetail(*this, "QN7808I BuildNetworkInfo end; _macnetip.size", _macnetip.size());
}

bool ListenerTable::IsExcluded(const std::string& address, uint16_t port) const
{
    return std::any_of(_exclude.begin(), _exclude.end(),
                       [&](const Entry& e) { return e.first == address && (e.second == port || e.second == 0); });
}

// Removes the entry for this port and also the one for all ports, since either would block the
// address. From (A, 0) and (A, 6000), lifting (A, 5000) leaves only (A, 6000).
void ListenerTable::LiftExclusions(const std::string& address, uint16_t port)
{
    EraseIf(_exclude, [&](const Entry& e) { return e.first == address && (e.second == port || e.second == 0); });
}

void ListenerTable::AddExclusion(const std::string& address, uint16_t port)
{
    if (!Contains(_exclude, address, port))
        _exclude.emplace_back(address, port);
}

// Returns 0 when the request is recorded or was there already, and 1 for port zero or an address
// that no adapter has. A 0 does not say that the port is open: a failed bind is only logged, and
// the next update tries again.
int ListenerTable::AddListener(const std::string& address, uint16_t port)
{
    if (port == 0) {
        LogError(*this, "QN7801E Port zero passed to AddListener");
        return 1;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        // An explicit request outranks an earlier removal, so the exclusion must go first or
        // Listen would refuse the endpoint.
        LiftExclusions(address, port);
        if (Contains(_ipport, address, port))
            return 0;
        // An adapter that is down counts as known. Its endpoint opens at an update that finds it
        // up.
        bool known = std::any_of(_macnetip.begin(), _macnetip.end(),
                                 [&](const ListenerInfo& r) { return r.ipv4 == address || r.ipv6 == address; });
        if (!known)
            return 1;
        _ipport.emplace_back(address, port);
    }
    UpdateListenState();
    return 0;
}

// Dropping the address request alone would not be enough, as a request by MAC or network name
// could still want the address. The exclusion for all ports keeps it closed against those as well.
bool ListenerTable::RemoveListener(const std::string& address)
{
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_ipport, [&](const Entry& e) { return e.first == address; });
        // Entries for single ports are covered by the new one with port 0.
        EraseIf(_exclude, [&](const Entry& e) { return e.first == address; });
        _exclude.emplace_back(address, 0);
    }
    UpdateListenState();
    return true;
}

// Closes one port of the address and leaves its other ports as they are.
bool ListenerTable::RemoveListener(const std::string& address, uint16_t port)
{
    if (port == 0) {
        LogError(*this, "QN7802E Port zero passed to RemoveListener");
        return true;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_ipport, [&](const Entry& e) { return e.first == address && e.second == port; });
        AddExclusion(address, port);
    }
    UpdateListenState();
    return true;
}

// A MAC that is already listed for the port gives true even if its adapter is absent now, while a
// new one must belong to a present adapter. The text is compared exactly, including case.
bool ListenerTable::AddInterface(const std::string& mac, uint16_t port)
{
    if (port == 0) {
        LogError(*this, "QN7803E Port zero passed to AddInterface");
        return true;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        bool known = false;
        // Several records may share a MAC, one for each address of the adapter, so the loop does
        // not stop at the first match.
        for (const auto& r : _macnetip) {
            if (r.mac != mac)
                continue;
            known = true;
            LiftExclusions(r.RecordAddress(), port);
        }
        if (!Contains(_macport, mac, port)) {
            if (!known)
                return false;
            _macport.emplace_back(mac, port);
        }
    }
    UpdateListenState();
    return true;
}

// Takes back requests for the adapter in whatever form they were made, because one left in the
// name or address list would keep the endpoint open. It adds no exclusion, so a later request by
// name works without lifting anything.
void ListenerTable::RemoveInterface(const std::string& mac, uint16_t port)
{
    if (port == 0) {
        LogWarning(*this, "QN7804W Port zero passed to RemoveInterface");
        return;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_macport, [&](const Entry& e) { return e.first == mac && e.second == port; });
        for (const auto& r : _macnetip) {
            if (r.mac != mac)
                continue;
            // The request is dropped by name, so it also ends for any other adapter with the same
            // network name.
            EraseIf(_netport, [&](const Entry& e) { return e.first == r.name && e.second == port; });
            EraseIf(_ipport, [&](const Entry& e) { return e.first == r.RecordAddress() && e.second == port; });
        }
    }
    UpdateListenState();
}

void ListenerTable::RemoveInterface(const std::string& mac)
{
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_macport, [&](const Entry& e) { return e.first == mac; });
        for (const auto& r : _macnetip) {
            if (r.mac != mac)
                continue;
            // Same as for a single port, but requests for the adapter go whatever their port.
            EraseIf(_netport, [&](const Entry& e) { return e.first == r.name; });
            EraseIf(_ipport, [&](const Entry& e) { return e.first == r.RecordAddress(); });
        }
    }
    UpdateListenState();
}

// Replaces the three request lists instead of adding to them. After a call with port 5000, an
// earlier request for port 6000 is gone and its endpoints close in the update below. The listening
// list returned holds what is open afterwards, which may be fewer endpoints than asked for.
int ListenerTable::AddAllInterfaces(uint16_t port, std::vector<std::string>& listening)
{
    if (port == 0) {
        LogError(*this, "QN7805E Port zero passed to AddAllInterfaces");
        return 1;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        std::vector<Entry> macs;
        std::vector<Entry> nets;
        std::vector<Entry> ips;
        // Adapters that are down are entered as well, so that a later update can open them once
        // they come up.
        for (const auto& r : _macnetip) {
            if (!Contains(macs, r.mac, port))
                macs.emplace_back(r.mac, port);
            if (!Contains(nets, r.name, port))
                nets.emplace_back(r.name, port);
            // Empty addresses must not count as equal, or a record without IPv4 would be taken for
            // a repeat of another such record.
            bool present = std::any_of(ips.begin(), ips.end(), [&](const Entry& e) {
                return (!r.ipv4.empty() && e.first == r.ipv4) || (!r.ipv6.empty() && e.first == r.ipv6);
            });
            if (!present)
                ips.emplace_back(r.RecordAddress(), port);
        }
        // Built aside and moved in together, under one hold of the lock, so no other thread sees a
        // half-filled set.
        _macport = std::move(macs);
        _netport = std::move(nets);
        _ipport = std::move(ips);
        _exclude.clear();
    }
    UpdateAndListListeners(listening);
    return 0;
}

void ListenerTable::RemoveAllListeners(uint16_t port)
{
    if (port == 0) {
        LogWarning(*this, "QN7806W Port zero passed to RemoveAllListeners");
        return;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        auto atPort = [&](const Entry& e) { return e.second == port; };
        EraseIf(_macport, atPort);
        EraseIf(_netport, atPort);
        EraseIf(_ipport, atPort);
        // The exclusions are cleared for every port, not only for the given one.
        _exclude.clear();
    }
    UpdateListenState();
}

void ListenerTable::RemoveAllListeners()
{
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        _macport.clear();
        _netport.clear();
        _ipport.clear();
        _exclude.clear();
    }
    UpdateListenState();
}

// Unlike a MAC or an address, the name need not belong to a present adapter: the request is stored
// and takes effect when an adapter of that name appears. False means port zero or a request that
// was already there.
bool ListenerTable::AddNetwork(const std::string& name, uint16_t port)
{
    if (port == 0) {
        LogError(*this, "QN7813E Port zero passed to AddNetwork");
        return false;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        for (const auto& r : _macnetip)
            if (r.name == name)
                LiftExclusions(r.RecordAddress(), port);
        if (Contains(_netport, name, port))
            return false;
        _netport.emplace_back(name, port);
    }
    UpdateListenState();
    return true;
}

// Ends the request by name and excludes the network's current addresses on every port, so that
// requests by MAC do not hold them open. An address the network gets later is not covered by these
// exclusions.
void ListenerTable::RemoveNetwork(const std::string& name)
{
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_netport, [&](const Entry& e) { return e.first == name; });
        for (const auto& r : _macnetip) {
            if (r.name != name)
                continue;
            EraseIf(_ipport, [&](const Entry& e) { return e.first == r.RecordAddress(); });
            AddExclusion(r.RecordAddress(), 0);
        }
    }
    UpdateListenState();
}

void ListenerTable::RemoveNetwork(const std::string& name, uint16_t port)
{
    if (port == 0) {
        LogWarning(*this, "QN7814E Port zero passed to RemoveNetwork");
        return;
    }
    BuildNetworkInfo();
    {
        Guard lock(_listenLock);
        EraseIf(_netport, [&](const Entry& e) { return e.first == name && e.second == port; });
        for (const auto& r : _macnetip) {
            if (r.name != name)
                continue;
            EraseIf(_ipport, [&](const Entry& e) { return e.first == r.RecordAddress() && e.second == port; });
            // Excludes just this port. After removing port 5000, a request for the same network on
            // port 6000 goes on.
            AddExclusion(r.RecordAddress(), port);
        }
    }
    UpdateListenState();
}

// Gives the endpoints that are really open, not the requested ones, so a port whose bind failed is
// missing.
void ListenerTable::GetListenAddresses(std::vector<std::pair<std::string, uint16_t>>& out) const
{
    out.clear();
    Guard lock(_listenLock);
    for (const auto& e : _listening)
        out.emplace_back(e.address, e.port);
}

void ListenerTable::GetListenNetworkInfo(std::vector<std::string>& out) const
{
    out.clear();
    Guard lock(_listenLock);
    // A network with several addresses or ports is listed once, in the order in which its first
    // endpoint opened.
    for (const auto& e : _listening)
        if (std::find(out.begin(), out.end(), e.name) == out.end())
            out.push_back(e.name);
}

// The callback runs while _listenLock is held. The lock is recursive, so it may call back into the
// table on the same thread, but waiting there for another thread that needs the table would
// deadlock.
void ListenerTable::SetListenerAddedCallback(Callback cb)
{
    Guard lock(_listenLock);
    _listenerAdded = std::move(cb);
}

void ListenerTable::SetListenerRemovedCallback(Callback cb)
{
    Guard lock(_listenLock);
    _listenerRemoved = std::move(cb);
}

// Brings the open endpoints in line with the request lists and the records of the last
// BuildNetworkInfo. Closing comes first, so an endpoint whose adapter changed its name or MAC
// frees its port before the second half opens it again under the new data. It is safe to repeat:
// with nothing changed it opens and closes nothing, and it retries endpoints that failed before.
void ListenerTable::UpdateListenState()
{
    Guard lock(_listenLock);
    LogTrace(*this, "QN7809I UpdateListenState begin");
    // Read once, so that both halves work with the same setting.
    const bool v6 = _useIPv6;

    std::vector<Entry> dropped;
    for (const auto& e : _listening) {
        // The adapter must be up and still have the same MAC, name and address. With IPv6 switched
        // off, an IPv6 address no longer matches, and its endpoint closes.
        bool present = std::any_of(_macnetip.begin(), _macnetip.end(), [&](const ListenerInfo& r) {
            return r.isUp && r.mac == e.mac && r.name == e.name &&
                   (r.ipv4 == e.address || (v6 && r.ipv6 == e.address));
        });
        // One request of any kind is enough to keep an endpoint, while a single matching exclusion
        // closes it.
        bool wanted = present && !IsExcluded(e.address, e.port) &&
                      (Contains(_macport, e.mac, e.port) || Contains(_netport, e.name, e.port) ||
                       Contains(_ipport, e.address, e.port));
        if (!wanted) {
            Unlisten(e.address, e.port);
            // Only noted here, because erasing from _listening would invalidate the loop that
            // walks it.
            dropped.emplace_back(e.address, e.port);
        }
    }
    for (const auto& d : dropped) {
        // Erased before the callback runs, so a callback that asks for the listeners no longer
        // finds this one.
        _listening.erase(std::remove_if(_listening.begin(), _listening.end(),
                                        [&](const ListenerEndpoint& e) {
                                            return e.address == d.first && e.port == d.second;
                                        }),
                         _listening.end());
        if (_listenerRemoved)
            _listenerRemoved(d.first, d.second);
    }

    // Listen skips endpoints that are open, so every wanted one is simply
    // asked for again. Copies: a callback may change the lists.
    const auto macport = _macport;
    const auto netport = _netport;
    const auto ipport = _ipport;
    const auto records = _macnetip;
    // A request by MAC covers every address of the adapter, with its IPv4 addresses tried before
    // the IPv6 ones.
    for (const auto& [mac, port] : macport) {
        for (const auto& r : records)
            if (r.isUp && r.mac == mac && !r.ipv4.empty())
                Listen(mac, r.name, r.ipv4, port, r.subnetMask, r.gateway, r.dhcpEnabled);
        if (v6)
            for (const auto& r : records)
                if (r.isUp && r.mac == mac && !r.ipv6.empty())
                    Listen(mac, r.name, r.ipv6, port, r.subnetMask, r.gateway, r.dhcpEnabled);
    }
    for (const auto& [name, port] : netport)
        LogDebug(*this, "QN7810I _netport " + name + ":" + std::to_string(port));
    // The same for requests by name, which may match several adapters. An adapter that is down is
    // logged with its state, then passed over.
    for (const auto& [name, port] : netport) {
        auto describe = [](const char* code, const ListenerInfo& r) {
            return std::string(code) + r.mac + ":" + r.name + ":" + r.ipv4 + ":" + r.ipv6 + " is " +
                   (r.isUp ? "" : "not ") + "up";
        };
        for (const auto& r : records) {
            if (r.name != name)
                continue;
            LogDebug(*this, describe("QN7811I ", r));
            if (r.isUp && !r.ipv4.empty())
                Listen(r.mac, name, r.ipv4, port, r.subnetMask, r.gateway, r.dhcpEnabled);
        }
        for (const auto& r : records) {
            if (r.name != name)
                continue;
            LogDebug(*this, describe("QN7812I ", r));
            if (r.isUp && !r.ipv6.empty() && v6)
                Listen(r.mac, name, r.ipv6, port, r.subnetMask, r.gateway, r.dhcpEnabled);
        }
    }
    // Opens just the requested address, not the adapter's others. The record supplies the MAC,
    // name and mask that the endpoint needs.
    for (const auto& [address, port] : ipport)
        for (const auto& r : records)
            if (r.isUp && (r.ipv4 == address || (v6 && !r.ipv6.empty() && r.ipv6 == address)))
                Listen(r.mac, r.name, address, port, r.subnetMask, r.gateway, r.dhcpEnabled);
}

void ListenerTable::UpdateAndListListeners(std::vector<std::string>& out)
{
    UpdateListenState();
    out.clear();
    Guard lock(_listenLock);
    for (const auto& e : _listening)
        out.push_back(e.address + ":" + std::to_string(e.port));
}

// Makes sure one endpoint is open. If it is open already, changed mask, gateway and DHCP data are
// taken over in place and the connections stay up. Otherwise the data is checked, the sockets are
// opened and the endpoint is recorded. It returns no result: whoever needs the outcome must look
// in _listening.
void ListenerTable::Listen(const std::string& mac, const std::string& name, const std::string& address,
                           uint16_t port, const std::string& mask, const std::string& gateway, bool dhcp)
{
    LogTrace(*this, "QN7862I Listen begin " + address + ":" + std::to_string(port));
    if (port == 0) {
        LogError(*this, "QN7863E Listen passed port zero");
        return;
    }
    Guard lock(_listenLock);
    auto open = std::find_if(_listening.begin(), _listening.end(),
                             [&](const ListenerEndpoint& e) { return e.address == address && e.port == port; });
    if (open != _listening.end()) {
        LogDebug(*this, "QN7864I Listen already listening (" + address + ":" + std::to_string(port) + ")");
        boost::asio::ip::address parsed;
        // IPv6 endpoints are stored with an empty mask, so they never take this branch. An empty
        // or unreadable new mask keeps the old one.
        if (!mask.empty() && !open->subnetMask.empty() && mask != open->subnetMask &&
            ParseIpAddress(mask, parsed) && parsed.is_v4()) {
            // The text and the parsed mask must change together: the text is compared at the next
            // update, and the parsed form is used by FindInterfaceForAddress.
            open->subnetMask = mask;
            open->mask = parsed;
            LogInfo(*this, "QN7865I subnetmask changed ip: " + address + " subnetmask: " + mask);
        }
        if (!gateway.empty() && !open->gateway.empty() && gateway != open->gateway) {
            open->gateway = gateway;
            LogInfo(*this, "QN7866I gateway changed ip: " + address + " gateway: " + gateway);
        }
        if (dhcp != open->dhcpEnabled) {
            open->dhcpEnabled = dhcp;
            LogInfo(*this, "QN7867I dhcp changed ip: " + address + " dhcp: " + (dhcp ? "DHCP" : "Static"));
        }
        return;
    }
    // Several requests can lead here for the same address, so the exclusion is tested at this one
    // place before anything opens.
    if (IsExcluded(address, port)) {
        LogInfo(*this, "QN7868I Address and port excluded (" + address + ":" + std::to_string(port) + ")");
        return;
    }

    ListenerEndpoint ep;
    // The endpoint stores the normalised MAC, and UpdateListenState compares it with the text in
    // the adapter record. The adapter source must therefore deliver that same form, or the
    // endpoint would be closed at the next update.
    if (!NormalisePlainMacText(mac, ep.mac)) {
        LogError(*this, "QN7869E Listen bad mac", mac);
        return;
    }
    if (!ParseIpAddress(address, ep.ip)) {
        LogError(*this, "QN7870E Listen bad ip", address);
        return;
    }
    ep.address = address;
    // Stays as a neutral value for IPv6, where the mask is not used.
    ep.mask = boost::asio::ip::address_v4::any();
    if (ep.ip.is_v4()) {
        boost::system::error_code ec;
        // An IPv4 endpoint needs a readable mask, as the subnet lookups depend on it. Without one
        // it is refused.
        auto m = boost::asio::ip::make_address_v4(mask, ec);
        if (ec) {
            LogError(*this, "QN7871E Listen bad subnet", mask);
            return;
        }
        ep.mask = m;
        ep.subnetMask = mask;
        // A missing gateway is accepted, but one that does not parse refuses the whole endpoint.
        // The parsed value serves only as a check, and the text is what is kept.
        if (!gateway.empty()) {
            boost::asio::ip::make_address_v4(gateway, ec);
            if (ec) {
                LogError(*this, "QN7872E Listen bad gw", gateway);
                return;
            }
            ep.gateway = gateway;
        }
    }
    ep.name = name;
    ep.port = port;
    ep.dhcpEnabled = dhcp;

    // A failed endpoint is left out of _listening, which is what makes the next update try it
    // again.
    if (!_sockets.OpenEndpoint(ep))
        return;
    // Recorded before the callback runs, so the callback already finds the endpoint in the table.
    _listening.push_back(ep);
    if (_listenerAdded) {
        // The endpoint is open at this point, so a throwing callback is logged and must not stop
        // the remaining endpoints from opening.
        try {
            _listenerAdded(address, port);
        } catch (const std::exception& e) {
            LogWarning(*this, "QN7884W Listen error", address + ":" + e.what());
        }
    }
}

// Closes the sockets only. The entry in _listening is left to UpdateListenState, which is still
// walking the list.
void ListenerTable::Unlisten(const std::string& address, uint16_t port)
{
    LogInfo(*this, "QN7899I Unlisten " + address + ":" + std::to_string(port));
    if (port == 0)
        return;
    _sockets.CloseEndpoint(address, port);
}

bool ListenerTable::FindInterfaceForAddress(const boost::asio::ip::address& address, ListenerEndpoint& out) const
{
    Guard lock(_listenLock);
    for (const auto& e : _listening) {
        if (address.is_v4() || (address.is_v6() && address.to_v6().is_v4_mapped())) {
            if (!e.ip.is_v4() || !e.mask.is_v4())
                continue;
            uint32_t a = address.is_v4()
                             ? address.to_v4().to_uint()
                             : boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_uint();
            uint32_t m = e.mask.to_v4().to_uint();
            if ((a & m) == (e.ip.to_v4().to_uint() & m)) {
                out = e;
                return true;
            }
        } else if (e.ip.is_v6()) {
            const auto x = address.to_v6();
            const auto y = e.ip.to_v6();
            // Every link has the same link-local prefix: where both scope
            // ids are known they tell the links apart.
            const bool otherLink = x.scope_id() != 0 && y.scope_id() != 0 && x.scope_id() != y.scope_id();
            if (SamePrefix64(x, y) && !otherLink) {
                out = e;
                return true;
            }
        }
    }
    return false;
}

void ListenerTable::GetInterfaceListeners(const std::string& name,
                                          std::vector<std::pair<std::string, uint16_t>>& out) const
{
    out.clear();
    Guard lock(_listenLock);
    for (const auto& e : _listening)
        if (e.name == name)
            out.emplace_back(e.address, e.port);
}

// Compares with each endpoint's own address, including its scope id.
bool ListenerTable::IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) const
{
    Guard lock(_listenLock);
    return std::any_of(_listening.begin(), _listening.end(), [&](const ListenerEndpoint& e) {
        return e.port == port && SameEndpointAddress(e.ip, address);
    });
}

// Takes the port from a listening endpoint of the network and the address from the first adapter
// record that has an IPv4 one. The two may come from different records, for instance when the
// endpoint found is an IPv6 one. Without a match, text and port keep their values, so the caller
// should set them beforehand.
void ListenerTable::GetNetworkIPv4(std::string& text, uint16_t& port, const std::string& network) const
{
    Guard lock(_listenLock);
    for (const auto& e : _listening) {
        if (e.name != network)
            continue;
        for (const auto& r : _macnetip) {
            if (r.name == network && !r.ipv4.empty()) {
                text = r.ipv4;
                port = e.port;
                return;
            }
        }
    }
}

// A copy of the records as the last successful BuildNetworkInfo left them, with no new
// enumeration.
std::vector<ListenerInfo> ListenerTable::Adapters() const
{
    Guard lock(_listenLock);
    return _macnetip;
}

// Looks at the adapters as they are now, whether or not anything listens on them. An IPv6 address
// must be the adapter's own, while for IPv4 the same network is enough. The result is empty when
// nothing matches.
std::string ListenerTable::GetEndPointInterface(const boost::asio::ip::address& address) const
{
    std::vector<ListenerInfo> records;
    Enumerate(records);
    for (const auto& r : records) {
        boost::asio::ip::address own;
        if (address.is_v4() && !r.ipv4.empty() && ParseIpAddress(r.ipv4, own) && own.is_v4()) {
            uint32_t o = own.to_v4().to_uint();
            // The mask is worked out from the adapter's own address, and the record's subnetMask
            // plays no part. GetSubnetInterface uses the real mask, so the two can name different
            // adapters.
            uint32_t m = ClassfulMask(o);
            if ((o & m) == (address.to_v4().to_uint() & m))
                return r.name;
        }
        if (address.is_v6() && !r.ipv6.empty() && ParseIpAddress(r.ipv6, own) && own.is_v6() &&
            SameEndpointAddress(own, address))
            return r.name;
    }
    return {};
}

// Finds the adapter whose subnet holds the address and leaves name unchanged if there is none.
// IPv4-mapped addresses are handled as IPv4, other IPv6 ones by GetIPv6Interface.
void ListenerTable::GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) const
{
    std::vector<ListenerInfo> records;
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        GetIPv6Interface(address.to_v6(), name);
        return;
    }
    const uint32_t given = address.is_v4()
                               ? address.to_v4().to_uint()
                               : boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_uint();
    Enumerate(records);
    for (const auto& r : records) {
        boost::system::error_code ec;
        // A record without IPv4 fails to parse here and is skipped.
        auto own = boost::asio::ip::make_address_v4(r.ipv4, ec);
        if (ec)
            continue;
        auto mask = boost::asio::ip::make_address_v4(r.subnetMask.empty() ? "0.0.0.0" : r.subnetMask, ec);
        if (ec)
            continue;
        uint32_t m = mask.to_uint();
        if ((given & m) == (own.to_uint() & m)) {
            name = r.name;
            return;
        }
    }
}

void ListenerTable::GetIPv6Interface(const boost::asio::ip::address_v6& address, std::string& name) const
{
    std::vector<ListenerInfo> records;
    Enumerate(records);
    // Runs one search with the given test and stops at the first adapter that passes. Name is
    // written only on a match.
    auto find = [&](auto&& holds) {
        for (const auto& r : records) {
            boost::asio::ip::address own;
            if (!r.ipv6.empty() && ParseIpAddress(r.ipv6, own) && own.is_v6() && holds(own.to_v6())) {
                name = r.name;
                return true;
            }
        }
        return false;
    };
    // A link-local peer's datagram carries the receiving interface as its
    // scope id; any other peer shares its /64 prefix with the interface.
    // Every link has the link-local prefix, so a scoped address is never
    // placed by its prefix.
    if (address.scope_id() != 0)
        find([&](const boost::asio::ip::address_v6& own) { return own.scope_id() == address.scope_id(); });
    else
        find([&](const boost::asio::ip::address_v6& own) { return SamePrefix64(own, address); });
}

// Ignores case, unlike the MAC comparisons of the request lists, but separators must still agree.
bool ListenerTable::IsHostMacAddress(const std::string& mac) const
{
    std::vector<ListenerInfo> records;
    Enumerate(records);
    auto lower = [](std::string s) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const auto wanted = lower(mac);
    return std::any_of(records.begin(), records.end(), [&](const ListenerInfo& r) { return lower(r.mac) == wanted; });
}

// This and the three getters below return copies taken under the lock, so a caller can walk them
// while the table changes.
std::vector<ListenerTable::Entry> ListenerTable::MacPort() const
{
    Guard lock(_listenLock);
    return _macport;
}
std::vector<ListenerTable::Entry> ListenerTable::NetPort() const
{
    Guard lock(_listenLock);
    return _netport;
}
std::vector<ListenerTable::Entry> ListenerTable::IpPort() const
{
    Guard lock(_listenLock);
    return _ipport;
}
// An entry with port 0 stands for all ports of its address.
std::vector<ListenerTable::Entry> ListenerTable::Exclude() const
{
    Guard lock(_listenLock);
    return _exclude;
}

} // namespace Quintrel
