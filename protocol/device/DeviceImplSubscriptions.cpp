// The subscriptions, logs, events and polls requests of DeviceImpl and the
// handlers that feed their reply callbacks. All of them travel on the
// subscription connection, except a log row the controller sends itself.

#include "device/DeviceImpl.h"

#include "device/MessageParamText.h"
#include "messages/EventCommand.h"
#include "messages/LOGROW.h"
#include "messages/LogRow.h"
#include "messages/MessageSignalData.h"
#include "messages/NumberText.h"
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

#include <json/json.h>

namespace Quintrel {

namespace {

// Success of a polled-subscription reply: a message of the polled words
// that carries no error.
bool PollSucceeded(const Message& message, std::string& error)
{
    // Cleared first because a message of another type never reaches GetIsError: the cast fails,
    // the result is false and the text stays empty.
    error.clear();
    return dynamic_cast<const SubscribePollWorker*>(&message) && !message.GetIsError(error);
}

// The values a "subscribepoll" reply carries: the target objects (path and
// value) when it has them, else the plain targets.
Json::Value PolledTargets(const SubscribePollWorker& reply)
{
    // Both sources are references into the reply; the return by value copies the chosen one, so
    // the result can outlive the message. An object list that is missing, not an array or empty
    // falls back to the plain targets.
    const Json::Value& objects = reply.TargetObjects();
    return objects.isArray() && !objects.empty() ? objects : reply.TargetPaths();
}

// The decoder of the kinds whose reply is one text parameter.
auto CallWithParameter(const char* name)
{
    // The lambda keeps the pointer, not the text, so name must outlive the callback; string
    // literals do. A reply without the parameter calls the function with an empty text.
    return [name](const IDevice::TextCallback& call, const Message& reply) { call(ParamTextOf(reply, name)); };
}

} // namespace

// ---------------------------------------------------------------- logs

bool DeviceImpl::SendLogRow(const LOGROW* row)
{
    // A null row returns false silently, as there is nothing to report. In the two cases below the
    // row is written to the local log as JSON, so that its content is not lost with the request.
    if (!row)
        return false;
    if (!_engine) {
        LogWarning(*this, "QN6616W Driver is not avaliable");
        LogWarning(*this, "QN6617W Missing log row is (" + row->to_json() + ")");
        return false;
    }
    if (!_engine->HasSubscriptionService()) {
        LogWarning(*this, "QN6618W Subscription Service is not avaliable");
        LogWarning(*this, "QN6619W Missing log row is (" + row->to_json() + ")");
        return false;
    }
    // All five fields are set as text and stay quoted on the wire, as in "priority":"2". The
    // reading side in SetLogCallback turns them back into numbers. The row goes out on an ordinary
    // connection, hence the false below.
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
    // Written on every call, the first one included. Whether a handler was already connected is
    // told by the separate cookie text passed to SetReply.
    LogDebug(*this, "QN6620I Log callback function is overwritten");
    SetReply(
        &DeviceImpl::_log, std::move(callback), "log",
        [](const LogCallback& call, const Message& row) {
            // Numbers that do not read are 0, never an exception.
            const uint64_t seqno = TextToUInt64(ParamTextOf(row, "seqno"));
            // A value outside the range also becomes 0 and is not cut to fit: a priority of
            // 99999999999 does not fit 32 bits and arrives as 0, while a time of -5 is read as it
            // is.
            const int64_t time = TextToInt64(ParamTextOf(row, "time"));
            const uint32_t priority = TextToUInt32(ParamTextOf(row, "priority"));
            call(seqno, time, priority, ParamTextOf(row, "category"), ParamTextOf(row, "event"));
        },
        {"QN6621I Log Cookie is already connected", "QN6622W Driver is not avaliable",
         "QN6623W Subscription Service is not avaliable"},
        false); // rows come to the controller as requests
}

// Engine and service are tested here, before SendMessage, so that each cause has its own warning;
// SendMessage would return false for a missing engine without a word. The mark may be negative,
// and both numbers reach the wire unquoted, as in {"mark":-10,"priority":3}.
bool DeviceImpl::SubLog(int64_t mark, uint32_t priority)
{
    if (!_engine) {
        LogWarning(*this, "QN6624W Driver is not avaliable");
        return false;
    }
    if (!_engine->HasSubscriptionService()) {
        LogWarning(*this, "QN6625W Subscription Service is not avaliable");
        return false;
    }
    // The namespace is spelled out because inside this class the bare name means the method, not
    // the message type. The same holds for the other messages that share a method's name.
    Quintrel::SubLog message;
    message.SetParameter("mark", std::to_string(mark).c_str());
    message.SetParameter("priority", std::to_string(priority).c_str());
    return SendMessage(message, true, "sublog");
}

// The function receives the reply's error text, which is empty when the reply names no error. So
// it is called for success and failure alike, and the text tells them apart.
void DeviceImpl::SetSubLogCallback(TextCallback callback)
{
    SetReply(&DeviceImpl::_subLog, std::move(callback), "sublog", CallWithParameter("error"),
             {"QN6626I SubLog cookie is already connected", "QN6627W Driver is not avaliable",
              "QN6628W Subscription Service is not avaliable"});
}

// Takes no mark or priority: the message goes out with an empty body, as unsublog {}.
bool DeviceImpl::UnsubLog()
{
    if (!_engine) {
        LogWarning(*this, "QN6629W Driver is not avaliable");
        return false;
    }
    if (!_engine->HasSubscriptionService()) {
        LogWarning(*this, "QN6630W Subscription Service is not avaliable");
        return false;
    }
    Quintrel::UnsubLog message;
    return SendMessage(message, true, "unsublog");
}

void DeviceImpl::SetUnsubLogCallback(TextCallback callback)
{
    SetReply(&DeviceImpl::_unsubLog, std::move(callback), "unsublog", CallWithParameter("error"),
             {"QN6631I UnsubLog cookie is already connected", "QN6632W Driver is not avaliable",
              "QN6633W Subscription Service is not avaliable"});
}

// ---------------------------------------------------------------- events

bool DeviceImpl::SubscribeEvent(const std::string& path)
{
    // Events depend on their own service, apart from the one for logs: an engine may have either
    // without the other, and a missing log service does not stop this request.
    if (!_engine) {
        LogWarning(*this, "QN6634W Driver is not avaliable");
        return false;
    }
    if (!_engine->HasEventSubscriptionService()) {
        LogWarning(*this, "QN6635W Event Subscription Service is not avaliable");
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
    if (!_engine->HasEventSubscriptionService()) {
        LogWarning(*this, "QN6637W Event Subscription Service is not avaliable");
        return false;
    }
    Quintrel::UnsubscribeEvent message;
    message.SetParameter("path", path.c_str());
    return SendMessage(message, true, "unsubscribeevent");
}

void DeviceImpl::SetSubscribeEventCallback(TextCallback callback)
{
    // As with the log callback, this is written at each call, so three calls give three of these
    // lines but only two about the connected cookie.
    LogDebug(*this, "QN6638I Subscription Event callback is overwritten");
    SetReply(&DeviceImpl::_subscribeEvent, std::move(callback), "subscribeevent", CallWithParameter("path"),
             {"QN6639I Subscription Event Cookie is already connected", "QN6640W Driver is not avaliable",
              "QN6641W Event Subscription Service is not avaliable"});
}

void DeviceImpl::SetUnsubscribeEventCallback(TextCallback callback)
{
    // No log texts are passed, so unlike its counterpart above this setter says nothing when a
    // handler is already connected or the engine is missing.
    SetReply(&DeviceImpl::_unsubscribeEvent, std::move(callback), "unsubscribeevent", CallWithParameter("path"));
}

// Handler of the event word. The payload was fixed when the handler was connected and decides
// which of the stored functions gets an event; replies go to the reply function whatever the
// payload.
void DeviceImpl::OnEvent(EventPayload payload, MessageSignalData& data)
{
    const Message* message = data.GetCommand();
    // Events come as requests, answers to the controller's own events as
    // replies: both are taken.
    if (!message || !Deliverable(data, message->GetIsReply()))
        return;
    // A copy of all the functions, so that one message is handled with one consistent set even if
    // a setter runs meanwhile.
    const EventFunctions calls = _event.Copy();
    // An emptied reply function silences plain events as well, not only replies. Events do arrive
    // on a handle whose reply function was never set, so the initial one has to be non-empty.
    if (!calls.reply)
        return;
    // An event or a reply without a path is dropped for every payload kind.
    const char* path = message->GetParameter("path");
    if (!path)
        return;
    if (message->GetIsReply()) {
        calls.reply(path);
        return;
    }
    // Only the map and list kinds need the event type, for its parsed arguments. A text event
    // reads a plain parameter and works without the cast; a missing value arrives as an empty
    // text.
    const auto* event = dynamic_cast<const EventCommand*>(message);
    switch (payload) {
    case EventPayload::Text:
        if (calls.text)
            calls.text(path, ParamTextOf(*message, "value"));
        break;
    case EventPayload::Map:
        if (calls.map && event)
            calls.map(path, event->GetNamedParms());
        break;
    case EventPayload::List:
        if (calls.list && event)
            calls.list(path, event->GetOrderedParms());
        break;
    }
}

// Only the first call connects a handler, and the payload it captured stays in force while that
// handler is connected. Later calls log that the cookie is connected and change nothing, so a list
// function set after a text one is stored but gets no events.
void DeviceImpl::ConnectEventHandler(EventPayload payload)
{
    Hook(
        _event, "event",
        [payload](DeviceImpl& device, MessageSignalData& data) { device.OnEvent(payload, data); },
        {"QN6642I Event Cookie is already connected", "QN6643W Driver is not avaliable",
         "QN6644W Event Subscription Service is not avaliable"});
}

void DeviceImpl::SetEventCallback(EventListCallback callback)
{
    // The function is stored before the handler is connected, so that an event arriving at once
    // finds it. ReplacePart changes one member and leaves the other event functions as they are.
    _event.ReplacePart(&EventFunctions::list, std::move(callback));
    ConnectEventHandler(EventPayload::List);
}

void DeviceImpl::SetEventCallback(EventMapCallback callback)
{
    _event.ReplacePart(&EventFunctions::map, std::move(callback));
    ConnectEventHandler(EventPayload::Map);
}

void DeviceImpl::SetEventCallback(EventTextCallback callback)
{
    _event.ReplacePart(&EventFunctions::text, std::move(callback));
    ConnectEventHandler(EventPayload::Text);
}

void DeviceImpl::SetEventReplyCallback(TextCallback callback)
{
    // If this setter is the first of the event setters, the handle is fixed to text events. A user
    // of map or list events has to set that callback before this one.
    _event.ReplacePart(&EventFunctions::reply, std::move(callback));
    ConnectEventHandler(EventPayload::Text);
}

// ---------------------------------------------------------------- parameter subscriptions

bool DeviceImpl::Subscribe(ObjectParamContainer& values)
{
    // Built as the subscription service builds its own: one entry per pair.
    Quintrel::Subscribe message;
    // No engine or service test comes first: SendMessage returns false by itself. For a value gain
    // of format number under /ch1 the line is subscribe {"format":"number","path":"/ch1/gain"}.
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, message, values);
    return SendMessage(message, true, "subscribe");
}

bool DeviceImpl::Unsubscribe(ObjectParamContainer& values)
{
    // An empty container ends every subscription of the connection.
    Quintrel::Unsubscribe message;
    // With nothing in the container the message is the bare word, without a body. Callers must
    // therefore not pass an empty container when they mean to end nothing.
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, message, values);
    return SendMessage(message, true, "unsubscribe");
}

void DeviceImpl::SetSubscribeCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_subscribe, std::move(callback), "subscribe", CallWithContainer);
}

void DeviceImpl::SetUnsubscribeCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_unsubscribe, std::move(callback), "unsubscribe", CallWithContainer);
}

// ---------------------------------------------------------------- polled subscriptions

bool DeviceImpl::SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format)
{
    // A polled subscription is known by its name, so a null one returns false with nothing sent or
    // logged. UnsubscribePoll and Poll keep the same rule.
    if (!name)
        return false;
    Quintrel::SubscribePoll message;
    message.SetParameter("name", name);
    // Only a null format becomes variant; an empty text is passed on as given.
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

// Asks for the current values of the subscription made under this name by SubscribePoll. It
// travels on the subscription connection, the same one that SubscribePoll used.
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
    SetReply(&DeviceImpl::_subscribePoll, std::move(callback), "subscribepoll",
             [](const SubscribePollCallback& call, const Message& reply) {
                 std::string error;
                 const bool success = PollSucceeded(reply, error);
                 // The static cast is valid only after success, since PollSucceeded has by then
                 // checked the type. On failure the function gets a null value instead of an
                 // array.
                 const Json::Value values =
                     success ? PolledTargets(static_cast<const SubscribePollWorker&>(reply)) : Json::Value();
                 // The name is passed as a pointer and is null when the reply has none, as an
                 // error reply may; callbacks must test it before making a string of it.
                 call(reply.GetParameter("name"), success, error, values);
             });
}

void DeviceImpl::SetUnsubscribePollCallback(StatusCallback callback)
{
    SetReply(&DeviceImpl::_unsubscribePoll, std::move(callback), "unsubscribepoll",
             [](const StatusCallback& call, const Message& reply) {
                 std::string error;
                 // The success flag is false for a reply that carries an error and for a message
                 // of another type; only the first also gives a text.
                 const bool success = PollSucceeded(reply, error);
                 call(success, error);
             });
}

void DeviceImpl::SetPollCallback(PollCallback callback)
{
    SetReply(&DeviceImpl::_poll, std::move(callback), "poll", [](const PollCallback& call, const Message& reply) {
        const auto* worker = dynamic_cast<const SubscribePollWorker*>(&reply);
        // This callback has no success flag. A failed poll shows as a null value next to its name,
        // so a function has to test for null before it reads targets.
        call(reply.GetParameter("name"), worker ? worker->TargetPaths() : Json::Value());
    });
}

} // namespace Quintrel
