#pragma once

#include "core/testsupport/TempFolder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A test CA and server certificates made with the openssl tool in a folder
// of their own: "server" for localhost and 127.0.0.1, "other" for
// other.example only (both signed by the CA), and a CA file.
class TestCertificates {
public:
    TestCertificates()
    {
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qntl-test-ca -keyout ca.key -out ca.pem "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
        Issue("server", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
        Issue("other", "other.example", "subjectAltName=DNS:other.example");
    }

    // One set for the whole test program, made on first use.
    static const TestCertificates& Shared()
    {
        static const TestCertificates certificates;
        return certificates;
    }

    std::string CaFile() const { return _folder.File("ca.pem"); }
    std::string CertFile(const std::string& name) const { return _folder.File(name + ".pem"); }
    std::string KeyFile(const std::string& name) const { return _folder.File(name + ".key"); }

private:
    void Issue(const std::string& name, const std::string& cn, const std::string& san)
    {
        Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + cn + " -keyout " + name + ".key -out " + name + ".csr");
        // Written here, not by the shell: Run sends the command's standard
        // output to /dev/null, which would override a redirection into the file.
        std::ofstream(_folder.File(name + ".ext")) << san << "\nextendedKeyUsage=serverAuth\n";
        Run("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out " + name +
            ".pem -extfile " + name + ".ext");
    }

    void Run(const std::string& command) const
    {
        const std::string full = "cd " + _folder.Path().string() + " && " + command + " >/dev/null 2>&1";
        if (std::system(full.c_str()) != 0)
            throw std::runtime_error("certificate step failed: " + command);
    }

    TempFolder _folder;
};

// An HTTP or HTTPS server on 127.0.0.1 with a thread of its own and one per
// connection. Each request is recorded (its text as received,
// parsed) and answered by the test's function with raw bytes; the reply may
// also stall (never answer) or end without a TLS close notification.
class HttpsTestServer {
public:
    // Sends bytes to the client; false once the connection failed.
    using Send = std::function<bool(const std::string& bytes)>;
    struct Reply {
        std::string raw;
        bool stall = false;
        bool closeNotify = true;
        // Runs after `raw` went out, to send the rest in parts at the
        // test's own pace.
        std::function<void(const Send& send)> more = {};
    };
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Handler = std::function<Reply(const Request&)>;

    // TLS with the named certificate of `certificates`; plain without.
    HttpsTestServer(const TestCertificates* certificates, const std::string& certName, Handler handler)
        : _context(boost::asio::ssl::context::tls_server)
        , _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
        , _handler(std::move(handler))
        , _tls(certificates != nullptr)
    {
        if (_tls) {
            _context.use_certificate_chain_file(certificates->CertFile(certName));
            _context.use_private_key_file(certificates->KeyFile(certName), boost::asio::ssl::context::pem);
        }
        _thread = std::thread([this] { Serve(); });
    }

    ~HttpsTestServer()
    {
        _stopping = true;
        boost::system::error_code ignored;
        {
            // Wakes the accept, and ends the connections (a stalled one too).
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket poke(io);
            poke.connect(_acceptor.local_endpoint(), ignored);
        }
        _thread.join();
        {
            std::lock_guard<std::mutex> guard(_lock);
            for (const auto& socket : _open)
                socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        for (std::thread& connection : _connectionThreads)
            connection.join();
    }

    unsigned short Port() const { return _acceptor.local_endpoint().port(); }

    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _requests;
    }

    // Connections accepted, whether or not a request came.
    int Connections() const { return _connections; }

    // A reply of the status with the body and a length.
    static Reply Respond(int status, const std::string& body, const std::string& reason = "X")
    {
        std::ostringstream text;
        text << "HTTP/1.1 " << status << " " << reason << "\r\nContent-Type: application/json\r\nContent-Length: "
             << body.size() << "\r\n\r\n"
             << body;
        return Reply{text.str()};
    }

private:
    void Serve()
    {
        while (!_stopping) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(_io);
            boost::system::error_code ec;
            _acceptor.accept(*socket, ec);
            if (ec || _stopping)
                return;
            ++_connections;
            {
                std::lock_guard<std::mutex> guard(_lock);
                _open.push_back(socket);
            }
            // Each connection on its own thread: a stalled one holds up no other.
            _connectionThreads.emplace_back([this, socket] { Serve(socket); });
        }
    }

    void Serve(const std::shared_ptr<boost::asio::ip::tcp::socket>& socket)
    {
        boost::system::error_code ec;
        if (_tls) {
            boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> stream(*socket, _context);
            stream.handshake(boost::asio::ssl::stream_base::server, ec);
            if (!ec)
                Exchange(stream);
        } else {
            Exchange(*socket);
        }
        socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    template <typename Stream>
    void Exchange(Stream& stream)
    {
        boost::beast::flat_buffer buffer;
        Request request;
        boost::system::error_code ec;
        boost::beast::http::read(stream, buffer, request, ec);
        if (ec)
            return;
        {
            std::lock_guard<std::mutex> guard(_lock);
            _requests.push_back(request);
        }
        const Reply reply = _handler(request);
        if (reply.stall) {
            // Until the client gives up or the server ends.
            char byte;
            boost::asio::read(stream, boost::asio::buffer(&byte, 1), ec);
            return;
        }
        boost::asio::write(stream, boost::asio::buffer(reply.raw), ec);
        if (!ec && reply.more)
            reply.more([&stream, &ec](const std::string& bytes) {
                if (!ec)
                    boost::asio::write(stream, boost::asio::buffer(bytes), ec);
                return !ec;
            });
        if constexpr (!std::is_same_v<Stream, boost::asio::ip::tcp::socket>) {
            if (reply.closeNotify)
                stream.shutdown(ec);
        }
    }

    boost::asio::io_context _io;
    boost::asio::ssl::context _context;
    boost::asio::ip::tcp::acceptor _acceptor;
    Handler _handler;
    bool _tls;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _connections{0};
    mutable std::mutex _lock;
    std::vector<Request> _requests;
    // Closed only after the connection threads have ended.
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> _open;
    std::vector<std::thread> _connectionThreads;
    std::thread _thread;
};
