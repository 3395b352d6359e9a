// The subscriptions, logs, events and polls requests of DeviceImpl and the
// handlers that feed their reply callbacks. All of them travel on the
// subscription connection, except a log row the controller sends itself.

#include "device/DeviceImpl.h"

#include "messages/EventCommand.h"
#include "messages/LOGROW.h"
#include "messages/LogRow.h"
#include "messages/MessageSignalData.h"
#include "messages/ObjectParamContainer.h"
#include "messages/PollSubscription.h"
#include "messages/SubLog.h"
#include "messages/Subscribe.h"
#include "messages/SubscribeEvent.h"
#include "messages/SubscribePoll.h"
#include "messages/UnsubLog.h"
#include "messages/Unsubscribe.h"
#include "messages/UnsubscribeEvent.h"
#include "messages/UnsubscribePoll.h"
#include "services/FolderLookup.h"
#include "messages/NumberText.h"

#include <json/json.h>

namespace Quintrel {

namespace {

std::string Param(const Message& message, const char* name)
{
    const char* value = message.GetParameter(name);
    return value ? value : "";
}

// A copy of the function, taken under the lock and called outside it.
template <typename F>
F CopyUnder(std::mutex& lock, const F& function)
{
    std::lock_guard<std::mutex> guard(lock);
    return function;
}

// Success of a polled-subscription reply: a message of the polled words
// that carries no error.
bool PollSucceeded(const Message& message, std::string& error)
{
    error.clear();
    return dynamic_cast<const SubscribePollWorker*>(&message) && !message.GetIsError(error);
}

// The values a "subscribepoll" reply carries: the target objects (path and
// value) when it has them, else the plain targets.
Json::Value PolledTargets(const SubscribePollWorker& reply)
{
    const Json::Value& objects = reply.TargetObjects();
    return objects.isArray() && !objects.empty() ? objects : reply.TargetPaths();
}

} // namespace

// ---------------------------------------------------------------- the shared setter

template <typename F>
void DeviceImpl::SetSlotCallback(Slot<F>& slot, const char* word, F callback, Delivery deliver, const SetterLog& log)
{
    ReplaceCallback(slot.function, std::move(callback));
    ConnectReplyHandler(slot.cookie, word, std::move(deliver), log);
}

void DeviceImpl::ConnectReplyHandler(boost::signals2::connection& cookie, const char* word, Delivery deliver,
                                     const SetterLog& log)
{
    bool connected;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        connected = cookie.connected();
    }
    if (connected) {
        // The connected handler reads the slot each time, so the new
        // function takes effect at once.
        if (log.connected)
            LogDebug(*this, log.connected);
        return;
    }
    if (_retired)
        return;
    if (!_engine) {
        if (log.noEngine)
            LogWarning(*this, log.noEngine);
        return;
    }
    // Weak: a service that keeps disconnected handlers does not keep the
    // handle alive; a delivery holds it for its own length.
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    auto fresh = _engine->ConnectHandler(word, [self, deliver = std::move(deliver)](MessageSignalData& data) {
        if (auto device = self.lock())
            deliver(*device, data);
    });
    if (!fresh.connected()) {
        if (log.noService)
            LogWarning(*this, log.noService);
        return;
    }
    std::lock_guard<std::mutex> lock(_callbackLock);
    if (cookie.connected())
        fresh.disconnect(); // another thread connected first
    else
        cookie = fresh;
}

void DeviceImpl::SetTextCallback(Slot<TextCallback> DeviceImpl::*slot, const char* word, const char* parameter,
                                 TextCallback callback, const SetterLog& log)
{
    SetSlotCallback(this->*slot, word, std::move(callback),
                    [slot, parameter](DeviceImpl& device, MessageSignalData& data) {
                        if (!device.Deliverable(data, true))
                            return;
                        const TextCallback call = CopyUnder(device._callbackLock, (device.*slot).function);
                        if (call)
                            call(Param(*data.GetCommand(), parameter));
                    },
                    log);
}

void DeviceImpl::TakeSubscriptionCookies(std::vector<boost::signals2::connection>& out)
{
    for (auto* cookie : {&_subscribe.cookie, &_unsubscribe.cookie, &_poll.cookie, &_subscribePoll.cookie,
                         &_unsubscribePoll.cookie, &_subscribeEvent.cookie, &_unsubscribeEvent.cookie, &_eventCookie,
                         &_subLog.cookie, &_log.cookie, &_unsubLog.cookie}) {
        out.push_back(*cookie);
        *cookie = {};
    }
}

void DeviceImpl::DropSubscriptionCallbacks()
{
    // Moved out under the lock, destroyed outside it.
    ContainerCallback subscribe, unsubscribe;
    PollCallback poll;
    SubscribePollCallback subscribePoll;
    StatusCallback unsubscribePoll;
    TextCallback subscribeEvent, unsubscribeEvent, eventReply, subLog, unsubLog;
    EventTextCallback eventText;
    EventMapCallback eventMap;
    EventListCallback eventList;
    LogCallback log;
    std::lock_guard<std::mutex> lock(_callbackLock);
    subscribe = std::move(_subscribe.function);
    unsubscribe = std::move(_unsubscribe.function);
    poll = std::move(_poll.function);
    subscribePoll = std::move(_subscribePoll.function);
    unsubscribePoll = std::move(_unsubscribePoll.function);
    subscribeEvent = std::move(_subscribeEvent.function);
    unsubscribeEvent = std::move(_unsubscribeEvent.function);
    eventText = std::move(_eventText);
    eventMap = std::move(_eventMap);
    eventList = std::move(_eventList);
    eventReply = std::move(_eventReply);
    subLog = std::move(_subLog.function);
    log = std::move(_log.function);
    unsubLog = std::move(_unsubLog.function);
    _subscribe.function = nullptr;
    _unsubscribe.function = nullptr;
    _poll.function = nullptr;
    _subscribePoll.function = nullptr;
    _unsubscribePoll.function = nullptr;
    _subscribeEvent.function = nullptr;
    _unsubscribeEvent.function = nullptr;
    _eventText = nullptr;
    _eventMap = nullptr;
    _eventList = nullptr;
    _eventReply = nullptr;
    _subLog.function = nullptr;
    _log.function = nullptr;
    _unsubLog.function = nullptr;
}

// ---------------------------------------------------------------- logs

bool DeviceImpl::SendLogRow(const LOGROW* row)
{
    if (!row)
        return false;
    if (!_engine) {
        LogWarning(*this, "QN6616W Driver is not avaliable");
        LogWarning(*this, "QN6617W Missing log row is (" + row->to_json() + ")");
        return false;
    }
    LogRow message;
    message.SetParameter("seqno", std::to_string(row->seqno).c_str());
    // The row keeps its time unsigned; on the wire it is seconds, signed.
    message.SetParameter("time", std::to_string(static_cast<int64_t>(row->time)).c_str());
    message.SetParameter("priority", std::to_string(row->priority).c_str());
    message.SetParameter("category", row->category.c_str());
    message.SetParameter("event", row->event.c_str());
    return SendMessage(message, false, "log");
}

void DeviceImpl::SetLogCallback(LogCallback callback)
{
    LogDebug(*this, "QN6620I Log callback function is overwritten");
    SetSlotCallback(_log, "log", std::move(callback),
                    [](DeviceImpl& device, MessageSignalData& data) {
                        // Rows come to the controller as requests.
                        if (!device.Deliverable(data, false))
                            return;
                        const LogCallback call = CopyUnder(device._callbackLock, device._log.function);
                        if (!call)
                            return;
                        const Message& row = *data.GetCommand();
                        // Numbers that do not read are 0, never an exception.
                        const uint64_t seqno = TextToUInt64(Param(row, "seqno"));
                        const int64_t time = TextToInt64(Param(row, "time"));
                        const uint32_t priority = TextToUInt32(Param(row, "priority"));
                        call(seqno, time, priority, Param(row, "category"), Param(row, "event"));
                    },
                    {"QN6621I Log Cookie is already connected", "QN6622W Driver is not avaliable",
                     "QN6623W Subscription Service is not avaliable"});
}

bool DeviceImpl::SubLog(int64_t mark, uint32_t priority)
{
    if (!_engine) {
        LogWarning(*this, "QN6624W Driver is not avaliable");
        return false;
    }
    Quintrel::SubLog message;
    message.SetParameter("mark", std::to_string(mark).c_str());
    message.SetParameter("priority", std::to_string(priority).c_str());
    return SendMessage(message, true, "sublog");
}

void DeviceImpl::SetSubLogCallback(TextCallback callback)
{
    SetTextCallback(&DeviceImpl::_subLog, "sublog", "error", std::move(callback),
                    {"QN6626I SubLog cookie is already connected", "QN6627W Driver is not avaliable",
                     "QN6628W Subscription Service is not avaliable"});
}

bool DeviceImpl::UnsubLog()
{
    if (!_engine) {
        LogWarning(*this, "QN6629W Driver is not avaliable");
        return false;
    }
    Quintrel::UnsubLog message;
    return SendMessage(message, true, "unsublog");
}

void DeviceImpl::SetUnsubLogCallback(TextCallback callback)
{
    SetTextCallback(&DeviceImpl::_unsubLog, "unsublog", "error", std::move(callback),
                    {"QN6631I UnsubLog cookie is already connected", "QN6632W Driver is not avaliable",
                     "QN6633W Subscription Service is not avaliable"});
}

// ---------------------------------------------------------------- events

bool DeviceImpl::SubscribeEvent(const std::string& path)
{
    if (!_engine) {
        LogWarning(*this, "QN6634W Driver is not avaliable");
        return false;
    }
    Quintrel::SubscribeEvent message;
    message.SetParameter("path", path.c_str());
    return SendMessage(message, true, "subscribeevent");
}

bool DeviceImpl::UnsubscribeEvent(const std::string& path)
{
    if (!_engine) {
        LogWarning(*this, "QN6636W Driver is not avaliable");
        return false;
    }
    Quintrel::UnsubscribeEvent message;
    message.SetParameter("path", path.c_str());
    return SendMessage(message, true, "unsubscribeevent");
}

void DeviceImpl::SetSubscribeEventCallback(TextCallback callback)
{
    LogDebug(*this, "QN6638I Subscription Event callback is overwritten");
    SetTextCallback(&DeviceImpl::_subscribeEvent, "subscribeevent", "path", std::move(callback),
                    {"QN6639I Subscription Event Cookie is already connected", "QN6640W Driver is not avaliable",
                     "QN6641W Event Subscription Service is not avaliable"});
}

void DeviceImpl::SetUnsubscribeEventCallback(TextCallback callback)
{
    SetTextCallback(&DeviceImpl::_unsubscribeEvent, "unsubscribeevent", "path", std::move(callback),
                    SetterLog{});
}

void DeviceImpl::OnEvent(EventPayload payload, MessageSignalData& data)
{
    const Message* message = data.GetCommand();
    // Events come as requests, answers to the controller's own events as
    // replies: both are taken.
    if (!message || !Deliverable(data, message->GetIsReply()))
        return;
    TextCallback reply;
    EventTextCallback text;
    EventMapCallback map;
    EventListCallback list;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        if (!_eventReply)
            return;
        reply = _eventReply;
        text = _eventText;
        map = _eventMap;
        list = _eventList;
    }
    const char* path = message->GetParameter("path");
    if (!path)
        return;
    if (message->GetIsReply()) {
        reply(path);
        return;
    }
    const auto* event = dynamic_cast<const EventCommand*>(message);
    switch (payload) {
    case EventPayload::Text:
        if (text)
            text(path, Param(*message, "value"));
        break;
    case EventPayload::Map:
        if (map && event)
            map(path, event->GetNamedParms());
        break;
    case EventPayload::List:
        if (list && event)
            list(path, event->GetOrderedParms());
        break;
    }
}

void DeviceImpl::ConnectEventHandler(EventPayload payload)
{
    ConnectReplyHandler(
        _eventCookie, "event",
        [payload](DeviceImpl& device, MessageSignalData& data) { device.OnEvent(payload, data); },
        {"QN6642I Event Cookie is already connected", "QN6643W Driver is not avaliable",
         "QN6644W Event Subscription Service is not avaliable"});
}

void DeviceImpl::SetEventCallback(EventListCallback callback)
{
    ReplaceCallback(_eventList, std::move(callback));
    ConnectEventHandler(EventPayload::List);
}

void DeviceImpl::SetEventCallback(EventMapCallback callback)
{
    ReplaceCallback(_eventMap, std::move(callback));
    ConnectEventHandler(EventPayload::Map);
}

void DeviceImpl::SetEventCallback(EventTextCallback callback)
{
    ReplaceCallback(_eventText, std::move(callback));
    ConnectEventHandler(EventPayload::Text);
}

void DeviceImpl::SetEventReplyCallback(TextCallback callback)
{
    ReplaceCallback(_eventReply, std::move(callback));
    ConnectEventHandler(EventPayload::Text);
}

// ---------------------------------------------------------------- parameter subscriptions

bool DeviceImpl::Subscribe(ObjectParamContainer& values)
{
    // Built as the subscription service builds its own: one entry per pair.
    Quintrel::Subscribe message;
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, message, values);
    return SendMessage(message, true, "subscribe");
}

bool DeviceImpl::Unsubscribe(ObjectParamContainer& values)
{
    // An empty container ends every subscription of the connection.
    Quintrel::Unsubscribe message;
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, message, values);
    return SendMessage(message, true, "unsubscribe");
}

void DeviceImpl::SetSubscribeCallback(ContainerCallback callback)
{
    SetContainerCallback(&DeviceImpl::_subscribe, "subscribe", true, std::move(callback));
}

void DeviceImpl::SetUnsubscribeCallback(ContainerCallback callback)
{
    SetContainerCallback(&DeviceImpl::_unsubscribe, "unsubscribe", true, std::move(callback));
}

// ---------------------------------------------------------------- polled subscriptions

bool DeviceImpl::SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format)
{
    if (!name)
        return false;
    Quintrel::SubscribePoll message;
    message.SetParameter("name", name);
    message.SetParameter("format", format ? format : "variant");
    message.AddPaths(paths);
    return SendMessage(message, true, "subscribepoll");
}

bool DeviceImpl::UnsubscribePoll(const char* name)
{
    if (!name)
        return false;
    Quintrel::UnsubscribePoll message;
    message.SetParameter("name", name);
    return SendMessage(message, true, "unsubscribepoll");
}

bool DeviceImpl::Poll(const char* name)
{
    if (!name)
        return false;
    PollSubscription message;
    message.SetParameter("name", name);
    return SendMessage(message, true, "poll");
}

// The polled words' setters, like those of the parameter subscriptions,
// connect silently: their log is empty.

void DeviceImpl::SetSubscribePollCallback(SubscribePollCallback callback)
{
    SetSlotCallback(_subscribePoll, "subscribepoll", std::move(callback),
                    [](DeviceImpl& device, MessageSignalData& data) {
                        if (!device.Deliverable(data, true))
                            return;
                        const SubscribePollCallback call =
                            CopyUnder(device._callbackLock, device._subscribePoll.function);
                        if (!call)
                            return;
                        const Message& reply = *data.GetCommand();
                        std::string error;
                        const bool success = PollSucceeded(reply, error);
                        const Json::Value values =
                            success ? PolledTargets(static_cast<const SubscribePollWorker&>(reply)) : Json::Value();
                        call(reply.GetParameter("name"), success, error, values);
                    },
                    SetterLog{});
}

void DeviceImpl::SetUnsubscribePollCallback(StatusCallback callback)
{
    SetSlotCallback(_unsubscribePoll, "unsubscribepoll", std::move(callback),
                    [](DeviceImpl& device, MessageSignalData& data) {
                        if (!device.Deliverable(data, true))
                            return;
                        const StatusCallback call = CopyUnder(device._callbackLock, device._unsubscribePoll.function);
                        if (!call)
                            return;
                        std::string error;
                        const bool success = PollSucceeded(*data.GetCommand(), error);
                        call(success, error);
                    },
                    SetterLog{});
}

void DeviceImpl::SetPollCallback(PollCallback callback)
{
    SetSlotCallback(_poll, "poll", std::move(callback),
                    [](DeviceImpl& device, MessageSignalData& data) {
                        if (!device.Deliverable(data, true))
                            return;
                        const PollCallback call = CopyUnder(device._callbackLock, device._poll.function);
                        if (!call)
                            return;
                        const Message& reply = *data.GetCommand();
                        const auto* worker = dynamic_cast<const SubscribePollWorker*>(&reply);
                        call(reply.GetParameter("name"), worker ? worker->TargetPaths() : Json::Value());
                    },
                    SetterLog{});
}

} // namespace Quintrel
