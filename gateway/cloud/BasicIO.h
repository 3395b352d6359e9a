#pragma once

#include "core/ConfigRecords.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The byte stream under one AMQP connection: TLS over TCP, or a binary
// WebSocket over that TLS. The server's certificate chain is verified
// against the HTTPS trust store setting and its name (or address) against
// the host. Everything runs on the gateway strand: completions call the
// handlers there, and the owner calls Open, Send and Close there.
//
// Open resolves the host and connects to the first address only. Sends are
// cut into chunks of at most ChunkSize bytes, written one after another in
// call order, one write in flight. A write that makes no progress for
// "/gateway/connectioninfo/amqpwritetimeout" seconds (default 60) fails the
// link as a failed write does: a peer that stops reading cannot hold the
// link's sends for ever. Likewise a link that receives nothing for
// "/gateway/connectioninfo/amqpreadtimeout" seconds (default 60), from the
// start of Open on, fails: a peer that accepts and then falls silent ends
// the open or the open link. The AMQP connection above asks its peer for
// traffic at least that often. After Close no handler is called again.
class BasicIO : public std::enable_shared_from_this<BasicIO> {
public:
    static constexpr int TlsPort = 5671;
    static constexpr int WebSocketPort = 443;
    static constexpr std::size_t ReadBufferSize = 65536;
    static constexpr std::size_t ChunkSize = 16384;
    static inline const std::string WriteTimeoutPath = "/gateway/connectioninfo/amqpwritetimeout";
    static constexpr std::uint64_t DefaultWriteTimeoutSeconds = 60;
    static inline const std::string ReadTimeoutPath = "/gateway/connectioninfo/amqpreadtimeout";
    static constexpr std::uint64_t DefaultReadTimeoutSeconds = 60;
    static inline const NumberSetting WriteTimeoutSetting{WriteTimeoutPath, DefaultWriteTimeoutSeconds, 1, 24 * 3600,
                                                              Quintrel::SettingUnit::Seconds};
    static inline const NumberSetting ReadTimeoutSetting{ReadTimeoutPath, DefaultReadTimeoutSeconds, 1, 24 * 3600,
                                                             Quintrel::SettingUnit::Seconds};

    using OpenHandler = std::function<void(bool ok)>;
    using BytesHandler = std::function<void(const char* data, std::size_t size)>;
    using ErrorHandler = std::function<void()>;

    // TLS to host:port.
    BasicIO(std::string host, int port);
    // A WebSocket with the sub-protocol, on the resource, over TLS to
    // host:port.
    BasicIO(std::string host, int port, std::string protocol, std::string resource);
    ~BasicIO();

    BasicIO(const BasicIO&) = delete;
    BasicIO& operator=(const BasicIO&) = delete;

    const std::string& Host() const { return _host; }
    int Port() const { return _port; }
    bool IsWebSocket() const { return !_protocol.empty(); }

    // `opened` once (true when the stream is ready); then `bytes` per read
    // and `error` once when the open stream fails. The bytes are valid
    // only during the call.
    void Open(OpenHandler opened, BytesHandler bytes, ErrorHandler error);
    // Copies the bytes. A zero-byte send is ignored.
    void Send(const char* data, std::size_t size);
    void Close();

    std::size_t QueuedChunks() const { return _sendQueue.size(); }
    std::chrono::seconds ReadTimeout() const { return _readTimeout; }

private:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using WsStream = boost::beast::websocket::stream<TlsStream>;

    TlsStream& Tls();
    void OnResolved(const boost::system::error_code& ec, const boost::asio::ip::tcp::resolver::results_type& results);
    void OnConnected(const boost::system::error_code& ec);
    void OnHandshake(const boost::system::error_code& ec);
    void OnWebSocketHandshake(const boost::system::error_code& ec);
    void OpenDone(bool ok);
    void Read();
    void OnRead(const boost::system::error_code& ec, std::size_t size);
    void WriteFront();
    void Fail(const std::string& text);
    void OnWritten(const boost::system::error_code& ec);
    void OnWriteDeadline();
    void ArmReadDeadline();
    void OnReadDeadline();
    void FailOpen(const char* step, const boost::system::error_code& ec);
    // True when the open has ended: closed, or the step failed (logged).
    bool StepFailed(const char* step, const boost::system::error_code& ec);

    std::string _host;
    int _port;
    std::string _protocol;
    std::string _resource;
    boost::asio::ip::tcp::resolver _resolver;
    boost::asio::ssl::context _tlsContext;
    bool _trustStoreLoaded = false;
    // One of the two, made at construction.
    std::optional<TlsStream> _tls;
    std::optional<WsStream> _ws;
    std::vector<char> _readBuffer;
    std::deque<std::vector<char>> _sendQueue;
    OpenHandler _opened;
    BytesHandler _bytes;
    ErrorHandler _error;
    bool _open = false;
    bool _writing = false;
    bool _closed = false;
    std::chrono::seconds _writeTimeout{DefaultWriteTimeoutSeconds};
    boost::asio::steady_timer _writeTimer;
    std::chrono::seconds _readTimeout{DefaultReadTimeoutSeconds};
    boost::asio::steady_timer _readTimer;
};
