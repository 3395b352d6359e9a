#include "cloud/RabbitMQClient.h"

#include "cloud/CloudTransportFactory.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>

#include <boost/asio/post.hpp>

#include <openssl/x509.h>

#include <atomic>
#include <sys/time.h>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

std::atomic<long long> gSetupTimeoutMs{5000};

void Log(_AbsLogTypes level, const std::string& text) { ABSLoggable::GetInstance(level) << text << "endabsl"; }

timeval ToTimeval(std::chrono::microseconds span)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(span.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(span.count() % 1000000);
    return tv;
}

amqp_bytes_t Bytes(const std::string& text)
{
    // The library reads the bytes only; it never writes through them.
    return amqp_bytes_t{text.size(), const_cast<char*>(text.data())};
}

std::string Text(amqp_bytes_t bytes)
{
    return bytes.len == 0 ? std::string() : std::string(static_cast<const char*>(bytes.bytes), bytes.len);
}

bool ParsePort(const std::string& text, int& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

bool ReadRabbitMQEndpoint(const std::string& detailsPath, const std::string& host, RabbitMQEndpoint& endpoint)
{
    ConfigManager* config = ConfigManager::GetInstance();
    endpoint = RabbitMQEndpoint{};
    endpoint.host = host;
    std::string text;
    if (config->GetValueFromStorage(detailsPath + "port", text) && !text.empty() && !ParsePort(text, endpoint.port)) {
        Log(ABS_CRITICAL, "RabbitMQClient: invalid port setting: " + text);
        return false;
    }
    text.clear();
    endpoint.useTls = config->GetValueFromStorage(detailsPath + "usetls", text) && text == "true";
    config->GetValueFromStorage(detailsPath + "cafile", endpoint.caFile);
    return true;
}

rmqMessage::rmqMessage()
    : properties{}
{
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG;
    properties.content_type = amqp_cstring_bytes("text/json");
    properties.delivery_mode = 2;
}

RabbitMQLink::RabbitMQLink(const RabbitMQEndpoint& endpoint, std::chrono::milliseconds setupTimeout)
    : _setupTimeout(setupTimeout)
    , _connection(amqp_new_connection())
{
    if (!_connection)
        return;
    if (!endpoint.useTls) {
        _socket = amqp_tcp_socket_new(_connection);
        return;
    }
    _socket = amqp_ssl_socket_new(_connection);
    if (!_socket)
        return;
    amqp_ssl_socket_set_verify_peer(_socket, 1);
    amqp_ssl_socket_set_verify_hostname(_socket, 1);
    const std::string caFile = endpoint.caFile.empty() ? X509_get_default_cert_file() : endpoint.caFile;
    if (amqp_ssl_socket_set_cacert(_socket, caFile.c_str()) != AMQP_STATUS_OK) {
        Log(ABS_CRITICAL, "RabbitMQClient: CA file could not be read: " + caFile);
        // Without trust anchors no broker can be verified: open nothing.
        _socket = nullptr;
    }
}

RabbitMQLink::~RabbitMQLink()
{
    if (!_connection)
        return;
    if (status >= 3)
        CheckReply(amqp_channel_close(_connection, 1, AMQP_REPLY_SUCCESS), "Closing channel");
    if (status >= 1)
        CheckReply(amqp_connection_close(_connection, AMQP_REPLY_SUCCESS), "Closing connection");
    amqp_destroy_connection(_connection);
}

int RabbitMQLink::OpenSocket(const std::string& host, int port)
{
    if (!_socket)
        return AMQP_STATUS_SOCKET_ERROR;
    const timeval tv = ToTimeval(_setupTimeout);
    return amqp_socket_open_noblock(_socket, host.c_str(), port, &tv);
}

bool RabbitMQLink::Login(const std::string& virtualHost, int channelMax, int frameMax, int heartbeat,
                         amqp_sasl_method_enum method, const std::string& user, const std::string& password)
{
    const timeval tv = ToTimeval(_setupTimeout);
    amqp_set_handshake_timeout(_connection, &tv);
    amqp_set_rpc_timeout(_connection, &tv);
    return CheckReply(amqp_login(_connection, virtualHost.c_str(), channelMax, frameMax, heartbeat, method,
                                 user.c_str(), password.c_str()),
                      "Login");
}

bool RabbitMQLink::OpenChannel(amqp_channel_t channel)
{
    amqp_channel_open(_connection, channel);
    return CheckReply(amqp_get_rpc_reply(_connection), "Opening channel");
}

bool RabbitMQLink::Consume(amqp_channel_t channel, const std::string& queue, const std::string& consumerTag,
                           bool noLocal, bool noAck, bool exclusive, amqp_table_t arguments)
{
    amqp_basic_consume(_connection, channel, Bytes(queue), consumerTag.empty() ? amqp_empty_bytes : Bytes(consumerTag),
                       noLocal, noAck, exclusive, arguments);
    return CheckReply(amqp_get_rpc_reply(_connection), "Consuming");
}

int RabbitMQLink::Publish(amqp_channel_t channel, const std::string& exchange, const std::string& routingKey,
                          bool mandatory, bool immediate, const rmqMessage& message)
{
    return amqp_basic_publish(_connection, channel, Bytes(exchange), Bytes(routingKey), mandatory, immediate,
                              &message.properties, Bytes(message.body));
}

RabbitMQLink::Received RabbitMQLink::ConsumeOne(rmqMessage& message, std::chrono::microseconds timeout)
{
    amqp_maybe_release_buffers(_connection);
    amqp_envelope_t envelope{};
    const timeval tv = ToTimeval(timeout);
    const amqp_rpc_reply_t reply = amqp_consume_message(_connection, &envelope, &tv, 0);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
        {
            auto record = ABSLoggable::GetInstance(ABS_DEBUG);
            record << "Delivery Tag: " << static_cast<unsigned long long>(envelope.delivery_tag)
                   << "Exchange:" << Text(envelope.exchange) << "Routing Key: " << Text(envelope.routing_key)
                   << "Content len:" << static_cast<unsigned long long>(envelope.message.body.len);
            if (envelope.message.properties._flags & AMQP_BASIC_CONTENT_TYPE_FLAG)
                record << "Content Type:" << Text(envelope.message.properties.content_type);
            else
                record << "Content type flag not available";
            record << "endabsl";
        }
        message.body = Text(envelope.message.body);
        amqp_destroy_envelope(&envelope);
        return Received::Message;
    }
    if (reply.reply_type != AMQP_RESPONSE_LIBRARY_EXCEPTION)
        return Received::Nothing;
    switch (reply.library_error) {
    case AMQP_STATUS_TIMEOUT:
        return Received::Nothing;
    case AMQP_STATUS_UNEXPECTED_STATE: {
        // A frame other than a delivery: the broker closing the channel or
        // the connection ends the link; anything else is passed over.
        amqp_frame_t frame{};
        const timeval none{};
        if (amqp_simple_wait_frame_noblock(_connection, &frame, &none) != AMQP_STATUS_OK)
            return Received::Nothing;
        if (frame.frame_type == AMQP_FRAME_METHOD &&
            (frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD ||
             frame.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD)) {
            Log(ABS_WARNING, "RabbitMQClient: the broker closed the receiving link");
            // After a connection close nothing more may be sent on it.
            status = frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD ? 2 : 0;
            return Received::ConnectionLost;
        }
        return Received::Nothing;
    }
    default:
        Log(ABS_WARNING, std::string("RabbitMQClient: receiving link lost: ") + amqp_error_string2(reply.library_error));
        // The socket is gone: nothing is closed on it any more.
        status = 0;
        return Received::ConnectionLost;
    }
}

bool RabbitMQLink::CheckReply(const amqp_rpc_reply_t& reply, const char* operation)
{
    const std::string name = operation;
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        Log(ABS_INFO, "Operation:" + name + "Success");
        return true;
    case AMQP_RESPONSE_NONE:
        Log(ABS_CRITICAL, "Operation:" + name + "Missing RPC reply type");
        return false;
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        Log(ABS_CRITICAL, "Operation:" + name + "Exception:" + amqp_error_string2(reply.library_error));
        return false;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        switch (reply.reply.id) {
        case AMQP_CONNECTION_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
            Log(ABS_CRITICAL, "Operation:" + name + "Server connection error" + std::to_string(close->reply_code) +
                                  "Len" + std::to_string(close->reply_text.len) + "message" + Text(close->reply_text));
            return false;
        }
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
            Log(ABS_CRITICAL, "Operation:" + name + "Server channel error" + std::to_string(close->reply_code) +
                                  "Len" + std::to_string(close->reply_text.len) + "message" + Text(close->reply_text));
            return false;
        }
        default:
            Log(ABS_CRITICAL, "Operation:" + name + "unknown server error, method id" + std::to_string(reply.reply.id));
            return false;
        }
    }
    return false;
}

RabbitMQClient::RabbitMQClient() = default;

RabbitMQClient::~RabbitMQClient()
{
    DeInit();
}

void RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds timeout)
{
    gSetupTimeoutMs = timeout.count();
}

void RabbitMQClient::Report(EventType event)
{
    if (_eventHandler)
        _eventHandler(event);
}

void RabbitMQClient::PostReport(EventType event)
{
    std::function<void(EventType)> handler = _eventHandler;
    if (!handler)
        return;
    try {
        boost::asio::post(GetGatewayStrand(), [handler, event] { handler(event); });
    } catch (const std::logic_error&) {
        // No gateway context: nobody is there to act on it.
    }
}

bool RabbitMQClient::OpenChannel(RabbitMQLink& link, const std::string& host, int port, const std::string& virtualHost,
                                 const std::string& user, const std::string& password, EventType lost)
{
    if (link.OpenSocket(host, port) != AMQP_STATUS_OK) {
        Log(ABS_CRITICAL, "RabbitMQClient: TCP Socket open failed!!");
        Report(lost);
        return false;
    }
    link.status = 1;
    if (!link.Login(virtualHost, ChannelMax, FrameMax, 0, AMQP_SASL_METHOD_PLAIN, user, password)) {
        Log(ABS_WARNING, "RabbitMQClient: Failed to Login!!");
        Report(lost);
        return false;
    }
    link.status = 2;
    if (!link.OpenChannel(Channel)) {
        Log(ABS_WARNING, "RabbitMQClient: Failed to Init Channel");
        Report(lost);
        return false;
    }
    return true;
}

bool RabbitMQClient::InitSender()
{
    Log(ABS_INFO, "RabbitMQClient: Initializing RabbitMQ sender");
    RMQSenderInfo info;
    RabbitMQEndpoint endpoint;
    if (!ConfigManager::GetInstance()->GetRMQSenderInfo(info)) {
        Log(ABS_CRITICAL, "RMQ Sender Info not found in storage");
        Report(SenderDisconnected);
        return false;
    }
    if (!ReadRabbitMQEndpoint(EventStream, info.hostname, endpoint)) {
        Report(SenderDisconnected);
        return false;
    }
    Log(ABS_INFO, "RabbitMQClient: Sender Info: hostName: " + info.hostname + " port: " +
                      std::to_string(endpoint.port) + " UserName: " + info.username + " virtualHostName: " +
                      info.virtualhostname + " ExchangeName: " + info.exchangename + " Routing Key: " +
                      info.eventroutingkey + (endpoint.useTls ? " TLS" : ""));

    auto sender = std::make_shared<rmqSender>(endpoint, std::chrono::milliseconds(gSetupTimeoutMs.load()));
    {
        // The old connection closes here, never under a running publish.
        std::lock_guard<std::mutex> guard(_senderLock);
        _sender.reset();
    }
    if (!OpenChannel(*sender, info.hostname, endpoint.port, info.virtualhostname, info.username, info.password,
                     SenderDisconnected))
        return false;
    sender->status = 4;
    {
        std::lock_guard<std::mutex> guard(_senderLock);
        _sender = std::move(sender);
        _senderInfo = info;
        _senderLostReported = false;
    }
    Report(SenderConnected);
    return true;
}

bool RabbitMQClient::Send(const std::string& text, const MessageProperties& properties)
{
    rmqMessage message;
    message.body = text;
    std::vector<amqp_table_entry_t> entries;
    entries.reserve(properties.size());
    for (const MessageProperty& property : properties) {
        amqp_table_entry_t entry{};
        entry.key = Bytes(property.second);
        entry.value.kind = AMQP_FIELD_KIND_BYTES;
        entry.value.value.bytes = Bytes(property.first);
        entries.push_back(entry);
    }
    if (!entries.empty()) {
        message.properties.headers.num_entries = static_cast<int>(entries.size());
        message.properties.headers.entries = entries.data();
        message.properties._flags |= AMQP_BASIC_HEADERS_FLAG;
    }

    std::lock_guard<std::mutex> guard(_senderLock);
    if (!_sender || _sender->status != 4)
        return false;
    const int status = _sender->Publish(Channel, _senderInfo.exchangename, _senderInfo.eventroutingkey, false, false,
                                        message);
    if (status == AMQP_STATUS_OK)
        return true;
    if (!_senderLostReported) {
        _senderLostReported = true;
        Log(ABS_WARNING, std::string("RabbitMQClient: publish failed: ") + amqp_error_string2(status));
        PostReport(SenderDisconnected);
    }
    return false;
}

bool RabbitMQClient::InitReceiver()
{
    Log(ABS_INFO, "RabbitMQClient: Initializing RabbitMQ receiver");
    RMQReceiverInfo info;
    RabbitMQEndpoint endpoint;
    if (!ConfigManager::GetInstance()->GetRMQReceiverInfo(info)) {
        Log(ABS_CRITICAL, "RMQ Receiver Info not found in storage");
        Report(ReceiverDisconnected);
        return false;
    }
    if (!ReadRabbitMQEndpoint(CommandStream, info.hostname, endpoint)) {
        Report(ReceiverDisconnected);
        return false;
    }
    _receiverInfo = info;
    Log(ABS_INFO, "RabbitMQClient: Receiver Info: hostName: " + info.hostname + " port: " +
                      std::to_string(endpoint.port) + " UserName: " + info.username + " virtualHostName: " +
                      info.virtualhostname + " QueueName: " + info.queuename + (endpoint.useTls ? " TLS" : ""));

    auto receiver = std::make_shared<rmqReceiver>(endpoint, std::chrono::milliseconds(gSetupTimeoutMs.load()));
    {
        std::lock_guard<std::mutex> guard(_receiverLock);
        _receiver = receiver;
    }
    if (!OpenChannel(*receiver, info.hostname, endpoint.port, info.virtualhostname, info.username, info.password,
                     ReceiverDisconnected))
        return false;
    receiver->status = 3;
    if (!receiver->Consume(Channel, info.queuename, "", false, true, false, amqp_empty_table)) {
        Log(ABS_WARNING, "RabbitMQClient: Failed to Connect to queue: " + info.queuename);
        Report(ReceiverDisconnected);
        return false;
    }
    receiver->status = 4;
    Report(ReceiverConnected);
    return true;
}

void RabbitMQClient::SetMessageHandler(std::function<void(const std::string&)> handler)
{
    _messageHandler = std::move(handler);
}

void RabbitMQClient::SetEventHandler(std::function<void(EventType)> handler)
{
    _eventHandler = std::move(handler);
}

void RabbitMQClient::DeInit()
{
    {
        std::lock_guard<std::mutex> guard(_senderLock);
        _sender.reset();
    }
    std::lock_guard<std::mutex> guard(_receiverLock);
    _receiver.reset();
}

void RabbitMQClient::Poll()
{
    RabbitMQLink::Received received = RabbitMQLink::Received::Nothing;
    rmqMessage message;
    {
        std::lock_guard<std::mutex> guard(_receiverLock);
        if (!_receiver || _receiver->status != 4)
            return;
        received = _receiver->ConsumeOne(message, ReceiveWait);
    }
    // Outside the lock: the handler and the manager may close or open the
    // receiver again.
    if (received == RabbitMQLink::Received::Message) {
        if (_messageHandler)
            _messageHandler(message.body);
    } else if (received == RabbitMQLink::Received::ConnectionLost) {
        Report(ReceiverDisconnected);
    }
}

void RegisterRabbitMQTransport()
{
    if (CloudTransportFactory::Find("rabbitmq"))
        return;
    CloudTransportFactory::Register("rabbitmq", {[] { return std::make_shared<RabbitMQClient>(); }, true});
}
