#include "subscriptions/DeviceEventLog.h"

#include "subscriptions/SubscriptionSupport.h"

#include "discovery/DeviceNetState.h"
#include "discovery/IDevice.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/Timer.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <utility>

namespace {

constexpr uint64_t kSubscribePatienceMs = 3000;

} // namespace

template <class Work>
std::function<void()> DeviceEventLog::OnStrand(Work work)
{
    std::weak_ptr<DeviceEventLog> weak = weak_from_this();
    return [weak, work] {
        PostToStrand([weak, work] {
            if (std::shared_ptr<DeviceEventLog> self = weak.lock())
                work(*self);
        });
    };
}

DeviceEventLog::DeviceEventLog(const std::string& deviceId, const EventLogConfig& config)
    : _deviceId(deviceId)
    , _flushPeriod(config.logflushtimeout > 0 ? static_cast<uint64_t>(config.logflushtimeout) : 1)
    , _maxLogs(config.maxlogs < 0 ? 0 : static_cast<uint64_t>(config.maxlogs))
{
}

DeviceEventLog::~DeviceEventLog()
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    for (Quintrel::Timer* timer : {_flushTimer, _subscribeTimer})
        if (timer)
            engine->DestroyTimer(timer);
}

void DeviceEventLog::StartFlushTimer()
{
    if (_flushTimer)
        return;
    _flushTimer = Quintrel::CreateDriver()->CreateTimer("EventLogBuffer:" + _deviceId);
    _flushTimer->Start(_flushPeriod, OnStrand([](DeviceEventLog& self) { self.FlushBuffers(); }));
}

bool DeviceEventLog::AddClient(const LogSubscriptionRequest& request)
{
    StartFlushTimer();
    if (!HasClients() || request.priority < _priority || request.mark < _mark)
        SubscribeToEventLog(std::min(_priority, request.priority),
                            _mark == 0 ? request.mark : std::min(_mark, request.mark));
    _liveClients.erase(request.connection);
    _bufferedClients.erase(request.connection);
    switch (request.traffic) {
    case 1: _liveClients[request.connection] = request.priority; break;
    case 0: _bufferedClients[request.connection] = {Json::Value(), true, request.priority}; break;
    case 2: _bufferedClients[request.connection] = {Json::Value(), false, request.priority}; break;
    default: break;
    }
    return true;
}

void DeviceEventLog::SubscribeToEventLog(int priority, int64_t mark)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    if (_subscribeTimer)
        engine->DestroyTimer(_subscribeTimer);
    _subscribeTimer = engine->CreateTimer("EventLog:" + _deviceId);
    _subscribeTimer->Start(kSubscribePatienceMs, OnStrand([](DeviceEventLog& self) { self.OnSubscribeTimeout(); }));
    _priority = priority;
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(_deviceId);
    if (!device) {
        LogLine(ABS_WARNING, "SubscribeToEventLog: device " + _deviceId + " not found");
        return;
    }
    std::weak_ptr<DeviceEventLog> weak = weak_from_this();
    device->SetSubLogCallback([weak](const std::string& error) {
        PostToStrand([weak, error] {
            if (std::shared_ptr<DeviceEventLog> self = weak.lock())
                self->OnSubLogReply(error);
        });
    });
    device->SetLogCallback([weak](const uint64_t& seqno, const int64_t& time, const uint32_t& priority,
                                  const std::string& category, const std::string& event) {
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        std::string text = Json::writeString(compact, EventOf(seqno, time, priority, category, event));
        PostToStrand([weak, text = std::move(text)] {
            if (std::shared_ptr<DeviceEventLog> self = weak.lock())
                self->OnEventLog(text);
        });
    });
    device->SubLog(mark, static_cast<uint32_t>(priority));
}

void DeviceEventLog::OnSubLogReply(const std::string& text)
{
    if (!text.empty()) {
        // The device refused: the clients learn it as a failure, as they
        // would had it not answered.
        LogLine(ABS_WARNING, "Sublog refused by " + _deviceId + ": " + text);
        if (_subscribeTimer) {
            Quintrel::CreateDriver()->DestroyTimer(_subscribeTimer);
            _subscribeTimer = nullptr;
        }
        FailClients(text);
        return;
    }
    _subscribed = true;
    Json::Value message(Json::objectValue);
    message["deviceid"] = _deviceId;
    message["command"] = "sublog";
    message["message"] = "success";
    SendToAll(message);
    LogLine(ABS_DEBUG, "Sublog success" + _deviceId);
}

void DeviceEventLog::OnSubscribeTimeout()
{
    if (_subscribeTimer) {
        Quintrel::CreateDriver()->DestroyTimer(_subscribeTimer);
        _subscribeTimer = nullptr;
    }
    if (_subscribed) {
        LogLine(ABS_DEBUG, "Successful subscription");
        return;
    }
    FailClients("Subscription timed out.");
    LogLine(ABS_DEBUG, "Timeout for Subscribe Event log Request");
}

void DeviceEventLog::FailClients(const std::string& text)
{
    Json::Value message(Json::objectValue);
    message["deviceid"] = _deviceId;
    message["status"] = 50;
    message["message"] = text;
    message["command"] = "sublog";
    SendToAll(message);
    _bufferedClients.clear();
    _liveClients.clear();
}

void DeviceEventLog::SendToAll(const Json::Value& message)
{
    for (const auto& [connection, state] : _bufferedClients)
        if (connection)
            connection->Send(message);
    for (const auto& [connection, priority] : _liveClients)
        if (connection)
            connection->Send(message);
}

Json::Value DeviceEventLog::EventOf(uint64_t seqno, int64_t time, uint32_t priority, const std::string& category,
                                    const std::string& event)
{
    Json::Value row(Json::objectValue);
    row["seqno"] = Json::UInt64(seqno);
    row["time"] = Json::UInt64(static_cast<uint64_t>(time));
    row["priority"] = priority;
    row["category"] = category;
    row["event"] = event;
    return row;
}

void DeviceEventLog::OnEventLog(const std::string& text)
{
    LogLine(ABS_DEBUG, "OnEventLog : device ID: " + _deviceId + "Log" + text);
    Json::Value event;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &event, &errors) || !event.isObject()) {
        LogLine(ABS_DEBUG, "Invalid device log message from : " + _deviceId);
        return;
    }
    OnEvent(event);
}

void DeviceEventLog::OnEvent(const Json::Value& event)
{
    const int64_t priority = event["priority"].isIntegral() ? event["priority"].asInt64() : 0;
    if (event["seqno"].isIntegral())
        _mark = event["seqno"].asInt64();
    Json::Value alone(Json::arrayValue);
    alone.append(event);
    for (const auto& [connection, wanted] : _liveClients)
        if (wanted <= priority)
            SendLog(connection, alone);
    for (auto& [connection, state] : _bufferedClients) {
        if (state.priority > priority)
            continue;
        state.buffer.append(event);
        if (state.buffer.size() >= _maxLogs || (priority == 3 && state.flushOnPriority3)) {
            SendLog(connection, state.buffer);
            state.buffer = Json::Value(Json::arrayValue);
        }
    }
}

Json::Value DeviceEventLog::EventsMessage(const std::string& deviceId, const Json::Value& events)
{
    Json::Value message(Json::objectValue);
    message["deviceid"] = deviceId;
    message["status"] = 0;
    message["command"] = "log";
    message["data"] = events;
    return message;
}

void DeviceEventLog::SendLog(const ClientPtr& connection, const Json::Value& events)
{
    // To the client that asked only: the cloud link is a client like any
    // other and gets events when it subscribed.
    if (connection)
        connection->Send(EventsMessage(_deviceId, events));
}

void DeviceEventLog::FlushBuffers()
{
    for (auto& [connection, state] : _bufferedClients)
        if (state.buffer.isArray() && !state.buffer.empty()) {
            SendLog(connection, state.buffer);
            state.buffer = Json::Value(Json::arrayValue);
        }
}

void DeviceEventLog::RemoveClient(const std::shared_ptr<IClientConnection>& connection)
{
    _liveClients.erase(connection);
    _bufferedClients.erase(connection);
}

bool DeviceEventLog::RemoveSubscriber(const std::shared_ptr<IClientConnection>& connection)
{
    if (!_liveClients.count(connection) && !_bufferedClients.count(connection)) {
        LogLine(ABS_DEBUG, "No event subscription found");
        return false;
    }
    RemoveClient(connection);
    return true;
}

bool DeviceEventLog::HasOtherClients(const std::shared_ptr<IClientConnection>& connection) const
{
    for (const auto& [client, priority] : _liveClients)
        if (client != connection)
            return true;
    for (const auto& [client, state] : _bufferedClients)
        if (client != connection)
            return true;
    return false;
}

void DeviceEventLog::UnSubscribeToEventLog(const std::shared_ptr<IClientConnection>&, ReplyHandler handler)
{
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(_deviceId);
    if (!device) {
        LogLine(ABS_WARNING, "UnSubscribeToEventLog: device " + _deviceId + " not found");
        return;
    }
    _unsubscribeHandlers.push_back(std::move(handler));
    std::weak_ptr<DeviceEventLog> weak = weak_from_this();
    device->SetUnsubLogCallback([weak](const std::string& text) {
        PostToStrand([weak, text] {
            if (std::shared_ptr<DeviceEventLog> self = weak.lock())
                self->OnUnsubLogReply(text);
        });
    });
    if (!device->UnsubLog()) {
        _unsubscribeHandlers.pop_back();
        LogLine(ABS_WARNING, "UnSubscribeToEventLog: device " + _deviceId + " not found");
        return;
    }
    _subscribed = false;
}

void DeviceEventLog::OnUnsubLogReply(const std::string& text)
{
    if (_unsubscribeHandlers.empty())
        return;
    ReplyHandler handler = std::move(_unsubscribeHandlers.front());
    _unsubscribeHandlers.pop_front();
    if (handler)
        handler(text.empty() ? "success" : text);
}

void DeviceEventLog::OnDeviceNetState(Quintrel::DeviceNetState state, Quintrel::DeviceNetState previous)
{
    using S = Quintrel::DeviceNetState;
    if (state == S::Disconnected) {
        _subscribed = false;
        // Its connection is gone, and with it the answers still owed.
        _unsubscribeHandlers.clear();
    } else if (state == S::Connected && previous != S::Unresponsive && HasClients()) {
        SubscribeToEventLog(_priority, _mark);
    }
}
