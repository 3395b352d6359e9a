#pragma once

#include "cloud/ICloudConnection.h"
#include "core/ConfigRecords.h"

#include <amqp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

// One broker connection on channel 1 (the sending and the receiving link
// each have one). Status: 0 made, 1 socket open, 2 logged in, 3 channel
// open (receiver), 4 ready. Every blocking step waits at most the set-up
// time-out: the socket open, the login handshake and each RPC.
//
// Thread contract: one thread at a time (the client serialises).
class RabbitMQLink {
public:
    RabbitMQLink(const RabbitMQEndpoint& endpoint, std::chrono::milliseconds setupTimeout);
    ~RabbitMQLink();

    RabbitMQLink(const RabbitMQLink&) = delete;
    RabbitMQLink& operator=(const RabbitMQLink&) = delete;

    // The library's status (AMQP_STATUS_OK on success).
    int OpenSocket(const std::string& host, int port);
    bool Login(const std::string& virtualHost, int channelMax, int frameMax, int heartbeat,
               amqp_sasl_method_enum method, const std::string& user, const std::string& password);
    bool OpenChannel(amqp_channel_t channel);
    bool Consume(amqp_channel_t channel, const std::string& queue, const std::string& consumerTag, bool noLocal,
                 bool noAck, bool exclusive, amqp_table_t arguments);
    // The library's status.
    int Publish(amqp_channel_t channel, const std::string& exchange, const std::string& routingKey, bool mandatory,
                bool immediate, const rmqMessage& message);

    enum class Received { Message, Nothing, ConnectionLost };
    // Waits at most `timeout` for one delivery.
    Received ConsumeOne(rmqMessage& message, std::chrono::microseconds timeout);

    int status = 0;

private:
    // Logs the reply under the operation name; true for a normal reply.
    bool CheckReply(const amqp_rpc_reply_t& reply, const char* operation);

    std::chrono::milliseconds _setupTimeout;
    amqp_connection_state_t _connection = nullptr;
    amqp_socket_t* _socket = nullptr;
};

using rmqSender = RabbitMQLink;
using rmqReceiver = RabbitMQLink;

// The cloud transport for a RabbitMQ broker over AMQP 0-9-1: a sending
// connection that publishes each message to the exchange with the event
// routing key, and a receiving connection that consumes the command queue.
// Both open synchronously, each step bounded by the set-up time-out, and
// report the outcome as events before the init call returns. No thread and
// no timer of its own: each Poll takes at most one delivered message.
//
// A publish that fails, or a receiving connection that the broker closes,
// is reported as the link's loss (posted to the gateway strand, never from
// inside Send), so the connection manager keeps the message queued and opens
// the link again.
//
// Thread contract: Init*, DeInit and Poll run on the gateway strand; Send
// on the thread that flushes the manager's queue. A lock of its own keeps
// Send and the sender's replacement or release apart, another the receiver.
class RabbitMQClient : public ICloudConnection {
public:
    static constexpr int ChannelMax = 2047;
    static constexpr int FrameMax = 131072;
    static constexpr amqp_channel_t Channel = 1;
    static constexpr std::chrono::microseconds ReceiveWait{10};

    RabbitMQClient();
    ~RabbitMQClient() override;

    bool InitSender() override;
    // False, and the sender is reported lost, when the message could not be
    // written; false without a report when no sender is open.
    bool Send(const std::string& text, const MessageProperties& properties) override;
    bool InitReceiver() override;
    void SetMessageHandler(std::function<void(const std::string&)> handler) override;
    void SetEventHandler(std::function<void(EventType)> handler) override;
    void DeInit() override;
    void Poll() override;

    // How long each blocking step of opening a link may take (default 5 s).
    static void SetSetupTimeout(std::chrono::milliseconds timeout);

private:
    // Socket, login and channel 1 (status 1, 2); on failure logs the step,
    // reports `lost` and returns false.
    bool OpenChannel(RabbitMQLink& link, const std::string& host, int port, const std::string& virtualHost,
                     const std::string& user, const std::string& password, EventType lost);
    void Report(EventType event);
    // From outside the manager's call into Send.
    void PostReport(EventType event);

    std::function<void(EventType)> _eventHandler;
    RMQSenderInfo _senderInfo;
    std::mutex _senderLock;
    std::shared_ptr<rmqSender> _sender;
    // The sender's loss was reported; cleared when it opens again.
    bool _senderLostReported = false;
    RMQReceiverInfo _receiverInfo;
    std::mutex _receiverLock;
    std::shared_ptr<rmqReceiver> _receiver;
    std::function<void(const std::string&)> _messageHandler;
};

// Registers RabbitMQClient as the "rabbitmq" transport of the cloud link,
// unless something (a test's own transport) is registered under that name.
void RegisterRabbitMQTransport();
