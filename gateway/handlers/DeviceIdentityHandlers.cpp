#include "handlers/DeviceIdentityHandlers.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/DeviceManager.h"
#include "core/GatewayUtils.h"
#include "handlers/EngineDevices.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "transport/MacAddress.h"
#include "transport/TcpSocket.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <limits>
#include <utility>
#include <vector>
#include <stdexcept>

namespace {

// Counts one of a request's outstanding answers off; false when none was
// outstanding.
bool TakeOne(std::atomic<int>& owing)
{
    int left = owing.load();
    while (left > 0 && !owing.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

const std::string kParameterMandatory = "Parameter mandatory";
const std::string kParameterInvalid = "Parameter invalid";

// An IPv6 address, or failing that an IPv4 one.
bool ParseAddress(const std::string& text, boost::asio::ip::address& out)
{
    boost::system::error_code error;
    const auto v6 = boost::asio::ip::make_address_v6(text, error);
    if (!error) {
        out = v6;
        return true;
    }
    const auto v4 = boost::asio::ip::make_address_v4(text, error);
    if (error)
        return false;
    out = v4;
    return true;
}

// "guid", "mac", "name", "ip", "port" of an identity record.
template <class Record>
void AddIdentity(const Record& record, Json::Value& data)
{
    if (!record.guid.empty())
        data[CloudText::Guid] = record.guid;
    if (!record.mac.empty())
        data[CloudText::Mac] = record.mac;
    if (!record.name.empty())
        data[CloudText::Name] = record.name;
    if (!record.address.is_unspecified())
        data[CloudText::Ip] = record.address.to_string();
    if (record.port != 0)
        data[CloudText::Port] = static_cast<Json::UInt>(record.port);
}

// The request form of "reboot", "starttls" and "authenticate": "data" an
// object, the named members texts when present, "deviceid" any JSON. A
// refused request is answered with 7 and false returned.
bool ReadDeviceRequest(IRequestHandler& handler, const Json::Value& request, const std::string& command,
                       const std::string& requestId, const std::vector<std::pair<std::string, std::string*>>& texts,
                       Json::Value& ids)
{
    if (!request.isObject() || !request[CloudText::Data].isObject()) {
        handler.SendStatus(7, CloudText::InvalidRequest, command, requestId);
        return false;
    }
    const Json::Value& data = request[CloudText::Data];
    GetMemberIfPresent(data, CloudText::DeviceId, ids);
    try {
        for (const auto& [key, out] : texts)
            GetStringMemberOrThrow(data, key, *out);
    } catch (const std::invalid_argument& e) {
        handler.SendStatus(7, e.what(), command, requestId);
        return false;
    }
    return true;
}

// Without a discovery service the request ends unanswered; without devices
// named it is refused with 7. False in both cases.
bool NamesDevices(IRequestHandler& handler, const Quintrel::IDiscoveryService* discovery, const Json::Value& ids,
                  const std::string& command, const std::string& requestId)
{
    if (!discovery) {
        handler.ProcessNextRequest(requestId);
        return false;
    }
    if (ids.empty()) {
        handler.SendStatus(7, CloudText::DeviceIdMissing, command, requestId);
        return false;
    }
    return true;
}

} // namespace

namespace Quintrel {

// ---------------------------------------------------------------- deviceidentify

IdentifyHandler::Parsed IdentifyHandler::ParseRequest(const Json::Value& request, const std::string& requestId)
{
    Parsed parsed;
    auto refuse = [&](int32_t status, const std::string& key) {
        SendStatus(status, (status == 36 ? kParameterMandatory : kParameterInvalid) + ": " + key,
                   CloudText::DeviceIdentify, requestId);
        return parsed;
    };
    if (!request.isObject() || !request[CloudText::Data].isObject())
        return refuse(37, CloudText::Data);
    const Json::Value& data = request[CloudText::Data];
    if (!data.isMember(CloudText::Guid))
        return refuse(36, CloudText::Guid);
    if (!data[CloudText::Guid].isString() || !IsValidGuid(data[CloudText::Guid].asString()))
        return refuse(37, CloudText::Guid);
    parsed.info.guid = data[CloudText::Guid].asString();
    if (data.isMember(CloudText::Mac)) {
        if (!data[CloudText::Mac].isString() || !MacAddress(data[CloudText::Mac].asString()))
            return refuse(37, CloudText::Mac);
        parsed.info.mac = data[CloudText::Mac].asString();
    }
    if (data.isMember(CloudText::Name)) {
        if (!data[CloudText::Name].isString())
            return refuse(37, CloudText::Name);
        parsed.info.name = data[CloudText::Name].asString();
    }
    if (data.isMember(CloudText::Ip)) {
        if (!data[CloudText::Ip].isString() || !ParseAddress(data[CloudText::Ip].asString(), parsed.info.address))
            return refuse(37, CloudText::Ip);
    }
    if (data.isMember(CloudText::Port)) {
        // The record's port has 16 bits: a larger number would be cut down
        // to some other port.
        const Json::Value& port = data[CloudText::Port];
        if (!port.isUInt() || port.asUInt() > std::numeric_limits<uint16_t>::max())
            return refuse(37, CloudText::Port);
        parsed.info.port = static_cast<uint16_t>(port.asUInt());
    }
    parsed.info.isReply = false;
    parsed.ok = true;
    return parsed;
}

Json::Value IdentifyHandler::BuildReplyData(const IdentifyInfo& info)
{
    Json::Value data(Json::objectValue);
    AddIdentity(info, data);
    return data;
}

void IdentifyHandler::HandleRequest(const std::string& requestId, const Json::Value& request,
                                    const std::shared_ptr<IClientConnection>&)
{
    const Parsed parsed = ParseRequest(request, requestId);
    if (!parsed.ok)
        return;
    DeviceManager::SendDeviceIdentifyEvent(parsed.info);
    SendResult(CloudText::DeviceIdentify, 0, CloudText::Success, BuildReplyData(parsed.info), requestId);
}

// ---------------------------------------------------------------- devicelocate

LocateHandler::Parsed LocateHandler::ParseRequest(const Json::Value& request, const std::string& requestId,
                                                  const ReplyTarget& target)
{
    Parsed parsed;
    if (!request.isObject() || !request[CloudText::Data].isObject()) {
        SendStatus(7, CloudText::InvalidRequest, CloudText::DeviceLocate, requestId);
        return parsed;
    }
    const Json::Value& data = request[CloudText::Data];
    if (!data[CloudText::DeviceId].isArray()) {
        SendStatus(29, CloudText::InvalidData, CloudText::DeviceLocate, requestId);
        return parsed;
    }
    const Json::Value& ids = data[CloudText::DeviceId];
    parsed.broadcast = ids.empty();
    Json::Value invalid(Json::arrayValue);
    for (const Json::Value& id : ids) {
        if (id.isString() && IsValidGuid(id.asString()))
            parsed.guids.insert(id.asString());
        else
            invalid.append(id.isString() ? id.asString() : std::string("Not String"));
    }
    if (!invalid.empty()) {
        Json::Value reply(Json::objectValue);
        reply[CloudText::DeviceId] = invalid;
        SendTo(target, CloudText::DeviceLocate, 29, CloudText::InvalidDeviceUuid, reply);
        if (parsed.guids.empty()) {
            ProcessNextRequest(requestId);
            return parsed;
        }
    }

    bool named = false;
    if (data[CloudText::Guid].isString() && IsValidGuid(data[CloudText::Guid].asString())) {
        parsed.info.guid = data[CloudText::Guid].asString();
        named = true;
    }
    if (data[CloudText::Mac].isString()) {
        parsed.info.mac = data[CloudText::Mac].asString();
        named = true;
    }
    if (data[CloudText::Name].isString()) {
        parsed.info.name = data[CloudText::Name].asString();
        named = true;
    }
    parsed.info.timeout = data[CloudText::Timeout].isUInt() ? data[CloudText::Timeout].asUInt() : 0;
    parsed.info.isReply = false;
    if (parsed.broadcast && !named) {
        SendStatus(5, "For UDP locate broadcast, we need mac, name or guid", CloudText::DeviceLocate, requestId);
        return parsed;
    }
    parsed.ok = true;
    return parsed;
}

Json::Value LocateHandler::BuildLocateData(const LocateInfo& info)
{
    Json::Value data(Json::objectValue);
    data[CloudText::Timeout] = static_cast<Json::Int64>(info.timeout);
    AddIdentity(info, data);
    return data;
}

void LocateHandler::LocateDevices(const Parsed& parsed, const ReplyTarget& target, IDeviceList& list)
{
    std::vector<std::string> located, notConnected, notFound;
    std::vector<std::shared_ptr<IDevice>> asked;
    for (const std::string& guid : parsed.guids) {
        const std::shared_ptr<IDevice> device = list.FindDeviceByGuid(guid);
        if (!device) {
            notFound.push_back(guid);
            continue;
        }
        if (!device->IsConnected()) {
            notConnected.push_back(guid);
            continue;
        }
        located.push_back(guid);
        // One device written in two ways is asked once.
        bool again = false;
        for (const auto& earlier : asked)
            again = again || earlier == device;
        if (again)
            continue;
        asked.push_back(device);
        // The device's callback is one-shot: its first answer, to this
        // request's client.
        device->SetLocateCallback([target](LocateInfo& answer) {
            SendTo(target, CloudText::DeviceLocate, 0, CloudText::Success, BuildLocateData(answer));
        });
        LocateInfo info = parsed.info;
        device->Locate(info);
    }
    if (!located.empty()) {
        Json::Value data(Json::objectValue);
        data[CloudText::DeviceId] = TextArray(located);
        data[CloudText::Timeout] = static_cast<Json::Int64>(parsed.info.timeout);
        SendTo(target, CloudText::DeviceLocate, 0, CloudText::Success, data);
    }
    if (!notConnected.empty()) {
        Json::Value data(Json::objectValue);
        data[CloudText::DeviceId] = TextArray(notConnected);
        SendTo(target, CloudText::DeviceLocate, 35, "Device currently is not in connected state", data);
    }
    if (!notFound.empty()) {
        Json::Value data(Json::objectValue);
        data[CloudText::DeviceId] = TextArray(notFound);
        SendTo(target, CloudText::DeviceLocate, 4, CloudText::DeviceNotFound, data);
    }
}

void LocateHandler::HandleRequest(const std::string& requestId, const Json::Value& request,
                                  const std::shared_ptr<IClientConnection>&)
{
    // Several replies answer this request; none of them may end another.
    const ReplyTarget target = CaptureTarget(requestId);
    Parsed parsed = ParseRequest(request, requestId, target);
    if (!parsed.ok)
        return;
    IDiscoveryService* discovery = EngineDiscovery();
    if (!discovery) {
        ABSLoggable::GetInstance(ABS_ERROR) << "No discovery service found" << "endabsl";
    } else if (parsed.broadcast) {
        discovery->SendLocate(parsed.info);
        SendTo(target, CloudText::DeviceLocate, 0, CloudText::Success, BuildLocateData(parsed.info));
    } else if (IDeviceList* list = EngineDeviceList(discovery)) {
        LocateDevices(parsed, target, *list);
    } else {
        ABSLoggable::GetInstance(ABS_ERROR) << "No device list found" << "endabsl";
    }
    ProcessNextRequest(requestId);
}

// ---------------------------------------------------------------- reboot

void RebootHandler::HandleRequest(const std::string& requestId, const Json::Value& request,
                                  const std::shared_ptr<IClientConnection>&)
{
    Json::Value ids;
    std::string mac;
    if (!ReadDeviceRequest(*this, request, CloudText::Reboot, requestId, {{CloudText::Mac, &mac}}, ids))
        return;
    const ReplyTarget target = CaptureTarget(requestId);
    IDiscoveryService* discovery = EngineDiscovery();
    IDeviceList* list = EngineDeviceList(discovery);
    if (discovery && ids.empty()) {
        discovery->SendReboot(mac);
        Json::Value reply(Json::objectValue);
        reply[CloudText::Mac] = mac;
        SendTo(target, CloudText::Reboot, 0, CloudText::Success, reply);
    } else if (list) {
        // Devices of this request still owing an answer. A connection keeps
        // its completion function after the reboot was answered, and a later
        // time-out there (a keep-alive the device left unanswered) must not
        // report a time-out for a reboot that has had its answer.
        auto owing = std::make_shared<std::atomic<int>>(0);
        list->SetRebootCallback([target, owing](RebootInfo& info) {
            if (!info.isReply)
                return true;
            TakeOne(*owing);
            Json::Value reply(Json::objectValue);
            reply[CloudText::Mac] = info.mac;
            if (info.error.empty())
                SendTo(target, CloudText::Reboot, 0, CloudText::Success, reply);
            else
                SendTo(target, CloudText::Reboot, 32, info.error, reply);
            return true;
        });
        for (const std::string& guid : DeviceIdTexts(ids)) {
            const std::shared_ptr<IDevice> device = list->FindDeviceByGuid(guid);
            const std::shared_ptr<TcpSocket> connection = device ? device->GetConnection(false) : nullptr;
            if (!connection)
                continue;
            ++*owing;
            connection->SetConnectionCallback([target, mac, owing](int32_t code, const std::string&) {
                if (code != Completion::Timeout)
                    return;
                if (!TakeOne(*owing))
                    return;
                Json::Value reply(Json::objectValue);
                reply[CloudText::Mac] = mac;
                SendTo(target, CloudText::Reboot, 8, CloudText::TimeOutError, reply);
            });
            discovery->SendRebootOnConnection(connection.get(), mac);
        }
    }
    ProcessNextRequest(requestId);
}

// ---------------------------------------------------------------- starttls

void StartTLSHandler::HandleRequest(const std::string& requestId, const Json::Value& request,
                                    const std::shared_ptr<IClientConnection>&)
{
    Json::Value ids;
    std::string guid;
    if (!ReadDeviceRequest(*this, request, CloudText::StartTls, requestId, {{CloudText::Guid, &guid}}, ids))
        return;
    IDiscoveryService* discovery = EngineDiscovery();
    if (!NamesDevices(*this, discovery, ids, CloudText::StartTls, requestId))
        return;
    const ReplyTarget target = CaptureTarget(requestId);
    if (IDeviceList* list = EngineDeviceList(discovery)) {
        list->SetStartTLSCallback([target](StartTLSInfo& info) {
            // Requests this side receives as a device are not answers.
            if (info.request)
                return true;
            if (info.error.empty())
                SendTo(target, CloudText::StartTls, 0, CloudText::Success, Json::Value(Json::objectValue));
            else
                SendTo(target, CloudText::StartTls, 34, info.error, Json::Value());
            return true;
        });
        for (const std::string& id : DeviceIdTexts(ids))
            if (const std::shared_ptr<IDevice> device = list->FindDeviceByGuid(id))
                device->StartTLS();
    }
    ProcessNextRequest(requestId);
}

// ---------------------------------------------------------------- authenticate

void AuthenticateHandler::HandleRequest(const std::string& requestId, const Json::Value& request,
                                        const std::shared_ptr<IClientConnection>&)
{
    Json::Value ids;
    std::string guid, code;
    if (!ReadDeviceRequest(*this, request, CloudText::Authenticate, requestId,
                           {{CloudText::Guid, &guid}, {CloudText::Code, &code}}, ids))
        return;
    IDiscoveryService* discovery = EngineDiscovery();
    if (!NamesDevices(*this, discovery, ids, CloudText::Authenticate, requestId))
        return;
    const ReplyTarget target = CaptureTarget(requestId);
    if (IDeviceList* list = EngineDeviceList(discovery)) {
        list->SetAuthenticateCallback([target](AuthenticateInfo& info) {
            if (info.error.empty())
                SendTo(target, CloudText::Authenticate, 0, CloudText::Success, Json::Value());
            else
                SendTo(target, CloudText::Authenticate, 33, info.error, Json::Value());
            return true;
        });
        for (const std::string& id : DeviceIdTexts(ids)) {
            if (const std::shared_ptr<IDevice> device = list->FindDeviceByGuid(id)) {
                AuthenticateInfo record;
                record.code = code;
                device->AuthenticateConnections(record);
            }
        }
    }
    ProcessNextRequest(requestId);
}

} // namespace Quintrel

// ---------------------------------------------------------------- setverificationcode

SetVerificationCodeRequest::~SetVerificationCodeRequest()
{
    CancelTimer();
}

void SetVerificationCodeRequest::CancelTimer()
{
    std::shared_ptr<boost::asio::steady_timer> timer;
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        timer.swap(_timer);
    }
    if (timer)
        timer->cancel();
}

void SetVerificationCodeRequest::Answer(const ReplyTarget& target, int32_t status, const std::string& message,
                                        const Json::Value& data)
{
    if (CurrentRequestId() == target.requestId)
        SendResult(CloudText::SetVerificationCode, status, message, data, target.requestId);
    else
        SendTo(target, CloudText::SetVerificationCode, status, message, data);
}

void SetVerificationCodeRequest::HandleRequest(const std::string& requestId, const Json::Value& request,
                                               const std::shared_ptr<IClientConnection>&)
{
    auto refuse = [&](const std::string& message, const std::string& detail) {
        Json::Value data(Json::objectValue);
        data[CloudText::Message] = detail;
        SendResult(CloudText::SetVerificationCode, 27, message, data, requestId);
    };
    if (!request.isObject() || !request.isMember(CloudText::Data))
        return refuse(CloudText::InvalidData, CloudText::DataMissing);
    const Json::Value& data = request[CloudText::Data];
    if (!data.isObject() || !data[CloudText::DeviceId].isArray())
        return refuse(CloudText::InvalidData, CloudText::DeviceIdMissing);
    const Json::Value& codes = data[CloudText::Request];
    if (!codes.isObject())
        return refuse(CloudText::InvalidData, CloudText::InvalidRequest);
    if (codes["current"].empty() || codes["new"].empty())
        return refuse(CloudText::InvalidData, CloudText::InvalidVerificationCode);
    Quintrel::IDiscoveryService* discovery = EngineDiscovery();
    if (!discovery)
        return refuse(CloudText::SystemError, "Unable to locate discovery service");
    Quintrel::IDeviceList* list = EngineDeviceList(discovery);
    if (!list)
        return refuse(CloudText::SystemError, "Unable to locate device list");

    const ReplyTarget target = CaptureTarget(requestId);
    // An answer may come before this request's time-out is even set.
    CancelTimer();
    // The engine's list may outlive this handler.
    const std::weak_ptr<SetVerificationCodeRequest> weak = weak_from_this();
    list->SetVerificationCodeCallback([weak, target](SetVerificationCodeInfo& info) {
        const auto self = weak.lock();
        if (!self)
            return true;
        self->CancelTimer();
        Json::Value reply(Json::objectValue);
        reply[CloudText::Message] = info.error;
        if (info.error.empty())
            self->Answer(target, 0, CloudText::Success, reply);
        else
            self->Answer(target, 17, info.error, reply);
        return true;
    });
    SetVerificationCodeInfo change;
    change.current = codes["current"].asString();
    change.new_ = codes["new"].asString();
    std::vector<std::string> notAsked;
    for (const std::string& id : DeviceIdTexts(data[CloudText::DeviceId])) {
        const std::shared_ptr<Quintrel::IDevice> device = list->FindDeviceByGuid(id);
        if (device && device->IsConnected() && device->ChangeVerificationCode(change))
            continue;
        notAsked.push_back(id);
    }
    if (notAsked.size() == data[CloudText::DeviceId].size()) {
        // No device will answer: the request must not wait for one.
        Json::Value reply(Json::objectValue);
        reply[CloudText::Message] = CloudText::DeviceNotFound;
        reply[CloudText::DeviceId] = TextArray(notAsked);
        SendResult(CloudText::SetVerificationCode, 17, CloudText::DeviceNotFound, reply, requestId);
        return;
    }
    std::shared_ptr<boost::asio::steady_timer> timer = StartTimer(_timeoutMs, [weak, target] {
        const auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard<std::mutex> lock(self->_timerLock);
            self->_timer.reset();
        }
        if (self->CurrentRequestId() != target.requestId)
            return;
        Json::Value reply(Json::objectValue);
        reply[CloudText::Message] = CloudText::TimeOut;
        self->SendResult(CloudText::SetVerificationCode, 17, CloudText::TimeOut, reply, target.requestId);
    });
    std::lock_guard<std::mutex> lock(_timerLock);
    _timer = timer;
}
