#include "subscriptions/PollSubscription.h"

#include "core/ConfigManager.h"
#include "core/GatewayUtils.h"
#include "subscriptions/ChangeSubscription.h"
#include "subscriptions/SubscriptionSupport.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"

#include <json/writer.h>

#include <algorithm>
#include <utility>

namespace {


bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<std::string> PathsOf(const Json::Value& entry)
{
    std::vector<std::string> paths;
    for (const Json::Value& path : entry["request"]["path"])
        paths.push_back(path.isString() ? path.asString() : std::string());
    return paths;
}

std::string FormatOf(const Json::Value& entry)
{
    return entry["format"].isString() ? entry["format"].asString() : std::string();
}

} // namespace

void Poll::MarkDirty()
{
    if (dirty) {
        LogLine(ABS_DEBUG, "PollSubscription: Poll is already dirty");
        return;
    }
    pendingPaths = paths;
    dirty = true;
}

void Poll::MarkClean()
{
    if (!dirty) {
        LogLine(ABS_DEBUG, "PollSubscription: Poll is already clean");
        return;
    }
    paths = pendingPaths;
    dirty = false;
}

void Poll::RemovePendingPath(const std::string& path)
{
    const auto found = std::find(pendingPaths.begin(), pendingPaths.end(), path);
    if (found != pendingPaths.end())
        pendingPaths.erase(found);
}

void Poll::Rollback()
{
    pendingPaths = paths;
    dirty = false;
    mismatchReported = false;
}

PollSubscription::PollSubscription(const std::string& deviceId) : _deviceId(deviceId)
{
    PollConfig config;
    if (ConfigManager::GetInstance()->GetPollConfig(config))
        _intervals = config.intervals;
    if (_intervals.empty())
        LogLine(ABS_CRITICAL, "PollSubscription: Unable to initialize Poll Timer. ");
}

PollSubscription::~PollSubscription()
{
    DropAwaitedReplies();
}

void PollSubscription::DropAwaitedReplies()
{
    for (PendingQueue* queue : {&_awaitedSubscribes, &_awaitedUnsubscribes}) {
        for (const auto& pending : *queue)
            if (pending->watch)
                pending->watch->cancel();
        queue->clear();
    }
}

int32_t PollSubscription::ChooseInterval(const std::vector<int32_t>& intervals, int32_t requested)
{
    if (intervals.empty())
        return -1;
    int64_t chosen = intervals.front();
    const int64_t r = requested;
    for (const int32_t m : intervals) {
        if (m < r) {
            chosen = m;
            continue;
        }
        if (m - r < r - chosen)
            chosen = m;
        return static_cast<int32_t>(chosen);
    }
    return intervals.back();
}

void PollSubscription::Retry(const char* what, std::function<void(PollSubscription&)> operation)
{
    LogLine(ABS_DEBUG, "PollSubscription: Another request in progress, Wait for completion");
    std::shared_ptr<PollSubscription> self = shared_from_this();
    const std::string text = what;
    StartStrandTimer(kSubscriptionRetryMs, [self, text, operation = std::move(operation)] {
        LogLine(ABS_DEBUG, "PollSubscription: Processing " + text + " request.");
        operation(*self);
    });
}

void PollSubscription::RegisterCallBacks()
{
    Quintrel::IDeviceList* list = EngineDeviceList();
    std::shared_ptr<Quintrel::IDevice> device = list ? list->FindDeviceByGuid(_deviceId) : nullptr;
    if (!device) {
        LogLine(ABS_WARNING, "PollSubscription: Online Device not found :" + _deviceId);
        return;
    }
    std::weak_ptr<PollSubscription> weak = weak_from_this();
    device->SetPollCallback([weak](const char* name, const Json::Value& values) {
        if (!name)
            return;
        PostToStrand([weak, name = std::string(name), values] {
            std::shared_ptr<PollSubscription> self = weak.lock();
            if (!self)
                return;
            const auto poll = self->_polls.find(name);
            if (poll != self->_polls.end())
                self->OnPollResponse(poll->second, values);
        });
    });
    device->SetSubscribePollCallback([weak](const char* name, bool ok, const std::string& error, const Json::Value& values) {
        LogLine(ABS_DEBUG, "Subscribepoll:");
        LogLine(ABS_DEBUG, std::string("status:") + (ok ? "1" : "0"));
        if (ok) {
            LogLine(ABS_DEBUG, std::string("pollname:") + (name ? name : ""));
            LogLine(ABS_DEBUG, "target values:" + StyledText(values));
        } else {
            LogLine(ABS_WARNING, "Error: " + error);
        }
        PostToStrand([weak, ok, error] {
            if (std::shared_ptr<PollSubscription> self = weak.lock())
                self->Complete(self->_awaitedSubscribes, ok, error);
        });
    });
    device->SetUnsubscribePollCallback([weak](bool ok, const std::string& error) {
        PostToStrand([weak, ok, error] {
            if (std::shared_ptr<PollSubscription> self = weak.lock())
                self->Complete(self->_awaitedUnsubscribes, ok, error);
        });
    });
}

std::shared_ptr<PollSubscription::Pending> PollSubscription::Await(PendingQueue& queue, Completion completion)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    std::weak_ptr<PollSubscription> weak = weak_from_this();
    pending->watch = StartStrandTimer(kSubscribeReplyPatienceMs, [weak, pending] {
        if (pending->done || !weak.lock())
            return;
        // Stays queued: the reply, should it come late, is matched to it
        // and dropped.
        pending->done = true;
        pending->completion(false, "request timed out");
    });
    queue.push_back(pending);
    return pending;
}

void PollSubscription::Complete(PendingQueue& queue, bool ok, const std::string& error)
{
    if (queue.empty()) {
        LogLine(ABS_DEBUG, "PollSubscription: reply without a request from device " + _deviceId);
        return;
    }
    std::shared_ptr<Pending> pending = queue.front();
    queue.pop_front();
    if (pending->done) {
        LogLine(ABS_DEBUG, "PollSubscription: late reply dropped for device " + _deviceId);
        return;
    }
    pending->done = true;
    pending->watch->cancel();
    pending->completion(ok, error);
}

void PollSubscription::SendSubscribePoll(const std::shared_ptr<Poll>& poll, Completion completion)
{
    SendToDevice(_awaitedSubscribes, std::move(completion), [poll](Quintrel::IDevice& device) {
        return device.SubscribePoll(poll->name.c_str(), poll->pendingPaths, poll->format.c_str());
    });
}

void PollSubscription::SendUnsubscribePoll(const std::string& name, Completion completion)
{
    SendToDevice(_awaitedUnsubscribes, std::move(completion),
                 [name](Quintrel::IDevice& device) { return device.UnsubscribePoll(name.c_str()); });
}

void PollSubscription::SendToDevice(PendingQueue& queue, Completion completion,
                                    const std::function<bool(Quintrel::IDevice&)>& send)
{
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(_deviceId);
    if (!device) {
        LogLine(ABS_WARNING, "PollSubscription: Online Device not found :" + _deviceId);
        PostToStrand([completion] { completion(false, "Online device not found."); });
        return;
    }
    std::shared_ptr<Pending> pending = Await(queue, std::move(completion));
    if (!send(*device)) {
        queue.pop_back();
        pending->done = true;
        pending->watch->cancel();
        PostToStrand([pending] { pending->completion(false, "Online device not found."); });
    }
}

void PollSubscription::SendError(const ClientPtr& client, const std::string& error)
{
    if (client)
        client->Send(MakeSubscriptionError(error, 18, _deviceId, kPollType));
}

bool PollSubscription::Holds(const Poll& poll, const ClientPtr& client, const std::string& format,
                             const std::string& path) const
{
    return poll.client == client && (format.empty() || poll.format == format) && Contains(poll.paths, path);
}

std::shared_ptr<Poll> PollSubscription::FindHolder(const ClientPtr& client, const std::string& format,
                                                  const std::string& path) const
{
    for (const auto& [name, poll] : _polls)
        if (Holds(*poll, client, format, path))
            return poll;
    return nullptr;
}

bool PollSubscription::CreateSubscription(const Json::Value& entry, const ClientPtr& client, bool reply)
{
    if (_intervals.empty()) {
        LogLine(ABS_CRITICAL, "PollSubscription: Invalid Poll Config. Failed to process Request ");
        _replaying = false;
        return false;
    }
    if (_busy) {
        Retry("CreateSubscription",
              [entry, client, reply](PollSubscription& self) { self.CreateSubscription(entry, client, reply); });
        return true;
    }
    _busy = true;
    if (!FindOnlineDevice(_deviceId)) {
        LogLine(ABS_INFO, "PollSubscription: Device is not online" + _deviceId);
        if (reply)
            SendError(client, "Online device not found");
        _busy = _replaying = false;
        return true;
    }
    ProcessSubscription(entry, client, reply);
    return true;
}

void PollSubscription::ProcessSubscription(const Json::Value& entry, const ClientPtr& client, bool reply)
{
    const std::string format = FormatOf(entry);
    int32_t chosen = -1;
    try {
        chosen = ChooseInterval(_intervals, entry["interval"].asInt());
    } catch (const std::exception& e) {
        // No timer ticks -1: the paths are placed but never read.
        LogLine(ABS_ERROR, std::string("Exception on Json Int conversion ") + e.what());
    }
    LogLine(ABS_INFO, "PollSubscription:  request for device :" + _deviceId + " format:" + format +
                      " And interval :" + std::to_string(chosen) + " for paths");
    std::vector<std::string> fresh;
    for (const std::string& path : PathsOf(entry)) {
        const std::shared_ptr<Poll> holder = FindHolder(client, format, path);
        if (holder) {
            LogLine(ABS_INFO, "PollSubscription: " + path + ": Found in existing records for same client with interval : " +
                              std::to_string(holder->interval));
            if (holder->interval == chosen) {
                LogLine(ABS_INFO, "PollSubscription: Interval is equal to current interval, No action needed for path:" +
                                  path);
                continue;
            }
            holder->MarkDirty();
            holder->RemovePendingPath(path);
            LogLine(ABS_INFO, "PollSubscription: Interval is greater than current interval. Remove path:" + path +
                              " from existing Record with Poll Name:" + holder->name);
        }
        LogLine(ABS_INFO, "PollSubscription: " + path + ": Added for new subscription");
        fresh.push_back(path);
    }
    if (fresh.empty()) {
        LogLine(ABS_INFO, "PollSubscription: All requests are already present in subscription. No action needed");
        _busy = _replaying = false;
        return;
    }
    bool created = false;
    std::shared_ptr<Poll> poll = FindOrCreatePoll(client, format, chosen, created);
    if (!created) {
        poll->MarkDirty();
        poll->pendingPaths.insert(poll->pendingPaths.end(), fresh.begin(), fresh.end());
        ExtendPoll(poll);
        _replaying = false;
        return;
    }
    poll->pendingPaths.insert(poll->pendingPaths.end(), fresh.begin(), fresh.end());
    std::shared_ptr<PollSubscription> self = shared_from_this();
    SendSubscribePoll(poll, [self, poll, reply](bool ok, const std::string& error) {
        if (!ok) {
            self->RollbackAll();
            self->_busy = self->_replaying = false;
            LogLine(ABS_INFO, "PollSubscription: Poll subscribe failed with error: " + error);
            if (reply)
                self->SendError(poll->client, error);
            return;
        }
        poll->MarkClean();
        self->_polls[poll->name] = poll;
        self->_pollsByInterval.emplace(poll->interval, poll->name);
        self->ApplyDirtyPolls([self] { self->_busy = self->_replaying = false; });
        self->FirstReading(poll);
    });
}

std::shared_ptr<Poll> PollSubscription::FindOrCreatePoll(const ClientPtr& client, const std::string& format,
                                                         int32_t interval, bool& created)
{
    const std::string what = "PollSubscription: Poll with format:" + format + " and interval:" +
                             std::to_string(interval) + " For current client ";
    for (const auto& [name, poll] : _polls)
        if (poll->client == client && poll->format == format && poll->interval == interval) {
            LogLine(ABS_INFO, what + "already exist. pollName:" + name);
            LogLine(ABS_INFO, "PollSubscription: Adding path to existing poll : " + name);
            created = false;
            return poll;
        }
    LogLine(ABS_INFO, what + "is not available, Creating new Poll");
    auto poll = std::make_shared<Poll>();
    poll->name = GenerateUuid();
    poll->client = client;
    poll->format = format;
    poll->interval = interval;
    LogLine(ABS_INFO, "PollSubscription: Creating new poll :" + poll->name + " format:" + format + " for device :" +
                      _deviceId);
    created = true;
    return poll;
}

void PollSubscription::FirstReading(const std::shared_ptr<Poll>& poll)
{
    if (std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(_deviceId))
        device->Poll(poll->name.c_str());
}

void PollSubscription::RollbackAll()
{
    for (const auto& [name, poll] : _polls)
        poll->Rollback();
}

void PollSubscription::ExtendPoll(const std::shared_ptr<Poll>& poll)
{
    LogLine(ABS_INFO, "PollSubscription: Unsubscribe and Resubscribe with Added paths for Poll Name :" + poll->name);
    std::shared_ptr<PollSubscription> self = shared_from_this();
    SendUnsubscribePoll(poll->name, [self, poll](bool ok, const std::string& error) {
        if (!ok)
            LogLine(ABS_WARNING, "Unsubscribe Failed with error: " + error);
        self->SendSubscribePoll(poll, [self, poll](bool ok, const std::string& error) {
            if (ok) {
                poll->MarkClean();
                self->ApplyDirtyPolls([self] { self->_busy = false; });
                self->FirstReading(poll);
                return;
            }
            self->RollbackAll();
            self->ResubscribePoll(poll, [self] { self->_busy = false; });
            self->SendError(poll->client, error);
        });
    });
}

void PollSubscription::ApplyDirtyPolls(std::function<void()> finalStep)
{
    for (const auto& [name, poll] : _polls)
        if (poll->dirty) {
            std::shared_ptr<PollSubscription> self = shared_from_this();
            UpdatePoll(poll, [self, finalStep] { self->ApplyDirtyPolls(finalStep); });
            return;
        }
    if (finalStep)
        finalStep();
}

void PollSubscription::UpdatePoll(const std::shared_ptr<Poll>& poll, std::function<void()> next)
{
    LogLine(ABS_INFO, "PollSubscription: Unsubscribe and Resubscribe with Updated paths for Poll Name :" + poll->name);
    std::shared_ptr<PollSubscription> self = shared_from_this();
    SendUnsubscribePoll(poll->name, [self, poll, next](bool ok, const std::string& error) {
        if (!ok)
            LogLine(ABS_WARNING, "PollSubscription: Unsubscribe Failed with error: " + error);
        if (poll->pendingPaths.empty()) {
            LogLine(ABS_INFO, "PollSubscription: Path is empty. Ignoring resubscription for Poll Name:" + poll->name);
            self->RemovePoll(poll);
            next();
            return;
        }
        self->ResubscribePoll(poll, next);
    });
}

void PollSubscription::ResubscribePoll(const std::shared_ptr<Poll>& poll, std::function<void()> next)
{
    std::shared_ptr<PollSubscription> self = shared_from_this();
    SendSubscribePoll(poll, [self, poll, next](bool ok, const std::string& error) {
        poll->MarkClean();
        if (ok)
            self->FirstReading(poll);
        else
            LogLine(ABS_CRITICAL, "PollSubscription: Resubscribe to existing subscription failed with error: " + error);
        next();
    });
}

void PollSubscription::RemovePoll(const std::shared_ptr<Poll>& poll)
{
    for (auto it = _pollsByInterval.lower_bound(poll->interval);
         it != _pollsByInterval.end() && it->first == poll->interval; ++it)
        if (it->second == poll->name) {
            _pollsByInterval.erase(it);
            break;
        }
    _polls.erase(poll->name);
}

bool PollSubscription::Unsubscribe(const Json::Value& entry, const ClientPtr& client, Json::Value& errors)
{
    const std::string format = FormatOf(entry);
    LogLine(ABS_INFO, "PollSubscription: Unsubscribe request for device :" + _deviceId + " format:" + format +
                      " for paths");
    bool result = true;
    std::vector<std::string> kept;
    for (const std::string& path : PathsOf(entry)) {
        const std::shared_ptr<Poll> holder = FindHolder(client, format, path);
        if (holder) {
            LogLine(ABS_INFO, "PollSubscription: " + path + ": Found in existing records for same client with interval : " +
                              std::to_string(holder->interval));
            kept.push_back(path);
        } else {
            result = false;
            errors.append(ChangeSubscription::MakePathError("Device/Parameter Subscription not found", 4, path, format,
                                                            _deviceId, kPollType));
        }
    }
    ProcessUnSubscription(kept, format, client);
    return result;
}

void PollSubscription::ProcessUnSubscription(const std::vector<std::string>& paths, const std::string& format,
                                             const ClientPtr& client)
{
    if (_busy) {
        Retry("ProcessUnSubscription",
              [paths, format, client](PollSubscription& self) { self.ProcessUnSubscription(paths, format, client); });
        return;
    }
    _busy = true;
    LogLine(ABS_INFO, "PollSubscription: Processing Unsubscribe requests");
    for (const std::string& path : paths)
        for (const auto& [name, poll] : _polls)
            if (Holds(*poll, client, format, path)) {
                poll->MarkDirty();
                poll->RemovePendingPath(path);
                LogLine(ABS_INFO, "PollSubscription: Remove path:" + path + " from existing Record with Poll Name:" + name);
            }
    std::shared_ptr<PollSubscription> self = shared_from_this();
    ApplyDirtyPolls([self] { self->_busy = self->_replaying = false; });
}

void PollSubscription::OnClientDisconnected(const ClientPtr& client)
{
    // What it asked for while the device was away is not for anyone now.
    std::erase_if(_offlineRequests, [&client](const OfflineRequest& request) { return request.client == client; });
    if (_busy) {
        Retry("OnClientDisconnected", [client](PollSubscription& self) { self.OnClientDisconnected(client); });
        return;
    }
    _busy = true;
    LogLine(ABS_INFO, "PollSubscription: Clearing Poll Subscriptions on client disconnection ");
    for (const auto& [name, poll] : _polls)
        if (poll->client == client) {
            poll->MarkDirty();
            poll->pendingPaths.clear();
        }
    std::shared_ptr<PollSubscription> self = shared_from_this();
    ApplyDirtyPolls([self] { self->_busy = false; });
}

bool PollSubscription::Resubscribe()
{
    if (_busy) {
        Retry("Resubscribe", [](PollSubscription& self) { self.Resubscribe(); });
        return true;
    }
    _busy = true;
    // Replies the old connection still owed never come.
    DropAwaitedReplies();
    RegisterCallBacks();
    LogLine(ABS_INFO, "PollSubscription: Resubscribing on device reconnection for device : " + _deviceId);
    for (const auto& [name, poll] : _polls)
        poll->MarkDirty();
    std::shared_ptr<PollSubscription> self = shared_from_this();
    ApplyDirtyPolls([self] { self->_busy = false; });
    if (!_offlineRequests.empty())
        AddOfflineSubscriptions();
    return true;
}

void PollSubscription::SaveOfflineSubscribe(const Json::Value& entry, const ClientPtr& client)
{
    _offlineRequests.push_back({client, 0, entry});
    Json::Value publish(Json::objectValue);
    publish["format"] = FormatOf(entry);
    publish["path"] = entry["request"]["path"];
    if (client)
        client->Send(ChangeSubscription::MakeInitialSubscriptionEvent(publish, kPollType, _deviceId, 30,
                                                                      "Device off-line un/subscription request saved"));
}

void PollSubscription::SaveOfflineUnsubscribe(const Json::Value& entry, const ClientPtr& client)
{
    SaveOfflineSubscribe(entry, client);
    _offlineRequests.back().kind = 1;
}

void PollSubscription::AddOfflineSubscriptions()
{
    LogLine(ABS_DEBUG, "PollSubscription::AddOfflineSubscriptions");
    if (_busy || _replaying) {
        std::shared_ptr<PollSubscription> self = shared_from_this();
        StartStrandTimer(kSubscriptionRetryMs, [self] { self->AddOfflineSubscriptions(); });
        return;
    }
    if (_offlineRequests.empty()) {
        RegisterCallBacksWhenPossible();
        return;
    }
    _replaying = true;
    OfflineRequest request = std::move(_offlineRequests.front());
    _offlineRequests.erase(_offlineRequests.begin());
    if (request.kind == 0) {
        CreateSubscription(request.entry, request.client, false);
    } else {
        Json::Value scratch(Json::arrayValue);
        Unsubscribe(request.entry, request.client, scratch);
    }
    AddOfflineSubscriptions();
}

void PollSubscription::RegisterCallBacksWhenPossible()
{
    LogLine(ABS_INFO, "PollSubscription::RegisterCallBacksWhenPossible");
    if (!_busy && !_replaying) {
        RegisterCallBacks();
        return;
    }
    std::shared_ptr<PollSubscription> self = shared_from_this();
    StartStrandTimer(kSubscriptionRetryMs, [self] { self->RegisterCallBacksWhenPossible(); });
}

void PollSubscription::OnPollTimer(int32_t interval)
{
    std::shared_ptr<Quintrel::IDevice> device = FindOnlineDevice(_deviceId);
    if (!device)
        return;
    for (auto it = _pollsByInterval.lower_bound(interval); it != _pollsByInterval.end() && it->first == interval; ++it)
        device->Poll(it->second.c_str());
}

void PollSubscription::OnPollResponse(const std::shared_ptr<Poll>& poll, const Json::Value& values)
{
    const Json::ArrayIndex count = values.isArray() ? values.size() : 0;
    if (count != poll->paths.size()) {
        if (poll->mismatchReported)
            return;
        poll->mismatchReported = true;
        LogLine(ABS_WARNING, std::string("PollSubscription: Poll is ") + (poll->dirty ? "" : "not") +
                             " dirty. Invalid Response, Request(" + std::to_string(poll->paths.size()) +
                             ") and Response(" + std::to_string(count) + ") size is different: " + poll->name);
        if (!poll->dirty)
            SendError(poll->client, "Invalid Response. Request and response paths are different.");
        return;
    }
    poll->mismatchReported = false;
    Json::Value event(Json::objectValue);
    Json::Value& publish = event["data"]["publish"];
    publish = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        Json::Value item(Json::objectValue);
        item["path"] = poll->paths[i];
        item["value"] = values[i];
        item["format"] = poll->format;
        publish.append(item);
    }
    event["data"]["deviceid"] = _deviceId;
    event["data"]["subscriptiontype"] = kPollType;
    event["status"] = 0;
    event["message"] = "Success";
    event["type"] = "deviceparameter";
    if (poll->client)
        poll->client->Send(event);
}

Json::Value PollSubscription::GetStatus() const
{
    Json::Value status(Json::arrayValue);
    for (const int32_t interval : _intervals) {
        Json::Value item(Json::objectValue);
        item["interval"] = interval;
        item["polls"] = Json::Value();
        for (auto it = _pollsByInterval.lower_bound(interval); it != _pollsByInterval.end() && it->first == interval;
             ++it) {
            const auto poll = _polls.find(it->second);
            if (poll == _polls.end())
                continue;
            Json::Value entry(Json::objectValue);
            entry["format"] = poll->second->format;
            entry["paths"] = Json::Value(Json::arrayValue);
            for (const std::string& path : poll->second->paths)
                entry["paths"].append(path);
            item["polls"].append(entry);
        }
        status.append(item);
    }
    return status;
}
