#include "cloud/BasicIO.h"

#include "cloud/HttpSession.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <sstream>

namespace {

namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;

// Asks the handshake to check the server's certificate for `host`: an address
// literal against the certificate's addresses, a name against its names (and
// sent as the server name). False when the TLS library refuses the setting.
bool CheckPeerAs(SSL* ssl, const std::string& host)
{
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress)
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

} // namespace

BasicIO::BasicIO(std::string host, int port)
    : BasicIO(std::move(host), port, std::string(), std::string())
{
}

BasicIO::BasicIO(std::string host, int port, std::string protocol, std::string resource)
    : _host(std::move(host))
    , _port(port)
    , _protocol(std::move(protocol))
    , _resource(std::move(resource))
    , _resolver(GetGatewayStrand())
    , _tlsContext(ssl::context::tls_client)
    , _readBuffer(ReadBufferSize)
    , _writeTimer(GetGatewayStrand())
    , _readTimer(GetGatewayStrand())
{
    ConfigManager* config = ConfigManager::GetInstance();
    _writeTimeout = std::chrono::seconds(config->GetNumberSetting(WriteTimeoutSetting));
    _readTimeout = std::chrono::seconds(config->GetNumberSetting(ReadTimeoutSetting));
    _trustStoreLoaded = MakeHttpsClientContext(_tlsContext);
    if (IsWebSocket()) {
        _ws.emplace(GetGatewayStrand(), _tlsContext);
        _ws->binary(true);
    } else {
        _tls.emplace(GetGatewayStrand(), _tlsContext);
    }
}

BasicIO::~BasicIO() = default;

BasicIO::TlsStream& BasicIO::Tls()
{
    return _ws ? _ws->next_layer() : *_tls;
}

void BasicIO::Open(OpenHandler opened, BytesHandler bytes, ErrorHandler error)
{
    _opened = std::move(opened);
    _bytes = std::move(bytes);
    _error = std::move(error);
    ArmReadDeadline();
    if (!_trustStoreLoaded || !CheckPeerAs(Tls().native_handle(), _host)) {
        FailOpen("handshake", ssl::error::make_error_code(ssl::error::stream_truncated));
        return;
    }
    _resolver.async_resolve(_host, std::to_string(_port),
                            [self = shared_from_this()](const boost::system::error_code& ec,
                                                        const boost::asio::ip::tcp::resolver::results_type& results) {
                                self->OnResolved(ec, results);
                            });
}

bool BasicIO::StepFailed(const char* step, const boost::system::error_code& ec)
{
    if (_closed)
        return true;
    if (ec)
        FailOpen(step, ec);
    return static_cast<bool>(ec);
}

void BasicIO::FailOpen(const char* step, const boost::system::error_code& ec)
{
    AbsLog(ABS_ERROR, std::string(step) + ": " + ec.message());
    OpenDone(false);
}

void BasicIO::OpenDone(bool ok)
{
    if (_closed)
        return;
    _open = ok;
    if (_opened)
        _opened(ok);
    if (ok && !_closed) {
        Read();
        if (!_sendQueue.empty() && !_writing)
            WriteFront();
    }
}

void BasicIO::OnResolved(const boost::system::error_code& ec,
                         const boost::asio::ip::tcp::resolver::results_type& results)
{
    if (_closed)
        return;
    if (ec || results.empty()) {
        FailOpen("resolve", ec ? ec : boost::asio::error::host_not_found);
        return;
    }
    const auto& first = *results.begin();
    std::ostringstream text;
    text << "connecting to " << first.host_name() << " [" << first.endpoint() << "]";
    AbsLog(ABS_INFO, text.str());
    Tls().next_layer().async_connect(first.endpoint(), [self = shared_from_this()](const boost::system::error_code& ec) {
        self->OnConnected(ec);
    });
}

void BasicIO::OnConnected(const boost::system::error_code& ec)
{
    if (StepFailed("connect", ec))
        return;
    Tls().async_handshake(ssl::stream_base::client, [self = shared_from_this()](const boost::system::error_code& ec) {
        self->OnHandshake(ec);
    });
}

void BasicIO::OnHandshake(const boost::system::error_code& ec)
{
    if (StepFailed("handshake", ec))
        return;
    if (!_ws) {
        OpenDone(true);
        return;
    }
    _ws->set_option(websocket::stream_base::decorator([protocol = _protocol](websocket::request_type& request) {
        request.set(boost::beast::http::field::sec_websocket_protocol, protocol);
    }));
    auto response = std::make_shared<websocket::response_type>();
    _ws->async_handshake(*response, _host, _resource,
                         [self = shared_from_this(), response](const boost::system::error_code& ec) {
                             if (!ec && (*response)[boost::beast::http::field::sec_websocket_protocol] != self->_protocol) {
                                 self->FailOpen("websocket", websocket::error::upgrade_declined);
                                 return;
                             }
                             self->OnWebSocketHandshake(ec);
                         });
}

void BasicIO::OnWebSocketHandshake(const boost::system::error_code& ec)
{
    if (StepFailed("websocket", ec))
        return;
    OpenDone(true);
}

void BasicIO::Read()
{
    auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t size) {
        self->OnRead(ec, size);
    };
    if (_ws)
        _ws->async_read_some(boost::asio::buffer(_readBuffer), std::move(done));
    else
        _tls->async_read_some(boost::asio::buffer(_readBuffer), std::move(done));
}

void BasicIO::OnRead(const boost::system::error_code& ec, std::size_t size)
{
    if (ec) {
        Fail("recv: " + ec.message());
        return;
    }
    if (_closed)
        return;
    if (size > 0)
        ArmReadDeadline();
    if (size > 0 && _bytes)
        _bytes(_readBuffer.data(), size);
    if (!_closed)
        Read();
}

void BasicIO::Send(const char* data, std::size_t size)
{
    if (_closed || size == 0)
        return;
    const bool idle = _sendQueue.empty();
    for (std::size_t offset = 0; offset < size; offset += ChunkSize) {
        const std::size_t length = std::min(ChunkSize, size - offset);
        _sendQueue.emplace_back(data + offset, data + offset + length);
    }
    if (idle && _open && !_writing)
        WriteFront();
}

void BasicIO::WriteFront()
{
    _writing = true;
    _writeTimer.expires_after(_writeTimeout);
    _writeTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!ec && self)
            self->OnWriteDeadline();
    });
    auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->OnWritten(ec); };
    const auto buffer = boost::asio::buffer(_sendQueue.front());
    if (_ws)
        _ws->async_write(buffer, std::move(done));
    else
        boost::asio::async_write(*_tls, buffer, std::move(done));
}

// A failed read or write ends the link once: the second side to fail finds
// it no longer open and reports nothing more.
void BasicIO::Fail(const std::string& text)
{
    AbsLog(ABS_ERROR, text);
    if (_closed || !_open)
        return;
    _open = false;
    if (_error)
        _error();
}

void BasicIO::OnWriteDeadline()
{
    if (!_writing || _closed)
        return;
    Fail("send: no progress for " + std::to_string(_writeTimeout.count()) + " s");
    // The write in flight ends with the socket; its completion finds the
    // link failed and reports nothing more.
    boost::system::error_code ignored;
    auto& socket = boost::beast::get_lowest_layer(Tls());
    if (socket.is_open())
        socket.close(ignored);
}

void BasicIO::ArmReadDeadline()
{
    // Re-arming cancels the wait before; its handler sees the cancel.
    _readTimer.expires_after(_readTimeout);
    _readTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!ec && self)
            self->OnReadDeadline();
    });
}

void BasicIO::OnReadDeadline()
{
    if (_closed)
        return;
    const std::string text = "recv: nothing received for " + std::to_string(_readTimeout.count()) + " s";
    boost::system::error_code ignored;
    _resolver.cancel();
    auto& socket = boost::beast::get_lowest_layer(Tls());
    if (socket.is_open())
        socket.close(ignored);
    if (!_open) {
        // Still opening: the step in flight ends with the socket, and finds
        // the open already failed.
        AbsLog(ABS_ERROR, text);
        OpenDone(false);
        _closed = true;
        _opened = nullptr;
        _bytes = nullptr;
        _error = nullptr;
        return;
    }
    Fail(text);
}

void BasicIO::OnWritten(const boost::system::error_code& ec)
{
    _writing = false;
    _writeTimer.cancel();
    if (ec) {
        Fail("send: " + ec.message());
        return;
    }
    if (_closed)
        return;
    _sendQueue.pop_front();
    if (!_sendQueue.empty())
        WriteFront();
}

void BasicIO::Close()
{
    if (_closed)
        return;
    _closed = true;
    _open = false;
    _opened = nullptr;
    _bytes = nullptr;
    _error = nullptr;
    boost::system::error_code ignored;
    _resolver.cancel();
    _writeTimer.cancel();
    _readTimer.cancel();
    auto& socket = boost::beast::get_lowest_layer(Tls());
    if (socket.is_open())
        socket.close(ignored);
}
