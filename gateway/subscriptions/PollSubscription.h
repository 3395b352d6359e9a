#pragma once

#include "cloud/IClientConnection.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {
class IDevice;
} // namespace Quintrel

// One poll group on a device: the paths one client polls in one format at
// one interval, known to the device by a UUID name.
struct Poll {
    std::string name;
    std::vector<std::string> paths;        // as subscribed on the device; value i is path i
    std::vector<std::string> pendingPaths; // being prepared while dirty
    std::string format;
    std::shared_ptr<IClientConnection> client;
    int32_t interval = 0;
    bool dirty = true;
    bool mismatchReported = false;

    void MarkDirty();
    void MarkClean();
    void RemovePendingPath(const std::string& path);
    void Rollback();
};

// The poll subscriptions of one device for every client: paths of one
// client, format and interval share a poll ("subscribepoll"), read with
// "poll" on each tick of its interval and once after each change; each
// reply is one "deviceparameter" event for the poll's client. A path asked
// for again at another interval moves. Requests made while the device is
// off line are saved and replayed after it has connected again, when every
// poll is also created anew.
//
// One request at a time (`busy`); others retry every 5 ms. Each device
// request completes once: by its reply, or after 5 s without one. The
// device handle keeps one callback per reply kind and the device answers in
// order, so replies are matched to requests first in, first out: a reply
// that comes after its request was given up is dropped, not taken by the
// next request.
//
// Thread contract: every operation runs on the gateway strand; device
// callbacks are posted there. Owned through a shared pointer.
class PollSubscription : public std::enable_shared_from_this<PollSubscription> {
public:
    using ClientPtr = std::shared_ptr<IClientConnection>;
    using Completion = std::function<void(bool ok, const std::string& error)>;

    struct OfflineRequest {
        ClientPtr client;
        int32_t kind = 0; // 0 subscribe, 1 unsubscribe
        Json::Value entry;
    };

    explicit PollSubscription(const std::string& deviceId);
    ~PollSubscription();
    PollSubscription(const PollSubscription&) = delete;
    PollSubscription& operator=(const PollSubscription&) = delete;

    void RegisterCallBacks();
    // False only without configured intervals.
    bool CreateSubscription(const Json::Value& entry, const ClientPtr& client, bool reply);
    void SaveOfflineSubscribe(const Json::Value& entry, const ClientPtr& client);
    void SaveOfflineUnsubscribe(const Json::Value& entry, const ClientPtr& client);
    bool HasOfflineRequests() const { return !_offlineRequests.empty(); }
    // False when some path was not subscribed by the client; an error entry
    // per such path goes to `errors`.
    bool Unsubscribe(const Json::Value& entry, const ClientPtr& client, Json::Value& errors);
    bool HasSubscriptions() const { return _busy || !_pollsByInterval.empty(); }
    void OnClientDisconnected(const ClientPtr& client);
    Json::Value GetStatus() const;
    void OnPollTimer(int32_t interval);
    bool Resubscribe();
    // Gives up every request still awaiting the device's reply. Their
    // completions hold this subscription, so whoever lets it go while the
    // device owes a reply calls this, or the two keep each other alive.
    void DropAwaitedReplies();

    // The configured interval that serves a requested one: the nearest, the
    // smaller on a tie; the last when all are below. `intervals` ascending.
    static int32_t ChooseInterval(const std::vector<int32_t>& intervals, int32_t requested);

private:
    struct Pending {
        bool done = false;
        Completion completion;
        std::shared_ptr<boost::asio::steady_timer> watch;
    };
    using PendingQueue = std::deque<std::shared_ptr<Pending>>;

    void Retry(const char* what, std::function<void(PollSubscription&)> operation);
    void ProcessSubscription(const Json::Value& entry, const ClientPtr& client, bool reply);
    std::shared_ptr<Poll> FindOrCreatePoll(const ClientPtr& client, const std::string& format, int32_t interval,
                                           bool& created);
    void SendSubscribePoll(const std::shared_ptr<Poll>& poll, Completion completion);
    void SendUnsubscribePoll(const std::string& name, Completion completion);
    // Sends one request with `send` and awaits its reply in `queue`.
    void SendToDevice(PendingQueue& queue, Completion completion,
                      const std::function<bool(Quintrel::IDevice&)>& send);
    std::shared_ptr<Pending> Await(PendingQueue& queue, Completion completion);
    void Complete(PendingQueue& queue, bool ok, const std::string& error);
    void ApplyDirtyPolls(std::function<void()> finalStep);
    void UpdatePoll(const std::shared_ptr<Poll>& poll, std::function<void()> next);
    void ExtendPoll(const std::shared_ptr<Poll>& poll);
    void ResubscribePoll(const std::shared_ptr<Poll>& poll, std::function<void()> next);
    void RemovePoll(const std::shared_ptr<Poll>& poll);
    void RollbackAll();
    void ProcessUnSubscription(const std::vector<std::string>& paths, const std::string& format,
                               const ClientPtr& client);
    void AddOfflineSubscriptions();
    void RegisterCallBacksWhenPossible();
    void OnPollResponse(const std::shared_ptr<Poll>& poll, const Json::Value& values);
    void FirstReading(const std::shared_ptr<Poll>& poll);
    void SendError(const ClientPtr& client, const std::string& error);
    // The first poll (by name) of the client, in the format (any when
    // empty), whose paths hold the path.
    std::shared_ptr<Poll> FindHolder(const ClientPtr& client, const std::string& format,
                                     const std::string& path) const;
    bool Holds(const Poll& poll, const ClientPtr& client, const std::string& format, const std::string& path) const;

    std::string _deviceId;
    std::map<std::string, std::shared_ptr<Poll>> _polls;
    std::multimap<int32_t, std::string> _pollsByInterval;
    std::vector<OfflineRequest> _offlineRequests;
    std::vector<int32_t> _intervals;
    bool _busy = false;
    bool _replaying = false;
    PendingQueue _awaitedSubscribes;
    PendingQueue _awaitedUnsubscribes;
};
