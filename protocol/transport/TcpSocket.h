#pragma once

#include "messages/QntlExport.h"
#include "transport/AwaitedReplies.h"
#include "transport/ConnectionBounds.h"
#include "transport/LineFramer.h"
#include "transport/SendQueue.h"
#include "transport/Socket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quintrel {

class CryptoInfo;

// One TCP connection of the engine, outgoing or accepted. It starts plain and
// can be upgraded in place to TLS after a "starttls" exchange.
//
// Receiving: bytes become lines (LineFramer); each line goes to the sink
// before the next receive starts, so a line's handler may answer, start TLS
// or close the connection before anything further is read.
//
// Sending, in lock-step: at most one request awaits its reply; further
// requests wait in the send queue, replies are written at once, and any
// received reply ends the wait. While a "starttls" exchange is under way
// every line is held and sent once the handshake has succeeded; when the
// peer refuses TLS the held lines fail rather than go out in plain. Plain and
// TLS lines alike are written asynchronously with one write outstanding at a
// time, so lines leave whole and in order and a peer that stops reading
// stalls only its own connection.
//
// The socket takes no lock: every operation is called on the event-loop
// thread. It must be owned by a shared pointer (make_shared); its pending
// operations hold shared ownership.
class QNTL_API TcpSocket : public Socket, public std::enable_shared_from_this<TcpSocket> {
public:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using ConnectCallback = std::function<void(std::shared_ptr<TcpSocket>, const boost::system::error_code&)>;
    using ConnectionCallback = std::function<void(int32_t code, const std::string& text)>;

    static constexpr uint16_t DefaultPort = 4197;
    // Bytes released for writing that the peer has not taken yet; past this
    // the peer is not reading and the connection is dropped.
    static constexpr std::size_t DefaultMaxWriteBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultHandshakeTimeout{10000};
    // The connection callback's code when lines held for TLS were dropped
    // because the peer did not start it (the requests never left).
    static constexpr int32_t HeldLinesNotSent = 3;

    TcpSocket(boost::asio::io_context& io, boost::asio::ssl::context& tls, bool tlsClient, uint16_t port);
    // Gives the heap's free pages back to the system after connections end
    // (at the last one, when their count has halved, else once a second).
    ~TcpSocket() override;
    // How often the heap has been trimmed so, since the process started.
    static std::size_t HeapTrims();

    // Socket
    void Close() override;
    bool IsOpen() const override;
    bool IsReliable() const override { return true; }
    boost::asio::ip::address LocalAddress() const override { return _localEndpoint.address(); }
    uint16_t LocalPort() const override { return _localEndpoint.port(); }
    boost::asio::ip::address RemoteAddress() const override { return _remoteEndpoint.address(); }
    uint16_t RemotePort() const override { return _remoteEndpoint.port(); }
    void DoReceive() override;
    // While held, received lines are not delivered: the lines already read
    // wait in order and nothing more is read, so a request answered off the
    // loop keeps the requests after it (and their replies) behind its own.
    // Holds nest; the last ResumeReceive delivers what waited.
    void HoldReceive() { ++_receiveHolds; }
    void ResumeReceive();

    // The TCP socket that carries the connection now: the plain one, or the
    // one inside the TLS stream once TLS has started.
    boost::asio::ip::tcp::socket& LowestLayer();

    // Opens the socket and starts one connect; raises a Boost system error
    // ("open", "set_option") when the socket cannot be set up. The callback
    // runs after the sink has been told, on success and failure alike, unless
    // the socket was closed meanwhile.
    void Connect(const boost::asio::ip::address& address, uint16_t port, const std::string& name,
                 ConnectCallback callback);
    // Starts a connection a TcpServer has accepted into LowestLayer().
    void StartAccepted();
    void SetSocketOptions();

    // Starts the TLS handshake in the role given by TlsClient(). Called while
    // the "starttls" line or its reply is being delivered, so no receive is
    // pending. Lines already released for writing go out in plain first; the
    // handshake follows. Raises "cancel" when TLS was started before.
    void StartTls();
    // True once StartTls ran on this connection (handshake pending, running
    // or done): a second switch is refused.
    bool TlsStarted() const { return _handshake != Handshake::None; }
    // Called for each certificate of the peer's chain when peer
    // verification is on; refuses (and logs) what OpenSSL could not verify.
    bool VerifyCertificate(bool preverified, boost::asio::ssl::verify_context& context);
    // The engine's TLS material, asked to set up peer verification before a
    // client handshake (not owned; it outlives the loop, as the sink does).
    // Without it, and while verification is off, any certificate is taken.
    void SetCryptoInfo(const CryptoInfo* crypto) { _crypto = crypto; }

    // line ends with "\n". raw: the line is written as it is, ahead of the
    // lock-step (its command word is not recorded). A request with a key
    // takes the place of a queued, unsent request of the same key.
    void SendData(const std::string& line, bool isRequest, bool raw = false, std::string_view key = {});
    // The same, taking the line's buffer instead of a copy (a file's block).
    void SendData(std::string&& line, bool isRequest, bool raw = false, std::string_view key = {});
    // True when a line of this many bytes given to SendData now cannot make
    // the connection drop itself as a peer that takes no data: the lines it
    // holds unsent (queued or released) and this one are within the write
    // bound together. A caller that must not see the connection close under
    // it writes only then, and otherwise leaves the line to a job of the loop.
    bool RoomFor(std::size_t bytes) const
    {
        return _writeQueueBytes + _sendQueue.Bytes() + bytes <= _maxWriteBytes;
    }
    // The buffer of the last long line this connection wrote, emptied, so
    // that the writer of long lines can build its next one in it instead
    // of in new memory; empty when there is none.
    std::string TakeSpareLine() { return std::exchange(_spareLine, std::string()); }
    // Writes the line at once, outside the lock-step (a "goodbye" right
    // before the owner drops the connection). On a plain connection with no
    // write outstanding the bytes go to the system before it returns; what
    // the system does not take at once, and every TLS line, is written
    // asynchronously like any other line.
    void SendDataSync(const std::string& line);

    void SetConnectionCallback(ConnectionCallback callback) { _connectionCallback = std::move(callback); }
    void FireConnectionCallback(int32_t code, const std::string& text);

    void ClearReplyWait()
    {
        _requestSentTicks = 0;
        _lastReplyTicks = 0;
    }
    int64_t RequestSentTicks() const { return _requestSentTicks; }
    int64_t LastReplyTicks() const { return _lastReplyTicks; }

    bool TlsClient() const { return _tlsClient; }
    void SetTlsClient(bool on) { _tlsClient = on; }
    bool TlsProvisioned() const { return _tlsProvisioned; }
    void SetTlsProvisioned(bool on) { _tlsProvisioned = on; }
    bool TlsActive() const { return _tlsActive; }
    void SetTlsActive(bool on) { _tlsActive = on; }
    // Set when this side writes a "starttls" request, and by the answering
    // side before its handshake.
    bool WaitingForTls() const { return _waitingForTls; }
    // Clearing it without TLS (the peer refused "starttls") fails the lines
    // that were held: they were meant for an encrypted connection, so they
    // are dropped (logged, and the connection callback told) instead of
    // being sent in plain.
    void SetWaitingForTls(bool on);
    bool Authenticated() const { return _authenticated; }
    void SetAuthenticated(bool on)
    {
        _authenticated = on;
        if (!on)
            _genuine = false;
        else if (_admission)
            _admission->MarkProven();
    }
    // The connection holds something open (a subscription, a transfer; an
    // authenticated controller is marked by SetAuthenticated): from now on
    // the idle time-out passes it by, and the making of room at the
    // connection limit takes it only when no other is left (an
    // authenticated controller never). Stays for the connection's life.
    void HoldOpen()
    {
        if (_admission)
            _admission->MarkHolding();
    }
    // True for a connection this side asked for (Connect), false for one a
    // listener accepted. Tests of the reply handlers set it themselves.
    bool OpenedHere() const { return _openedHere; }
    void SetOpenedHere(bool on) { _openedHere = on; }
    // This side's proof was taken by the peer (a reply without "error" to an
    // "authenticate" this side sent here): no further proof goes out on it.
    // Independent of the marks above, which say what the peer proved.
    bool ProvedToPeer() const { return _provedToPeer; }
    void SetProvedToPeer(bool on) { _provedToPeer = on; }
    // This side has written a proof here: a connection carries at most one,
    // so that a peer that refuses it (or asks again) gets nothing new.
    bool ProofOffered() const { return _proofOffered; }
    void SetProofOffered(bool on) { _proofOffered = on; }
    // Keying material of this connection's TLS session (exported under a
    // label of the proofs once the handshake is done; empty without TLS).
    // Both ends of one session hold the same bytes, and no other session
    // does: a proof made with them is good on this connection only. Tests
    // of the handlers set it themselves.
    const std::string& SessionKey() const { return _sessionKey; }
    void SetSessionKey(std::string key) { _sessionKey = std::move(key); }
    // Of a handshake this side ran as client: the SHA-256 digest of the
    // peer's certificate, and whether its chain was verified against the
    // trust file.
    const std::string& PeerCertificateDigest() const { return _peerCertificateDigest; }
    bool PeerVerified() const { return _peerVerified; }
    // Whether this side may take the peer, over TLS, for the device with
    // this GUID text: its certificate was verified, or (with pinning on in
    // the engine's TLS material) it is the certificate that GUID showed on
    // first contact. Tests of the callers set the answer themselves.
    bool PeerTrustedAs(const std::string& guid) const;
    void SetPeerTrustedForTest(bool on) { _peerTrustedForTest = on; }
    // While a reply is being delivered: true when it answers a request of
    // its word that this side wrote on this connection and that had no
    // answer yet. A handler that acts on a reply asks this first, so that an
    // unsolicited reply does nothing.
    bool DeliveringAnswer() const { return _deliveringAnswer; }
    // The socket sets it around each reply it delivers; tests of the reply
    // handlers set it themselves.
    void SetDeliveringAnswer(bool on) { _deliveringAnswer = on; }
    // Failed "authenticate" proofs received on this connection.
    uint32_t FailedProofs() const { return _failedProofs; }
    uint32_t CountFailedProof() { return ++_failedProofs; }
    // Writes a reply after the delay, unless the connection closes first;
    // delayed replies leave in the order they were given.
    void SendReplyAfter(const std::string& line, std::chrono::milliseconds delay);
    bool Genuine() const { return _genuine; }
    void SetGenuine(bool on)
    {
        _genuine = on;
        if (on)
            SetAuthenticated(true);
    }
    void SetQueueLimit(uint64_t lines) { _sendQueue.SetLineLimit(lines); }
    std::size_t QueuedLines() const { return _sendQueue.Size(); }

    std::shared_ptr<TcpSocket> ReturnRoute() const { return _returnRoute; }
    void SetReturnRoute(const std::shared_ptr<TcpSocket>& route) { _returnRoute = route; }


    // Set while a file transfer this side asked for runs on the connection:
    // the device handle then chooses other connections for its requests and
    // sends no discovery here. Unlike the rest of the socket, safe on any
    // thread: the handle reads it under its own lock.
    void SetTransferBusy(bool busy) { _transferBusy.store(busy, std::memory_order_relaxed); }
    bool TransferBusy() const { return _transferBusy.load(std::memory_order_relaxed); }

    // Limits, settable per connection before it starts.
    std::size_t MaxLineLength() const { return _framer.MaxLineLength(); }
    void SetMaxLineLength(std::size_t bytes) { _framer.SetMaxLineLength(bytes); }
    // A receive takes up to this much at once (never less than the default
    // buffer, never more than LargestReceiveBuffer): a connection that
    // carries a file's blocks reads a whole block line in one receive. The
    // buffer grows before the next receive starts and keeps its size; a
    // smaller size leaves it as it is.
    static constexpr std::size_t LargestReceiveBuffer = 260 * 1024;
    void SetReceiveBufferSize(std::size_t bytes)
    {
        _receiveBytes = std::max(_receiveBytes, std::min(bytes, LargestReceiveBuffer));
    }
    std::size_t ReceiveBufferBytes() const { return _receiveBuffer.size(); }
    // The place the process's connection bounds gave this accepted
    // connection; its unfinished line is counted there, and closing gives
    // the place up.
    void SetAdmission(std::unique_ptr<ConnectionBounds::Admission> admission) { _admission = std::move(admission); }
    std::size_t MaxWriteBytes() const { return _maxWriteBytes; }
    void SetMaxWriteBytes(std::size_t bytes) { _maxWriteBytes = bytes == 0 ? DefaultMaxWriteBytes : bytes; }
    void SetHandshakeTimeout(std::chrono::milliseconds t) { _handshakeTimeout = t; }

    const boost::asio::ip::tcp::endpoint& LocalEndpoint() const { return _localEndpoint; }
    const boost::asio::ip::tcp::endpoint& RemoteEndpoint() const { return _remoteEndpoint; }
    // Set by connect and accept; tests of the handlers set it themselves.
    void SetRemoteEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) { _remoteEndpoint = endpoint; }

    // 100 ns ticks since 1970-01-01 UTC, the clock of the lock-step times.
    static int64_t NowTicks();

private:
    enum class Handshake { None, Deferred, Running, Done };

    // A line released for writing, with what its completion must report.
    struct Outgoing {
        std::string line;
        std::string routingHeader; // for OnBlockSent
        enum class Notice { None, BlockSent, BlockReplySent } notice = Notice::None;
    };

    void OnConnect(const boost::asio::ip::tcp::endpoint& endpoint, const boost::system::error_code& error);
    void OnRead(const boost::system::error_code& error, std::size_t count);
    // Frames and delivers count bytes of the receive buffer; false once the
    // connection closed.
    bool FrameReceived(std::size_t count);
    // Reads more at once on a plain connection, without waiting: true with
    // the count read (or the failure), false when nothing is there yet or
    // the loop's receive must do it (TLS, a handshake on its way).
    bool ReadOnAtOnce(std::size_t& count, boost::system::error_code& failure);
    // The line views the receive buffer or the framer's; it holds only
    // while it is delivered.
    bool DeliverLine(std::string_view line);
    void PumpQueue();
    void Release(std::string line);
    void Enqueue(std::string line);
    void StartWrite();
    // Writes data on a plain, open connection without waiting: the count
    // the socket took, 0 when it takes nothing now; 0 with the failure in
    // `ec` when it fails.
    std::size_t WriteAtOnce(const std::string& data, boost::system::error_code& ec);
    void OnWrite(const std::shared_ptr<std::string>& data, const boost::system::error_code& error, std::size_t n);
    // The bookkeeping of a write done: the lines it took, whose notices are
    // still to be given.
    std::vector<Outgoing> FinishWrite(const std::shared_ptr<std::string>& data, std::size_t n);
    void NotifySent(const std::vector<Outgoing>& batch);
    // After a write: the next one, or the handshake that waited for it.
    void WriteNext();
    // The notices of writes finished while a line was delivered.
    void NotifySentDuringDelivery();
    void BeginHandshake();
    void OnHandshake(const boost::system::error_code& error);
    // Takes the session key and, as client, what the peer's certificate
    // showed, once the handshake is done.
    void LearnSession();
    void OnHandshakeTimeout();
    void ArmDelayedReplies();
    void DropHeldLines();
    void HandshakeFailed(const std::string& why);
    void CloseHandles(bool report);
    // Accepted connections: closed when no line comes within the bounds'
    // idle time-out of the last one (or of the accept), unless they hold
    // something open. The timer looks again after the given time.
    void ArmIdleTimer(std::chrono::steady_clock::duration after);
    void OnIdleTimer();
    // A line came: the idle time starts again.
    void NoteLine();
    bool HandleOpen() const;
    std::string Tag() const;
    const char* Transport() const { return _tlsActive ? "TLS" : "TCP"; }

    template <typename Call>
    void Notify(const char* what, Call&& call);

    boost::asio::ssl::context& _tlsContext;
    boost::asio::ip::tcp::socket _socket;
    std::shared_ptr<TlsStream> _tlsStream;
    boost::asio::ip::tcp::endpoint _localEndpoint{boost::asio::ip::address_v4::any(), 0};
    boost::asio::ip::tcp::endpoint _remoteEndpoint{boost::asio::ip::address_v4::any(), 0};
    bool _tlsClient;
    bool _tlsProvisioned = false;
    bool _tlsActive = false;
    bool _waitingForTls = false;
    bool _authenticated = false;
    bool _genuine = false;
    bool _provedToPeer = false;
    bool _proofOffered = false;
    bool _peerVerified = false;
    std::optional<bool> _peerTrustedForTest;
    std::string _sessionKey;
    std::string _peerCertificateDigest;
    bool _openedHere = false;
    bool _deliveringAnswer = false;
    uint32_t _failedProofs = 0;
    AwaitedReplies _awaited;
    const CryptoInfo* _crypto = nullptr;
    struct DelayedReply {
        std::chrono::steady_clock::time_point due;
        std::string line;
    };
    std::deque<DelayedReply> _delayedReplies;
    boost::asio::steady_timer _delayTimer;
    std::atomic<bool> _transferBusy{false};
    int64_t _requestSentTicks = 0;
    int64_t _lastReplyTicks = 0;
    std::string _lastRoutingHeader;
    std::string _lastCommand;
    SendQueue _sendQueue;
    std::shared_ptr<TcpSocket> _returnRoute;
    ConnectionCallback _connectionCallback;

    LineFramer _framer;
    std::unique_ptr<ConnectionBounds::Admission> _admission;
    // Lines released for writing; at most one write (a batch of them) is
    // outstanding.
    std::deque<Outgoing> _writeQueue;
    std::size_t _writeQueueBytes = 0;
    std::vector<Outgoing> _inFlight;
    // Lines written whole while a received line was delivered: their
    // notices are given once its handling returns.
    std::vector<Outgoing> _sentDuringDelivery;
    // A block or a block's answer went out while the lines of the last read
    // were delivered: the next read is tried at once.
    bool _blockWritten = false;
    // Lines from this length on leave their buffer for TakeSpareLine.
    static constexpr std::size_t SpareLineBytes = 64 * 1024;
    std::string _spareLine;
    bool _writing = false;
    bool _receivePending = false;
    // Set while a received chunk is framed and its lines delivered.
    bool _framing = false;
    std::size_t _receiveBytes = 0;
    int _receiveHolds = 0;
    std::deque<std::string> _heldLines;
    std::size_t _maxWriteBytes = DefaultMaxWriteBytes;

    Handshake _handshake = Handshake::None;
    boost::asio::steady_timer _handshakeTimer;
    std::chrono::milliseconds _handshakeTimeout = DefaultHandshakeTimeout;
    boost::asio::steady_timer _idleTimer;
    bool _spoke = false;
    bool _closeReported = false;
    // Held where the engine's thread closes the handle or moves it into the
    // TLS stream, and by IsOpen, which any thread may call; a leaf lock.
    mutable std::mutex _handleLock;
};

} // namespace Quintrel
