#pragma once

#include "cloud/IClientConnection.h"
#include "cloud/ICloudConnection.h"
#include "core/ConfigRecords.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <json/value.h>
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// The waits of the cloud link. The defaults are the production values; tests
// shorten them with CloudConnectionMgr::SetTiming.
struct CloudLinkTiming {
    // No message from the cloud for this long: send a heartbeat.
    std::chrono::milliseconds heartbeatPeriod{35000};
    // No message from the cloud for this long: restart the link (two periods
    // and a half).
    std::chrono::milliseconds heartbeatWait{2 * 35000 + 35000 / 2};
    // Before a lost link is opened again.
    std::chrono::milliseconds reconnectDelay{3000};
    // Between two receive steps of a polled transport.
    std::chrono::milliseconds pollPeriod{40};
};

// The gateway's one link to the cloud. It makes the transport of the stored
// provider (CloudTransportFactory), opens its sending and receiving links and
// opens them again after every loss, keeps the one send queue that every part
// of the gateway fills, stamps each outgoing message with "systemid",
// "tenantid", "gatewayid" and a "correlationid", answers and sends
// heartbeats, restarts the link when the cloud falls silent, and hands each
// received command to the command sink as a command from one client: the
// link itself.
//
// The send queue keeps its messages while the sender is down and across a
// restart of the link, and sends them in the order they were queued once
// the sender is up. It holds at most the number of messages of the setting
// "/gateway/connectioninfo/sendqueuelimit" (default 10000); beyond that the
// oldest message is dropped, and the drops are logged.
//
// Thread contract: the link's work (transport calls and events, timers, the
// queue's sending, the command sink) runs on the gateway strand
// (GetGatewayStrand). SendMessage, Send, SendText and the setters may be
// called from any thread: a send from outside the strand is queued at once,
// in call order, and sent from the strand. Init runs on the calling thread:
// call it on the strand, or before the gateway event loop runs (the library
// entry does). Shutdown runs on the strand and waits for it
// (RunOnGatewayStrand). The transport must not call back into the manager
// from inside ICloudConnection::Send.
class CloudConnectionMgr : public IClientConnection, public std::enable_shared_from_this<CloudConnectionMgr> {
public:
    // Gets each received command with a fresh request id and the link as the
    // connection that receives its replies. Installed from above (the library
    // entry installs the command end point).
    using CommandSink = std::function<void(const std::string& requestId,
                                           const std::shared_ptr<IClientConnection>& connection,
                                           const Json::Value& message)>;

    static constexpr std::size_t DefaultSendQueueLimit = 10000;
    static inline const std::string SendQueueLimitPath = "/gateway/connectioninfo/sendqueuelimit";
    static inline const NumberSetting SendQueueLimit{SendQueueLimitPath, DefaultSendQueueLimit, 1, 1000000};

    // The process-wide link, made on first use.
    static std::shared_ptr<CloudConnectionMgr> GetInstance();
    // A link of its own, for tests and benchmarks.
    static std::shared_ptr<CloudConnectionMgr> Create();

    // Reads the provider and the identities and starts the link; a provider
    // other than "rabbitmq" or "azureservicebus" leaves the link idle.
    // Always true.
    bool Init();
    // Ends the link until the next Init: the exit message is sent when the
    // sender is up, then the transport is closed and what is still queued is
    // dropped.
    void Shutdown();

    // Queues the message and sends what the queue holds when the sender is
    // up. Always true.
    bool SendMessage(const Json::Value& message);
    bool Send(const Json::Value& message) override;
    // The text is not used: the link sends the message.
    void SendText(const std::string& text, const Json::Value& message) override;

    // Runs after every sender connect, after the gateway version message.
    void SetConnectedCallback(std::function<void()> callback);
    void SetCommandSink(CommandSink sink);
    // The cloud traffic dump ("CDUMP" lines), at once.
    void SetTrafficDump(bool enabled);
    // Takes effect for the timers armed after the call.
    void SetTiming(const CloudLinkTiming& timing);

    // Messages waiting in the send queue.
    std::size_t QueuedCount() const;

    CloudConnectionMgr(const CloudConnectionMgr&) = delete;
    CloudConnectionMgr& operator=(const CloudConnectionMgr&) = delete;
    ~CloudConnectionMgr() override;

private:
    CloudConnectionMgr();

    using Timer = boost::asio::steady_timer;

    // True on the gateway strand, and on the thread inside Init.
    bool OnLinkThread() const;
    // Runs `work` now when on the link's thread, else posts it to the strand.
    void OnStrand(std::function<void()> work);

    bool InitConnection();
    void OnEvent(EventType event, std::uint64_t generation);
    void HandleEvent(EventType event);
    void OnMessage(const std::string& text, std::uint64_t generation);
    void HandleMessage(const std::string& text);
    void FlushQueue();
    void RequestFlush();
    // Stamps the identities and, when missing, a correlation id into the
    // message; `addedId` tells whether the id is new.
    std::string BuildMessageText(Json::Value& message, bool& addedId);
    MessageProperties BuildApplicationProperties(const Json::Value& message) const;
    void SendHeartbeat();
    void RestartWatchdogTimer();
    void RestartHeartbeatWaitTimer();
    // True when a timer's expiry has work to do.
    bool TimerFired(const boost::system::error_code& ec) const;
    void OnWatchdogTimer(const boost::system::error_code& ec);
    void OnHeartbeatWaitTimer(const boost::system::error_code& ec);
    void EnsurePollTimer();
    void ArmPollTimer();
    void OnPollTimer(const boost::system::error_code& ec);
    // Closes the transport and the timers; a restart keeps the queue, the
    // end of the link drops it.
    void CloseConnection(bool dropQueue);
    // Opens the sending or the receiving link again after the reconnect delay.
    void ScheduleReopen(bool sender);
    void OpenLink(bool sender);
    void DumpTraffic(const char* direction, const std::string& text);
    // Restarts one of the two heartbeat timers (the same steps, other texts).
    void RestartTimer(std::shared_ptr<Timer>& timer, std::chrono::milliseconds after, const char* restarting,
                      const char* refused, void (CloudConnectionMgr::*handler)(const boost::system::error_code&));
    CloudLinkTiming Timing() const;
    std::size_t ReadQueueLimit() const;
    // Appends under the queue mutex, dropping the oldest beyond the limit.
    void Enqueue(Json::Value message, bool front);

    std::atomic<bool> _shuttingDown{false};
    std::atomic<bool> _connecting{false};
    std::atomic<bool> _senderConnected{false};
    std::atomic<bool> _trafficDump{false};
    std::atomic<bool> _flushPosted{false};

    // Owned by the strand.
    std::shared_ptr<ICloudConnection> _transport;
    bool _polled = false;
    // Events and messages of a replaced transport are ignored.
    std::uint64_t _generation = 0;
    bool _flushing = false;
    std::shared_ptr<Timer> _pollTimer;
    std::shared_ptr<Timer> _watchdogTimer;
    std::shared_ptr<Timer> _heartbeatWaitTimer;
    // The gateway's identities as (value, name), in stamping order.
    MessageProperties _identity;
    std::unique_ptr<Json::StreamWriter> _writer;
    std::ostringstream _text;
    std::string _providerName;

    mutable std::mutex _settingsLock;
    std::function<void()> _connectedCallback;
    CommandSink _commandSink;
    CloudLinkTiming _timing;

    mutable std::mutex _queueLock;
    std::deque<Json::Value> _queue;
    std::size_t _queueLimit = DefaultSendQueueLimit;
    // Messages dropped since the queue was last full.
    std::size_t _dropped = 0;
};
