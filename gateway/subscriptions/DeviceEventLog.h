#pragma once

#include "cloud/IClientConnection.h"
#include "core/ConfigRecords.h"

#include <json/value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quintrel {
class Timer;
enum class DeviceNetState : int;
} // namespace Quintrel

// One client's subscription to a device's event log.
struct LogSubscriptionRequest {
    int priority = 0;  // lowest event priority wanted, 0 to 4
    int traffic = 0;   // 0 buffered with early flush on priority 3, 1 live, 2 buffered
    int64_t mark = 0;  // sequence number from which events are wanted
    std::shared_ptr<IClientConnection> connection;
};

// The event-log subscription of one device for all its clients: one
// "sublog" with the lowest priority and mark any client asked for, each log
// row turned into an event and delivered to every client whose priority it
// meets, at once (traffic 1) or in buffers flushed at the configured length,
// by the flush timer, or (traffic 0) by an event of priority 3. A "sublog"
// that the device does not confirm within 3 s, or answers with an error,
// fails every client (status 50) and drops them.
//
// Thread contract: every operation runs on the gateway strand; device
// callbacks and engine timers post their work there. Owned through a shared
// pointer; device callbacks hold it weakly.
class DeviceEventLog : public std::enable_shared_from_this<DeviceEventLog> {
public:
    using ReplyHandler = std::function<void(const std::string&)>;

    DeviceEventLog(const std::string& deviceId, const EventLogConfig& config);
    ~DeviceEventLog();
    DeviceEventLog(const DeviceEventLog&) = delete;
    DeviceEventLog& operator=(const DeviceEventLog&) = delete;

    bool AddClient(const LogSubscriptionRequest& request);
    // The connection closed: its subscription goes, silently.
    void RemoveClient(const std::shared_ptr<IClientConnection>& connection);
    // False, logged, when the connection had no subscription.
    bool RemoveSubscriber(const std::shared_ptr<IClientConnection>& connection);
    bool HasClients() const { return !_liveClients.empty() || !_bufferedClients.empty(); }
    bool HasOtherClients(const std::shared_ptr<IClientConnection>& connection) const;
    bool HasClient(const std::shared_ptr<IClientConnection>& connection) const
    {
        return _liveClients.count(connection) > 0 || _bufferedClients.count(connection) > 0;
    }
    // Sends "unsublog"; `handler` gets the device's answer ("success" or its
    // error text). Not called when the device is not connected.
    void UnSubscribeToEventLog(const std::shared_ptr<IClientConnection>& connection, ReplyHandler handler);
    void OnDeviceNetState(Quintrel::DeviceNetState state, Quintrel::DeviceNetState previous);

    // The events message of a device.
    static Json::Value EventsMessage(const std::string& deviceId, const Json::Value& events);
    // One log row as its event object.
    static Json::Value EventOf(uint64_t seqno, int64_t time, uint32_t priority, const std::string& category,
                               const std::string& event);
    // Delivers one event object to the clients; the flush and subscription
    // logic aside, the core of a log row's way.
    void OnEvent(const Json::Value& event);
    int64_t Mark() const { return _mark; }
    int Priority() const { return _priority; }

private:
    friend struct DeviceEventLogAccess;
    struct Buffered {
        Json::Value buffer;
        bool flushOnPriority3 = false;
        int priority = 0;
    };
    using ClientPtr = std::shared_ptr<IClientConnection>;

    // The flush timer's callback holds the object weakly, so it starts with
    // the first client rather than in the constructor.
    void StartFlushTimer();
    void SubscribeToEventLog(int priority, int64_t mark);
    void OnSubLogReply(const std::string& text);
    void OnSubscribeTimeout();
    void FailClients(const std::string& message);
    void OnEventLog(const std::string& text);
    void FlushBuffers();
    void SendLog(const ClientPtr& connection, const Json::Value& events);
    void SendToAll(const Json::Value& message);
    void OnUnsubLogReply(const std::string& text);
    template <class Work>
    std::function<void()> OnStrand(Work work);

    std::string _deviceId;
    int64_t _mark = 0;
    int _priority = 4;
    bool _subscribed = false;
    std::map<ClientPtr, int> _liveClients;
    std::map<ClientPtr, Buffered> _bufferedClients;
    // One per "unsublog" sent, answered in order.
    std::deque<ReplyHandler> _unsubscribeHandlers;
    Quintrel::Timer* _flushTimer = nullptr;
    Quintrel::Timer* _subscribeTimer = nullptr;
    uint64_t _flushPeriod = 0;
    uint64_t _maxLogs = 0;
};
