#pragma once

#include "cloud/IClientConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where a session's clients go: the command end point above this layer,
// installed by the library's start-up. Each is called on the server's
// strand; a missing one is skipped.
struct WebSocketSink {
    using Connection = std::shared_ptr<IClientConnection>;
    // After the handshake: the session registers under "register".
    std::function<void(const std::string& key, const Connection& connection)> onRegister;
    // One received JSON object, with a fresh request id; the message is the
    // sink's to keep.
    std::function<void(const std::string& requestId, const Connection& connection, Json::Value message)> onCommand;
    // Once per session, when it has failed or closed.
    std::function<void(const Connection& connection)> onDisconnected;
};

// What all sessions of one server hold of texts not yet written, against a
// bound for them all: a client that does not read may hold its own bound,
// but many of them must not add up to all the host's memory. Counted by
// the sessions; `onOver` (the server's) is called on the strand when a
// text has taken the total over the bound.
struct WebSocketQueueBudget {
    explicit WebSocketQueueBudget(std::size_t bound) : maxBytes(bound) {}
    const std::size_t maxBytes;
    // Also taken from by a session's destructor, on whichever thread.
    std::atomic<std::size_t> bytes{0};
    std::function<void()> onOver;
};

// The executor that serialises the server and its sessions.
using WebSocketStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// One client of the local WebSocket server: reads one JSON command per
// message and hands it to the sink; writes what the gateway sends it, one
// message at a time, in order.
//
// Thread contract: every step runs on the strand the socket was accepted
// with (the server's). Send and SendText may be called from any thread: off
// the strand they hand the text to it (at once when the strand is free and
// the calling thread runs its loop), so the texts of one thread keep their
// order. Off the strand the result only says whether the session was
// active when called; a text that then finds it closed or its queue full
// is dropped with a log line.
class WebSocketSession : public IClientConnection, public std::enable_shared_from_this<WebSocketSession> {
public:
    using CloseHandler = std::function<void(const std::shared_ptr<WebSocketSession>&)>;

    // Takes the socket over; its executor must be the server's strand.
    WebSocketSession(boost::asio::ip::tcp::socket socket, WebSocketStrand strand, WebSocketSink sink,
                     std::vector<std::string> allowedOrigins, std::size_t maxQueuedBytes,
                     std::size_t maxValues = SIZE_MAX, std::shared_ptr<WebSocketQueueBudget> budget = nullptr);
    ~WebSocketSession() override;

    // Starts the handshake; `onClose` is called once, when the session
    // fails or closes. On the strand.
    void Run(CloseHandler onClose);

    // Queues the message with "gatewayid" set, as one compact JSON line.
    bool Send(const Json::Value& message) override;
    // Queues the text as it is; the message is not used.
    void SendText(const std::string& text, const Json::Value& message) override;

    // Starts the closing handshake (code 1012, service restart); before the
    // handshake has finished it drops the connection. Any thread.
    void Close();
    // Drops the connection and the texts it holds, as a failure of `step`
    // (no closing handshake: a client that does not read would not take
    // it). On the strand.
    void Drop(const char* step);
    // What the session holds of texts not yet written. On the strand.
    std::size_t QueuedBytes() const { return _queuedBytes; }

    // A received text as a command: true with `command` set when it is one
    // JSON object. Never throws.
    static bool ParseCommand(std::string_view text, Json::Value& command);
    // At least as many as the JSON values the text would hold once parsed
    // (one, and one more for each comma and each opened array or object
    // outside texts and comments); counting stops once over `stopAbove`.
    // One pass, no recursion, so it is cheap where the parse is not.
    static std::size_t ValueBound(std::string_view text, std::size_t stopAbove = SIZE_MAX);
    // The line Send writes: the message (an object, or null as an empty
    // one) with "gatewayid" set to `gatewayId`, compact, and a line feed.
    static std::string StampedLine(const Json::Value& message, const std::string& gatewayId);

private:
    using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    void OnRequest(boost::beast::error_code error, std::size_t bytes);
    void Refuse(const std::string& origin);
    void Register(boost::beast::error_code error);
    void DoRead();
    void OnRead(boost::beast::error_code error, std::size_t bytes);
    // Hands the text to the strand; Push queues it there.
    bool Enqueue(std::string text);
    bool Push(std::string text);
    void DoWrite();
    void OnWrite(boost::beast::error_code error, std::size_t bytes);
    void DoClose();
    void StartClose();
    void Fail(boost::beast::error_code error, const char* step);
    // Counts bytes into and out of the queue, here and in the budget.
    void Queued(std::size_t bytes);
    void Written(std::size_t bytes);

    WebSocketStrand _strand;
    WebSocketSink _sink;
    std::vector<std::string> _allowedOrigins;
    std::size_t _maxQueuedBytes;
    std::size_t _maxValues;
    std::shared_ptr<WebSocketQueueBudget> _budget;

    // The write in flight sends the front entry in place: a deque keeps its
    // entries where they are while others are added behind them.
    std::deque<std::string> _queue;
    std::size_t _queuedBytes = 0;
    CloseHandler _onClose;
    Stream _stream;
    boost::beast::flat_buffer _buffer;
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> _request;

    // True after the handshake and before a close or a failure; read by
    // senders on other threads.
    std::atomic<bool> _active{false};
    bool _closing = false;  // a close was started (strand only)
    bool _failed = false;   // the sink and the server were told (strand only)
    bool _dropped = false;  // Drop let the queue go (strand only)
};
