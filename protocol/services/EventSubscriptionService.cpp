#include "services/EventSubscriptionService.h"

#include "messages/AsciiCase.h"
#include "messages/EventCommand.h"
#include "messages/MessageSignalData.h"
#include "messages/SubscribeEvent.h"
#include "messages/UnsubscribeEvent.h"
#include "services/IServiceEngine.h"
#include "transport/ConnectionResult.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace Quintrel {

namespace {

// The path and each of its ancestors, nearest first: /a/b, /a, /. Event
// paths may be written with "\", subscriptions are kept with "/".
std::vector<std::string> PathAndAncestors(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> out;
    std::filesystem::path path(text);
    while (!path.empty()) {
        out.push_back(path.generic_string());
        std::filesystem::path parent = path.parent_path();
        // The root is its own parent here.
        if (parent == path)
            break;
        path = std::move(parent);
    }
    return out;
}

} // namespace

EventSubscriptionService::EventSubscriptionService(IServiceEngine* engine) : _engine(engine)
{
    Register();
}

EventSubscriptionService::EventSubscriptionService(std::unique_ptr<IServiceEngine> engine)
    : _ownedEngine(std::move(engine)), _engine(_ownedEngine.get())
{
    Register();
}

void EventSubscriptionService::Register()
{
    if (_engine)
        _connectionResults = _engine->ConnectionResults().connect(
            [this](ConnectionResult& result) { OnSignal(result); });
    AddOwnedWords(WordOwner::EventSubscriptions,
                  {
                      {"event", _eventSignal},
                      {"subscribeevent", _subscribeSignal},
                      {"unsubscribeevent", _unsubscribeSignal}
                  });
    auto* self = static_cast<ISignalObserver<MessageSignalData>*>(this);
    _eventConnection = _eventSignal.AddObserver(self);
    _subscribeConnection = _subscribeSignal.AddObserver(self);
    _unsubscribeConnection = _unsubscribeSignal.AddObserver(self);
}

EventSubscriptionService::~EventSubscriptionService()
{
    _connectionResults.disconnect();
    _eventSignal.RemoveObserver(_eventConnection);
    _subscribeSignal.RemoveObserver(_subscribeConnection);
    _unsubscribeSignal.RemoveObserver(_unsubscribeConnection);
}

void EventSubscriptionService::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(receiver);
}

void EventSubscriptionService::Reply(MessageSignalData& data, Message& reply)
{
    reply.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
    if (_engine)
        _engine->SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
}

void EventSubscriptionService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || message->GetIsReply())
        return;
    const std::string word = message->CommandName();
    const char* path = message->GetParameter("path");
    if (EqualsIgnoreAsciiCase(word, "event")) {
        EventCommand reply;
        reply.SetParameter("path", path);
        Reply(data, reply);
    } else if (EqualsIgnoreAsciiCase(word, "subscribeevent")) {
        const bool ok = Subscribe(data.Source(), message->GetMessageForwardInfo(), path);
        if (const auto connection = data.ConnHandle(); ok && connection)
            connection->HoldOpen();
        SubscribeEvent reply;
        reply.SetParameter("path", path);
        if (!ok)
            reply.SetParameter("error", "SubscribeEvent failed.");
        Reply(data, reply);
    } else if (EqualsIgnoreAsciiCase(word, "unsubscribeevent")) {
        Unsubscribe(data.Source(), path);
        UnsubscribeEvent reply;
        reply.SetParameter("path", path);
        Reply(data, reply);
    }
}

void EventSubscriptionService::OnSignal(ConnectionResult& result)
{
    if (!result.connected)
        Unsubscribe(static_cast<void*>(result.source), nullptr);
}

void EventSubscriptionService::MakePath(const std::string& path)
{
    _byPath.try_emplace(path);
}

bool EventSubscriptionService::Subscribe(void* handle, const MessageForwardInfo& info, const char* path)
{
    if (!path) {
        _allEvents.insert(handle);
        return true;
    }
    _allEvents.erase(handle);
    MakePath(path);
    const auto entry = _byPath.find(path);
    if (entry == _byPath.end())
        return false;
    if (!entry->second.insert(handle).second)
        return true;
    auto [record, made] = _subscribers.try_emplace(handle);
    if (made) {
        record->second.handle = handle;
        record->second.info = info;
    }
    record->second.paths.insert(path);
    return true;
}

bool EventSubscriptionService::Unsubscribe(void* handle, const char* path)
{
    _allEvents.erase(handle);
    const auto record = _subscribers.find(handle);
    if (path) {
        if (record == _subscribers.end() || record->second.paths.erase(path) == 0)
            return false;
        _byPath[path].erase(handle);
        return true;
    }
    if (record == _subscribers.end())
        return true;
    for (const std::string& held : record->second.paths)
        _byPath[held].erase(handle);
    _subscribers.erase(record);
    return true;
}

std::set<std::string> EventSubscriptionService::PathsOf(void* handle) const
{
    const auto record = _subscribers.find(handle);
    return record == _subscribers.end() ? std::set<std::string>() : record->second.paths;
}

void EventSubscriptionService::AddEventPath(const char* path)
{
    if (!path)
        return;
    if (!_engine) {
        MakePath(path);
        return;
    }
    _engine->Post([this, text = std::string(path)] { MakePath(text); });
}

void EventSubscriptionService::Publish(const std::string& path, EventCommand& event)
{
    event.SetParameter("path", path.c_str());
    std::vector<void*> targets;
    for (const std::string& level : PathAndAncestors(path))
        if (const auto entry = _byPath.find(level); entry != _byPath.end())
            targets.insert(targets.end(), entry->second.begin(), entry->second.end());
    targets.insert(targets.end(), _allEvents.begin(), _allEvents.end());

    std::set<void*> sent;
    for (void* handle : targets) {
        if (sent.count(handle))
            continue;
        const auto record = _subscribers.find(handle);
        // A connection known only as "all events" has no routing to use.
        if (record == _subscribers.end())
            continue;
        event.SetMessageForwardInfo(record->second.info);
        if (_engine)
            _engine->SendMessage(static_cast<Socket*>(handle), &event, true);
        sent.insert(handle);
    }
}

void EventSubscriptionService::PublishEvent(const char* path, const std::vector<std::string>& values)
{
    if (!path || !_engine)
        return;
    _engine->Post([this, text = std::string(path), values] {
        EventCommand event;
        for (const std::string& value : values)
            event.AddParameter(value.c_str());
        Publish(text, event);
    });
}

void EventSubscriptionService::PublishEvent(const char* path, const std::map<std::string, std::string>& values)
{
    if (!path || !_engine)
        return;
    _engine->Post([this, text = std::string(path), values] {
        EventCommand event;
        for (const auto& [name, value] : values)
            event.AddParameter(name.c_str(), value.c_str());
        Publish(text, event);
    });
}

void EventSubscriptionService::PublishEvent(const char* path, const char* value)
{
    if (!path || !_engine)
        return;
    _engine->Post([this, text = std::string(path), value = value ? std::optional<std::string>(value) : std::nullopt] {
        EventCommand event;
        if (value)
            event.SetParameter("value", value->c_str());
        Publish(text, event);
    });
}

void EventSubscriptionService::SendEventReply(Socket* socket, const char* path, const MessageForwardInfo& info,
                                              const char* value)
{
    EventCommand reply;
    reply.SetParameter("path", path);
    reply.SetParameter("value", value);
    reply.SetMessageForwardInfo(info);
    if (_engine)
        _engine->SendMessage(socket, &reply, false);
}

void EventSubscriptionService::SendSubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path)
{
    SubscribeEvent request;
    if (path)
        request.SetParameter("path", path);
    request.SetMessageForwardInfo(info);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void EventSubscriptionService::SendUnsubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path)
{
    UnsubscribeEvent request;
    if (path)
        request.SetParameter("path", path);
    request.SetMessageForwardInfo(info);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

} // namespace Quintrel
