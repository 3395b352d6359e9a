#include "subscriptions/EventLog.h"

#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"
#include "subscriptions/DeviceEventLog.h"
#include "subscriptions/SubscriptionSupport.h"

#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

Json::Value ErrorItem(const std::string& error, const Json::Value& ids)
{
    Json::Value item(Json::objectValue);
    item["error"] = error;
    item["deviceid"] = ids;
    return item;
}

Json::Value Response(const Json::Value& items)
{
    Json::Value data(Json::objectValue);
    data["response"] = items;
    return data;
}

// A JSON number as a 32-bit integer; -1 (out of every range checked later)
// when it does not fit.
int ReadInt(const Json::Value& value)
{
    try {
        return value.asInt();
    } catch (const std::exception& e) {
        LogLine(ABS_ERROR, std::string("Exception on Json Int conversion ") + e.what());
        return -1;
    }
}

// A mark text with automatic base ("0x" hexadecimal, leading "0" octal,
// else decimal); false when the whole text is no such number.
bool ReadMark(const std::string& text, int64_t& mark)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    mark = value;
    return true;
}

} // namespace

EventLog::EventLog()
{
    ConfigManager::GetInstance()->GetEventLogConfig(_config);
}

EventLog::~EventLog() = default;

void EventLog::HandleRequest(const std::string& requestId, const Json::Value& request,
                             const std::shared_ptr<IClientConnection>& connection)
{
    RunOnGatewayStrand([&] { Handle(requestId, request, connection); });
}

void EventLog::Handle(const std::string& requestId, const Json::Value& request,
                      const std::shared_ptr<IClientConnection>& connection)
{
    const std::string command = CommandNameOf(request);
    if (!request.isObject() || request.empty() || !request["data"].isArray()) {
        LogLine(ABS_DEBUG, "Invalid sublog request");
        SendStatus(5, "Invalid Data", command, requestId);
        return;
    }
    if (!connection || !_config.present) {
        LogLine(ABS_DEBUG, "Gateway Internal Error");
        SendStatus(17, "Gateway Quintrel Server not initialized", command, requestId);
        return;
    }
    if (!_stateFunctionInstalled) {
        if (Quintrel::IDeviceList* list = EngineDeviceList()) {
            std::weak_ptr<EventLog> weak = weak_from_this();
            list->AddDeviceStateCallback([weak](std::shared_ptr<Quintrel::IDevice> device,
                                                Quintrel::DeviceNetState state, Quintrel::DeviceNetState previous) {
                PostToStrand([weak, device, state, previous] {
                    if (std::shared_ptr<EventLog> self = weak.lock())
                        self->OnDeviceStateChanged(device, state, previous);
                });
            });
            _stateFunctionInstalled = true;
        }
    }
    if (command == "sublog")
        Sublog(requestId, request, connection);
    else
        Unsublog(requestId, request, connection);
}

void EventLog::Sublog(const std::string& requestId, const Json::Value& request,
                      const std::shared_ptr<IClientConnection>& connection)
{
    SendInterimResponse(requestId, StatusReply(0, "Processing", "sublog"));
    Json::Value itemErrors(Json::arrayValue);
    Json::Value notFound(Json::arrayValue);
    for (const Json::Value& item : request["data"]) {
        if (!item.isObject())
            continue;
        Json::Value offline(Json::arrayValue);
        SubscribeItem(item, connection, itemErrors, offline);
        if (!offline.empty())
            notFound.append(ErrorItem("Device Not Found", offline));
    }
    if (!itemErrors.empty())
        SendInterimResponse(requestId, ResultReply("sublog", 5, "Invalid Data", Response(itemErrors)));
    if (!notFound.empty())
        SendInterimResponse(requestId, ResultReply("sublog", 4, "Device Not Found", Response(notFound)));
    ProcessNextRequest(requestId);
}

void EventLog::SubscribeItem(const Json::Value& item, const std::shared_ptr<IClientConnection>& connection,
                             Json::Value& itemErrors, Json::Value& offline)
{
    const Json::Value& ids = item["deviceid"];
    int64_t mark = 0;
    if (item.empty() || !ids.isArray() || !item["priority"].isNumeric() || item["priority"].isBool() ||
        !item["traffic"].isNumeric() || item["traffic"].isBool() || !item["seqno"].isString() ||
        !ReadMark(item["seqno"].asString(), mark)) {
        itemErrors.append(ErrorItem("Invalid request Item", ids));
        LogLine(ABS_DEBUG, "Invalid request Item");
        return;
    }
    const int priority = ReadInt(item["priority"]);
    const int traffic = ReadInt(item["traffic"]);
    if (priority < 0 || priority > 4 || traffic < 0 || traffic > 2) {
        itemErrors.append(ErrorItem("Invalid priority or traffic in request Item", ids));
        LogLine(ABS_DEBUG, "Invalid priority or traffic in request Item");
        return;
    }
    for (const Json::Value& idValue : ids) {
        const std::string id = idValue.asString();
        if (!FindOnlineDevice(id)) {
            offline.append(id);
            continue;
        }
        auto found = _devices.find(id);
        if (found == _devices.end())
            found = _devices.emplace(id, std::make_shared<DeviceEventLog>(id, _config)).first;
        found->second->AddClient({priority, traffic, mark, connection});
    }
}

void EventLog::Unsublog(const std::string& requestId, const Json::Value& request,
                        const std::shared_ptr<IClientConnection>& connection)
{
    Json::Value absent(Json::arrayValue);
    Json::Value notSubscribed(Json::arrayValue);
    const ReplyTarget target = CaptureTarget(requestId);
    for (const Json::Value& item : request["data"]) {
        for (const Json::Value& idValue : item["deviceid"]) {
            const std::string id = idValue.asString();
            if (!FindOnlineDevice(id)) {
                absent.append(id);
                continue;
            }
            const auto found = _devices.find(id);
            if (found == _devices.end()) {
                notSubscribed.append(id);
                continue;
            }
            std::weak_ptr<EventLog> weak = weak_from_this();
            auto done = [weak, target, id, connection](const std::string& answer) {
                std::shared_ptr<EventLog> self = weak.lock();
                if (!self)
                    return;
                Json::Value data(Json::objectValue);
                data["deviceid"] = id;
                data["response"] = answer;
                target.Send(ResultReply("unsublog", 0, "Success", data));
                const auto entry = self->_devices.find(id);
                if (entry == self->_devices.end())
                    return;
                entry->second->RemoveSubscriber(connection);
                if (!entry->second->HasClients())
                    self->_devices.erase(entry);
            };
            // The device's log stays subscribed while other clients hold it.
            if (found->second->HasOtherClients(connection))
                done("success");
            else
                found->second->UnSubscribeToEventLog(connection, done);
        }
    }
    if (!absent.empty()) {
        Json::Value items(Json::arrayValue);
        items.append(ErrorItem("Device Not Found", absent));
        SendInterimResponse(requestId, ResultReply("unsublog", 4, "Device Not Found", Response(items)));
    }
    if (!notSubscribed.empty()) {
        Json::Value items(Json::arrayValue);
        items.append(ErrorItem("Unsubscribe Request Failed", notSubscribed));
        SendInterimResponse(requestId, ResultReply("unsublog", 19, "Unsubscribe Request Failed", Response(items)));
    }
    ProcessNextRequest(requestId);
}

void EventLog::OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection)
{
    RunOnGatewayStrand([&] {
        LogLine(ABS_DEBUG, "ClientDisconnected");
        for (const auto& [id, log] : _devices)
            log->RemoveClient(connection);
    });
}

bool EventLog::KeepsStateFor(const std::shared_ptr<IClientConnection>& connection)
{
    bool keeps = false;
    RunOnGatewayStrand([&] {
        for (const auto& [id, log] : _devices)
            keeps = keeps || log->HasClient(connection);
    });
    return keeps;
}

void EventLog::OnDeviceStateChanged(const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::DeviceNetState state,
                                    Quintrel::DeviceNetState previous)
{
    using S = Quintrel::DeviceNetState;
    if (!device || (state != S::Connected && state != S::Disconnected))
        return;
    const std::string guid = device->GetDeviceInfo().guid;
    for (const auto& [id, log] : _devices)
        if (EngineGuidText(id) == guid)
            log->OnDeviceNetState(state, previous);
}
