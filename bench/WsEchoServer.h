#pragma once

// A bare Boost.Beast WebSocket echo server on a thread of its own: each text
// goes straight back to its sender. The gateway benchmarks measure the
// gateway's local server beside it, as the floor of any server that speaks
// WebSocket on this machine. Given an answer function, the server sends
// back what it makes of each text instead, on the server's thread. Given a
// loop and an answer made later, it runs on that loop, no thread of its
// own, and sends each reply when the answer hands it over.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace benchws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// What a server sends back for a text it read; empty, the text itself.
using Answer = std::function<std::string(std::string_view)>;
// The same made later: the answer calls `send` once, on the server's loop,
// with the reply.
using LaterAnswer = std::function<void(std::string_view, std::function<void(std::string)> send)>;

class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    EchoSession(tcp::socket socket, const Answer& answer, const LaterAnswer& later)
        : _ws(std::move(socket)), _answer(answer), _later(later)
    {
    }

    void Run()
    {
        // The socket and the stream set as the gateway sets its own: a
        // reply of several parts leaves at once, not after the peer's
        // delayed acknowledgement.
        beast::error_code ignored;
        beast::get_lowest_layer(_ws).socket().set_option(tcp::no_delay(true), ignored);
        _ws.auto_fragment(true);
        _ws.write_buffer_bytes(64u * 1024u);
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
            const auto next = [self](beast::error_code writeError, std::size_t) {
                if (writeError)
                    return;
                self->_buffer.consume(self->_buffer.size());
                self->Read();
            };
            const auto text = self->_buffer.cdata();
            if (self->_later) {
                self->_later(std::string_view(static_cast<const char*>(text.data()), text.size()),
                             [self, next](std::string reply) {
                                 self->_reply = std::move(reply);
                                 self->_ws.async_write(boost::asio::buffer(self->_reply), next);
                             });
                return;
            }
            if (!self->_answer) {
                self->_ws.async_write(self->_buffer.data(), next);
                return;
            }
            self->_reply = self->_answer(std::string_view(static_cast<const char*>(text.data()), text.size()));
            self->_ws.async_write(boost::asio::buffer(self->_reply), next);
        });
    }

    websocket::stream<beast::tcp_stream> _ws;
    beast::flat_buffer _buffer;
    const Answer& _answer;
    const LaterAnswer& _later;
    std::string _reply;
};

class EchoServer {
public:
    explicit EchoServer(Answer answer = {})
        : _answer(std::move(answer)), _own(std::make_unique<boost::asio::io_context>()), _io(*_own),
          _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        Accept();
        _thread = std::thread([this] { _io.run(); });
    }

    // On `loop`, which another thread runs; its sessions must have ended
    // (their clients gone) before the server goes.
    EchoServer(boost::asio::io_context& loop, LaterAnswer later)
        : _later(std::move(later)), _io(loop), _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        Accept();
    }

    ~EchoServer()
    {
        if (_own) {
            _io.stop();
            _thread.join();
            return;
        }
        // The acceptor is the loop's: it closes there.
        std::promise<void> closed;
        boost::asio::post(_io, [this, &closed] {
            beast::error_code ignored;
            _acceptor.close(ignored);
            closed.set_value();
        });
        closed.get_future().wait();
    }

    unsigned short Port() const { return _acceptor.local_endpoint().port(); }

private:
    void Accept()
    {
        _acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (!error)
                std::make_shared<EchoSession>(std::move(socket), _answer, _later)->Run();
            if (error != boost::asio::error::operation_aborted)
                Accept();
        });
    }

    const Answer _answer;
    const LaterAnswer _later;
    std::unique_ptr<boost::asio::io_context> _own;
    boost::asio::io_context& _io;
    tcp::acceptor _acceptor;
    std::thread _thread;
};

} // namespace benchws
