#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

// A WebSocket client for tests, on a loop of its own (it does not share the
// server's io_context). Every step waits at most `Patience` so a server that
// never answers fails the test instead of hanging it; the wait is a guard,
// not part of what is tested.
class WebSocketTestClient {
public:
    static constexpr std::chrono::seconds Patience{20};

    // Connects (from the address `from`, when given) and does the
    // handshake, with an "Origin" header when one is given. `Error()` tells
    // why it failed; `Handshake()` holds the answer.
    explicit WebSocketTestClient(const boost::asio::ip::tcp::endpoint& server, std::optional<std::string> origin = {},
                                 std::optional<boost::asio::ip::address> from = {})
        : _ws(_io)
    {
        if (Open(server, from))
            Upgrade(origin);
    }

    // Only connects; the handshake waits for Upgrade.
    struct UpgradeLater {};
    WebSocketTestClient(const boost::asio::ip::tcp::endpoint& server, UpgradeLater)
        : _ws(_io)
    {
        Open(server, std::nullopt);
    }

    void Upgrade(const std::optional<std::string>& origin = {})
    {
        _ws.set_option(boost::beast::websocket::stream_base::decorator(
            [origin](boost::beast::websocket::request_type& request) {
                if (origin)
                    request.set(boost::beast::http::field::origin, *origin);
            }));
        const std::string host = _server.address().to_string() + ":" + std::to_string(_server.port());
        Await([&](auto done) { _ws.async_handshake(_handshake, host, "/", done); });
    }

    bool Connected() const { return !_error && _ws.is_open(); }
    boost::beast::error_code Error() const { return _error; }
    const boost::beast::websocket::response_type& Handshake() const { return _handshake; }

    // One text message.
    void Send(const std::string& text)
    {
        _ws.text(true);
        Await([&](auto done) { _ws.async_write(boost::asio::buffer(text), done); });
        if (_error)
            throw std::runtime_error("websocket write: " + _error.message());
    }

    // A frame of a message that it does not end: the server has the message
    // on its way in until a last frame comes.
    void SendPart(const std::string& text)
    {
        _ws.text(true);
        Await([&](auto done) { _ws.async_write_some(false, boost::asio::buffer(text), done); });
        if (_error)
            throw std::runtime_error("websocket write: " + _error.message());
    }

    // The next message as text; empty with Error() set when the read
    // failed (the server closed, for instance).
    std::string Read()
    {
        boost::beast::flat_buffer buffer;
        Await([&](auto done) { _ws.async_read(buffer, done); });
        if (_error)
            return {};
        return boost::beast::buffers_to_string(buffer.data());
    }

    // What the server's close frame said (after a Read that ended with
    // the "closed" error).
    boost::beast::websocket::close_reason CloseReason() const { return _ws.reason(); }

    // The closing handshake, from this side.
    void Close()
    {
        Await([&](auto done) { _ws.async_close(boost::beast::websocket::close_code::normal, done); });
    }

    // Drops the TCP connection without a closing handshake.
    void Drop()
    {
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(_ws).socket().close(ignored);
    }

private:
    bool Open(const boost::asio::ip::tcp::endpoint& server, const std::optional<boost::asio::ip::address>& from)
    {
        _server = server;
        auto& socket = boost::beast::get_lowest_layer(_ws).socket();
        if (from) {
            socket.open(server.protocol(), _error);
            if (!_error)
                socket.bind({*from, 0}, _error);
            if (_error)
                return false;
        }
        socket.connect(server, _error);
        return !_error;
    }

    template <typename Start>
    void Await(Start start)
    {
        bool finished = false;
        _error = {};
        auto done = [this, &finished](boost::beast::error_code error, auto&&...) {
            _error = error;
            finished = true;
        };
        _io.restart();
        start(done);
        _io.run_for(Patience);
        if (!finished) {
            Drop();
            _io.restart();
            _io.run();
            _error = boost::asio::error::timed_out;
        }
    }

    boost::asio::io_context _io;
    boost::asio::ip::tcp::endpoint _server;
    boost::beast::websocket::stream<boost::beast::tcp_stream> _ws;
    boost::beast::websocket::response_type _handshake;
    boost::beast::error_code _error;
};
