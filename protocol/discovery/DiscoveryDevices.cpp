// Device records of DiscoveryService: replies and peer lists, loss,
// keep-alive, static routes, the device list and its reporting.

#include "discovery/DiscoveryService.h"
#include "transport/IpAddressText.h"

#include "discovery/IStorage.h"
#include "discovery/GuidText.h"
#include "discovery/IDiscoveryEngine.h"
#include "messages/Goodbye.h"
#include "messages/ListCommandDiscovered.h"
#include "messages/ListDiscovered.h"
#include "messages/MessageParameter.h"
#include "messages/NumberText.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>

namespace Quintrel {

namespace {

std::string Handle(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b)
{
    if (a.is_v4() != b.is_v4())
        return false;
    if (a.is_v4())
        return a.to_v4() == b.to_v4();
    return a.to_v6().to_bytes() == b.to_v6().to_bytes() && a.to_v6().scope_id() == b.to_v6().scope_id();
}

} // namespace

std::vector<std::shared_ptr<IDiscoveredDevice>> DiscoveryService::DevicesCopy() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _devices;
}

std::size_t DiscoveryService::DeviceCount() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _devices.size();
}

// The devices take their own locks, and a device asks this service for its
// lists while it holds its lock: a device is only ever asked outside _lock,
// so the order is always device lock, then _lock.
std::shared_ptr<IDiscoveredDevice>
DiscoveryService::FindDevice(const std::function<bool(IDiscoveredDevice&)>& match) const
{
    for (const auto& d : DevicesCopy())
        if (match(*d))
            return d;
    return {};
}

namespace {

// Notes past this many are dropped all at once: connections come and go
// over a long run, and a dropped note costs one walk of the list.
constexpr std::size_t MaxSocketNotes = 4096;

} // namespace

std::shared_ptr<IDiscoveredDevice> DiscoveryService::FindBySocket(const Socket* socket) const
{
    if (!socket)
        return {};
    std::shared_ptr<IDiscoveredDevice> noted;
    {
        std::lock_guard<std::mutex> lock(_socketNoteLock);
        const auto it = _socketNotes.find(socket);
        if (it != _socketNotes.end())
            noted = it->second.lock();
    }
    if (noted && noted->HasConnection(socket))
        return noted;
    auto found = FindDevice([socket](IDiscoveredDevice& d) { return d.HasConnection(socket); });
    std::lock_guard<std::mutex> lock(_socketNoteLock);
    if (!found) {
        _socketNotes.erase(socket);
        return found;
    }
    if (_socketNotes.size() >= MaxSocketNotes)
        _socketNotes.clear();
    _socketNotes[socket] = found;
    return found;
}

void DiscoveryService::ClearSocketNotes()
{
    std::lock_guard<std::mutex> lock(_socketNoteLock);
    _socketNotes.clear();
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::FindByGuid(const DeviceRecord::Guid& guid) const
{
    // A device's GUID is fixed when it is made and read without its lock,
    // so this look-up can run under _lock with no copy of the list (a
    // request to N devices looks N of them up).
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (const auto& d : _devices)
        if (d->Guid() == guid)
            return d;
    return {};
}

// ---------------------------------------------------------------- disco replies

bool DiscoveryService::ValidateDiscoReply(const Message& reply)
{
    const char* ipText = reply.GetParameter("ip");
    if (!ipText)
        return true;
    boost::asio::ip::address ip;
    if (!ParseIpAddress(ipText, ip)) {
        LogWarning(*this, "QN2032W Bad IP", ipText);
        return false;
    }
    const char* portText = reply.GetParameter("port");
    const uint16_t port = portText ? static_cast<uint16_t>(LeadingInt64(portText)) : DiscoveryPort;
    if (_engine && _engine->IsOwnEndpoint(ip, port)) {
        LogDebug(*this, "QN2033I Ignore, Device with local listener configuration");
        return false;
    }
    return true;
}

void DiscoveryService::OnDiscoReply(MessageSignalData& data)
{
    Message* reply = data.Command();
    if (_stopping || !reply || !ValidateDiscoReply(*reply))
        return;
    auto* source = static_cast<Socket*>(data.Source());
    const ReplyOrigin origin{data.IsReliableTransport(), source, data.ConnHandle(), Handle(source)};
    if (!origin.tcp && !_discoSend) {
        LogDetail(*this, "QN2013I Ignoring disco reply");
        return;
    }
    if (reply->ParameterCount() == 0) {
        OnEmptyDiscoReply(origin);
        return;
    }
    if (origin.tcp && reply->GetParameter("error")) {
        LogWarning(*this, "QN2016W Disconnecting due to error reported in disco reply from ", origin.handle);
        SendGoodbye(source, 2, reply->GetMessageForwardInfo());
        if (origin.connection)
            origin.connection->Close();
        return;
    }
    const std::optional<DeviceRecord::Guid> guid = ReadDiscoReplyGuid(*reply, origin);
    if (!guid || !_discoSend)
        return;
    std::shared_ptr<IDiscoveredDevice> device = FindByGuid(*guid);
    if (device) {
        if (!UpdateRepliedDevice(*device, *reply, origin))
            return;
    } else {
        device = AddRepliedDevice(*guid, *reply, origin);
        if (!device)
            return;
    }
    UpdateLastChange();
    device->SetLastSeen(Now());
    if (origin.tcp && origin.connection)
        AskForNewerList(*device, origin.connection);
}

void DiscoveryService::OnEmptyDiscoReply(const ReplyOrigin& origin)
{
    if (!origin.tcp) {
        LogWarning(*this, "QN2015W UDP disco reply with no params received from ", origin.handle);
        return;
    }
    const auto owner = FindBySocket(origin.source);
    if (!owner)
        return;
    UpdateLastChange();
    owner->SetLastSeen(Now());
    LogWarning(*this, "QN2014W TCP disco reply with no params received from ", origin.handle);
}

std::optional<DeviceRecord::Guid> DiscoveryService::ReadDiscoReplyGuid(const Message& reply, const ReplyOrigin& origin)
{
    const char* guidText = reply.GetParameter("guid");
    if (!guidText) {
        LogDetail(*this, "QN2017I No GUID parameter found in disco reply from ", origin.handle);
        return std::nullopt;
    }
    DeviceRecord::Guid guid{};
    if (!ParseGuidText(guidText, guid)) {
        LogWarning(*this, "QN2018W Invalid UUID in disco reply from ", origin.handle);
        return std::nullopt;
    }
    if (!origin.tcp && guid == _ownGuid) {
        LogDetail(*this, "QN2019I Ignoring own disco reply");
        return std::nullopt;
    }
    return guid;
}

bool DiscoveryService::UpdateRepliedDevice(IDiscoveredDevice& device, const Message& reply,
                                           const ReplyOrigin& origin)
{
    if (!device.UpdateFromDisco(reply))
        return false;
    if (device.InfoChanged()) {
        device.SetState(DeviceNetState::InfoUpdated);
        LogSummary(*this, "QN2022I Device disco update " + device.GuidText() + " " + device.GetDeviceInfo().name);
    }
    if (device.HasOpenConnection())
        return true;
    if (!origin.tcp) {
        const auto s = device.GetState();
        if (s != DeviceNetState::Connected && s != DeviceNetState::Connecting) {
            LogDetail(*this, "QN2023I Reconnecting device", device.GetDeviceInfo().name);
            device.SetState(DeviceNetState::New);
        }
    } else if (origin.connection && _engine && !_engine->IsAcceptedConnection(origin.connection.get())) {
        device.AddConnection(origin.connection);
        device.SetState(DeviceNetState::Connected);
        LogSummary(*this, "QN2024I Device Connected " + device.GuidText() + " " + origin.handle);
    }
    return true;
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::AddRepliedDevice(const DeviceRecord::Guid& guid, const Message& reply,
                                                                      const ReplyOrigin& origin)
{
    DeviceRecord record(guid);
    if (origin.source) {
        record.ipAddress = origin.source->RemoteAddress();
        record.info.port = origin.source->RemotePort();
        record.info.replyPort = origin.source->RemotePort();
        record.info.ipAddress = record.ipAddress.to_string();
        record.networkName = origin.source->NetworkName();
    }
    if (!record.FromDiscoReply(&reply))
        return nullptr;
    if (!origin.tcp)
        return addDevice(record);
    const auto holder = FindBySocket(origin.source);
    if (holder) {
        LogWarning(*this, "QN2020W Unknown GUID on existing connection ", origin.handle);
        SendGoodbye(origin.source, 6, holder->GetForwardInfo());
        if (origin.connection)
            origin.connection->Close();
        return nullptr;
    }
    if (!reply.GetMessageForwardInfo().IsEmpty())
        return nullptr;
    LogInfo(*this, "QN2021I New device added", record.info.guid);
    auto device = addConnectedDevice(record, origin.connection);
    if (!device)
        return nullptr;
    device->UpdateFromDisco(reply);
    // A new controller peer has not been asked for its list yet, so the
    // step after this asks at once.
    device->SetListAskedFor(0);
    return device;
}

void DiscoveryService::AskForNewerList(IDiscoveredDevice& device, const std::shared_ptr<TcpSocket>& connection)
{
    const DeviceInfo info = device.GetDeviceInfo();
    if (info.mode == "controller" && device.ListAskedFor() < info.deviceListTime) {
        device.SetListAskedFor(info.deviceListTime);
        RequestListDiscovered(connection);
    }
}

// ---------------------------------------------------------------- peer lists

void DiscoveryService::RequestListDiscovered(const std::shared_ptr<TcpSocket>& connection)
{
    if (!_engine || !connection)
        return;
    LogDetail(*this, "QN2031I Sending TCP list discovered to " + Handle(connection.get()));
    ListDiscovered request;
    request.SetParameter("command", "discovered");
    SendOn(connection.get(), request.Build(true), true);
}

void DiscoveryService::SendListDiscovered(MessageSignalData& data)
{
    if (!data.ConnHandle() || !_engine)
        return;
    ListCommandDiscovered reply;
    reply.SetIsReply(true);
    reply.SetParameter("command", "discovered");
    for (const auto& d : DevicesCopy()) {
        if (!d->HasAnyConnection())
            continue;
        const DeviceInfo i = d->GetDeviceInfo();
        ListCommandDiscovered entry;
        const std::pair<const char*, std::string> values[] = {
            {"classname", i.className}, {"container", i.container}, {"descriptorversion", i.descriptorVersion},
            {"devicestate", i.deviceState}, {"dhcp", i.dhcp ? "DHCP" : "Static"}, {"exclusions", i.exclusions},
            {"family", i.family}, {"fingerprint", i.fingerprint}, {"gateway", i.gateway}, {"guid", i.guid},
            {"ip", i.ipAddress}, {"label", i.label}, {"locating", i.locating}, {"location", i.location},
            {"mac", i.mac}, {"manufacturer", i.manufacturer}, {"mode", i.mode}, {"model", i.model},
            {"name", i.name}, {"port", std::to_string(i.port)}, {"serialnumber", i.serialNumber},
            {"subnetmask", i.subnetMask}, {"version", i.version}};
        std::vector<MessageParameter> parameters;
        for (const auto& [name, value] : values)
            parameters.emplace_back(name, value);
        reply.AddEndpoint(parameters);
    }
    SendOn(static_cast<Socket*>(data.Source()), reply.Build(false), false);
}

void DiscoveryService::SendLs(std::string path) { LogOwnStore(path, false); }

void DiscoveryService::SendRls(std::string path) { LogOwnStore(path, true); }

void DiscoveryService::LogOwnStore(const std::string& path, bool recursive)
{
    std::string listing;
    if (_engine && _engine->ListOwnStore(path, recursive, listing))
        LogInfo(*this, recursive ? "QN2031I [rls]" : "QN2031I [ls]", listing);
}

void DiscoveryService::OnDeviceList(MessageSignalData& data)
{
    auto* list = dynamic_cast<ListCommandDiscovered*>(data.Command());
    if (!list)
        return;
    const auto peer = FindBySocket(static_cast<Socket*>(data.Source()));
    if (!peer || peer->GetDeviceInfo().name.empty())
        return;
    const std::string peerName = peer->GetDeviceInfo().name;
    const std::string peerGuid = peer->GuidText();
    peer->SetLastListReceived(Now());
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        for (auto& d : _devices)
            if (d->GetProxyName() == peerName)
                d->SetListed(false);
    }
    std::string names;
    std::vector<std::pair<DeviceRecord::Guid, const ListCommandDiscovered::Endpoint*>> unknown;
    for (const auto& group : list->GetEndpoints()) {
        std::string guidText;
        for (const auto& p : group) {
            if (p.ParameterName() == "name" && p.GetNumberOfValues() > 0 && *p.ParameterValue(0)) {
                if (!names.empty())
                    names += ",";
                names += p.ParameterValue(0);
            }
            if (p.ParameterName() == "guid" && guidText.empty() && p.GetNumberOfValues() > 0)
                guidText = p.ParameterValue(0);
        }
        DeviceRecord::Guid guid{};
        if (!ParseGuidText(guidText, guid) || guid == _ownGuid || guid == peer->Guid())
            continue;
        auto d = FindByGuid(guid);
        if (!d) {
            unknown.emplace_back(guid, &group);
            continue;
        }
        d->SetListed(true);
        UpdateLastChange();
        d->SetLastSeen(Now());
        if (d->HasOpenConnection()) {
            if (!d->HasProxy())
                d->SetProxy(peer);
            if (d->UpdateFromParameters(group) && d->InfoChanged()) {
                d->SetState(DeviceNetState::InfoUpdated);
                LogDetail(*this, "QN2029I Device disco update", d->GuidText());
            }
        } else if (d->UpdateFromParameters(group) && !d->HasProxy()) {
            d->SetProxy(peer);
        }
    }
    LogSummary(*this, "QN2030I " + peerName + " lists devices (" + names + ")");
    for (auto& d : DevicesCopy())
        if (d != peer && !d->Listed() && d->HasProxy() && d->GetProxyGuid() == peerGuid)
            d->SetProxy({});
    for (const auto& [guid, group] : unknown) {
        if (FindByGuid(guid))
            continue;
        DeviceRecord record(guid);
        if (record.FromParameterList(*group))
            addProxiedDevice(record, peer);
    }
}

// ---------------------------------------------------------------- loss and keep-alive

void DiscoveryService::OnDeviceLost()
{
    if (_stopping)
        return;
    if (_discoSend || (_discoReply && _replyPort != DiscoveryPort))
        SendDiscoRequest(DiscoveryPort);
    const int64_t now = Now();
    for (const auto& device : DevicesCopy()) {
        if (device->HasOpenConnection())
            continue;
        if (device->HasProxy()) {
            if (!device->IsProxyConnected())
                device->Connect();
            continue;
        }
        if (device->LastSeen() >= now - LossSeconds)
            continue;
        device->SetState(DeviceNetState::Lost);
        LogDetail(*this, "QN2035I Device Lost", device->GuidText());
        device->Shutdown();
        const std::string lostGuid = device->GuidText();
        std::vector<std::shared_ptr<IDiscoveredDevice>> remaining;
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            _devices.erase(std::remove(_devices.begin(), _devices.end(), device), _devices.end());
            remaining = _devices;
        }
        ClearSocketNotes();
        for (auto& d : remaining)
            if (d->HasProxy() && d->GetProxyGuid() == lostGuid)
                d->SetProxy({});
    }
}

void DiscoveryService::SendKeepAliveDiscos()
{
    if (_stopping)
        return;
    if (_storage) {
        std::string sizeText;
        _storage->GetValueForPath("/configuration/network/routes/.size", "variant", sizeText);
        const int64_t n = LeadingInt64(sizeText.c_str());
        for (int64_t i = 1; i <= n && i < 10000; ++i) {
            const std::string base = "/configuration/network/routes/" + std::to_string(i);
            std::string port;
            std::string address;
            _storage->GetValueForPath((base + "/port").c_str(), "variant", port);
            if (_storage->GetValueForPath((base + "/ipaddress").c_str(), "variant", address) ==
                IStorage::STATUS(3))
                _storage->GetValueForPath((base + "/ip").c_str(), "variant", address);
            KeepStaticRoute(address, port);
        }
    }
    const std::string code = VerificationCodeCopy();
    for (const auto& d : DevicesCopy()) {
        d->SendKeepAliveDisco(code);
        if (d->IsConnected() && !d->IsBusy() && !d->IsDescriptorLoaded())
            d->SetState(DeviceNetState::InfoUpdated);
    }
}

void DiscoveryService::KeepStaticRoute(const std::string& addressText, const std::string& portText)
{
    const int64_t port = LeadingInt64(portText.c_str());
    if (port < 1 || port > 65535)
        return;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v4(addressText, ec);
    if (ec)
        return;
    std::shared_ptr<IDiscoveredDevice> route;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        for (const auto& d : _devices)
            if (SameAddress(d->EndpointAddress(), address) && d->EndpointPort() == port)
                return;
        for (const auto& d : _staticRouteDevices)
            if (SameAddress(d->EndpointAddress(), address) && d->EndpointPort() == port)
                route = d;
    }
    if (!route) {
        route = MakeHandle(DeviceRecord(address, static_cast<uint16_t>(port)), true);
        if (!route)
            return;
        std::lock_guard<std::recursive_mutex> lock(_lock);
        _staticRouteDevices.push_back(route);
    }
    if (route->HasOpenConnection())
        route->ResendDisco();
    else
        route->ConnectByStaticRoute();
}

// ---------------------------------------------------------------- adding and reporting

std::shared_ptr<IDiscoveredDevice> DiscoveryService::MakeHandle(const DeviceRecord& record, bool staticRoute)
{
    DeviceHandleFactory factory;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        factory = _deviceFactory;
    }
    if (!factory) {
        LogError(*this, "QN2067E No device handle factory; device not added", record.info.guid);
        return {};
    }
    return factory(record, _maxQueueDepth, staticRoute);
}

void DiscoveryService::InstallNetworkEvent(const std::shared_ptr<IDiscoveredDevice>& device, bool logSteps)
{
    // Weak both ways: the service owns its devices, and a handler that owned
    // the service would keep both alive for good.
    std::weak_ptr<DiscoveryService> weakSelf = shared_from_this();
    std::weak_ptr<IDiscoveredDevice> weakDevice = device;
    device->SetNetworkEvent([weakSelf, weakDevice, logSteps](DeviceNetState newState, DeviceNetState oldState) {
        auto d = weakDevice.lock();
        auto self = weakSelf.lock();
        if (!d || !self)
            return;
        if (logSteps)
            LogDebug(*self, "QN2057I addDevice setNetworkEvent handler begin");
        self->DeviceNetStateChanged(d, newState, oldState);
        if (logSteps)
            LogDebug(*self, "QN2058I addDevice setNetworkEvent handler end");
    });
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::addDevice(const DeviceRecord& record)
{
    auto device = MakeHandle(record, false);
    if (!device)
        return {};
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        _devices.push_back(device);
    }
    InstallNetworkEvent(device, true);
    LogDetail(*this, "QN2059I Reporting new device from addDevice", record.info.name);
    device->SetState(DeviceNetState::New);
    device->SetLastSeen(Now());
    _deviceListTime = Now();
    return device;
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::addConnectedDevice(const DeviceRecord& record,
                                                                        const std::shared_ptr<TcpSocket>& connection)
{
    auto device = MakeHandle(record, false);
    if (!device)
        return {};
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        _devices.push_back(device);
    }
    if (connection) {
        device->AddConnection(connection);
        device->SetSecure(connection->TlsActive());
        device->SetAuthenticated(connection->Authenticated());
    }
    InstallNetworkEvent(device, false);
    LogDebug(*this, "QN2062I Reporting connected device from addConnectedDevice", record.info.name);
    device->SetState(DeviceNetState::Connected);
    device->SetLastSeen(Now());
    _deviceListTime = Now();
    return device;
}

std::shared_ptr<IDiscoveredDevice> DiscoveryService::addProxiedDevice(const DeviceRecord& record,
                                                                      const std::shared_ptr<IDiscoveredDevice>& proxy)
{
    auto device = MakeHandle(record, false);
    if (!device)
        return {};
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        _devices.push_back(device);
    }
    device->SetProxy(proxy);
    InstallNetworkEvent(device, false);
    LogDetail(*this, "QN2060I Reporting new device from addProxiedDevice", record.info.name);
    device->SetState(DeviceNetState::New);
    device->SetLastSeen(Now());
    _deviceListTime = Now();
    return device;
}

void DiscoveryService::DeviceNetStateChanged(const std::shared_ptr<IDevice>& device, DeviceNetState newState,
                                             DeviceNetState oldState)
{
    if (_stopping || !_discoSend || !_engine)
        return;
    auto self = shared_from_this();
    _engine->Post([self, device, newState, oldState] {
        if (self->_stopping)
            return;
        std::vector<StateCallback2> list2;
        std::vector<StateCallback3> list3;
        self->CallbacksFor(device->GetDeviceInfo().guid, list2, list3);
        for (auto& callback : list2)
            callback(device, newState);
        for (auto& callback : list3)
            callback(device, newState, oldState);
    });
}

void DiscoveryService::CallbacksFor(const std::string& guid, std::vector<StateCallback2>& list2,
                                    std::vector<StateCallback3>& list3) const
{
    // Copies taken under the lock, called outside it: a callback may add
    // callbacks or ask the list without dead-locking. Only the ones this
    // device's news is for: with a filtered callback per device, copying
    // them all on every change costs more than the changes themselves.
    std::lock_guard<std::mutex> lock(_callbackLock);
    for (const auto& e : _stateCallbacks2)
        if (e.callback && (e.filter.empty() || e.filter == guid))
            list2.push_back(e.callback);
    for (const auto& e : _stateCallbacks3)
        if (e.callback && (e.filter.empty() || e.filter == guid))
            list3.push_back(e.callback);
}

// ---------------------------------------------------------------- finders

std::shared_ptr<IDevice> DiscoveryService::FindDeviceByName(const std::string& name)
{
    return LookupDeviceByName(name);
}

std::shared_ptr<IDevice> DiscoveryService::FindDeviceByGuid(const std::string& guidText)
{
    DeviceRecord::Guid guid{};
    if (!ParseGuidText(guidText, guid))
        return {};
    return FindByGuid(guid);
}

std::shared_ptr<IDevice> DiscoveryService::FindDeviceByAddress(const boost::asio::ip::address& address)
{
    return FindDevice([&address](IDiscoveredDevice& d) { return SameAddress(d.EndpointAddress(), address); });
}

std::shared_ptr<IDevice> DiscoveryService::FindDeviceByMac(const std::string& mac)
{
    return FindDevice([&mac](IDiscoveredDevice& d) { return d.GetDeviceInfo().mac == mac; });
}

std::shared_ptr<IDevice> DiscoveryService::FindDeviceBySocket(const Socket* socket)
{
    return FindBySocket(socket);
}

void DiscoveryService::VisitDevices(std::function<void(std::shared_ptr<IDevice>)> visit)
{
    if (!visit)
        return;
    for (const auto& d : DevicesCopy())
        visit(d);
}

void DiscoveryService::GetConnectedDevices(ConnectedDeviceMap& out)
{
    out.clear();
    for (const auto& d : DevicesCopy())
        if (d->HasOpenConnection()) {
            const DeviceInfo i = d->GetDeviceInfo();
            out.emplace(i.ipAddress, ConnectedDevice{i.guid, i.port});
        }
}

// ---------------------------------------------------------------- callbacks

void DiscoveryService::AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback3 callback)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    _stateCallbacks3.push_back({guidFilter, std::move(callback)});
}

void DiscoveryService::AddDeviceNetStateCallback(const std::string& guidFilter, StateCallback2 callback)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    _stateCallbacks2.push_back({guidFilter, std::move(callback)});
}

void DiscoveryService::RemoveDeviceNetStateCallbacks(const std::string& guidFilter)
{
    // The removed targets are destroyed outside the lock.
    std::vector<Filtered2> removed2;
    std::vector<Filtered3> removed3;
    std::lock_guard<std::mutex> lock(_callbackLock);
    auto take = [&guidFilter](auto& list, auto& removed) {
        auto keep = std::stable_partition(list.begin(), list.end(),
                                          [&guidFilter](const auto& e) { return e.filter != guidFilter; });
        std::move(keep, list.end(), std::back_inserter(removed));
        list.erase(keep, list.end());
    };
    take(_stateCallbacks2, removed2);
    take(_stateCallbacks3, removed3);
}

// Each setter swaps the member under the lock; the previous target is
// destroyed outside it, where its own destructor may do anything.
#define QNTL_SWAP_CALLBACK(member, value)                                                                          \
    do {                                                                                                           \
        auto old = std::move(value);                                                                               \
        {                                                                                                          \
            std::lock_guard<std::mutex> lock(_callbackLock);                                                       \
            std::swap(member, old);                                                                                \
        }                                                                                                          \
    } while (false)

void DiscoveryService::SetLocateCallback(LocateCallback callback) { QNTL_SWAP_CALLBACK(_locateCallback, callback); }
void DiscoveryService::SetIdentifyCallback(IdentifyCallback callback)
{
    QNTL_SWAP_CALLBACK(_identifyCallback, callback);
}
void DiscoveryService::SetRebootCallback(RebootCallback callback) { QNTL_SWAP_CALLBACK(_rebootCallback, callback); }
void DiscoveryService::SetRebootResultCallback(RebootResultCallback callback)
{
    QNTL_SWAP_CALLBACK(_rebootResultCallback, callback);
}
void DiscoveryService::SetVerificationCodeCallback(VerificationCodeCallback callback)
{
    QNTL_SWAP_CALLBACK(_verificationCodeCallback, callback);
}
void DiscoveryService::SetAuthenticateCallback(AuthenticateCallback callback)
{
    QNTL_SWAP_CALLBACK(_authenticateCallback, callback);
}
void DiscoveryService::SetStartTLSCallback(StartTLSCallback callback)
{
    QNTL_SWAP_CALLBACK(_startTLSCallback, callback);
}

#undef QNTL_SWAP_CALLBACK

} // namespace Quintrel
