#include "subscriptions/SubscriptionManager.h"

#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "handlers/RequestedValues.h"
#include "subscriptions/ChangeSubscription.h"
#include "subscriptions/PollSubscription.h"
#include "subscriptions/SubscriptionSupport.h"

#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

const std::string kSubscribe = "subscribe";
const std::string kUnsubscribe = "unsubscribe";
const std::string kPrefix = "Subscription Manager: ";

// Fails with one warning: the first failed check of a request decides.
bool RefuseSubscriptions(const std::string& why)
{
    LogLine(ABS_WARNING, kPrefix + why);
    return false;
}

bool AllStrings(const Json::Value& array)
{
    for (const Json::Value& item : array)
        if (!item.isString())
            return false;
    return true;
}

// A JSON number with an integral value in the signed 32-bit range.
bool IsInt32(const Json::Value& value)
{
    if (!value.isNumeric() || value.isBool() || !value.isIntegral())
        return false;
    const double number = value.asDouble();
    return number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max();
}

} // namespace

// One subscribe or unsubscribe going through its devices slice by slice:
// the entry and the device next taken, and what the entry's (or, for an
// unsubscribe, the request's) devices have come to so far.
struct SubscriptionManager::Job {
    std::string requestId;
    std::shared_ptr<IClientConnection> client;
    std::string command;
    Json::Value subscriptions;
    Json::ArrayIndex entry = 0;
    Json::ArrayIndex next = 0;
    bool result = true;
    // The entry's error items not yet sent, and its devices refused at the
    // bounds.
    Json::Value errors{Json::arrayValue};
    std::size_t refused = 0;
    // An unsubscribe's items, for its one reply, and its devices that held
    // no subscription.
    Json::Value items{Json::arrayValue};
    std::size_t missing = 0;
    // Its client has gone: what is left is not done.
    bool stopped = false;
};

SubscriptionManager::SubscriptionManager()
{
    ConfigManager* config = ConfigManager::GetInstance();
    // A refused setting is named; its default serves.
    _maxPerClient = config->GetNumberSetting(MaxPerClient);
    _maxTotal = config->GetNumberSetting(MaxTotal);
    _deviceList = EngineDeviceList();
    InitPollTimer();
}

SubscriptionManager::~SubscriptionManager()
{
    // On the strand, so no tick or posted job of this manager runs meanwhile.
    RunOnGatewayStrand([this] {
        *_alive = false;
        for (const auto& [id, subscription] : _changeSubscriptions)
            subscription->Stop();
        for (const auto& [id, subscription] : _pollSubscriptions)
            subscription->DropAwaitedReplies();
        for (const auto& timer : _pollTimers)
            timer->cancel();
        if (_deviceList)
            for (const std::string& guid : _watched)
                _deviceList->RemoveDeviceNetStateCallbacks(guid);
    });
}

void SubscriptionManager::HandleRequest(const std::string& requestId, const Json::Value& request,
                                        const std::shared_ptr<IClientConnection>& connection)
{
    RunOnGatewayStrand([&] { Handle(requestId, request, connection); });
}

void SubscriptionManager::Handle(const std::string& requestId, const Json::Value& request,
                                 const std::shared_ptr<IClientConnection>& connection)
{
    _command = request.isObject() && request["command"].isString() ? request["command"].asString() : std::string();
    if (!ValidateRequest(request)) {
        SendStatus(18, "Invalid Subscription Data", _command, requestId);
        LogLine(ABS_WARNING, kPrefix + "Invalid request");
        return;
    }
    // Each device of an entry is asked for each of its paths.
    std::uint64_t asked = 0;
    for (const Json::Value& entry : request["data"]["subscriptions"]) {
        const Json::Value& paths =
            entry["subscriptiontype"].asString() == kPollType ? entry["request"]["path"] : entry["request"];
        asked += std::uint64_t{entry["deviceid"].size()} * paths.size();
    }
    std::uint64_t bound = 0;
    if (!WithinRequestedValues(asked, bound)) {
        SendStatus(18, TooManyValuesReply(bound), _command, requestId);
        LogLine(ABS_WARNING, kPrefix + TooManyValuesText(_command, asked, bound));
        return;
    }
    auto job = std::make_shared<Job>();
    job->requestId = requestId;
    job->client = connection;
    job->command = _command;
    job->subscriptions = request["data"]["subscriptions"];
    // Answered at once; the request holds the next one back until its last
    // device is done.
    if (_command == kSubscribe)
        SendInterimResponse(requestId, ResultReply(_command, 0, "Processing", Json::Value(Json::objectValue)));
    _job = job;
    Continue(job);
}

void SubscriptionManager::Continue(const std::shared_ptr<Job>& job)
{
    while (!job->stopped && RunSlice(*job)) {
        std::weak_ptr<bool> alive = _alive;
        try {
            // Behind what the loop holds now: other clients' requests.
            boost::asio::post(GetGatewayStrand(), [this, alive, job] {
                const std::shared_ptr<bool> live = alive.lock();
                if (live && *live)
                    Continue(job);
            });
            return;
        } catch (const std::logic_error&) {
            // No loop (a host of its own): the slices go one after the other.
        }
    }
    _job.reset();
    if (job->stopped) {
        ProcessNextRequest(job->requestId);
        return;
    }
    if (job->command == kSubscribe) {
        LogLine(ABS_DEBUG, std::string("Processing Subscription List status:") + (job->result ? "1" : "0"));
        ProcessNextRequest(job->requestId);
        return;
    }
    if (job->missing > MissingLines)
        LogLine(ABS_WARNING, kPrefix + std::to_string(job->missing - MissingLines) +
                                 " more devices had no subscription to remove");
    Json::Value data;
    if (!job->result || !job->items.empty())
        data["subscriptions"] = std::move(job->items);
    if (job->result)
        SendResult(job->command, 0, "Success", std::move(data), job->requestId);
    else
        SendResult(job->command, 19, "Unsubscribe Request Failed", std::move(data), job->requestId);
}

bool SubscriptionManager::RunSlice(Job& job)
{
    _client = job.client;
    _command = job.command;
    _requestId = job.requestId;
    const bool subscribe = job.command == kSubscribe;
    std::size_t left = SliceDevices;
    while (job.entry < job.subscriptions.size()) {
        const Json::Value& entry = job.subscriptions[job.entry];
        const Json::ArrayIndex devices = entry["deviceid"].size();
        const bool poll = entry["subscriptiontype"].asString() == kPollType;
        if (devices == 0) {
            LogLine(ABS_WARNING, kPrefix + "Valid Device list is missing in request");
            job.result = job.result && subscribe;
            ++job.entry;
            continue;
        }
        if (left == 0)
            return true;
        const Json::ArrayIndex end = job.next + static_cast<Json::ArrayIndex>(std::min<std::size_t>(left, devices - job.next));
        left -= end - job.next;
        if (subscribe && poll)
            job.result = SubscribePoll(entry, job, end) && job.result;
        else if (subscribe)
            job.result = SubscribeOnChange(entry, job, end) && job.result;
        else if (poll)
            job.result = UnsubscribePoll(entry, job, end) && job.result;
        else
            job.result = UnsubscribeOnChange(entry, job, end) && job.result;
        job.next = end;
        // An entry of more devices than a slice sends its errors slice by
        // slice: no one message of ninety thousand items.
        if (subscribe)
            job.result = SendSubscribeErrors(job, poll ? kPollType : kOnChangeType, end == devices) && job.result;
        if (end < devices)
            continue;
        ++job.entry;
        job.next = 0;
    }
    return false;
}

bool SubscriptionManager::ValidateRequest(const Json::Value& request) const
{
    if (_command != kSubscribe && _command != kUnsubscribe)
        return RefuseSubscriptions("Invalid request type");
    const Json::Value& data = request["data"];
    if (!data.isObject())
        return RefuseSubscriptions("Invalid data");
    const Json::Value& subscriptions = data["subscriptions"];
    if (!subscriptions.isArray())
        return RefuseSubscriptions("subscriptions are not array");
    for (const Json::Value& entry : subscriptions) {
        if (!entry.isObject() || !entry["subscriptiontype"].isString())
            return RefuseSubscriptions("Invalid Subscription object inside subscriptions key");
        const std::string type = entry["subscriptiontype"].asString();
        if (type == kPollType) {
            if (!ValidatePollEntry(entry))
                return false;
        } else if (type == kOnChangeType) {
            if (!ValidateOnChangeEntry(entry))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool SubscriptionManager::ValidateOnChangeEntry(const Json::Value& entry) const
{
    const Json::Value& ids = entry["deviceid"];
    const Json::Value& request = entry["request"];
    if (!ids.isArray() || !request.isArray())
        return RefuseSubscriptions("device id or request is not array");
    if (!AllStrings(ids))
        return RefuseSubscriptions("device id item is not string");
    if (request.empty())
        return RefuseSubscriptions("there is no path to subscribe for");
    for (const Json::Value& item : request)
        if (!item.isObject() || !item["path"].isString() || !item["format"].isString())
            return RefuseSubscriptions("invalid request, format or path");
    return true;
}

bool SubscriptionManager::ValidatePollEntry(const Json::Value& entry) const
{
    const Json::Value& ids = entry["deviceid"];
    const Json::Value& request = entry["request"];
    if (!ids.isArray() || !request.isObject())
        return RefuseSubscriptions("Invalid device ID or request");
    if (_command == kSubscribe) {
        if (!entry["format"].isString())
            return RefuseSubscriptions("Invalid format");
        if (!IsInt32(entry["interval"]))
            return RefuseSubscriptions("Invalid Poll interval");
    }
    if (!AllStrings(ids))
        return RefuseSubscriptions("Device id is not string");
    const Json::Value& paths = request["path"];
    if (!paths.isArray())
        return RefuseSubscriptions("request->Path should be array");
    if (paths.empty())
        return RefuseSubscriptions("there is no path to subscribe for");
    if (!AllStrings(paths))
        return RefuseSubscriptions("Path item should be string");
    return true;
}

bool SubscriptionManager::IsDeviceOnline(const std::string& deviceId) const
{
    return FindOnlineDevice(deviceId) != nullptr;
}

template <class Subscription, class Make, class Act>
bool SubscriptionManager::SubscribeEach(const Json::Value& entry, const std::string& kind, const std::string& label,
                                        std::map<std::string, std::shared_ptr<Subscription>>& objects,
                                        std::set<std::string> ClientDevices::*indexed, Make make, Act act, Job& job,
                                        Json::ArrayIndex end)
{
    Json::Value& errors = job.errors;
    std::size_t& refused = job.refused;
    bool result = true;
    std::set<std::string>& clientDevices = _clientDevices[_client.get()].*indexed;
    const Json::Value& ids = entry["deviceid"];
    for (Json::ArrayIndex i = job.next; i < end; ++i) {
        const std::string id = ids[i].asString();
        if (!IsValidGuid(id)) {
            errors.append(MakeSubscriptionError("Invalid device id", 29, id, kind));
            continue;
        }
        LogLine(ABS_DEBUG, kPrefix + label + " Subscription request for device id:" + id);
        auto found = objects.find(id);
        const bool made = found == objects.end();
        // Each subscription holds memory until its device comes, which may
        // be never: a client, and all of them, may hold only so many.
        const bool newForClient = !clientDevices.count(id);
        if ((newForClient && clientDevices.size() >= _maxPerClient) ||
            (made && _changeSubscriptions.size() + _pollSubscriptions.size() >= _maxTotal)) {
            errors.append(MakeSubscriptionError("Subscription limit reached", 18, id, kind));
            ++refused;
            continue;
        }
        clientDevices.insert(id);
        if (made) {
            LogLine(ABS_DEBUG, kPrefix + "Device not found in existing " + kind + " records,device id:" + id);
            found = objects.emplace(id, make(id)).first;
            WatchDevice(id);
        } else {
            LogLine(ABS_DEBUG, kPrefix + "Found device in existing " + kind + " records,device id:" + id);
        }
        result = act(*found->second, IsDeviceOnline(id), made) && result;
    }
    return result;
}

bool SubscriptionManager::SendSubscribeErrors(Job& job, const std::string& kind, bool entryDone)
{
    // One line for the entry: a flood of ids must not flood the log.
    if (entryDone && job.refused > 0)
        LogLine(ABS_WARNING, kPrefix + "Subscription limit reached, " + std::to_string(job.refused) + " " + kind +
                                 " devices refused");
    if (entryDone)
        job.refused = 0;
    if (job.errors.empty() || (!entryDone && job.errors.size() < SliceDevices))
        return job.errors.empty();
    Json::Value message(Json::objectValue);
    message["data"]["subscriptions"] = std::move(job.errors);
    job.errors = Json::Value(Json::arrayValue);
    message["status"] = 18;
    message["message"] = "subscription failed for some/all devices";
    message["type"] = _command;
    if (_client)
        _client->Send(message);
    return false;
}

bool SubscriptionManager::SubscribeOnChange(const Json::Value& entry, Job& job, Json::ArrayIndex end)
{
    return SubscribeEach(
        entry, kOnChangeType, "Onchange", _changeSubscriptions, &ClientDevices::onChange,
        [this](const std::string& id) { return std::make_shared<ChangeSubscription>(id, _deviceList, _alive); },
        [&](ChangeSubscription& subscription, bool online, bool) {
            if (online)
                return subscription.Subscribe(entry, _client);
            subscription.SaveOfflineSubscribe(entry["request"], _client);
            return true;
        },
        job, end);
}

bool SubscriptionManager::SubscribePoll(const Json::Value& entry, Job& job, Json::ArrayIndex end)
{
    return SubscribeEach(
        entry, kPollType, "poll", _pollSubscriptions, &ClientDevices::poll,
        [](const std::string& id) { return std::make_shared<PollSubscription>(id); },
        [&](PollSubscription& subscription, bool online, bool made) {
            if (!online) {
                subscription.SaveOfflineSubscribe(entry, _client);
                return true;
            }
            if (made)
                subscription.RegisterCallBacks();
            return subscription.CreateSubscription(entry, _client, true);
        },
        job, end);
}

template <class Subscription, class Act>
bool SubscriptionManager::UnsubscribeEach(const Json::Value& entry, const std::string& kind,
                                          std::map<std::string, std::shared_ptr<Subscription>>& objects,
                                          std::set<std::string> ClientDevices::*indexed, Json::Value& items,
                                          Act act, Json::ArrayIndex from, Json::ArrayIndex end,
                                          std::size_t& missing)
{
    bool result = true;
    const Json::Value& ids = entry["deviceid"];
    for (Json::ArrayIndex i = from; i < end; ++i) {
        const std::string id = ids[i].asString();
        if (!IsValidGuid(id)) {
            items.append(MakeSubscriptionError("Invalid device id", 29, id, kind));
            result = false;
            continue;
        }
        const auto found = objects.find(id);
        if (found == objects.end()) {
            if (++missing <= MissingLines)
                LogLine(ABS_WARNING, kPrefix + kind + " data does not exists for device :" + id);
            items.append(MakeSubscriptionError("Device/Parameter Subscription not found", 4, id, kind));
            result = false;
            continue;
        }
        LogLine(ABS_DEBUG, kPrefix + kind + " data found for device :" + id);
        // Held here: the object may leave the map.
        const std::shared_ptr<Subscription> subscription = found->second;
        bool drop = false;
        result = act(*subscription, IsDeviceOnline(id), drop) && result;
        if (drop) {
            objects.erase(found);
            Unindex(indexed, id);
        }
    }
    return result;
}

void SubscriptionManager::Unindex(std::set<std::string> ClientDevices::*indexed, const std::string& id)
{
    for (auto& [client, devices] : _clientDevices)
        (devices.*indexed).erase(id);
}

bool SubscriptionManager::UnsubscribeOnChange(const Json::Value& entry, Job& job, Json::ArrayIndex end)
{
    Json::Value& items = job.items;
    return UnsubscribeEach(entry, kOnChangeType, _changeSubscriptions, &ClientDevices::onChange, items,
                           [&](ChangeSubscription& subscription, bool online, bool& drop) {
                               const bool reportMissing = !subscription.HasOfflineRequests();
                               const bool done = subscription.Unsubscribe(entry["request"], _client, items, reportMissing);
                               if (!online && subscription.HasOfflineRequests())
                                   subscription.SaveOfflineUnsubscribe(entry["request"], _client, items);
                               else
                                   drop = !subscription.IsActive();
                               return done;
                           },
                           job.next, end, job.missing);
}

bool SubscriptionManager::UnsubscribePoll(const Json::Value& entry, Job& job, Json::ArrayIndex end)
{
    Json::Value& items = job.items;
    return UnsubscribeEach(entry, kPollType, _pollSubscriptions, &ClientDevices::poll, items,
                           [&](PollSubscription& subscription, bool online, bool& drop) {
                               if (!online && subscription.HasOfflineRequests()) {
                                   subscription.SaveOfflineUnsubscribe(entry, _client);
                                   return true;
                               }
                               const bool done = subscription.Unsubscribe(entry, _client, items);
                               drop = !subscription.HasSubscriptions();
                               return done;
                           },
                           job.next, end, job.missing);
}

void SubscriptionManager::InitPollTimer()
{
    PollConfig config;
    bool haveLoop = true;
    try {
        GetGatewayIoContext();
    } catch (const std::logic_error&) {
        // Made before the library was started: it works without ticks.
        haveLoop = false;
    }
    if (!haveLoop || !ConfigManager::GetInstance()->GetPollConfig(config)) {
        LogLine(ABS_CRITICAL, kPrefix + "Unable to initialize Poll Timer. ");
        return;
    }
    for (const int32_t interval : config.intervals) {
        LogLine(ABS_INFO, kPrefix + "Initializing Poll Timer : " + std::to_string(interval));
        auto timer = std::make_shared<Timer>(GetGatewayIoContext());
        _pollTimers.push_back(timer);
        // The first tick would find no poll object yet: it comes one period on.
        timer->expires_after(std::chrono::milliseconds(interval));
        WaitPollTimer(timer, interval);
    }
}

void SubscriptionManager::ArmPollTimer(const std::shared_ptr<Timer>& timer, int32_t interval)
{
    for (const auto& [id, subscription] : _pollSubscriptions)
        subscription->OnPollTimer(interval);
    // The next tick is one period after the previous one was due, so the
    // period does not grow by the time the polls take.
    const auto due = timer->expiry() + std::chrono::milliseconds(interval);
    const auto now = Timer::clock_type::now();
    timer->expires_at(due > now ? due : now + std::chrono::milliseconds(interval));
    WaitPollTimer(timer, interval);
}

void SubscriptionManager::WaitPollTimer(const std::shared_ptr<Timer>& timer, int32_t interval)
{
    std::weak_ptr<bool> alive = _alive;
    timer->async_wait(boost::asio::bind_executor(
        GetGatewayStrand(), [this, alive, timer, interval](const boost::system::error_code& error) {
            const std::shared_ptr<bool> live = alive.lock();
            if (!live || !*live)
                return;
            if (error) {
                LogLine(ABS_INFO, "Timer " + std::to_string(interval) + "Stopped : " + error.message());
                return;
            }
            ArmPollTimer(timer, interval);
        }));
}

void SubscriptionManager::WatchDevice(const std::string& deviceId)
{
    const std::string guid = EngineGuidText(deviceId);
    if (!_deviceList || guid.empty() || !_watched.insert(guid).second)
        return;
    std::weak_ptr<bool> alive = _alive;
    _deviceList->AddDeviceNetStateCallback(
        guid, [this, alive](std::shared_ptr<Quintrel::IDevice> device, Quintrel::DeviceNetState state,
                            Quintrel::DeviceNetState) {
            const std::shared_ptr<bool> live = alive.lock();
            if (live && *live)
                OnDeviceNetState(device, state);
        });
}

void SubscriptionManager::OnDeviceNetState(const std::shared_ptr<Quintrel::IDevice>& device,
                                           Quintrel::DeviceNetState state)
{
    if (state != Quintrel::DeviceNetState::Connected || !device)
        return;
    const std::string guid = device->GetDeviceInfo().guid;
    std::weak_ptr<bool> alive = _alive;
    PostToStrand([this, alive, guid] {
        const std::shared_ptr<bool> live = alive.lock();
        if (live && *live)
            OnDeviceConnected(guid);
    });
}

void SubscriptionManager::OnDeviceConnected(const std::string& guid)
{
    for (const auto& [id, subscription] : _changeSubscriptions)
        if (EngineGuidText(id) == guid)
            subscription->Resubscribe();
    for (const auto& [id, subscription] : _pollSubscriptions)
        if (EngineGuidText(id) == guid)
            subscription->Resubscribe();
}

void SubscriptionManager::OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection)
{
    RunOnGatewayStrand([&] {
        LogLine(ABS_DEBUG, kPrefix + "Client Disconnected");
        // A request of the client still going through its devices stops.
        if (_job && _job->client == connection)
            _job->stopped = true;
        const auto indexed = _clientDevices.find(connection.get());
        if (indexed == _clientDevices.end())
            return;
        const ClientDevices devices = std::move(indexed->second);
        _clientDevices.erase(indexed);
        // Only the devices the client subscribed to; what then holds
        // nothing (a device never seen, most often) goes.
        for (const std::string& id : devices.onChange) {
            const auto found = _changeSubscriptions.find(id);
            if (found == _changeSubscriptions.end())
                continue;
            const std::shared_ptr<ChangeSubscription> subscription = found->second;
            subscription->OnClientDisconnected(connection);
            if (!subscription->IsActive() && !subscription->HasOfflineRequests()) {
                _changeSubscriptions.erase(found);
                Unindex(&ClientDevices::onChange, id);
            }
        }
        for (const std::string& id : devices.poll) {
            const auto found = _pollSubscriptions.find(id);
            if (found == _pollSubscriptions.end())
                continue;
            const std::shared_ptr<PollSubscription> subscription = found->second;
            subscription->OnClientDisconnected(connection);
            if (!subscription->HasSubscriptions() && !subscription->HasOfflineRequests()) {
                _pollSubscriptions.erase(found);
                Unindex(&ClientDevices::poll, id);
            }
        }
    });
}

bool SubscriptionManager::KeepsStateFor(const std::shared_ptr<IClientConnection>& connection)
{
    bool keeps = false;
    RunOnGatewayStrand([&] { keeps = _clientDevices.count(connection.get()) > 0; });
    return keeps;
}

Json::Value SubscriptionManager::GetStatus(const Json::Value& argument)
{
    Json::Value status;
    RunOnGatewayStrand([&] {
        const std::string kind = argument.isString() ? argument.asString() : std::string();
        if (kind == kPollType) {
            for (const auto& [id, subscription] : _pollSubscriptions) {
                Json::Value item(Json::objectValue);
                item["deviceid"] = id;
                item["subscriptions"] = subscription->GetStatus();
                status.append(item);
            }
        } else if (kind == kOnChangeType) {
            for (const auto& [id, subscription] : _changeSubscriptions) {
                Json::Value item(Json::objectValue);
                item["deviceid"] = id;
                item["subscriptions"] = subscription->GetStatus();
                status.append(item);
            }
        } else {
            status["error"] = "Invalid param";
        }
    });
    return status;
}
