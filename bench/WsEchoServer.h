#pragma once

// A bare Boost.Beast WebSocket echo server on a thread of its own: each text
// goes straight back to its sender. The gateway benchmarks measure the
// gateway's local server beside it, as the floor of any server that speaks
// WebSocket on this machine.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <thread>

namespace benchws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    explicit EchoSession(tcp::socket socket) : _ws(std::move(socket)) {}

    void Run()
    {
        _ws.async_accept([self = shared_from_this()](beast::error_code error) {
            if (!error)
                self->Read();
        });
    }

private:
    void Read()
    {
        _ws.async_read(_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return;
            self->_ws.text(self->_ws.got_text());
            self->_ws.async_write(self->_buffer.data(), [self](beast::error_code writeError, std::size_t) {
                if (writeError)
                    return;
                self->_buffer.consume(self->_buffer.size());
                self->Read();
            });
        });
    }

    websocket::stream<beast::tcp_stream> _ws;
    beast::flat_buffer _buffer;
};

class EchoServer {
public:
    EchoServer() : _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        Accept();
        _thread = std::thread([this] { _io.run(); });
    }

    ~EchoServer()
    {
        _io.stop();
        _thread.join();
    }

    unsigned short Port() const { return _acceptor.local_endpoint().port(); }

private:
    void Accept()
    {
        _acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (!error)
                std::make_shared<EchoSession>(std::move(socket))->Run();
            Accept();
        });
    }

    boost::asio::io_context _io;
    tcp::acceptor _acceptor;
    std::thread _thread;
};

} // namespace benchws
