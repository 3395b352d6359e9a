#pragma once

#include "core/UrlParts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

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
// Time-outs: connecting and the handshake together get one time-out; the
// write, each read and the TLS shutdown each get a fresh one.
//
// Thread contract: every step and the completion run on the io_context's
// thread; one step is pending at a time. One session serves one request.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    using Completion = std::function<void(int code, const std::string& text, bool done)>;

    static constexpr int DefaultTimeoutSeconds = 30;
    static constexpr std::uint32_t HeaderLimit = 8192;

    HttpSession(boost::asio::io_context& io, boost::asio::ssl::context& tls, Completion completion);

    void SetTimeout(int seconds);
    void SetHeader(const std::string& name, const std::string& value);
    void Get(const UrlParts& url);
    void Post(const UrlParts& url, const std::string& body);

    // Once the response header has been read and carried a Content-Length:
    // that length, and the body bytes still to come; empty otherwise.
    std::optional<std::uint64_t> ContentLength() const;
    std::optional<std::uint64_t> RemainingLength() const;

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Parser = boost::beast::http::response_parser<boost::beast::http::string_body>;

    void Run(const UrlParts& url);
    void OnResolve(const boost::system::error_code& ec, const boost::asio::ip::tcp::resolver::results_type& results);
    void OnConnect(const boost::system::error_code& ec);
    void OnHandshake(const boost::system::error_code& ec);
    void Write();
    void OnWrite(const boost::system::error_code& ec);
    void Read();
    void OnRead(const boost::system::error_code& ec);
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
    int _timeoutSeconds = DefaultTimeoutSeconds;
    Completion _completion;
    bool _tls = false;
};
