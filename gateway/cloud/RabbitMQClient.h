#pragma once

#include "cloud/ICloudConnection.h"
#include "core/ConfigRecords.h"

#include <amqp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Where a RabbitMQ link connects and how, beyond what the registration
// stores: the AMQP port and TLS are settings of their own beside the host
// name ("port", "usetls", "cafile" under the stream's "connectiondetails/").
struct RabbitMQEndpoint {
    static constexpr int DefaultPort = 5672;

    std::string host;
    int port = DefaultPort;
    // TLS with the broker's certificate chain and host name verified
    // against the CA file (the system's store when empty). Plain TCP is
    // the default, as the brokers of the cloud speak it.
    bool useTls = false;
    std::string caFile;
};

// Reads the endpoint settings under `detailsPath` (ending in "/"), with
// `host` as the host name. False, logged, when the port is no number from
// 1 to 65535.
bool ReadRabbitMQEndpoint(const std::string& detailsPath, const std::string& host, RabbitMQEndpoint& endpoint);

// One outgoing or incoming message: the body and the library's basic
// properties. A new message is "text/json", persistent (delivery mode 2).
struct rmqMessage {
    rmqMessage();

    std::string body;
    amqp_basic_properties_t properties;
};

// Ends a library call that outlives its deadline: a thread of its own shuts
// the call's socket down (never closes it), so the call fails at once and
// the link can be dropped. The library bounds its own waits in opening a
// link, but not a publish into a peer that has stopped reading.
//
// Thread contract: Arm and Disarm on the thread making the call; Cut and
// Limit from any thread.
class CallDeadline {
public:
    CallDeadline();
    ~CallDeadline();

    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    void Arm(int socket, std::chrono::steady_clock::duration timeout);
    // True when the deadline passed and the socket was shut down.
    bool Disarm();
    // The call in flight, if any, ends now.
    void Cut();
    // Every call, the one in flight and all later ones, ends by `at`.
    void Limit(std::chrono::steady_clock::time_point at);

private:
    void Run();

    std::mutex _lock;
    std::condition_variable _changed;
    int _socket = -1;
    std::optional<std::chrono::steady_clock::time_point> _deadline;
    std::chrono::steady_clock::time_point _limit = std::chrono::steady_clock::time_point::max();
    bool _fired = false;
    bool _quit = false;
    std::thread _thread;
};

// One broker connection on channel 1 (the sending and the receiving link
// each have one). Status: 0 made, 1 socket open, 2 logged in, 3 channel
// open (receiver), 4 ready. Every blocking step waits at most the call
// time-out: the socket open, the login handshake and each RPC through the
// library's own bounds, a publish and each step after the socket is open
// also through the deadline, when one is given.
//
// Thread contract: one thread at a time (the client's link thread).
class RabbitMQLink {
public:
    RabbitMQLink(const RabbitMQEndpoint& endpoint, std::chrono::milliseconds callTimeout,
                 CallDeadline* deadline = nullptr);
    ~RabbitMQLink();

    RabbitMQLink(const RabbitMQLink&) = delete;
    RabbitMQLink& operator=(const RabbitMQLink&) = delete;

    // Empty on success, else why not: the library's words and the
    // system's reason.
    std::string OpenSocket(const std::string& host, int port);
    bool Login(const std::string& virtualHost, int channelMax, int frameMax, int heartbeat,
               amqp_sasl_method_enum method, const std::string& user, const std::string& password);
    bool OpenChannel(amqp_channel_t channel);
    bool Consume(amqp_channel_t channel, const std::string& queue, const std::string& consumerTag, bool noLocal,
                 bool noAck, bool exclusive, amqp_table_t arguments);
    // The library's status; AMQP_STATUS_TIMEOUT when the deadline ended it.
    int Publish(amqp_channel_t channel, const std::string& exchange, const std::string& routingKey, bool mandatory,
                bool immediate, const rmqMessage& message);

    // Dropped: a delivery whose body was past the cloud message maximum,
    // read off the connection frame by frame and kept nowhere.
    enum class Received { Message, Nothing, Dropped, ConnectionLost };
    // Waits at most `timeout` for a delivery to begin; each later frame of
    // it waits at most the call time-out. The body size in the content
    // header decides, before any body frame is read, whether it is kept.
    Received ConsumeOne(rmqMessage& message, std::chrono::microseconds timeout);

    int status = 0;
    // The most bytes of one delivery's body this link held at once: what it
    // kept plus the frame in hand.
    std::size_t peakBodyBytes = 0;

private:
    // Logs the reply under the operation name; true for a normal reply.
    bool CheckReply(const amqp_rpc_reply_t& reply, const char* operation);
    void Arm();
    // True when the deadline ended the call.
    bool Disarm();
    // The next header or body frame of the delivery on `channel`, within
    // the call time-out; false, logged and the link dropped, when none came
    // or the broker closed the channel or connection instead.
    bool NextContentFrame(amqp_channel_t channel, amqp_frame_t& frame);
    // Logs why the receiving link ends; nothing more is said on it.
    Received Lost(const std::string& why);

    std::chrono::milliseconds _callTimeout;
    CallDeadline* _deadline;
    amqp_connection_state_t _connection = nullptr;
    amqp_socket_t* _socket = nullptr;
};

using rmqSender = RabbitMQLink;
using rmqReceiver = RabbitMQLink;

// Runs one link's library calls in order on a thread of its own, so that a
// broker that stalls holds that thread and never the gateway's loop. Between
// posted jobs it runs the idle step, which says whether it found work.
class RabbitMQLinkThread {
public:
    explicit RabbitMQLinkThread(std::function<bool()> idle);
    // Runs the jobs still queued, then ends the thread.
    ~RabbitMQLinkThread();

    RabbitMQLinkThread(const RabbitMQLinkThread&) = delete;
    RabbitMQLinkThread& operator=(const RabbitMQLinkThread&) = delete;

    void Post(std::function<void()> job);
    // The idle step may have work again.
    void Wake();
    // Waits `span` on the link thread; false when `cancelled` came true or
    // the thread is ending first.
    bool Pause(std::chrono::milliseconds span, const std::function<bool()>& cancelled);

    CallDeadline deadline;

private:
    void Run();

    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _woken = false;
    bool _stop = false;
    std::function<bool()> _idle;
    std::thread _thread;
};

// The cloud transport for a RabbitMQ broker over AMQP 0-9-1: a sending
// connection that publishes each message to the exchange with the event
// routing key, and a receiving connection that consumes the command queue.
// Each link does its library calls on a link thread of its own, each call
// bounded by the call time-out, so no broker, however slow or silent, blocks
// the gateway's loop: InitSender and InitReceiver read the settings, start
// the open there and return; the outcome comes as an event posted to the
// gateway strand. Send hands the message to the sending link's queue (at
// most MaxQueued) and Poll takes at most one message that the receiving
// link has taken in. A delivery whose body is past CloudMessageMaxBytes is
// read off the connection and dropped as it arrives, logged once; the
// consumer acknowledges nothing, so there is nothing to refuse, and the
// next delivery comes as usual.
//
// A publish that fails, or that makes no progress for the call time-out (a
// broker that has stopped reading), drops the sending connection, is logged
// once and reported as the link's loss; the messages it had not written stay
// queued and leave first once the link is open again; DeInit lets what Send
// took leave on the open connection before it closes. A receiving
// connection that the broker closes is reported the same way. Each failed
// open makes the next attempt of that link wait longer, doubling from the
// retry base up to the retry cap.
//
// Thread contract: Init*, DeInit and Poll run on the gateway strand; Send
// on the thread that flushes the manager's queue. Neither ever waits for
// the broker.
class RabbitMQClient : public ICloudConnection {
public:
    static constexpr int ChannelMax = 2047;
    static constexpr int FrameMax = 131072;
    static constexpr amqp_channel_t Channel = 1;
    static constexpr std::chrono::milliseconds ReceiveWait{50};
    static constexpr std::size_t MaxQueued = 1000;
    // How long the link threads still get for closing when the client goes.
    static constexpr std::chrono::milliseconds CloseGrace{500};

    RabbitMQClient();
    ~RabbitMQClient() override;

    // True when the open was started.
    bool InitSender() override;
    // False, and nothing is queued, while the sending link is not open or
    // its queue is full.
    bool Send(const std::string& text, const MessageProperties& properties) override;
    bool InitReceiver() override;
    void SetMessageHandler(std::function<void(const std::string&)> handler) override;
    void SetEventHandler(std::function<void(EventType)> handler) override;
    void DeInit() override;
    void Poll() override;

    // The most bytes of one received message body the receiving link held at
    // once since the client was made.
    std::size_t PeakReceivedBodyBytes() const { return _peakReceivedBody; }

    // How long each blocking library call may take (default 5 s).
    static void SetSetupTimeout(std::chrono::milliseconds timeout);
    // The first wait after a failed open (default 3 s, the link's own
    // reconnect delay, which the wait comes on top of) and the longest time
    // between two attempts (default 60 s).
    static void SetRetryBackoff(std::chrono::milliseconds base, std::chrono::milliseconds cap);
    // The extra wait before an attempt that follows `failures` failed ones.
    static std::chrono::milliseconds RetryWait(int failures);

private:
    struct Outgoing {
        std::uint64_t id;
        std::string body;
        MessageProperties properties;
    };

    // Socket, login and channel 1 (status 1, 2); on failure logs the step
    // and returns false.
    static bool OpenChannel(RabbitMQLink& link, const std::string& host, int port, const std::string& virtualHost,
                            const std::string& user, const std::string& password);
    void Report(EventType event);
    // From a link thread, unless the link was replaced or closed since.
    void PostReport(EventType event, const std::atomic<std::uint64_t>& epoch, std::uint64_t expected);
    // Waits before an attempt after failed ones; false when cancelled.
    bool WaitBeforeAttempt(RabbitMQLinkThread& thread, int failures, const char* link,
                           const std::atomic<std::uint64_t>& epoch, std::uint64_t expected);
    void OpenSender(RMQSenderInfo info, RabbitMQEndpoint endpoint, std::uint64_t epoch);
    void OpenReceiver(RMQReceiverInfo info, RabbitMQEndpoint endpoint, std::uint64_t epoch);
    bool PublishNext();
    // Publishes the front of the queue on the open sender; false when there
    // is none or it failed (the link then dropped, its loss reported when
    // `reportLoss`).
    bool PublishFront(bool reportLoss);
    // On the sender thread, for DeInit.
    void CloseSender();
    bool ReceiveNext();

    std::mutex _handlerLock;
    std::function<void(EventType)> _eventHandler;
    std::function<void(const std::string&)> _messageHandler;

    // Sending link. The connection, its settings and the failure count
    // belong to the sender thread.
    std::atomic<std::uint64_t> _senderEpoch{0};
    std::atomic<bool> _senderReady{false};
    std::shared_ptr<rmqSender> _sender;
    RMQSenderInfo _senderInfo;
    int _senderFailures = 0;
    std::mutex _queueLock;
    std::deque<Outgoing> _queue;
    std::uint64_t _nextId = 0;

    // Receiving link; the connection and failure count belong to the
    // receiver thread, the taken-in messages wait under their lock.
    std::atomic<std::uint64_t> _receiverEpoch{0};
    std::atomic<bool> _consuming{false};
    std::shared_ptr<rmqReceiver> _receiver;
    int _receiverFailures = 0;
    std::mutex _takenLock;
    std::deque<std::string> _taken;
    std::atomic<std::size_t> _peakReceivedBody{0};

    // Last: they end, running their last jobs, before the state above goes.
    RabbitMQLinkThread _senderThread;
    RabbitMQLinkThread _receiverThread;
};

// Registers RabbitMQClient as the "rabbitmq" transport of the cloud link,
// unless something (a test's own transport) is registered under that name.
void RegisterRabbitMQTransport();
