// The identity, folders and network requests of DeviceImpl and the handlers
// of their replies.

#include "device/DeviceImpl.h"
#include "transport/IpAddressText.h"

#include "messages/Base64.h"
#include "messages/Identify.h"
#include "messages/JsonFormat.h"
#include "messages/ListFolder.h"
#include "messages/Locate.h"
#include "messages/MessageSignalData.h"
#include "messages/NavigateFolder.h"
#include "messages/NumberText.h"
#include "messages/ObjectParamContainer.h"
#include "messages/Reboot.h"
#include "messages/RecurseFolder.h"
#include "messages/SendDiscoMsg.h"
#include "messages/SetIP.h"
#include "messages/SetVerificationCode.h"
#include "messages/StartTLS.h"
#include "discovery/IDiscoveryService.h"
#include "services/FolderLookup.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <limits>
#include <list>
#include <map>

namespace Quintrel {

namespace {

// Empty when absent; some messages hold every absent parameter as its own
// name, which reads as absent too.
std::string TextOf(const Message& message, const char* name)
{
    return message.GetParamValue(name);
}

// "/a/b" lies in "/a"; a top-level item in "/".
std::string ParentFolderOnDevice(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The entries of a listing reply ("path", "value" and maybe "error" per
// item), grouped by the folder each lies in, as the folder lookup reads
// them. A failed reply ({"error":...}) lists nothing.
template <typename Entry>
ObjectParamContainer ListingOf(const Entry& reply)
{
    ObjectParamContainer tree;
    Json::Value items;
    std::string error;
    if (reply.ReplyText().empty() || !JsonFormat::Read(reply.ReplyText(), items, error) || !items.isArray())
        return tree;
    std::list<Entry> entries;
    std::map<std::string, std::list<Entry*>> byFolder;
    for (const Json::Value& item : items) {
        if (!item.isObject() || !item["path"].isString())
            continue;
        const std::string path = item["path"].asString();
        Entry& entry = entries.emplace_back();
        entry.SetParameter("path", path.c_str());
        entry.SetJsonParameter("value", item.isMember("value") ? item["value"] : Json::Value(""));
        if (item["error"].isString())
            entry.SetParameter("error", item["error"].asCString());
        byFolder[ParentFolderOnDevice(path)].push_back(&entry);
    }
    FolderLookup().BuildObjects(byFolder, tree, true);
    return tree;
}

} // namespace

// ---------------------------------------------------------------- sending

bool DeviceImpl::SendIdentityRequest(Message& message, bool withForwardInfo, const char* word,
                                     const std::function<bool(const TcpSocket&)>& accept, bool secureFirst)
{
    if (!_engine)
        return false;
    bool written = false;
    const SendStep step = [&](const std::shared_ptr<TcpSocket>& c) {
        if (accept && !accept(*c))
            return;
        if (withForwardInfo) {
            MessageForwardInfo info;
            GetForwardInfo(info);
            message.SetMessageForwardInfo(info);
        }
        _engine->Write(c, message.Build(true), true);
        written = true;
    };
    const bool found = secureFirst
                           ? RunVia([](DeviceImpl& device) { return device.SelectSecureConnection(); }, step)
                           : RunOnConnection(step);
    if (!found)
        LogWarning(*this, std::string("QN6672W Request not sent, no connection to device ") + Name() + " for " +
                              word);
    return written;
}

// ---------------------------------------------------------------- callbacks

void DeviceImpl::SetLocateCallback(LocateCallback callback)
{
    _locate.Set(std::move(callback));
    // One handler at a time: each call replaces the one connected before,
    // so repeated one-shot requests do not pile up handlers on the word.
    _locate.Release();
    if (!_engine || _retired)
        return;
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    _locate.Replace(_engine->ConnectDeviceHandler(this, "locate", [self](MessageSignalData& data) {
        if (auto device = self.lock())
            OnLocateReply(*device, data);
    }));
}

void DeviceImpl::OnLocateReply(DeviceImpl& device, MessageSignalData& data)
{
    if (!device.Deliverable(data, true))
        return;
    // Taken, not copied: the callback runs once, for the first reply, and
    // may set a new one from inside.
    auto taken = device._locate.TakeOnce();
    if (!taken.function)
        return;
    taken.cookie.disconnect();
    const LocateCallback call = std::move(taken.function);

    const Message& reply = *data.GetCommand();
    LocateInfo record;
    record.isReply = true;
    record.guid = TextOf(reply, "guid");
    record.mac = TextOf(reply, "mac");
    record.name = TextOf(reply, "name");
    record.timeout = 0;
    if (const std::string timeout = TextOf(reply, "timeout"); !timeout.empty())
        if (!ParseWholeNumber(timeout, record.timeout)) {
            record.timeout = 0;
            LogError(device, "QN6674E Could not cast timeout parameter");
        }
    record.address = boost::asio::ip::address_v4::any();
    if (!ParseIpAddress(TextOf(reply, "ip"), record.address)) {
        record.address = boost::asio::ip::address_v4::any();
        LogError(device, "QN6675E Could not parse ip parameter");
    }
    if (!ParseWholeNumber(TextOf(reply, "port"), record.port)) {
        record.port = 0;
        LogError(device, "QN6676E Could not parse port parameter");
    }
    call(record);
}

namespace {

// Only a message of the listing's own word reads as a listing; anything
// else on the word is left alone.
template <typename Listing>
void CallWithListing(const IDevice::ContainerCallback& call, const Message& message)
{
    if (const auto* reply = dynamic_cast<const Listing*>(&message))
        call(ListingOf(*reply));
}

} // namespace

void DeviceImpl::SetLsCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_ls, std::move(callback), "ls", CallWithListing<ListFolder>);
}

void DeviceImpl::SetRlsCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_rls, std::move(callback), "rls", CallWithListing<RecurseFolder>);
}

void DeviceImpl::SetCdCallback(CdCallback callback)
{
    SetReply(&DeviceImpl::_cd, std::move(callback), "cd", [](const CdCallback& call, const Message& reply) {
        NavigateFolderInfo info{TextOf(reply, "path"), TextOf(reply, "error")};
        call(info);
    });
}

void DeviceImpl::SetSendDiscoCallback(SendDiscoCallback callback)
{
    SetReply(&DeviceImpl::_sendDisco, std::move(callback), "senddisco",
             [](const SendDiscoCallback& call, const Message&) { call(); });
}

void DeviceImpl::SetSetIPCallback(SetIPCallback callback)
{
    SetReply(&DeviceImpl::_setIP, std::move(callback), "setip", [](const SetIPCallback& call, const Message& reply) {
        SETIP_SETTINGS settings = ReadSetIPSettings(reply);
        call(settings);
    });
}

// ---------------------------------------------------------------- locate and identify

bool DeviceImpl::SendLocateRecord(LocateInfo& record, const char* noDriver, const char* noDiscovery)
{
    if (!_engine) {
        LogWarning(*this, noDriver);
        return false;
    }
    IDiscoveryService* discovery = _engine->Discovery();
    if (!discovery) {
        LogWarning(*this, noDiscovery);
        return false;
    }
    if (IsConnected()) {
        Quintrel::Locate message;
        message.SetDeviceParameters(record, false);
        return SendIdentityRequest(message, true, "locate");
    }
    const DeviceInfo info = GetDeviceInfo();
    boost::asio::ip::address address;
    if (ParseIpAddress(info.ipAddress, address))
        discovery->SendLocate(address, info.port, record);
    else
        discovery->SendLocate(record);
    return true;
}

bool DeviceImpl::Locate(LocateInfo& record)
{
    return SendLocateRecord(record, "QN6612W Driver is not avaliable", "QN6613W Discovery Service is not avaliable");
}

bool DeviceImpl::Locate(uint64_t timeout)
{
    LocateInfo record;
    {
        const DeviceInfo info = GetDeviceInfo();
        record.guid = info.guid;
        record.mac = info.mac;
        record.name = info.name;
    }
    record.isReply = false;
    record.timeout = timeout > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                         ? std::numeric_limits<int64_t>::max()
                         : static_cast<int64_t>(timeout);
    record.address = boost::asio::ip::address_v4::any();
    record.port = 0;
    return SendLocateRecord(record, "QN6610W Driver is not avaliable", "QN6611W Discovery Service is not avaliable");
}

bool DeviceImpl::Identify(IdentifyInfo& record)
{
    if (!_engine) {
        LogWarning(*this, "QN6614W Driver is not avaliable");
        return false;
    }
    IDiscoveryService* discovery = _engine->Discovery();
    if (!discovery) {
        LogWarning(*this, "QN6615W Discovery Service is not avaliable");
        return false;
    }
    if (IsConnected()) {
        Quintrel::Identify message;
        message.SetDeviceParameters(record, false);
        return SendIdentityRequest(message, true, "identify");
    }
    const DeviceInfo info = GetDeviceInfo();
    boost::asio::ip::address address;
    if (ParseIpAddress(info.ipAddress, address))
        discovery->SendIdentify(address, info.port, record);
    else
        discovery->SendIdentify(record);
    return true;
}

// ---------------------------------------------------------------- folders

namespace {

template <typename Request>
bool FillPath(Request& request, const std::string& path)
{
    return request.SetParameter("path", path.c_str());
}

} // namespace

bool DeviceImpl::Ls(const std::string& path)
{
    if (!_engine || !IsConnected())
        return false;
    ListFolder request;
    FillPath(request, path);
    return SendIdentityRequest(request, false, "ls");
}

bool DeviceImpl::Cd(const std::string& path)
{
    if (!_engine || !IsConnected())
        return false;
    NavigateFolder request;
    FillPath(request, path);
    return SendIdentityRequest(request, false, "cd");
}

bool DeviceImpl::Rls(const std::string& path)
{
    if (!_engine || !IsConnected())
        return false;
    RecurseFolder request;
    FillPath(request, path);
    return SendIdentityRequest(request, false, "rls");
}

// ---------------------------------------------------------------- network and trust

bool DeviceImpl::RequestSendDisco()
{
    if (!_engine || !_engine->HasDiscovery())
        return false;
    SendDiscoMsg request;
    return SendIdentityRequest(request, true, "senddisco");
}

bool DeviceImpl::Reboot(const std::string& mac)
{
    if (!_engine || !_engine->HasDiscovery())
        return false;
    Quintrel::Reboot request;
    request.SetParameter("mac", mac.c_str());
    bool refused = false;
    const bool sent = SendIdentityRequest(request, false, "reboot", [&](const TcpSocket& c) {
        // "reboot" travels without a routing header, so on the proxy's
        // connection the proxy takes it for itself; without a MAC to tell
        // it apart, the proxy would be the one to restart.
        refused = mac.empty() && !HasConnection(&c);
        return !refused;
    });
    if (refused)
        LogWarning(*this, "QN6691W Reboot without MAC not sent to " + Name() + " through its proxy");
    return sent;
}

bool DeviceImpl::SetIP(SETIP_SETTINGS settings)
{
    if (!_engine || !_engine->HasDiscovery())
        return false;
    Quintrel::SetIP request;
    WriteSetIPSettings(settings, request, false);
    return SendIdentityRequest(request, true, "setip");
}

bool DeviceImpl::ChangeVerificationCode(const SetVerificationCodeInfo& codes)
{
    if (!_engine || !_engine->HasDiscovery() || !IsConnected())
        return false;
    std::string current;
    std::string next;
    if (!codes.current.empty())
        Base64::Encode(codes.current, current);
    if (!codes.new_.empty())
        Base64::Encode(codes.new_, next);
    Quintrel::SetVerificationCode request;
    if (!current.empty())
        request.SetParameter("current", current.c_str());
    request.SetParameter("new", next.c_str());
    bool plain = false;
    // Base64 hides nothing: the codes go only where TLS protects them (the
    // device takes them on no other connection either), so a secure
    // connection beside the least loaded plain one is the one to use.
    const bool sent = SendIdentityRequest(
        request, true, "setverificationcode",
        [&plain](const TcpSocket& c) {
            plain = !c.TlsActive();
            return !plain;
        },
        true);
    if (plain)
        LogWarning(*this, "QN6690W Verification code not sent to " + Name() + ", the connection is not secure");
    return sent;
}

bool DeviceImpl::StartTLS()
{
    if (!_engine || !_engine->HasDiscovery() || !IsConnected())
        return false;
    RefreshForwardInfo();
    Quintrel::StartTLS request;
    return SendIdentityRequest(request, true, "starttls", [](const TcpSocket& c) {
        // Once is enough: a connection that runs TLS, or is already
        // changing over, gets no second "starttls".
        return !c.TlsActive() && !c.WaitingForTls();
    });
}

bool DeviceImpl::DropIfSameNetwork(const std::string& address)
{
    const std::string own = GetDeviceInfo().ipAddress;
    // Either text not IPv4: the address error goes to the caller.
    const uint32_t a = boost::asio::ip::make_address_v4(own).to_uint();
    const uint32_t b = boost::asio::ip::make_address_v4(address).to_uint();
    const uint32_t mask = ClassfulMask(a);
    if (mask != ClassfulMask(b) || (a & mask) != (b & mask))
        return false;
    SendGoodbye();
    Disconnect();
    return true;
}

} // namespace Quintrel
