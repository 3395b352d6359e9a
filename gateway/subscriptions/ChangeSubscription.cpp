#include "subscriptions/ChangeSubscription.h"

#include "core/DeviceManager.h"
#include "subscriptions/SubscriptionSupport.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "messages/ObjectParamContainer.h"

#include <json/writer.h>

#include <iterator>
#include <utility>

namespace {


std::string Text(const Json::Value& entry, const char* key)
{
    const Json::Value& member = entry[key];
    return member.isString() ? member.asString() : std::string();
}

Json::Value Pair(const std::string& path, const std::string& format)
{
    Json::Value pair(Json::objectValue);
    pair["path"] = path;
    pair["format"] = format;
    return pair;
}

ChangeSubscription::PairMap PairsOf(const Json::Value& request)
{
    ChangeSubscription::PairMap pairs;
    for (const Json::Value& entry : request)
        pairs[Text(entry, "path")][Text(entry, "format")] = "";
    return pairs;
}

} // namespace

Json::Value MakeSubscriptionError(const std::string& error, int32_t code, const std::string& deviceId,
                                  const std::string& subscriptionType)
{
    Json::Value item(Json::objectValue);
    item["deviceid"] = deviceId;
    item["subscriptiontype"] = subscriptionType;
    item["errorcode"] = code;
    item["type"] = "deviceparameter";
    item["error"] = error;
    return item;
}

// One request awaited from the device: completed once, by its reply or by
// the watch that gives it up.
struct ChangeSubscription::Pending {
    bool done = false;
    std::shared_ptr<boost::asio::steady_timer> watch;
};

ChangeSubscription::ChangeSubscription(const std::string& deviceId, Quintrel::IDeviceList* deviceList,
                                       std::shared_ptr<const bool> ownerAlive)
    : _deviceId(deviceId)
    , _deviceList(deviceList)
    , _ownerAlive(std::move(ownerAlive))
{
    // The publish callback holds the object weakly, which it cannot do
    // before it is owned: Subscribe and Resubscribe install it.
}

ChangeSubscription::~ChangeSubscription()
{
    if (_outstanding && _outstanding->watch)
        _outstanding->watch->cancel();
    // A stopped object, or one whose owner has gone, may go last with the
    // gateway's loop (a retry timer held it), after the engine and its
    // device list; its publish callback holds it weakly and has become
    // inert anyway.
    if (IsStopped() || !_deviceList)
        return;
    if (std::shared_ptr<Quintrel::IDevice> device = _deviceList->FindDeviceByGuid(_deviceId))
        device->SetPublishCallback([](const Quintrel::ObjectParamContainer&) {});
}

std::shared_ptr<Quintrel::IDevice> ChangeSubscription::OnlineDevice() const
{
    std::shared_ptr<Quintrel::IDevice> device = _deviceList ? _deviceList->FindDeviceByGuid(_deviceId) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

void ChangeSubscription::Defer(std::function<void(ChangeSubscription&)> operation)
{
    std::weak_ptr<ChangeSubscription> weak = weak_from_this();
    // Held strongly: the deferred work keeps the object, as its owner may
    // have let it go.
    std::shared_ptr<ChangeSubscription> self = weak.lock();
    StartStrandTimer(kSubscriptionRetryMs, [self, operation = std::move(operation)] {
        if (self && !self->IsStopped())
            operation(*self);
    });
}

void ChangeSubscription::RegisterPublishCallback()
{
    std::shared_ptr<Quintrel::IDevice> device = OnlineDevice();
    if (!device) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        return;
    }
    std::weak_ptr<ChangeSubscription> weak = weak_from_this();
    device->SetPublishCallback([weak](const Quintrel::ObjectParamContainer& container) {
        Json::Value entries = container.ToJson();
        PostToStrand([weak, entries = std::move(entries)] {
            if (std::shared_ptr<ChangeSubscription> self = weak.lock())
                self->OnPublish(entries);
        });
    });
}

bool ChangeSubscription::Subscribe(const Json::Value& entry, const ClientPtr& client)
{
    if (_busy) {
        Defer([entry, client](ChangeSubscription& self) { self.Subscribe(entry, client); });
        return true;
    }
    if (!OnlineDevice()) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        return false;
    }
    _busy = true;
    RegisterPublishCallback();
    const Json::Value& request = entry["request"];
    LogLine(ABS_INFO, "ChangeSubscription: request for device : " + _deviceId + " : " + ToLogText(request));
    std::weak_ptr<ChangeSubscription> weak = weak_from_this();
    SubscribeToDevice(request, [weak, client](const Json::Value& result) {
        if (std::shared_ptr<ChangeSubscription> self = weak.lock())
            self->OnSubscribeCompleted(result, client);
    });
    return true;
}

void ChangeSubscription::SubscribeToDevice(const Json::Value& request, Completion completion)
{
    Json::Value known(Json::arrayValue);
    Json::Value fresh(Json::arrayValue);
    for (const Json::Value& entry : request) {
        Json::Value copy = entry;
        const auto path = _confirmedValues.find(Text(entry, "path"));
        const auto value = path == _confirmedValues.end() ? decltype(path->second.end()){}
                                                            : path->second.find(Text(entry, "format"));
        if (path != _confirmedValues.end() && value != path->second.end()) {
            copy["value"] = value->second;
            known.append(copy);
        } else {
            fresh.append(copy);
        }
    }
    LogLine(ABS_INFO, "ChangeSubscription: Existing subscriptions (Relevant to current request) for device : " +
                      _deviceId + " : " + ToLogText(known));
    if (fresh.empty()) {
        completion(known);
        return;
    }
    LogLine(ABS_INFO, "ChangeSubscription: New subscriptions to device : " + _deviceId + " : " + ToLogText(fresh));
    LogLine(ABS_DEBUG, "ChangeSubscription: Subscribing to Device : " + _deviceId + " : " + ToLogText(fresh));
    std::shared_ptr<Quintrel::IDevice> device = OnlineDevice();
    if (!device) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        _busy = false;
        return;
    }
    if (!DeviceManager::GetInstance()->MgetNotListed(device)) {
        SubscribeOnePairAtATime(device, known, fresh, std::move(completion));
        return;
    }
    const bool sent = SendToDevice(device, true, fresh, [this, known, completion](const Json::Value& reply) {
        Json::Value result = known;
        LogLine(ABS_INFO, "ChangeSubscription: @Subscribe from Device: " + _deviceId + " : " + ToLogText(reply));
        for (const Json::Value& entry : reply) {
            StoreValue(entry);
            result.append(entry);
        }
        completion(result);
    });
    if (!sent)
        _busy = false;
}

void ChangeSubscription::SubscribeOnePairAtATime(const std::shared_ptr<Quintrel::IDevice>& device,
                                                 const Json::Value& known, const Json::Value& fresh,
                                                 Completion completion)
{
    // This object's own pieces only: other requests to the device keep theirs.
    std::shared_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    manager->ClearPendingRequests(device, OwnerKey(), DeviceManager::KindSubscribe);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    for (const Json::Value& entry : fresh) {
        Json::Value piece(Json::arrayValue);
        piece.append(entry);
        manager->PushPendingRequest(device, OwnerKey(), DeviceManager::KindSubscribe, Json::writeString(compact, piece));
    }
    SendNextPiece(device, std::make_shared<Json::Value>(known), std::move(completion));
}

void ChangeSubscription::SendNextPiece(const std::shared_ptr<Quintrel::IDevice>& device,
                                       std::shared_ptr<Json::Value> collected, Completion completion)
{
    std::string line;
    Json::Value piece;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::shared_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    if (!manager->PopPendingRequest(device, OwnerKey(), DeviceManager::KindSubscribe, line)) {
        completion(*collected);
        return;
    }
    std::unique_ptr<Json::CharReader> parse(reader.newCharReader());
    if (!parse->parse(line.data(), line.data() + line.size(), &piece, &errors)) {
        SendNextPiece(device, collected, std::move(completion));
        return;
    }
    const bool sent = SendToDevice(device, true, piece, [this, device, collected, completion](const Json::Value& reply) {
        LogLine(ABS_INFO, "ChangeSubscription: @Subscribe from Device: " + _deviceId + " : " + ToLogText(reply));
        for (const Json::Value& entry : reply) {
            // Stored like whole replies, so later subscribers and a
            // reconnection find the value.
            StoreValue(entry);
            collected->append(entry);
        }
        // Each piece is its own request: `busy` stays taken between them.
        _busy = true;
        SendNextPiece(device, collected, completion);
    });
    if (!sent) {
        manager->ClearPendingRequests(device, OwnerKey(), DeviceManager::KindSubscribe);
        _busy = false;
    }
}

bool ChangeSubscription::SendToDevice(const std::shared_ptr<Quintrel::IDevice>& device, bool subscribe,
                                      const Json::Value& entries,
                                      std::function<void(const Json::Value& reply)> onReply)
{
    auto pending = std::make_shared<Pending>();
    _outstanding = pending;
    std::weak_ptr<ChangeSubscription> weak = weak_from_this();
    pending->watch = StartStrandTimer(kSubscribeReplyPatienceMs, [weak, pending, subscribe] {
        std::shared_ptr<ChangeSubscription> self = weak.lock();
        if (!self || pending->done)
            return;
        pending->done = true;
        LogLine(ABS_WARNING, std::string("ChangeSubscription: no reply to ") + (subscribe ? "subscribe" : "unsubscribe") +
                             " from device " + self->_deviceId + " within 5 s; request given up");
        if (self->_outstanding == pending) {
            self->_outstanding.reset();
            self->_busy = false;
        }
    });
    auto route = [weak, pending, onReply = std::move(onReply)](const Quintrel::ObjectParamContainer& container) {
        Json::Value reply = container.ToJson();
        PostToStrand([weak, pending, onReply, reply = std::move(reply)] {
            std::shared_ptr<ChangeSubscription> self = weak.lock();
            if (!self)
                return;
            if (pending->done) {
                LogLine(ABS_WARNING, "ChangeSubscription: late reply from device " + self->_deviceId +
                                         " dropped: its request was given up");
                return;
            }
            pending->done = true;
            pending->watch->cancel();
            if (self->_outstanding == pending)
                self->_outstanding.reset();
            onReply(reply);
        });
    };
    Quintrel::ObjectParamContainer container(entries);
    std::shared_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    const bool sent = subscribe ? manager->SendSubscribe(device, container, route)
                                : manager->SendUnsubscribe(device, container, route);
    if (!sent) {
        pending->done = true;
        pending->watch->cancel();
        _outstanding.reset();
        LogLine(ABS_WARNING, "ChangeSubscription: request could not be sent to device " + _deviceId);
    }
    return sent;
}

void ChangeSubscription::AbandonOutstanding(const char* why)
{
    if (!_outstanding)
        return;
    _outstanding->done = true;
    if (_outstanding->watch)
        _outstanding->watch->cancel();
    _outstanding.reset();
    _busy = false;
    LogLine(ABS_WARNING, std::string("ChangeSubscription: request to device ") + _deviceId + " given up: " + why);
}

void ChangeSubscription::OnSubscribeCompleted(const Json::Value& result, const ClientPtr& client)
{
    RegisterClients(result, client);
    if (client)
        client->Send(MakeInitialSubscriptionEvent(result, kOnChangeType, _deviceId, 0, "Success"));
    _busy = false;
}

void ChangeSubscription::RegisterClients(const Json::Value& entries, const ClientPtr& client)
{
    for (const Json::Value& entry : entries) {
        if (entry.isMember("error")) {
            LogLine(ABS_INFO, "ChangeSubscription: Ignoring subscription with error: " + StyledText(entry["error"]));
            continue;
        }
        AddClient(Text(entry, "path"), Text(entry, "format"), client);
    }
}

void ChangeSubscription::AddClient(const std::string& path, const std::string& format, const ClientPtr& client)
{
    _subscribers[path][format].insert(client);
}

bool ChangeSubscription::StoreValue(const Json::Value& entry)
{
    if (!entry.isObject() || !entry["path"].isString() || !entry["format"].isString() || !entry.isMember("value")) {
        LogLine(ABS_WARNING,
            "ChangeSubscription: Invalid response :              path, format or value is not valid in response");
        return false;
    }
    _confirmedValues[entry["path"].asString()][entry["format"].asString()] = entry["value"];
    return true;
}

void ChangeSubscription::ForgetValue(const std::string& path, const std::string& format)
{
    const auto found = _confirmedValues.find(path);
    if (found == _confirmedValues.end())
        return;
    found->second.erase(format);
    if (found->second.empty())
        _confirmedValues.erase(found);
}

void ChangeSubscription::OnPublish(const Json::Value& entries)
{
    // Every change of the device comes this way: its text is built only
    // when it is written.
    if (LogWanted(ABS_INFO))
        LogLine(ABS_INFO, "ChangeSubscription: publish from Device: " + _deviceId + " : " + ToLogText(entries));
    StoreAndNotify(entries);
}

void ChangeSubscription::StoreAndNotify(const Json::Value& entries)
{
    for (const Json::Value& entry : entries)
        if (StoreValue(entry))
            NotifyClients(entry["path"].asString(), entry["format"].asString(), entry["value"]);
}

std::string ChangeSubscription::LookupPath(const std::string& path)
{
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0)
        return path;
    const std::size_t parentStart = path.rfind('/', last - 1);
    const std::size_t nameStart = parentStart == std::string::npos ? 0 : parentStart + 1;
    return path[nameStart] == '.' && nameStart < last ? path.substr(0, last) : path;
}

void ChangeSubscription::NotifyClients(const std::string& path, const std::string& format, const Json::Value& value)
{
    const auto held = _subscribers.find(LookupPath(path));
    if (held == _subscribers.end())
        return;
    const auto clients = held->second.find(format);
    if (clients == held->second.end())
        return;
    const Json::Value event = MakePublishEvent(path, format, value);
    for (const ClientPtr& client : clients->second)
        if (client)
            client->Send(event);
}

void ChangeSubscription::SaveOfflineSubscribe(const Json::Value& request, const ClientPtr& client)
{
    _offlineRequests.push_back({client, 0, PairsOf(request)});
    if (client)
        client->Send(MakeInitialSubscriptionEvent(request, kOnChangeType, _deviceId, 30,
                                                  "Device off-line un/subscription request saved"));
}

void ChangeSubscription::SaveOfflineUnsubscribe(const Json::Value& request, const ClientPtr& client,
                                                Json::Value& items)
{
    _offlineRequests.push_back({client, 1, PairsOf(request)});
    items.append(MakeInitialSubscriptionEvent(request, kOnChangeType, _deviceId, 31,
                                              "Device off-line un/subscription request saved"));
}

bool ChangeSubscription::Unsubscribe(const Json::Value& request, const ClientPtr& client, Json::Value& items,
                                     bool reportMissing)
{
    bool result = true;
    Json::Value pairs(Json::arrayValue);
    for (const Json::Value& entry : request) {
        const std::string prefix = Text(entry, "path");
        const std::string format = Text(entry, "format");
        bool matched = false;
        for (const auto& [path, formats] : _subscribers) {
            if (path.compare(0, prefix.size(), prefix) != 0)
                continue;
            const auto clients = formats.find(format);
            if (clients != formats.end() && clients->second.count(client)) {
                pairs.append(Pair(path, format));
                matched = true;
            }
        }
        if (!matched) {
            result = false;
            if (reportMissing)
                items.append(MakePathError("Device/Parameter Subscription not found", 4, prefix, format, _deviceId,
                                           kOnChangeType));
        }
    }
    RemoveClientFromPairs(pairs, client);
    LogLine(ABS_DEBUG, std::string("ChangeSubscription: Processing Unsubscription status") + (result ? "1" : "0"));
    return result;
}

void ChangeSubscription::RemoveClientFromPairs(const Json::Value& pairs, const ClientPtr& client)
{
    if (_busy) {
        Defer([pairs, client](ChangeSubscription& self) { self.RemoveClientFromPairs(pairs, client); });
        return;
    }
    _busy = true;
    const Json::Value freed = RemoveClientPairs(pairs, client);
    if (freed.empty()) {
        _busy = false;
        return;
    }
    if (!OnlineDevice()) {
        // The values stay, so the reconnection subscribes them again; a
        // saved unsubscribe then drops those that nobody holds.
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        _busy = false;
        return;
    }
    UnsubscribeFromDevice(freed);
}

Json::Value ChangeSubscription::RemoveClientPairs(const Json::Value& pairs, const ClientPtr& client)
{
    Json::Value freed(Json::arrayValue);
    for (const Json::Value& pair : pairs) {
        const std::string path = Text(pair, "path");
        const std::string format = Text(pair, "format");
        auto held = _subscribers.find(path);
        if (held != _subscribers.end()) {
            auto clients = held->second.find(format);
            if (clients == held->second.end()) {
                freed.append(Pair(path, format));
                continue;
            }
            clients->second.erase(client);
            if (!clients->second.empty())
                continue;
            held->second.erase(clients);
            if (held->second.empty())
                _subscribers.erase(held);
        }
        freed.append(Pair(path, format));
    }
    return freed;
}

void ChangeSubscription::UnsubscribeFromDevice(const Json::Value& pairs)
{
    for (const Json::Value& pair : pairs)
        ForgetValue(Text(pair, "path"), Text(pair, "format"));
    std::shared_ptr<Quintrel::IDevice> device = OnlineDevice();
    if (!device) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        _busy = false;
        return;
    }
    LogLine(ABS_DEBUG, "ChangeSubscription: UnSubscribing to Device : " + _deviceId + " : " + ToLogText(pairs));
    const bool sent = SendToDevice(device, false, pairs, [this](const Json::Value& reply) {
        LogLine(ABS_INFO, "ChangeSubscription: @Unsubscribe from Device: " + _deviceId + " : " + ToLogText(reply));
        LogLine(ABS_DEBUG, "ChangeSubscription: Unsubscribe success");
        _busy = false;
    });
    if (!sent)
        _busy = false;
}

Json::Value ChangeSubscription::CollectClientPairs(const ClientPtr& client) const
{
    Json::Value pairs(Json::arrayValue);
    for (const auto& [path, formats] : _subscribers)
        for (const auto& [format, clients] : formats)
            if (clients.count(client))
                pairs.append(Pair(path, format));
    return pairs;
}

void ChangeSubscription::OnClientDisconnected(const ClientPtr& client)
{
    // What it asked for while the device was away is not for anyone now.
    std::erase_if(_offlineRequests, [&client](const OfflineRequest& request) { return request.client == client; });
    const Json::Value pairs = CollectClientPairs(client);
    if (!pairs.empty())
        RemoveClientFromPairs(pairs, client);
}

bool ChangeSubscription::Resubscribe()
{
    // The old connection is gone with every reply it still owed.
    AbandonOutstanding("the device connected again");
    _busy = true;
    RegisterPublishCallback();
    std::shared_ptr<Quintrel::IDevice> device = OnlineDevice();
    if (!device) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        _busy = false;
        return false;
    }
    // Values of pairs that no client holds any more (left while the device
    // was away, or published unasked) are forgotten, not subscribed again.
    for (auto path = _confirmedValues.begin(); path != _confirmedValues.end();) {
        const auto held = _subscribers.find(path->first);
        for (auto format = path->second.begin(); format != path->second.end();)
            format = held != _subscribers.end() && held->second.count(format->first) ? std::next(format)
                                                                                     : path->second.erase(format);
        path = path->second.empty() ? _confirmedValues.erase(path) : std::next(path);
    }
    if (!_confirmedValues.empty()) {
        const Json::Value pairs = PairsToJson(_confirmedValues);
        LogLine(ABS_DEBUG, "ChangeSubscription: Re Subscribing to Device : " + _deviceId + " : " + ToLogText(pairs));
        // `busy` is held until this reply: saved requests go out after it,
        // so none of them takes the re-subscription's reply.
        const bool sent = SendToDevice(device, true, pairs, [this](const Json::Value& reply) {
            LogLine(ABS_INFO, "ChangeSubscription: @Subscribe from Device: " + _deviceId + " : " + ToLogText(reply));
            StoreAndNotify(reply);
            _busy = false;
        });
        if (!sent)
            _busy = false;
    } else {
        _busy = false;
    }
    if (!_offlineRequests.empty())
        AddOfflineSubscriptions();
    return true;
}

void ChangeSubscription::AddOfflineSubscriptions()
{
    LogLine(ABS_DEBUG, "ChangeSubscription::AddOfflineSubscriptions");
    if (_busy) {
        Defer([](ChangeSubscription& self) { self.AddOfflineSubscriptions(); });
        return;
    }
    if (_offlineRequests.empty())
        return;
    std::shared_ptr<Quintrel::IDevice> device = OnlineDevice();
    if (!device) {
        LogLine(ABS_WARNING, "ChangeSubscription: Online device Not found " + _deviceId);
        return;
    }
    OfflineRequest request = std::move(_offlineRequests.front());
    _offlineRequests.erase(_offlineRequests.begin());
    _busy = true;
    if (request.kind == 1) {
        // The client left these pairs while the device was away; only those
        // that no client holds now leave the device, and their values go.
        Json::Value drop(Json::arrayValue);
        for (const auto& [prefix, formats] : request.pairs)
            for (const auto& [format, unused] : formats) {
                (void)unused;
                for (const auto& [path, values] : _confirmedValues) {
                    if (path.compare(0, prefix.size(), prefix) != 0 || !values.count(format))
                        continue;
                    const auto held = _subscribers.find(path);
                    if (held == _subscribers.end() || !held->second.count(format))
                        drop.append(Pair(path, format));
                }
            }
        if (drop.empty())
            _busy = false;
        else
            UnsubscribeFromDevice(drop);
    } else {
        const Json::Value pairs = PairsToJson(request.pairs);
        LogLine(ABS_DEBUG, "ChangeSubscription: Re Subscribing to Device : " + _deviceId + " : " + ToLogText(pairs));
        ClientPtr client = request.client;
        const bool sent = SendToDevice(device, true, pairs, [this, client](const Json::Value& reply) {
            LogLine(ABS_INFO, "ChangeSubscription: @Subscribe from Device: " + _deviceId + " : " + ToLogText(reply));
            RegisterClients(reply, client);
            StoreAndNotify(reply);
            _busy = false;
        });
        if (!sent)
            _busy = false;
    }
    if (!_offlineRequests.empty())
        AddOfflineSubscriptions();
}

Json::Value ChangeSubscription::GetStatus() const
{
    Json::Value status;
    for (const auto& [path, formats] : _subscribers) {
        Json::Value item(Json::objectValue);
        item["path"] = path;
        item["formats"] = Json::Value(Json::arrayValue);
        for (const auto& [format, clients] : formats) {
            (void)clients;
            item["formats"].append(format);
        }
        status.append(item);
    }
    return status;
}

Json::Value ChangeSubscription::MakePublishEvent(const std::string& path, const std::string& format,
                                                 const Json::Value& value) const
{
    Json::Value published(Json::objectValue);
    published["format"] = format;
    published["path"] = path;
    published["value"] = value;
    Json::Value event(Json::objectValue);
    event["data"]["publish"].append(published);
    event["data"]["deviceid"] = _deviceId;
    event["status"] = 0;
    event["message"] = "Success";
    event["type"] = "deviceparameter";
    return event;
}

Json::Value ChangeSubscription::MakeInitialSubscriptionEvent(const Json::Value& publish,
                                                             const std::string& subscriptionType,
                                                             const std::string& deviceId, int32_t status,
                                                             const std::string& message)
{
    Json::Value event(Json::objectValue);
    event["data"]["publish"] = publish;
    event["data"]["deviceid"] = deviceId;
    event["data"]["subscriptiontype"] = subscriptionType;
    event["status"] = status;
    event["message"] = message;
    event["type"] = "initialsubscription";
    return event;
}

Json::Value ChangeSubscription::MakePathError(const std::string& error, int32_t code, const std::string& path,
                                              const std::string& format, const std::string& deviceId,
                                              const std::string& subscriptionType)
{
    Json::Value item(Json::objectValue);
    item["error"] = error;
    item["errorcode"] = code;
    item["deviceid"] = deviceId;
    item["path"] = path;
    item["format"] = format;
    item["subscriptiontype"] = subscriptionType;
    return item;
}

Json::Value ChangeSubscription::PairsToJson(const PairMap& pairs)
{
    Json::Value out(Json::arrayValue);
    for (const auto& [path, formats] : pairs)
        for (const auto& [format, unused] : formats) {
            (void)unused;
            out.append(Pair(path, format));
        }
    return out;
}

std::string ChangeSubscription::ToLogText(const Json::Value& entries)
{
    std::string text;
    for (const Json::Value& entry : entries) {
        text += "\tPath: " + StyledText(entry["path"]) + " Format : " + StyledText(entry["format"]);
        if (entry.isMember("value"))
            text += " Value: " + StyledText(entry["value"]);
    }
    return text;
}
