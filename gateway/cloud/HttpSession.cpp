#include "cloud/HttpSession.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

} // namespace

bool MakeHttpsClientContext(ssl::context& context)
{
    context.set_options(ssl::context::default_workarounds | ssl::context::no_compression);
    context.set_verify_mode(ssl::verify_peer);
    std::string caFile;
    ConfigManager::GetInstance()->GetValueFromStorage(HttpsCaFilePath, caFile);
    boost::system::error_code ec;
    if (caFile.empty())
        context.set_default_verify_paths(ec);
    else
        context.load_verify_file(caFile, ec);
    if (ec) {
        AbsLog(ABS_CRITICAL, "HTTPS trust store could not be loaded from " +
                              (caFile.empty() ? std::string("the system's default paths") : caFile) + ": " +
                              ec.message());
        return false;
    }
    return true;
}

HttpSession::HttpSession(boost::asio::io_context& io, ssl::context& tls, Completion completion)
    : _resolver(io)
    , _tlsStream(io, tls)
    , _plainStream(io)
    , _watchdog(io)
    , _completion(std::move(completion))
{
    _request.version(11);
    _parser.emplace();
    _parser->header_limit(HeaderLimit);
}

void HttpSession::SetTimeout(int seconds)
{
    _timeoutSeconds = seconds;
}

void HttpSession::SetHeader(const std::string& name, const std::string& value)
{
    _request.set(name, value);
}

void HttpSession::Get(const UrlParts& url)
{
    AbsLog(ABS_INFO, "HTTP GET: " + UrlForLog(url.ToString()));
    _request.method(http::verb::get);
    Run(url);
}

void HttpSession::Post(const UrlParts& url, const std::string& body)
{
    AbsLog(ABS_INFO, "HTTP POST: " + UrlForLog(url.ToString()));
    _request.method(http::verb::post);
    _request.body() = body;
    Run(url);
}

std::optional<std::uint64_t> HttpSession::ContentLength() const
{
    if (!_parser || !_parser->is_header_done() || !_parser->content_length())
        return std::nullopt;
    return *_parser->content_length();
}

std::optional<std::uint64_t> HttpSession::RemainingLength() const
{
    if (!_parser || !_parser->is_header_done() || !_parser->content_length_remaining())
        return std::nullopt;
    return *_parser->content_length_remaining();
}

beast::tcp_stream& HttpSession::Stream()
{
    return _tls ? beast::get_lowest_layer(_tlsStream) : _plainStream;
}

void HttpSession::ArmDeadline()
{
    Stream().expires_after(std::chrono::seconds(_timeoutSeconds));
}

void HttpSession::Run(const UrlParts& url)
{
    _tls = url.scheme == "https";
    if (_tls) {
        // A name goes out as the server name and is checked against the
        // certificate's names; an address literal is never a server name and
        // is checked against the certificate's addresses.
        boost::system::error_code notAnAddress;
        boost::asio::ip::make_address(url.host, notAnAddress);
        if (!notAnAddress) {
            _tlsStream.set_verify_callback([host = url.host](bool preverified, ssl::verify_context& context) {
                X509_STORE_CTX* store = context.native_handle();
                if (!preverified || X509_STORE_CTX_get_error_depth(store) > 0)
                    return preverified;
                X509* leaf = X509_STORE_CTX_get_current_cert(store);
                return leaf != nullptr && X509_check_ip_asc(leaf, host.c_str(), 0) == 1;
            });
        } else if (!SSL_set_tlsext_host_name(_tlsStream.native_handle(), url.host.c_str())) {
            const boost::system::error_code ec(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category());
            AbsLog(ABS_INFO, ec.message());
            Fail(ec, "run");
            return;
        } else {
            _tlsStream.set_verify_callback(ssl::host_name_verification(url.host));
        }
    }
    _request.target(url.GetPath() + url.query);
    _request.set(http::field::host, url.host);
    _request.set(http::field::user_agent, "Boost.Beast/306");
    if (!_request.body().empty() || _request.method() == http::verb::post)
        _request.content_length(_request.body().size());
    _resolver.async_resolve(url.host, url.port,
                            [self = shared_from_this()](const boost::system::error_code& ec,
                                                        const boost::asio::ip::tcp::resolver::results_type& results) {
                                self->OnResolve(ec, results);
                            });
}

void HttpSession::OnResolve(const boost::system::error_code& ec,
                            const boost::asio::ip::tcp::resolver::results_type& results)
{
    if (ec)
        return Fail(ec, "resolve");
    ArmDeadline();
    Stream().async_connect(results, [self = shared_from_this()](const boost::system::error_code& error,
                                                                const boost::asio::ip::tcp::endpoint&) {
        self->OnConnect(error);
    });
}

void HttpSession::OnConnect(const boost::system::error_code& ec)
{
    if (ec)
        return Fail(ec, "connect");
    if (_tls) {
        // The connect's deadline still runs: both together get one time-out.
        _tlsStream.async_handshake(ssl::stream_base::client, [self = shared_from_this()](
                                                                 const boost::system::error_code& error) {
            self->OnHandshake(error);
        });
        return;
    }
    ArmDeadline();
    Write();
}

void HttpSession::OnHandshake(const boost::system::error_code& ec)
{
    if (ec)
        return Fail(ec, "handshake");
    ArmDeadline();
    Write();
}

void HttpSession::Write()
{
    auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->OnWrite(ec); };
    if (_tls)
        http::async_write(_tlsStream, _request, std::move(done));
    else
        http::async_write(_plainStream, _request, std::move(done));
}

void HttpSession::OnWrite(const boost::system::error_code& ec)
{
    if (ec)
        return Fail(ec, "write");
    // The body goes to the caller in parts; its size is bounded only where
    // the caller says so.
    if (_bodyLimit)
        _parser->body_limit(*_bodyLimit);
    else
        _parser->body_limit(boost::none);
    Read();
}

void HttpSession::Read()
{
    ArmDeadline();
    auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->OnRead(ec); };
    if (_tls)
        http::async_read_some(_tlsStream, _buffer, *_parser, std::move(done));
    else
        http::async_read_some(_plainStream, _buffer, *_parser, std::move(done));
}

void HttpSession::OnRead(const boost::system::error_code& ec)
{
    if (ec)
        return Fail(ec, "read");
    if (!_parser->is_header_done()) {
        Read();
        return;
    }
    const bool complete = _parser->is_done();
    HandOver(complete);
    if (complete) {
        Finish();
        return;
    }
    // From here on every read only tries what is there; the waiting is
    // done by WaitForBody.
    boost::system::error_code error;
    Stream().socket().non_blocking(true, error);
    if (error)
        return Fail(error, "read");
    _buffer.reserve(BodyReadSize);
    // The parser reserved the whole announced length; a part needs at most
    // the limit and the read that crosses it.
    std::size_t partCapacity = BodyPartLimit + BodyReadSize;
    if (const auto remaining = RemainingLength())
        partCapacity = static_cast<std::size_t>(std::min<std::uint64_t>(*remaining, partCapacity));
    for (std::string* text : {&_part, &_parser->get().body()}) {
        std::string fresh;
        fresh.reserve(partCapacity);
        text->swap(fresh);
    }
    ReadBody();
}

void HttpSession::ReadBody()
{
    boost::system::error_code ec;
    while (!_parser->is_done() && _parser->get().body().size() < BodyPartLimit) {
        ReadAvailable(ec);
        if (ec)
            break;
    }
    if (ec && ec != boost::asio::error::would_block)
        return Fail(ec, "read");
    const bool complete = _parser->is_done();
    if (complete || !_parser->get().body().empty())
        HandOver(complete);
    if (complete) {
        Finish();
        return;
    }
    if (ec) {
        WaitForBody();
        return;
    }
    // A full part: the loop gets its turn before the next one.
    boost::asio::post(Stream().get_executor(), [self = shared_from_this()] { self->ReadBody(); });
}

std::size_t HttpSession::ReadAvailable(boost::system::error_code& ec)
{
    // On the non-blocking socket a read that would wait fails with
    // would_block and leaves the TLS layer and the parser as they were.
    // The TLS layer may have to answer the server while it reads (a key
    // update); that write goes out at once, the request having left the
    // send buffer empty.
    if (_tls)
        return http::read_some(_tlsStream, _buffer, *_parser, ec);
    return http::read_some(_plainStream, _buffer, *_parser, ec);
}

void HttpSession::WaitForBody()
{
    _waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(_timeoutSeconds);
    if (!_watchdogArmed)
        ArmWatchdog();
    _waiting = true;
    Stream().socket().async_wait(boost::asio::ip::tcp::socket::wait_read,
                                 [self = shared_from_this()](const boost::system::error_code& ec) {
                                     self->OnReadable(ec);
                                 });
}

void HttpSession::OnReadable(const boost::system::error_code& ec)
{
    _waiting = false;
    if (_timedOut)
        return Fail(beast::error::timeout, "read");
    if (ec)
        return Fail(ec, "read");
    ReadBody();
}

void HttpSession::ArmWatchdog()
{
    _watchdogArmed = true;
    _watchdog.expires_at(_waitDeadline);
    // Weak: a finished session is not kept alive until the timer fires.
    _watchdog.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        if (auto self = weak.lock())
            self->OnWatchdog(ec);
    });
}

void HttpSession::OnWatchdog(const boost::system::error_code& ec)
{
    _watchdogArmed = false;
    // Between two waits the next one arms it again.
    if (ec || _finished || !_waiting)
        return;
    if (std::chrono::steady_clock::now() < _waitDeadline) {
        ArmWatchdog();
        return;
    }
    _timedOut = true;
    boost::system::error_code ignored;
    Stream().socket().cancel(ignored);
}

void HttpSession::HandOver(bool complete)
{
    std::string& body = _parser->get().body();
    _part.swap(body);
    body.clear();
    _completion(static_cast<int>(_parser->get().result_int()), _part, complete);
}

void HttpSession::Finish()
{
    _finished = true;
    _watchdog.cancel();
    if (!_tls) {
        Close();
        return;
    }
    ArmDeadline();
    _tlsStream.async_shutdown([self = shared_from_this()](const boost::system::error_code& error) {
        self->OnShutdown(error);
    });
}

void HttpSession::OnShutdown(const boost::system::error_code& ec)
{
    // Servers often close without answering the close notification.
    if (ec && ec != boost::asio::error::eof && ec != ssl::error::stream_truncated)
        AbsLog(ABS_DEBUG, "shutdown: " + ec.message());
    Close();
}

void HttpSession::Close()
{
    boost::system::error_code ignored;
    Stream().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    Stream().close();
}

void HttpSession::SetBodyLimit(std::optional<std::uint64_t> limit)
{
    _bodyLimit = limit;
}

void HttpSession::Fail(const boost::system::error_code& ec, const char* step)
{
    _finished = true;
    _exceededBodyLimit = ec == http::error::body_limit;
    _watchdog.cancel();
    AbsLog(ABS_WARNING, std::string(step) + ": " + ec.message());
    Stream().close();
    if (_completion)
        _completion(ec.value(), ec.message(), true);
}
