#include "cloud/RabbitMQClient.h"

#include "cloud/CloudTransportFactory.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>

#include <boost/asio/post.hpp>

#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/time.h>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

std::atomic<long long> gSetupTimeoutMs{5000};

timeval ToTimeval(std::chrono::microseconds span)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(span.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(span.count() % 1000000);
    return tv;
}

amqp_bytes_t AmqpBytes(const std::string& text)
{
    // The library reads the bytes only; it never writes through them.
    return amqp_bytes_t{text.size(), const_cast<char*>(text.data())};
}

std::string BytesText(amqp_bytes_t bytes)
{
    return bytes.len == 0 ? std::string() : std::string(static_cast<const char*>(bytes.bytes), bytes.len);
}

// Why a TCP connection to the broker fails, as the system says it: the
// library only tells that a socket error occurred. A second, quick attempt
// of this process's own asks the system; empty when it cannot tell (the
// attempt went through, or took longer than the wait).
std::string SystemConnectReason(const std::string& host, int port, std::chrono::milliseconds wait)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0)
        return ::gai_strerror(error);
    std::string reason;
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            reason = std::strerror(errno);
        } else {
            pollfd watched{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&watched, 1, static_cast<int>(wait.count())) == 0)
                reason = "no answer within " + std::to_string(wait.count()) + " ms";
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
                reason = std::strerror(error);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return reason;
}

} // namespace

bool ReadRabbitMQEndpoint(const std::string& detailsPath, const std::string& host, RabbitMQEndpoint& endpoint)
{
    ConfigManager* config = ConfigManager::GetInstance();
    endpoint = RabbitMQEndpoint{};
    endpoint.host = host;
    // A port or a TLS switch that does not read stops the link: never a
    // silent fall back to another port, or to plain AMQP with the
    // credentials in the clear.
    constexpr const char* NotOpened = "the broker link is not opened";
    std::uint64_t port = 0;
    std::string refusal;
    const NumberSetting portSetting{detailsPath + "port", static_cast<std::uint64_t>(endpoint.port), 1, 65535};
    bool ok = config->ReadNumberSetting(portSetting, port, refusal, NotOpened);
    if (!ok)
        AbsLog(ABS_CRITICAL, "RabbitMQClient: " + refusal);
    endpoint.port = static_cast<int>(port);
    refusal.clear();
    if (!config->ReadFlagSetting(detailsPath + "usetls", false, endpoint.useTls, refusal, NotOpened)) {
        AbsLog(ABS_CRITICAL, "RabbitMQClient: " + refusal);
        ok = false;
    }
    config->GetValueFromStorage(detailsPath + "cafile", endpoint.caFile);
    return ok;
}

rmqMessage::rmqMessage()
    : properties{}
{
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG;
    properties.content_type = amqp_cstring_bytes("text/json");
    properties.delivery_mode = 2;
}

CallDeadline::CallDeadline()
    : _thread([this] { Run(); })
{
}

CallDeadline::~CallDeadline()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _quit = true;
    }
    _changed.notify_all();
    _thread.join();
}

void CallDeadline::Arm(int socket, std::chrono::steady_clock::duration timeout)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _socket = socket;
        _deadline = std::chrono::steady_clock::now() + timeout;
        _fired = false;
    }
    _changed.notify_all();
}

bool CallDeadline::Disarm()
{
    // Under the lock: once this returns, the socket is never shut for the
    // call that ended, so it may be closed and its number used again.
    std::lock_guard<std::mutex> guard(_lock);
    _deadline.reset();
    _socket = -1;
    return _fired;
}

void CallDeadline::Cut()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_deadline)
            _deadline = std::chrono::steady_clock::now();
    }
    _changed.notify_all();
}

void CallDeadline::Limit(std::chrono::steady_clock::time_point at)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _limit = at;
    }
    _changed.notify_all();
}

void CallDeadline::Run()
{
    std::unique_lock<std::mutex> lock(_lock);
    while (!_quit) {
        if (!_deadline) {
            _changed.wait(lock);
            continue;
        }
        const auto at = std::min(*_deadline, _limit);
        if (std::chrono::steady_clock::now() < at) {
            _changed.wait_until(lock, at);
            continue;
        }
        if (_socket >= 0)
            ::shutdown(_socket, SHUT_RDWR);
        _fired = true;
        _deadline.reset();
    }
}

RabbitMQLink::RabbitMQLink(const RabbitMQEndpoint& endpoint, std::chrono::milliseconds callTimeout,
                           CallDeadline* deadline)
    : _callTimeout(callTimeout)
    , _deadline(deadline)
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
        AbsLog(ABS_CRITICAL, "RabbitMQClient: CA file could not be read: " + caFile);
        // Without trust anchors no broker can be verified: open nothing.
        _socket = nullptr;
    }
}

RabbitMQLink::~RabbitMQLink()
{
    if (!_connection)
        return;
    if (status >= 3) {
        Arm();
        const amqp_rpc_reply_t reply = amqp_channel_close(_connection, 1, AMQP_REPLY_SUCCESS);
        Disarm();
        CheckReply(reply, "Closing channel");
    }
    if (status >= 1) {
        Arm();
        const amqp_rpc_reply_t reply = amqp_connection_close(_connection, AMQP_REPLY_SUCCESS);
        Disarm();
        CheckReply(reply, "Closing connection");
    }
    amqp_destroy_connection(_connection);
}

void RabbitMQLink::Arm()
{
    const int socket = _connection ? amqp_get_sockfd(_connection) : -1;
    if (_deadline && socket >= 0)
        _deadline->Arm(socket, _callTimeout);
}

bool RabbitMQLink::Disarm()
{
    return _deadline && _deadline->Disarm();
}

std::string RabbitMQLink::OpenSocket(const std::string& host, int port)
{
    if (!_socket)
        return amqp_error_string2(AMQP_STATUS_SOCKET_ERROR);
    const timeval tv = ToTimeval(_callTimeout);
    const int status = amqp_socket_open_noblock(_socket, host.c_str(), port, &tv);
    if (status == AMQP_STATUS_OK)
        return {};
    std::string why = amqp_error_string2(status);
    if (status == AMQP_STATUS_SOCKET_ERROR) {
        const auto wait = std::min(_callTimeout, std::chrono::milliseconds(1000));
        if (const std::string reason = SystemConnectReason(host, port, wait); !reason.empty())
            why += " (" + reason + ")";
    }
    // "host:port" in the host name setting: the port is a setting of its own.
    if (status == AMQP_STATUS_HOSTNAME_RESOLUTION_FAILED && std::count(host.begin(), host.end(), ':') == 1)
        why += " (the host name holds a port: the port is a setting of its own)";
    return why;
}

bool RabbitMQLink::Login(const std::string& virtualHost, int channelMax, int frameMax, int heartbeat,
                         amqp_sasl_method_enum method, const std::string& user, const std::string& password)
{
    const timeval tv = ToTimeval(_callTimeout);
    amqp_set_handshake_timeout(_connection, &tv);
    amqp_set_rpc_timeout(_connection, &tv);
    Arm();
    const amqp_rpc_reply_t reply = amqp_login(_connection, virtualHost.c_str(), channelMax, frameMax, heartbeat,
                                              method, user.c_str(), password.c_str());
    Disarm();
    return CheckReply(reply, "Login");
}

bool RabbitMQLink::OpenChannel(amqp_channel_t channel)
{
    Arm();
    amqp_channel_open(_connection, channel);
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(_connection);
    Disarm();
    return CheckReply(reply, "Opening channel");
}

bool RabbitMQLink::Consume(amqp_channel_t channel, const std::string& queue, const std::string& consumerTag,
                           bool noLocal, bool noAck, bool exclusive, amqp_table_t arguments)
{
    Arm();
    amqp_basic_consume(_connection, channel, AmqpBytes(queue), consumerTag.empty() ? amqp_empty_bytes : AmqpBytes(consumerTag),
                       noLocal, noAck, exclusive, arguments);
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(_connection);
    Disarm();
    return CheckReply(reply, "Consuming");
}

int RabbitMQLink::Publish(amqp_channel_t channel, const std::string& exchange, const std::string& routingKey,
                          bool mandatory, bool immediate, const rmqMessage& message)
{
    Arm();
    const int result = amqp_basic_publish(_connection, channel, AmqpBytes(exchange), AmqpBytes(routingKey), mandatory,
                                          immediate, &message.properties, AmqpBytes(message.body));
    if (Disarm() && result != AMQP_STATUS_OK)
        return AMQP_STATUS_TIMEOUT;
    return result;
}

RabbitMQLink::Received RabbitMQLink::Lost(const std::string& why)
{
    AbsLog(ABS_WARNING, "RabbitMQClient: receiving link lost: " + why);
    // Mid-stream or with the socket gone, nothing more is said on it.
    status = 0;
    return Received::ConnectionLost;
}

bool RabbitMQLink::NextContentFrame(amqp_channel_t channel, amqp_frame_t& frame)
{
    for (;;) {
        const timeval tv = ToTimeval(_callTimeout);
        Arm();
        const int result = amqp_simple_wait_frame_noblock(_connection, &frame, &tv);
        const bool cut = Disarm();
        if (result == AMQP_STATUS_TIMEOUT || (cut && result != AMQP_STATUS_OK)) {
            Lost("the broker stalled: no frame of the message for " + std::to_string(_callTimeout.count()) + " ms");
            return false;
        }
        if (result != AMQP_STATUS_OK) {
            Lost(amqp_error_string2(result));
            return false;
        }
        if (frame.frame_type == AMQP_FRAME_METHOD &&
            (frame.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD ||
             (frame.channel == channel && frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD))) {
            Lost("the broker closed it in the middle of a message");
            return false;
        }
        // Other channels may interleave their frames; this link has none.
        if (frame.channel != channel)
            continue;
        if (frame.frame_type == AMQP_FRAME_HEADER || frame.frame_type == AMQP_FRAME_BODY)
            return true;
        Lost("a frame of type " + std::to_string(frame.frame_type) + " in the middle of a message");
        return false;
    }
}

RabbitMQLink::Received RabbitMQLink::ConsumeOne(rmqMessage& message, std::chrono::microseconds timeout)
{
    amqp_maybe_release_buffers(_connection);
    amqp_frame_t frame{};
    const timeval tv = ToTimeval(timeout);
    const int first = amqp_simple_wait_frame_noblock(_connection, &frame, &tv);
    if (first == AMQP_STATUS_TIMEOUT)
        return Received::Nothing;
    if (first != AMQP_STATUS_OK)
        return Lost(amqp_error_string2(first));
    if (frame.frame_type != AMQP_FRAME_METHOD)
        return Received::Nothing;
    if (frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD || frame.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD) {
        AbsLog(ABS_WARNING, "RabbitMQClient: the broker closed the receiving link");
        // After a connection close nothing more may be sent on it.
        status = frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD ? 2 : 0;
        return Received::ConnectionLost;
    }
    if (frame.payload.method.id != AMQP_BASIC_DELIVER_METHOD)
        return Received::Nothing;

    const auto* deliver = static_cast<const amqp_basic_deliver_t*>(frame.payload.method.decoded);
    const amqp_channel_t channel = frame.channel;
    const auto tag = static_cast<unsigned long long>(deliver->delivery_tag);
    const std::string exchange = BytesText(deliver->exchange);
    const std::string routingKey = BytesText(deliver->routing_key);
    if (!NextContentFrame(channel, frame))
        return Received::ConnectionLost;
    if (frame.frame_type != AMQP_FRAME_HEADER)
        return Lost("a message body without its content header");
    const std::uint64_t size = frame.payload.properties.body_size;
    {
        const auto* properties = static_cast<const amqp_basic_properties_t*>(frame.payload.properties.decoded);
        auto record = ABSLoggable::GetInstance(ABS_DEBUG);
        record << "Delivery Tag: " << tag << "Exchange:" << exchange << "Routing Key: " << routingKey
               << "Content len:" << static_cast<unsigned long long>(size);
        if (properties && (properties->_flags & AMQP_BASIC_CONTENT_TYPE_FLAG))
            record << "Content Type:" << BytesText(properties->content_type);
        else
            record << "Content type flag not available";
        record << "endabsl";
    }
    // Decided on the header alone: a body past the bound is never gathered,
    // only read off frame by frame so the connection stays usable.
    const bool keep = size <= CloudMessageMaxBytes;
    if (!keep)
        AbsLog(ABS_WARNING, "RabbitMQClient: message dropped: its body of " + std::to_string(size) +
                             " bytes is past the maximum of " + std::to_string(CloudMessageMaxBytes) +
                             " bytes (delivery tag " + std::to_string(tag) + ")");
    std::string body;
    if (keep)
        body.reserve(static_cast<std::size_t>(size));
    std::uint64_t read = 0;
    while (read < size) {
        // Each frame's memory goes back to the library before the next.
        amqp_maybe_release_buffers(_connection);
        if (!NextContentFrame(channel, frame))
            return Received::ConnectionLost;
        if (frame.frame_type != AMQP_FRAME_BODY)
            return Lost("a content header in the middle of a message body");
        const amqp_bytes_t fragment = frame.payload.body_fragment;
        if (fragment.len > size - read)
            return Lost("a message body longer than its content header says");
        peakBodyBytes = std::max(peakBodyBytes, body.size() + fragment.len);
        if (keep)
            body.append(static_cast<const char*>(fragment.bytes), fragment.len);
        read += fragment.len;
    }
    amqp_maybe_release_buffers(_connection);
    if (!keep)
        return Received::Dropped;
    message.body = std::move(body);
    return Received::Message;
}

bool RabbitMQLink::CheckReply(const amqp_rpc_reply_t& reply, const char* operation)
{
    // "Operation <name>: " and the outcome, the broker's own answer in its
    // words when it refused.
    const std::string head = std::string("Operation ") + operation + ": ";
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        AbsLog(ABS_INFO, head + "success");
        return true;
    case AMQP_RESPONSE_NONE:
        AbsLog(ABS_CRITICAL, head + "no reply from the broker (missing RPC reply type)");
        return false;
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        AbsLog(ABS_CRITICAL, head + "failed: " + amqp_error_string2(reply.library_error));
        return false;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        switch (reply.reply.id) {
        case AMQP_CONNECTION_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
            AbsLog(ABS_CRITICAL, head + "the broker closed the connection with code " +
                                  std::to_string(close->reply_code) + ": " + BytesText(close->reply_text));
            return false;
        }
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
            AbsLog(ABS_CRITICAL, head + "the broker closed the channel with code " + std::to_string(close->reply_code) +
                                  ": " + BytesText(close->reply_text));
            return false;
        }
        default:
            AbsLog(ABS_CRITICAL, head + "unknown server error, method id " + std::to_string(reply.reply.id));
            return false;
        }
    }
    return false;
}

RabbitMQLinkThread::RabbitMQLinkThread(std::function<bool()> idle)
    : _idle(std::move(idle))
    , _thread([this] { Run(); })
{
}

RabbitMQLinkThread::~RabbitMQLinkThread()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _stop = true;
    }
    _wake.notify_all();
    _thread.join();
}

void RabbitMQLinkThread::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_all();
}

void RabbitMQLinkThread::Wake()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _woken = true;
    }
    _wake.notify_all();
}

bool RabbitMQLinkThread::Pause(std::chrono::milliseconds span, const std::function<bool()>& cancelled)
{
    std::unique_lock<std::mutex> lock(_lock);
    return !_wake.wait_for(lock, span, [&] { return _stop || cancelled(); });
}

void RabbitMQLinkThread::Run()
{
    bool busy = false;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(_lock);
            if (!busy)
                _wake.wait_for(lock, RabbitMQClient::ReceiveWait, [this] { return _stop || _woken || !_jobs.empty(); });
            _woken = false;
            if (!_jobs.empty()) {
                job = std::move(_jobs.front());
                _jobs.pop_front();
            } else if (_stop) {
                return;
            }
        }
        if (job) {
            job();
            busy = true;
        } else {
            busy = _idle();
        }
    }
}

namespace {

std::atomic<long long> gRetryBaseMs{3000};
std::atomic<long long> gRetryCapMs{60000};

} // namespace

RabbitMQClient::RabbitMQClient()
    : _senderThread([this] { return PublishNext(); })
    , _receiverThread([this] { return ReceiveNext(); })
{
}

RabbitMQClient::~RabbitMQClient()
{
    DeInit();
    // The link threads close what is open; a broker that does not answer
    // gets a short time for it, then its sockets are shut.
    const auto until = std::chrono::steady_clock::now() + CloseGrace;
    _senderThread.deadline.Limit(until);
    _receiverThread.deadline.Limit(until);
}

void RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds timeout)
{
    gSetupTimeoutMs = timeout.count();
}

void RabbitMQClient::SetRetryBackoff(std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    gRetryBaseMs = base.count();
    gRetryCapMs = cap.count();
}

std::chrono::milliseconds RabbitMQClient::RetryWait(int failures)
{
    const long long base = gRetryBaseMs.load();
    const long long cap = gRetryCapMs.load();
    if (failures <= 0 || base <= 0)
        return std::chrono::milliseconds(0);
    // Attempts come base, 2 base, 4 base ... apart, the link's own delay of
    // one base included, and never more than the cap.
    long long interval = base;
    for (int i = 0; i < failures && interval < cap; ++i)
        interval *= 2;
    return std::chrono::milliseconds(std::max(0LL, std::min(interval, cap) - base));
}

void RabbitMQClient::Report(EventType event)
{
    std::function<void(EventType)> handler;
    {
        std::lock_guard<std::mutex> guard(_handlerLock);
        handler = _eventHandler;
    }
    if (handler)
        handler(event);
}

void RabbitMQClient::PostReport(EventType event, const std::atomic<std::uint64_t>& epoch, std::uint64_t expected)
{
    if (epoch != expected)
        return;
    std::function<void(EventType)> handler;
    {
        std::lock_guard<std::mutex> guard(_handlerLock);
        handler = _eventHandler;
    }
    if (!handler)
        return;
    try {
        boost::asio::post(GetGatewayStrand(), [handler, event] { handler(event); });
    } catch (const std::logic_error&) {
        // No gateway context: nobody is there to act on it.
    }
}

bool RabbitMQClient::WaitBeforeAttempt(RabbitMQLinkThread& thread, int failures, const char* link,
                                       const std::atomic<std::uint64_t>& epoch, std::uint64_t expected)
{
    const std::chrono::milliseconds wait = RetryWait(failures);
    if (wait.count() == 0)
        return epoch == expected;
    AbsLog(ABS_INFO, std::string("RabbitMQClient: the ") + link + " waits " + std::to_string(wait.count()) +
                      " ms before attempt " + std::to_string(failures + 1));
    return thread.Pause(wait, [&] { return epoch != expected; });
}

bool RabbitMQClient::OpenChannel(RabbitMQLink& link, const std::string& host, int port, const std::string& virtualHost,
                                 const std::string& user, const std::string& password)
{
    if (const std::string failure = link.OpenSocket(host, port); !failure.empty()) {
        AbsLog(ABS_CRITICAL, "RabbitMQClient: TCP connection to " + host + ":" + std::to_string(port) +
                              " failed: " + failure);
        return false;
    }
    link.status = 1;
    if (!link.Login(virtualHost, ChannelMax, FrameMax, 0, AMQP_SASL_METHOD_PLAIN, user, password)) {
        AbsLog(ABS_WARNING, "RabbitMQClient: Failed to Login!!");
        return false;
    }
    link.status = 2;
    if (!link.OpenChannel(Channel)) {
        AbsLog(ABS_WARNING, "RabbitMQClient: Failed to Init Channel");
        return false;
    }
    return true;
}

bool RabbitMQClient::InitSender()
{
    AbsLog(ABS_INFO, "RabbitMQClient: Initializing RabbitMQ sender");
    RMQSenderInfo info;
    RabbitMQEndpoint endpoint;
    if (!ConfigManager::GetInstance()->GetRMQSenderInfo(info)) {
        AbsLog(ABS_CRITICAL, "RMQ Sender Info not found in storage");
        Report(SenderDisconnected);
        return false;
    }
    if (!ReadRabbitMQEndpoint(EventStream, info.hostname, endpoint)) {
        Report(SenderDisconnected);
        return false;
    }
    AbsLog(ABS_INFO, "RabbitMQClient: Sender Info: hostName: " + info.hostname + " port: " +
                      std::to_string(endpoint.port) + " UserName: " + info.username + " virtualHostName: " +
                      info.virtualhostname + " ExchangeName: " + info.exchangename + " Routing Key: " +
                      info.eventroutingkey + (endpoint.useTls ? " TLS" : ""));
    // A newer open replaces one still under way.
    _senderReady = false;
    const std::uint64_t epoch = ++_senderEpoch;
    _senderThread.deadline.Cut();
    _senderThread.Post([this, info, endpoint, epoch] { OpenSender(info, endpoint, epoch); });
    return true;
}

void RabbitMQClient::OpenSender(RMQSenderInfo info, RabbitMQEndpoint endpoint, std::uint64_t epoch)
{
    if (!WaitBeforeAttempt(_senderThread, _senderFailures, "sender", _senderEpoch, epoch))
        return;
    // The old connection closes first, on this thread as all its calls.
    _sender.reset();
    auto sender = std::make_shared<rmqSender>(endpoint, std::chrono::milliseconds(gSetupTimeoutMs.load()),
                                              &_senderThread.deadline);
    if (!OpenChannel(*sender, info.hostname, endpoint.port, info.virtualhostname, info.username, info.password)) {
        ++_senderFailures;
        // Closed before the loss is told, so a new open never meets it.
        sender.reset();
        PostReport(SenderDisconnected, _senderEpoch, epoch);
        return;
    }
    sender->status = 4;
    _sender = std::move(sender);
    _senderInfo = info;
    _senderFailures = 0;
    if (_senderEpoch != epoch)
        return;
    _senderReady = true;
    // What the lost connection had not written leaves first.
    _senderThread.Wake();
    PostReport(SenderConnected, _senderEpoch, epoch);
}

bool RabbitMQClient::Send(const std::string& text, const MessageProperties& properties)
{
    if (!_senderReady)
        return false;
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        if (_queue.size() >= MaxQueued)
            return false;
        _queue.push_back(Outgoing{_nextId++, text, properties});
    }
    _senderThread.Wake();
    return true;
}

bool RabbitMQClient::PublishNext()
{
    return _senderReady && PublishFront(true);
}

bool RabbitMQClient::PublishFront(bool reportLoss)
{
    if (!_sender || _sender->status != 4)
        return false;
    const std::uint64_t epoch = _senderEpoch;
    Outgoing next;
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        if (_queue.empty())
            return false;
        next = _queue.front();
    }
    rmqMessage message;
    message.body = next.body;
    std::vector<amqp_table_entry_t> entries;
    entries.reserve(next.properties.size());
    for (const MessageProperty& property : next.properties) {
        amqp_table_entry_t entry{};
        entry.key = AmqpBytes(property.second);
        entry.value.kind = AMQP_FIELD_KIND_BYTES;
        entry.value.value.bytes = AmqpBytes(property.first);
        entries.push_back(entry);
    }
    if (!entries.empty()) {
        message.properties.headers.num_entries = static_cast<int>(entries.size());
        message.properties.headers.entries = entries.data();
        message.properties._flags |= AMQP_BASIC_HEADERS_FLAG;
    }
    const int status = _sender->Publish(Channel, _senderInfo.exchangename, _senderInfo.eventroutingkey, false, false,
                                        message);
    if (status == AMQP_STATUS_OK) {
        std::lock_guard<std::mutex> guard(_queueLock);
        if (!_queue.empty() && _queue.front().id == next.id)
            _queue.pop_front();
        return true;
    }
    // The connection is broken or stalled: nothing more is said on it.
    _sender->status = 0;
    _sender.reset();
    _senderReady = false;
    if (status == AMQP_STATUS_TIMEOUT)
        AbsLog(ABS_WARNING, "RabbitMQClient: the broker stalled: a publish made no progress for " +
                             std::to_string(gSetupTimeoutMs.load()) + " ms, the sending link is dropped");
    else
        AbsLog(ABS_WARNING, std::string("RabbitMQClient: publish failed: ") + amqp_error_string2(status));
    if (reportLoss)
        PostReport(SenderDisconnected, _senderEpoch, epoch);
    return false;
}

void RabbitMQClient::CloseSender()
{
    // What Send took before DeInit leaves first on the open connection, as
    // a publish made inside Send would have; a connection that fails ends
    // it, and the rest is dropped with the link.
    while (PublishFront(false)) {
    }
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        _queue.clear();
    }
    _sender.reset();
}

bool RabbitMQClient::InitReceiver()
{
    AbsLog(ABS_INFO, "RabbitMQClient: Initializing RabbitMQ receiver");
    RMQReceiverInfo info;
    RabbitMQEndpoint endpoint;
    if (!ConfigManager::GetInstance()->GetRMQReceiverInfo(info)) {
        AbsLog(ABS_CRITICAL, "RMQ Receiver Info not found in storage");
        Report(ReceiverDisconnected);
        return false;
    }
    if (!ReadRabbitMQEndpoint(CommandStream, info.hostname, endpoint)) {
        Report(ReceiverDisconnected);
        return false;
    }
    AbsLog(ABS_INFO, "RabbitMQClient: Receiver Info: hostName: " + info.hostname + " port: " +
                      std::to_string(endpoint.port) + " UserName: " + info.username + " virtualHostName: " +
                      info.virtualhostname + " QueueName: " + info.queuename + (endpoint.useTls ? " TLS" : ""));
    _consuming = false;
    const std::uint64_t epoch = ++_receiverEpoch;
    _receiverThread.deadline.Cut();
    _receiverThread.Post([this, info, endpoint, epoch] { OpenReceiver(info, endpoint, epoch); });
    return true;
}

void RabbitMQClient::OpenReceiver(RMQReceiverInfo info, RabbitMQEndpoint endpoint, std::uint64_t epoch)
{
    if (!WaitBeforeAttempt(_receiverThread, _receiverFailures, "receiver", _receiverEpoch, epoch))
        return;
    _receiver.reset();
    auto receiver = std::make_shared<rmqReceiver>(endpoint, std::chrono::milliseconds(gSetupTimeoutMs.load()),
                                                  &_receiverThread.deadline);
    // Kept whatever happens: a refused consume still closes its channel.
    _receiver = receiver;
    if (!OpenChannel(*receiver, info.hostname, endpoint.port, info.virtualhostname, info.username, info.password)) {
        ++_receiverFailures;
        PostReport(ReceiverDisconnected, _receiverEpoch, epoch);
        return;
    }
    receiver->status = 3;
    if (!receiver->Consume(Channel, info.queuename, "", false, true, false, amqp_empty_table)) {
        AbsLog(ABS_WARNING, "RabbitMQClient: Failed to Connect to queue: " + info.queuename);
        ++_receiverFailures;
        PostReport(ReceiverDisconnected, _receiverEpoch, epoch);
        return;
    }
    receiver->status = 4;
    _receiverFailures = 0;
    if (_receiverEpoch != epoch)
        return;
    _consuming = true;
    PostReport(ReceiverConnected, _receiverEpoch, epoch);
}

bool RabbitMQClient::ReceiveNext()
{
    if (!_consuming || !_receiver || _receiver->status != 4)
        return false;
    {
        // One message waits for Poll at a time: the broker's pace is the
        // poll loop's.
        std::lock_guard<std::mutex> guard(_takenLock);
        if (!_taken.empty())
            return false;
    }
    const std::uint64_t epoch = _receiverEpoch;
    rmqMessage message;
    const RabbitMQLink::Received received =
        _receiver->ConsumeOne(message, std::chrono::duration_cast<std::chrono::microseconds>(ReceiveWait));
    if (_receiver->peakBodyBytes > _peakReceivedBody)
        _peakReceivedBody = _receiver->peakBodyBytes;
    if (received == RabbitMQLink::Received::Message) {
        std::lock_guard<std::mutex> guard(_takenLock);
        if (_receiverEpoch == epoch)
            _taken.push_back(std::move(message.body));
        return true;
    }
    if (received == RabbitMQLink::Received::ConnectionLost) {
        _consuming = false;
        PostReport(ReceiverDisconnected, _receiverEpoch, epoch);
        return false;
    }
    return true;
}

void RabbitMQClient::SetMessageHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard<std::mutex> guard(_handlerLock);
    _messageHandler = std::move(handler);
}

void RabbitMQClient::SetEventHandler(std::function<void(EventType)> handler)
{
    std::lock_guard<std::mutex> guard(_handlerLock);
    _eventHandler = std::move(handler);
}

void RabbitMQClient::DeInit()
{
    // Nothing opened or taken in after this reaches the manager; the
    // connections close on their own threads, the receiver's call in flight
    // ends at once.
    _senderReady = false;
    ++_senderEpoch;
    _senderThread.Post([this] { CloseSender(); });
    _consuming = false;
    ++_receiverEpoch;
    {
        std::lock_guard<std::mutex> guard(_takenLock);
        _taken.clear();
    }
    _receiverThread.deadline.Cut();
    _receiverThread.Post([this] { _receiver.reset(); });
}

void RabbitMQClient::Poll()
{
    std::string body;
    {
        std::lock_guard<std::mutex> guard(_takenLock);
        if (_taken.empty())
            return;
        body = std::move(_taken.front());
        _taken.pop_front();
    }
    _receiverThread.Wake();
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> guard(_handlerLock);
        handler = _messageHandler;
    }
    if (handler)
        handler(body);
}

void RegisterRabbitMQTransport()
{
    if (CloudTransportFactory::Find("rabbitmq"))
        return;
    CloudTransportFactory::Register("rabbitmq", {[] { return std::make_shared<RabbitMQClient>(); }, true});
}
