#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <sys/time.h>

// A blocking WebSocket client on loopback (Boost.Beast), as a local tool
// talks to the gateway. Reads give up after `patienceSeconds`, so a missing
// reply fails the test instead of hanging it; Read then returns "".
class WsTestClient {
public:
    explicit WsTestClient(unsigned short port, int patienceSeconds = 20) : _ws(_io), _patience(patienceSeconds)
    {
        _ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
        timeval patience{patienceSeconds, 0};
        ::setsockopt(_ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        _ws.handshake("127.0.0.1:" + std::to_string(port), "/");
        _ws.text(true);
    }

    ~WsTestClient()
    {
        boost::system::error_code ignored;
        _ws.close(boost::beast::websocket::close_code::normal, ignored);
    }

    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;

    void Send(const std::string& text) { _ws.write(boost::asio::buffer(text)); }

    // One message as text; "" when none came in the patience.
    std::string Read()
    {
        return ReadMessage() ? boost::beast::buffers_to_string(_buffer.data()) : std::string();
    }

    // One reply as JSON; null when none came or it is not JSON.
    Json::Value ReadJson()
    {
        Json::Value value;
        std::string errors;
        if (!ReadMessage())
            return value;
        const char* text = static_cast<const char*>(_buffer.data().data());
        if (!_reader->parse(text, text + _buffer.size(), &value, &errors))
            return Json::Value();
        return value;
    }

    Json::Value Ask(const std::string& text)
    {
        Send(text);
        return ReadJson();
    }

private:
    // One message into `_buffer`; false when none came in the patience. A
    // blocking read would wait past the socket's receive time-out (the
    // socket layer polls again after it), so the read runs on the client's
    // own loop for the patience and is cancelled after it.
    bool ReadMessage()
    {
        _buffer.clear();
        boost::system::error_code error = boost::asio::error::timed_out;
        bool done = false;
        _ws.async_read(_buffer, [&](const boost::system::error_code& ec, std::size_t) {
            error = ec;
            done = true;
        });
        _io.restart();
        _io.run_for(std::chrono::seconds(_patience));
        if (!done) {
            boost::system::error_code ignored;
            _ws.next_layer().cancel(ignored);
            _io.restart();
            _io.run();
            return false;
        }
        return !error;
    }

    boost::asio::io_context _io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> _ws;
    int _patience;
    // Kept from read to read, so a reply does not allocate its buffer anew.
    boost::beast::flat_buffer _buffer;
    // Made once: a reader's making costs about as much as reading a reply.
    const std::unique_ptr<Json::CharReader> _reader{Json::CharReaderBuilder().newCharReader()};
};
