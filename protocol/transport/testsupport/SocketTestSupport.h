#pragma once

// Helpers of the transport tests: an event loop on its own thread, a sink
// that records what the sockets report, a blocking POSIX peer, a log
// capture and a TLS context with a fresh self-signed certificate.

#include "messages/ScopedLogCapture.h"
#include "transport/SocketSink.h"
#include "transport/TcpServerEventSink.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"
#include "transport/testsupport/RunOnLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quintrel::Test {

using namespace std::chrono_literals;

// Waits for a condition that another thread makes true. The deadline only
// keeps a broken test from hanging; nothing is asserted about speed.
template <typename Pred>
bool WaitFor(Pred&& pred, std::chrono::milliseconds deadline = 10s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The event loop, run on a thread of its own as the engine runs it. Socket
// operations are called on it through Run.
class LoopThread {
public:
    LoopThread() : _guard(boost::asio::make_work_guard(io)), _thread([this] { io.run(); }) {}
    ~LoopThread() { Stop(); }
    void Stop()
    {
        if (!_thread.joinable())
            return;
        _guard.reset();
        io.stop();
        _thread.join();
    }

    template <typename F>
    auto Run(F&& f) -> decltype(f())
    {
        return Testing::RunOnLoop(io, std::forward<F>(f));
    }

    boost::asio::io_context io;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _guard;
    std::thread _thread;
};

// Records every report of the sockets. The hooks run on the loop thread,
// inside the socket's completion, as the engine's handlers would.
class FakeSink : public SocketSink, public TcpServerEventSink {
public:
    // Tests derive their own sinks from it and keep it in containers.
    virtual ~FakeSink() = default;

    struct Line {
        std::string text;
        bool reply;
        int64_t requestSentTicks;
    };

    std::function<void(const std::shared_ptr<TcpSocket>&, const std::string&)> onTcpLine;
    std::function<void(const std::shared_ptr<TcpSocket>&)> onAccept;
    bool throwOnFirstLine = false;

    // The loop thread asks while the test adds, so both go through the lock.
    void AddOwnEndpoint(const std::string& address, uint16_t port)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _ownEndpoints.insert({address, port});
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _events;
    }
    std::size_t Count(const std::string& event) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return static_cast<std::size_t>(std::count(_events.begin(), _events.end(), event));
    }
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }
    std::vector<std::string> LineTexts() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<std::string> texts;
        for (const auto& l : _lines)
            texts.push_back(l.text);
        return texts;
    }
    std::size_t LineCount() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines.size();
    }
    std::vector<std::shared_ptr<TcpSocket>> Accepted() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _accepted;
    }
    std::shared_ptr<TcpSocket> LastAccepted() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _accepted.empty() ? nullptr : _accepted.back();
    }
    // Drops the references the sink holds (on the loop thread).
    void Forget()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _accepted.clear();
    }

    void OnAccept(const std::shared_ptr<TcpSocket>& socket) override
    {
        Record("accept");
        {
            std::lock_guard<std::mutex> guard(_lock);
            _accepted.push_back(socket);
        }
        AttachSocket(socket);
        if (onAccept)
            onAccept(socket);
    }
    void AttachSocket(const std::shared_ptr<TcpSocket>& socket) override { socket->SetSink(this); }
    void OnTcpConnected(const std::shared_ptr<TcpSocket>&, bool outgoing) override
    {
        Record(outgoing ? "connected:out" : "connected:in");
    }
    void OnTlsEstablished(const std::shared_ptr<TcpSocket>&) override { Record("tls"); }
    void OnTcpConnectFailed(const std::shared_ptr<TcpSocket>&) override { Record("connectfailed"); }
    void OnTcpClosed(const std::shared_ptr<TcpSocket>&) override { Record("closed"); }
    void OnUdpReceived(const std::shared_ptr<UdpSocket>&, const std::string& line, bool isReply) override
    {
        AddLine(line, isReply, 0);
    }
    void OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, std::string_view view, bool isReply,
                       int64_t requestSentTicks, int64_t) override
    {
        const std::string line(view);
        AddLine(line, isReply, requestSentTicks);
        if (throwOnFirstLine && LineCount() == 1)
            throw std::runtime_error("handler failed");
        if (onTcpLine)
            onTcpLine(socket, line);
    }
    void OnBlockSent(const std::shared_ptr<TcpSocket>&, const std::string& routingHeader) override
    {
        Record("blocksent:" + routingHeader);
    }
    void OnBlockReplySent(const std::shared_ptr<TcpSocket>&) override { Record("blockreplysent"); }
    void DumpUdpTraffic(bool, const boost::asio::ip::udp::endpoint&, const std::string&) override {}
    void DumpTcpTraffic(bool, const boost::asio::ip::tcp::endpoint&, std::string_view, bool) override {}
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _ownEndpoints.count({address.to_string(), port}) != 0;
    }
    bool RemoveListener(const std::string& address, uint16_t port) override
    {
        Record("removelistener:" + address + ":" + std::to_string(port));
        return true;
    }
    // Gives no address, so a relay it is asked for sends nothing.
    void GetNetworkIPv4(std::string&, uint16_t&, const std::string&) override { ++networkIPv4Asks; }
    std::atomic<int> networkIPv4Asks{0};
    void CloseLater(const std::shared_ptr<Socket>& socket) override { socket->Close(); }

private:
    std::set<std::pair<std::string, uint16_t>> _ownEndpoints;

    void Record(std::string event)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _events.push_back(std::move(event));
    }
    void AddLine(const std::string& line, bool reply, int64_t ticks)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.push_back(Line{line, reply, ticks});
    }

    mutable std::mutex _lock;
    std::vector<std::string> _events;
    std::vector<Line> _lines;
    std::vector<std::shared_ptr<TcpSocket>> _accepted;
};

// A plain blocking TCP peer on 127.0.0.1, byte-exact and independent of the
// code under test.
class RawClient {
public:
    // from: the loopback address it connects from (127.0.0.1 unless given).
    explicit RawClient(uint16_t port, const char* from = nullptr)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0)
            throw std::runtime_error("socket");
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send");
            done += static_cast<std::size_t>(n);
        }
    }
    // The next line with its "\n"; nothing when the peer closed or the
    // deadline passed.
    std::optional<std::string> ReadLine(std::chrono::milliseconds deadline = 10s)
    {
        for (;;) {
            const auto nl = _buffered.find('\n');
            if (nl != std::string::npos) {
                std::string line = _buffered.substr(0, nl + 1);
                _buffered.erase(0, nl + 1);
                return line;
            }
            if (!Fill(deadline))
                return std::nullopt;
        }
    }
    // True when the peer closed the connection (after any data).
    bool WaitClosed(std::chrono::milliseconds deadline = 10s)
    {
        for (;;) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0)
                return false;
            char buf[65536];
            const ssize_t n = ::recv(_fd, buf, sizeof(buf), 0);
            if (n <= 0)
                return true;
            _buffered.append(buf, static_cast<std::size_t>(n));
        }
    }
    void Close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    int Fd() const { return _fd; }

private:
    bool Fill(std::chrono::milliseconds deadline)
    {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(_fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        _buffered.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int _fd = -1;
    std::string _buffered;
};

// A TLS context with a fresh self-signed P-256 certificate (CN=test), made
// once per test program; it serves both roles.
inline boost::asio::ssl::context& TestTlsContext()
{
    static boost::asio::ssl::context* context = [] {
        auto* ctx = new boost::asio::ssl::context(boost::asio::ssl::context::tls);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1, -1,
                                   0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX_use_certificate(ctx->native_handle(), cert);
        SSL_CTX_use_PrivateKey(ctx->native_handle(), key);
        X509_free(cert);
        EVP_PKEY_free(key);
        return ctx;
    }();
    return *context;
}

// The asked side of a "starttls", as the engine answers it: it replies,
// then starts the server handshake.
inline void AnswerStartTls(FakeSink& sink)
{
    sink.onTcpLine = [](const std::shared_ptr<TcpSocket>& s, const std::string& line) {
        if (line.rfind("starttls", 0) != 0)
            return;
        s->SendData("@starttls {}\n", false);
        s->SetWaitingForTls(true);
        s->SetTlsClient(false);
        s->StartTls();
    };
}

// The asking side: the positive reply starts its client handshake.
inline void FollowStartTlsReply(FakeSink& sink)
{
    sink.onTcpLine = [](const std::shared_ptr<TcpSocket>& s, const std::string& line) {
        if (line.rfind("@starttls", 0) != 0)
            return;
        s->SetTlsClient(true);
        s->StartTls();
    };
}

} // namespace Quintrel::Test
