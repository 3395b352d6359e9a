#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <json/json.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

#include <poll.h>

// The client's end of its connection: blocking calls that give up after the
// patience, so a missing reply fails the test instead of hanging it. Each
// read waits for the socket to have bytes, then takes what is there in one
// call: a blocking read of the socket alone would wait past a receive
// time-out (the socket layer polls again after it).
class PatientSocket {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    PatientSocket(boost::asio::io_context& io, int patienceSeconds) : _socket(io), _patienceMs(patienceSeconds * 1000) {}

    executor_type get_executor() { return _socket.get_executor(); }
    boost::asio::ip::tcp::socket& Socket() { return _socket; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& error)
    {
        pollfd ready{_socket.native_handle(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, _patienceMs);
        if (polled != 1) {
            error = polled == 0 ? boost::asio::error::timed_out
                                : boost::system::error_code(errno, boost::system::system_category());
            return 0;
        }
        return _socket.read_some(buffers, error);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const std::size_t bytes = read_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return bytes;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& error)
    {
        return _socket.write_some(buffers, error);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers)
    {
        return _socket.write_some(buffers);
    }

private:
    boost::asio::ip::tcp::socket _socket;
    int _patienceMs;
};

// The WebSocket close's last step on the client: no more sending, then what
// the server still sends is read and dropped until it closes, within the
// patience of each read.
inline void teardown(boost::beast::role_type, PatientSocket& socket, boost::system::error_code& error)
{
    boost::system::error_code ignored;
    socket.Socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    char dropped[2048];
    do
        socket.read_some(boost::asio::buffer(dropped), error);
    while (!error);
    if (error == boost::asio::error::eof)
        error = {};
    socket.Socket().close(ignored);
}

// A blocking WebSocket client on loopback (Boost.Beast), as a local tool
// talks to the gateway. Reads give up after `patienceSeconds`, so a missing
// reply fails the test instead of hanging it; Read then returns "".
class WsTestClient {
public:
    explicit WsTestClient(unsigned short port, int patienceSeconds = 20) : _ws(_io, patienceSeconds)
    {
        _ws.next_layer().Socket().connect({boost::asio::ip::make_address("127.0.0.1"), port});
        // A message of many frames goes out at once, not held back for the
        // gateway's delayed acknowledgement of the first.
        _ws.next_layer().Socket().set_option(boost::asio::ip::tcp::no_delay(true));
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
    // One message into `_buffer`; false when none came in the patience.
    bool ReadMessage()
    {
        _buffer.clear();
        boost::system::error_code error;
        _ws.read(_buffer, error);
        return !error;
    }

    boost::asio::io_context _io;
    boost::beast::websocket::stream<PatientSocket> _ws;
    // Kept from read to read, so a reply does not allocate its buffer anew.
    boost::beast::flat_buffer _buffer;
    // Made once: a reader's making costs about as much as reading a reply.
    const std::unique_ptr<Json::CharReader> _reader{Json::CharReaderBuilder().newCharReader()};
};
