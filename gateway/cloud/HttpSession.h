#pragma once

#include "core/UrlParts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the trust store of the gateway's HTTPS requests is set: a PEM file
// of trusted CA certificates; empty or absent, the system's default store.
inline const std::string HttpsCaFilePath = "/gateway/tls/cafile";

// A TLS client context for the gateway's HTTPS requests: every protocol
// version the TLS library allows, no compression, and the server's chain
// verified against the trust store of the setting above. False, logged,
// when the trust store cannot be loaded (the context then trusts nothing).
bool MakeHttpsClientContext(boost::asio::ssl::context& context);

// One HTTP/1.1 request, over TLS for "https" and plain TCP otherwise, as a
// chain of asynchronous steps on the given io_context: resolve, connect,
// handshake, write, read in parts as they arrive, shut down. For "https" the server's
// certificate is verified for the URL's host, which is also sent as the
// server name.
//
// The completion gets (status, body part, false) while the response is
// incomplete, then exactly one (status, last part, true), or, when a step
// fails, (error value, error text, true). No redirect is followed and no
// status judged. The body is never logged: it may hold credentials; nor are
// the URL's user part and query.
//
// The header is read in asynchronous steps. The body is read differently,
// because a step per TLS record costs more than the record: once the socket
// is readable, everything the socket and the TLS layer hold is parsed at
// once, up to BodyPartLimit bytes, and handed over as one part; only then
// does the session wait for the socket again.
//
// Time-outs: connecting and the handshake together get one time-out; the
// write, each wait for more of the response and the TLS shutdown each get a
// fresh one.
//
// Thread contract: every step and the completion run on the io_context's
// thread; one step is pending at a time. One session serves one request.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    using Completion = std::function<void(int code, const std::string& text, bool done)>;

    static constexpr int DefaultTimeoutSeconds = 30;
    static constexpr std::uint32_t HeaderLimit = 8192;
    // The most body bytes one step parses before it hands them over and
    // lets the event loop run other work.
    static constexpr std::size_t BodyPartLimit = 256 * 1024;

    HttpSession(boost::asio::io_context& io, boost::asio::ssl::context& tls, Completion completion);

    void SetTimeout(int seconds);
    // The most body bytes a response may have (none: no bound). A longer
    // body, or a Content-Length above it, fails the request at once.
    void SetBodyLimit(std::optional<std::uint64_t> limit);
    // Whether the request failed on that bound.
    bool ExceededBodyLimit() const { return _exceededBodyLimit; }
    void SetHeader(const std::string& name, const std::string& value);
    void Get(const UrlParts& url);
    void Post(const UrlParts& url, const std::string& body);

    // Once the response header has been read and carried a Content-Length:
    // that length, and the body bytes still to come; empty otherwise.
    std::optional<std::uint64_t> ContentLength() const;
    std::optional<std::uint64_t> RemainingLength() const;

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    // What one read of the body asks of the stream; a TLS record is 16 KiB.
    static constexpr std::size_t BodyReadSize = 64 * 1024;
    using Parser = boost::beast::http::response_parser<boost::beast::http::string_body>;

    void Run(const UrlParts& url);
    void OnResolve(const boost::system::error_code& ec, const boost::asio::ip::tcp::resolver::results_type& results);
    void OnConnect(const boost::system::error_code& ec);
    void OnHandshake(const boost::system::error_code& ec);
    void Write();
    void OnWrite(const boost::system::error_code& ec);
    void Read();
    void OnRead(const boost::system::error_code& ec);
    void ReadBody();
    std::size_t ReadAvailable(boost::system::error_code& ec);
    void WaitForBody();
    void OnReadable(const boost::system::error_code& ec);
    void ArmWatchdog();
    void OnWatchdog(const boost::system::error_code& ec);
    void HandOver(bool complete);
    void Finish();
    void OnShutdown(const boost::system::error_code& ec);
    void Close();
    void Fail(const boost::system::error_code& ec, const char* step);
    boost::beast::tcp_stream& Stream();
    void ArmDeadline();

    boost::asio::ip::tcp::resolver _resolver;
    boost::beast::ssl_stream<boost::beast::tcp_stream> _tlsStream;
    boost::beast::tcp_stream _plainStream;
    boost::beast::flat_buffer _buffer;
    Request _request;
    std::optional<Parser> _parser;
    // The part handed to the completion; swapped with the body so that
    // both keep their capacity from part to part.
    std::string _part;
    // One timer watches every wait for the body: it is armed once and, when
    // it fires, either finds the latest wait younger than the time-out and
    // sleeps on, or ends the wait.
    boost::asio::steady_timer _watchdog;
    std::chrono::steady_clock::time_point _waitDeadline;
    bool _watchdogArmed = false;
    bool _waiting = false;
    bool _timedOut = false;
    bool _finished = false;
    std::optional<std::uint64_t> _bodyLimit;
    bool _exceededBodyLimit = false;
    int _timeoutSeconds = DefaultTimeoutSeconds;
    Completion _completion;
    bool _tls = false;
};
