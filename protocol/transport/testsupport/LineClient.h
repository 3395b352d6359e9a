#pragma once

// A blocking line client for tests: connects to a loopback port, writes
// lines and reads them back one at a time. A read gives up after a few
// seconds so that a missing reply fails the test instead of hanging it.

#include "transport/testsupport/FreePort.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <istream>
#include <string>

namespace Quintrel::Testing {

class LineClient {
public:
    explicit LineClient(uint16_t port, const char* address = "127.0.0.1") : _socket(_io)
    {
        _socket.connect({boost::asio::ip::make_address(address), port});
        timeval tv{5, 0};
        ::setsockopt(_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void Send(const std::string& line) { boost::asio::write(_socket, boost::asio::buffer(line)); }
    // The next line without its line feed; empty after a timeout or a close.
    std::string ReadLine()
    {
        boost::system::error_code ec;
        boost::asio::read_until(_socket, _buffer, '\n', ec);
        if (ec)
            return {};
        std::istream in(&_buffer);
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::string Ask(const std::string& line)
    {
        Send(line);
        return ReadLine();
    }
    boost::asio::ip::tcp::socket& Socket() { return _socket; }

private:
    boost::asio::io_context _io;
    boost::asio::ip::tcp::socket _socket;
    boost::asio::streambuf _buffer;
};

inline uint16_t FreeLoopbackPort() { return FreePort(); }

} // namespace Quintrel::Testing
