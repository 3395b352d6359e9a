#pragma once

#include "cloud/IClientConnection.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Quintrel {
class IDevice;
class IDeviceList;
class ObjectParamContainer;
} // namespace Quintrel

// {"deviceid", "subscriptiontype", "errorcode", "type": "deviceparameter", "error"}.
Json::Value MakeSubscriptionError(const std::string& error, int32_t code, const std::string& deviceId,
                                  const std::string& subscriptionType);

// The on-change subscriptions of one device for every client: one device
// "subscribe" per path and format whatever the number of clients, the last
// value of each such pair (later subscribers are answered from it), a
// "deviceparameter" event per published value to each subscriber, and
// "unsubscribe" once no client holds a pair. Requests made while the device
// is off line are saved and sent, oldest first, after it has connected
// again and every held pair has been subscribed anew.
//
// A device handle keeps one callback per reply kind, so at most one request
// of this object is outstanding at a time (`busy`); operations that find it
// taken retry every 5 ms. Replies come through the device manager's
// routing; a request that gets no reply within 5 s, or whose device
// reconnects, is given up and `busy` freed; a reply that comes after that
// completes nothing.
//
// Thread contract: every operation runs on the gateway strand; device
// callbacks are posted there. Owned through a shared pointer (deferred work
// holds one, so an object dropped by its manager may live on in a retry
// timer, and go only with the io_context, after the device list).
//
// `ownerAlive`, when given, is the owner's flag that it and the device list
// it lent are still there: once it reads false the object counts as
// stopped, whether or not its owner still reached it to call Stop.
class ChangeSubscription : public std::enable_shared_from_this<ChangeSubscription> {
public:
    using ClientPtr = std::shared_ptr<IClientConnection>;
    using PairMap = std::map<std::string, std::map<std::string, Json::Value>>;

    struct OfflineRequest {
        ClientPtr client;
        int32_t kind = 0; // 0 subscribe, 1 unsubscribe
        PairMap pairs;
    };

    ChangeSubscription(const std::string& deviceId, Quintrel::IDeviceList* deviceList,
                       std::shared_ptr<const bool> ownerAlive = nullptr);
    ~ChangeSubscription();
    ChangeSubscription(const ChangeSubscription&) = delete;
    ChangeSubscription& operator=(const ChangeSubscription&) = delete;

    // False when the device is not on line; the outcome reaches the client
    // as an "initialsubscription" event.
    bool Subscribe(const Json::Value& entry, const ClientPtr& client);
    void SaveOfflineSubscribe(const Json::Value& request, const ClientPtr& client);
    // False when some request entry matched none of the client's pairs.
    bool Unsubscribe(const Json::Value& request, const ClientPtr& client, Json::Value& items, bool reportMissing);
    void SaveOfflineUnsubscribe(const Json::Value& request, const ClientPtr& client, Json::Value& items);
    bool HasOfflineRequests() const { return !_offlineRequests.empty(); }
    bool IsActive() const { return !_subscribers.empty() || _busy; }
    // The device has connected again: any request still awaited is given
    // up, every pair a client holds is subscribed anew (the values of the
    // others are forgotten) and saved requests follow.
    bool Resubscribe();
    void OnClientDisconnected(const ClientPtr& client);
    Json::Value GetStatus() const;
    void Stop() { _stopped = true; }
    bool IsStopped() const { return _stopped || (_ownerAlive && !*_ownerAlive); }

    Json::Value MakePublishEvent(const std::string& path, const std::string& format, const Json::Value& value) const;
    static Json::Value MakeInitialSubscriptionEvent(const Json::Value& publish, const std::string& subscriptionType,
                                                    const std::string& deviceId, int32_t status,
                                                    const std::string& message);
    static Json::Value MakePathError(const std::string& error, int32_t code, const std::string& path,
                                     const std::string& format, const std::string& deviceId,
                                     const std::string& subscriptionType);
    // The subscriber lookup path of a published path: A/.b/c is held under
    // A/.b; anything else under itself.
    static std::string LookupPath(const std::string& path);

private:
    friend struct ChangeSubscriptionAccess;
    using Completion = std::function<void(const Json::Value& result)>;
    struct Pending;

    std::shared_ptr<Quintrel::IDevice> OnlineDevice() const;
    void RegisterPublishCallback();
    void OnPublish(const Json::Value& entries);
    // Stores each valid entry's value and tells the pair's subscribers.
    void StoreAndNotify(const Json::Value& entries);
    void NotifyClients(const std::string& path, const std::string& format, const Json::Value& value);
    bool StoreValue(const Json::Value& entry);
    void ForgetValue(const std::string& path, const std::string& format);
    void AddClient(const std::string& path, const std::string& format, const ClientPtr& client);
    void RegisterClients(const Json::Value& entries, const ClientPtr& client);
    Json::Value RemoveClientPairs(const Json::Value& pairs, const ClientPtr& client);
    void RemoveClientFromPairs(const Json::Value& pairs, const ClientPtr& client);
    Json::Value CollectClientPairs(const ClientPtr& client) const;
    void SubscribeToDevice(const Json::Value& request, Completion completion);
    void SubscribeOnePairAtATime(const std::shared_ptr<Quintrel::IDevice>& device, const Json::Value& known,
                                 const Json::Value& fresh, Completion completion);
    void SendNextPiece(const std::shared_ptr<Quintrel::IDevice>& device, std::shared_ptr<Json::Value> collected,
                       Completion completion);
    void UnsubscribeFromDevice(const Json::Value& pairs);
    void AddOfflineSubscriptions();
    void OnSubscribeCompleted(const Json::Value& result, const ClientPtr& client);
    // Sends one request through the device manager; `onReply` runs on the
    // strand with the reply's entries, unless the 5 s watch gave up first.
    bool SendToDevice(const std::shared_ptr<Quintrel::IDevice>& device, bool subscribe, const Json::Value& entries,
                      std::function<void(const Json::Value& reply)> onReply);
    void AbandonOutstanding(const char* why);
    void Defer(std::function<void(ChangeSubscription&)> operation);
    std::string OwnerKey() const { return "ChangeSubscription:" + _deviceId; }
    static Json::Value PairsToJson(const PairMap& pairs);
    static std::string ToLogText(const Json::Value& entries);

    std::map<std::string, std::map<std::string, std::set<ClientPtr>>> _subscribers;
    PairMap _confirmedValues;
    std::vector<OfflineRequest> _offlineRequests;
    std::string _deviceId;
    Quintrel::IDeviceList* _deviceList;
    bool _busy = false;
    bool _stopped = false;
    std::shared_ptr<const bool> _ownerAlive;
    // The request awaited now, if any.
    std::shared_ptr<Pending> _outstanding;
};
