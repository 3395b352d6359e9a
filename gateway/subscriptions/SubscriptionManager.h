#pragma once

#include "core/ConfigRecords.h"
#include "handlers/IRequestHandler.h"

#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ChangeSubscription;
class PollSubscription;

namespace Quintrel {
class IDevice;
class IDeviceList;
enum class DeviceNetState : int;
} // namespace Quintrel

// The handler of "subscribe" and "unsubscribe": validates each request,
// answers it, and hands each entry to the device's ChangeSubscription
// ("onchange") or PollSubscription ("poll"), made on first use. It runs one
// timer per configured poll interval ("/gateway/quintrel/poll") that drives
// every poll subscription, tells the per-device objects when their device
// has connected again and when a client has gone.
//
// Bounds (settings, read when it is made): a client may hold subscriptions
// on at most "/gateway/quintrel/maxsubscriptionsperclient" devices of each
// kind (default 500), and all clients on at most
// "/gateway/quintrel/maxsubscriptions" per-device objects (default 10000); a
// device beyond either is an error item ("Subscription limit reached"). A
// client's devices are indexed, so its leaving touches only them; objects
// that then hold nothing (no subscriber, no saved request) are dropped.
//
// Thread contract: every entry point (commands, status, client loss,
// device state, poll ticks) runs its work on the gateway strand, so the
// maps and the per-device objects are touched by one thread at a time. The
// device-state callbacks it registers, one per device GUID, are removed
// when it is destroyed; it must be destroyed before the engine.
class SubscriptionManager : public IRequestHandler, public std::enable_shared_from_this<SubscriptionManager> {
public:
    static constexpr std::size_t DefaultMaxPerClient = 500;
    static constexpr std::size_t DefaultMaxTotal = 10000;
    static inline const NumberSetting MaxPerClient{"/gateway/quintrel/maxsubscriptionsperclient", DefaultMaxPerClient,
                                                   1, 1000000};
    static inline const NumberSetting MaxTotal{"/gateway/quintrel/maxsubscriptions", DefaultMaxTotal, 1, 1000000};
    // A request goes through its devices this many at a time, each slice
    // behind the other clients' work the gateway's loop holds by then; the
    // next subscribe or unsubscribe waits for its last slice. A subscribe
    // entry of more devices sends its error items a slice at a time.
    static constexpr std::size_t SliceDevices = 500;
    // An unsubscribe logs its first this many devices without a subscription
    // a line each, and the rest in one line with its reply.
    static constexpr std::size_t MissingLines = 10;

    SubscriptionManager();
    ~SubscriptionManager() override;

    void OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection) override;
    bool KeepsStateFor(const std::shared_ptr<IClientConnection>& connection) override;
    Json::Value GetStatus(const Json::Value& argument) override;

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    using Timer = boost::asio::steady_timer;

    void Handle(const std::string& requestId, const Json::Value& request,
                const std::shared_ptr<IClientConnection>& connection);
    bool ValidateRequest(const Json::Value& request) const;
    bool ValidateOnChangeEntry(const Json::Value& entry) const;
    bool ValidatePollEntry(const Json::Value& entry) const;
    struct Job;
    // The job's slices, the first at once and each next one posted behind
    // what the loop holds; ends the request after the last.
    void Continue(const std::shared_ptr<Job>& job);
    // Up to SliceDevices devices of the job; true when some are left.
    bool RunSlice(Job& job);
    // The entry's devices from the job's next one to `end`.
    bool SubscribeOnChange(const Json::Value& entry, Job& job, Json::ArrayIndex end);
    bool SubscribePoll(const Json::Value& entry, Job& job, Json::ArrayIndex end);
    bool UnsubscribeOnChange(const Json::Value& entry, Job& job, Json::ArrayIndex end);
    bool UnsubscribePoll(const Json::Value& entry, Job& job, Json::ArrayIndex end);
    // Sends the entry's error items once it is done, or once they fill a
    // slice; false when there were any.
    bool SendSubscribeErrors(Job& job, const std::string& kind, bool entryDone);
    // The devices one client has subscribed to, by kind.
    struct ClientDevices {
        std::set<std::string> onChange;
        std::set<std::string> poll;
    };
    template <class Subscription, class Make, class Act>
    bool SubscribeEach(const Json::Value& entry, const std::string& kind, const std::string& label,
                       std::map<std::string, std::shared_ptr<Subscription>>& objects,
                       std::set<std::string> ClientDevices::*indexed, Make make, Act act, Job& job,
                       Json::ArrayIndex end);
    // Takes a device dropped from its map out of every client's index.
    void Unindex(std::set<std::string> ClientDevices::*indexed, const std::string& id);
    template <class Subscription, class Act>
    bool UnsubscribeEach(const Json::Value& entry, const std::string& kind,
                         std::map<std::string, std::shared_ptr<Subscription>>& objects,
                         std::set<std::string> ClientDevices::*indexed, Json::Value& items, Act act,
                         Json::ArrayIndex from, Json::ArrayIndex end, std::size_t& missing);
    void InitPollTimer();
    // One tick: every poll subscription polls its groups of the interval.
    void ArmPollTimer(const std::shared_ptr<Timer>& timer, int32_t interval);
    void WaitPollTimer(const std::shared_ptr<Timer>& timer, int32_t interval);
    void WatchDevice(const std::string& deviceId);
    void OnDeviceNetState(const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::DeviceNetState state);
    void OnDeviceConnected(const std::string& guid);
    bool IsDeviceOnline(const std::string& deviceId) const;

    // Of the request whose slice is running.
    std::string _command;
    std::string _requestId;
    std::shared_ptr<IClientConnection> _client;
    // The request going through its devices, if any.
    std::shared_ptr<Job> _job;
    std::vector<std::shared_ptr<Timer>> _pollTimers;
    std::map<std::string, std::shared_ptr<PollSubscription>> _pollSubscriptions;
    std::map<std::string, std::shared_ptr<ChangeSubscription>> _changeSubscriptions;
    // By connection; an entry goes when its client does.
    std::map<const IClientConnection*, ClientDevices> _clientDevices;
    std::size_t _maxPerClient = DefaultMaxPerClient;
    std::size_t _maxTotal = DefaultMaxTotal;
    Quintrel::IDeviceList* _deviceList = nullptr;
    // GUID filters (engine spelling) of the device-state callbacks added.
    std::set<std::string> _watched;
    // Ticks and posted work check it: a manager being destroyed does nothing.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
