#include "transport/TcpSocket.h"

#include "messages/AsciiCase.h"
#include "transport/CryptoInfo.h"
#include "transport/LineText.h"
#include "transport/SocketSink.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <openssl/evp.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <sstream>

namespace Quintrel {

namespace {
// The exporter label of the keying material that proofs of the
// verification code are bound to.
constexpr char kProofExporterLabel[] = "EXPORTER-quintrel-authenticate";
} // namespace

namespace {

using boost::asio::ip::tcp;

// A batch written in one go: small lines are gathered so that a burst of
// replies does not cost one system call each.
constexpr std::size_t WriteBatchBytes = 64 * 1024;

// Lets each send of a write take all that is left of it. The default
// condition gives the socket at most 64 KiB per call, so a file's block
// line just over that went out in two sends, the second a loop turn later,
// and reached the peer as two reads and two wake-ups.
struct AllThatIsLeft {
    std::size_t operator()(const boost::system::error_code& error, std::size_t) const
    {
        return error ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

// The routing header and the command word of a line ("get", "@block").
void SplitWord(std::string_view line, std::string& header, std::string& word)
{
    const std::size_t headerLength = LineFramer::RoutingHeaderLength(line);
    header.assign(line.substr(0, headerLength));
    std::size_t begin = headerLength;
    std::size_t end = line.find_first_of("{[", begin);
    if (end == std::string_view::npos)
        end = line.size();
    while (begin < end && IsAsciiSpace(line[begin]))
        ++begin;
    while (end > begin && IsAsciiSpace(line[end - 1]))
        --end;
    word.assign(line.substr(begin, end - begin));
}

// Connections this process holds now, the most it held since the heap was
// last trimmed, and when that was.
std::atomic<int> g_connections{0};
std::atomic<int> g_mostSinceTrim{0};
std::atomic<int64_t> g_lastTrimMs{0};
std::atomic<std::size_t> g_heapTrims{0};

void CountConnection()
{
    const int now = g_connections.fetch_add(1, std::memory_order_relaxed) + 1;
    int most = g_mostSinceTrim.load(std::memory_order_relaxed);
    while (now > most && !g_mostSinceTrim.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
    }
}

// The heap keeps what freed blocks leave for reuse, and most of what a burst
// of connections held (their buffers, some 150 KB for a TLS session) would
// stay with the process for good after they end. After a connection ends the
// free pages go back to the system: when it was the last, when the count has
// halved since the last trim (a burst that ends within a second trims a few
// times on its way down, the last time near its end), else at most once a
// second.
void ReturnFreedConnectionMemory()
{
    const int left = g_connections.fetch_sub(1, std::memory_order_relaxed) - 1;
#ifdef __GLIBC__
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = g_lastTrimMs.load(std::memory_order_relaxed);
    const bool halved = left <= g_mostSinceTrim.load(std::memory_order_relaxed) / 2;
    if (left > 0 && !halved && now - last < 1000)
        return;
    if (!g_lastTrimMs.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return; // another thread trims just now
    g_mostSinceTrim.store(left, std::memory_order_relaxed);
    ::malloc_trim(0);
    g_heapTrims.fetch_add(1, std::memory_order_relaxed);
#endif
}

} // namespace

TcpSocket::TcpSocket(boost::asio::io_context& io, boost::asio::ssl::context& tls, bool tlsClient, uint16_t port)
    : Socket(io, port, "TCPS"), _tlsContext(tls), _socket(io), _tlsClient(tlsClient), _delayTimer(io),
      _handshakeTimer(io), _idleTimer(io)
{
    CountConnection();
}

TcpSocket::~TcpSocket()
{
    _tlsStream.reset();
    ReturnFreedConnectionMemory();
}

std::size_t TcpSocket::HeapTrims()
{
    return g_heapTrims.load(std::memory_order_relaxed);
}

int64_t TcpSocket::NowTicks()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

template <typename Call>
void TcpSocket::Notify(const char* what, Call&& call)
{
    if (_sink == nullptr)
        return;
    // The sink is the engine and the services behind it; whatever they
    // throw stops here, at the edge of the event loop.
    try {
        call(*_sink);
    } catch (const std::exception& e) {
        LogError(*this, std::string("QN7235E Exception from socket sink in ") + what, e.what());
    } catch (...) {
        LogError(*this, std::string("QN7235E Exception from socket sink in ") + what, "unknown exception");
    }
}

std::string TcpSocket::Tag() const
{
    std::ostringstream os;
    os << static_cast<const void*>(this);
    const std::string text = os.str();
    return text.size() > 4 ? text.substr(text.size() - 4) : text;
}

tcp::socket& TcpSocket::LowestLayer()
{
    return _tlsStream ? _tlsStream->next_layer() : _socket;
}

bool TcpSocket::HandleOpen() const
{
    return _tlsStream ? _tlsStream->next_layer().is_open() : _socket.is_open();
}

bool TcpSocket::IsOpen() const
{
    // Asked from any thread (a device handle asks whether it is connected
    // from its caller's), while the engine's thread may close the handle or
    // hand it to the TLS stream.
    std::lock_guard<std::mutex> guard(_handleLock);
    return HandleOpen();
}

void TcpSocket::SetSocketOptions()
{
    tcp::socket& s = LowestLayer();
    boost::system::error_code ec;
    s.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec)
        s.set_option(boost::asio::socket_base::keep_alive(true), ec);
    if (!ec)
        s.set_option(tcp::no_delay(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
}

void TcpSocket::Connect(const boost::asio::ip::address& address, uint16_t port, const std::string& /*name*/,
                        ConnectCallback callback)
{
    const tcp::endpoint endpoint(address, port);
    boost::system::error_code ec;
    LowestLayer().open(endpoint.protocol(), ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    SetSocketOptions();
    _openedHere = true;
    if (LogLevel() >= 4)
        LogSummary(*this, "QN7201I Connecting to " + address.to_string() + ":" + std::to_string(port));

    auto self = shared_from_this();
    LowestLayer().async_connect(endpoint, [self, endpoint, cb = std::move(callback)](
                                              const boost::system::error_code& error) {
        if (self->_closed)
            return;
        self->OnConnect(endpoint, error);
        if (!cb)
            return;
        try {
            cb(self, error);
        } catch (const std::exception& e) {
            LogError(*self, "QN7240E Exception from connect callback", e.what());
        } catch (...) {
            LogError(*self, "QN7240E Exception from connect callback", "unknown exception");
        }
    });
}

void TcpSocket::OnConnect(const tcp::endpoint& endpoint, const boost::system::error_code& error)
{
    if (error) {
        std::ostringstream os;
        os << "QN7204W Connect failed to " << endpoint.address().to_string() << ":" << endpoint.port() << " ("
           << error.message() << ")";
        LogWarning(*this, os.str());
        auto self = shared_from_this();
        Notify("OnTcpConnectFailed", [&](SocketSink& s) { s.OnTcpConnectFailed(self); });
        return;
    }
    boost::system::error_code ec;
    auto local = LowestLayer().local_endpoint(ec);
    if (ec)
        LogWarning(*this, "QN7205W Exception on local_endpoint", ec.message());
    else
        _localEndpoint = local;
    auto remote = LowestLayer().remote_endpoint(ec);
    if (ec)
        LogWarning(*this, "QN7206W Exception on remote_endpoint", ec.message());
    else
        _remoteEndpoint = remote;
    if (LogLevel() >= 4)
        LogSummary(*this, "QN7207I Connected to " + _remoteEndpoint.address().to_string() + ":" +
                              std::to_string(_remoteEndpoint.port()));
    auto self = shared_from_this();
    Notify("OnTcpConnected", [&](SocketSink& s) { s.OnTcpConnected(self, true); });
    DoReceive();
}

void TcpSocket::StartAccepted()
{
    boost::system::error_code ec;
    auto local = LowestLayer().local_endpoint(ec);
    if (ec)
        LogWarning(*this, "QN7208W Exception on local_endpoint", ec.message());
    else
        _localEndpoint = local;
    auto remote = LowestLayer().remote_endpoint(ec);
    if (ec)
        LogWarning(*this, "QN7209W Exception on remote_endpoint", ec.message());
    else
        _remoteEndpoint = remote;
    SetSocketOptions();
    auto self = shared_from_this();
    if (_admission && _admission->Bounds().IdleTimeout().count() > 0)
        ArmIdleTimer(_admission->Bounds().IdleTimeout());
    Notify("OnTcpConnected", [&](SocketSink& s) { s.OnTcpConnected(self, false); });
    DoReceive();
}

void TcpSocket::ArmIdleTimer(std::chrono::steady_clock::duration after)
{
    std::weak_ptr<TcpSocket> weak = weak_from_this();
    _idleTimer.expires_after(after);
    _idleTimer.async_wait([weak](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self && !self->_closed)
            self->OnIdleTimer();
    });
}

void TcpSocket::OnIdleTimer()
{
    if (!_admission)
        return;
    const std::chrono::steady_clock::duration timeout = _admission->Bounds().IdleTimeout();
    if (timeout.count() <= 0)
        return;
    // Lines do not touch the timer: it looks at the time of the last one
    // when it ends, and waits out the rest.
    const auto idle = _admission->IdleFor();
    if (_admission->Holding() || idle < timeout) {
        ArmIdleTimer(_admission->Holding() ? timeout : timeout - idle);
        return;
    }
    _admission->IdleClosed();
    Close();
}

void TcpSocket::NoteLine()
{
    if (!_admission)
        return;
    _admission->NoteLine();
    if (_spoke)
        return;
    _spoke = true;
    _admission->MarkActive();
}

void TcpSocket::CloseHandles(bool report)
{
    const bool wasOpen = HandleOpen();
    boost::system::error_code ec;
    {
        std::lock_guard<std::mutex> guard(_handleLock);
        // Whichever socket holds the connection now is closed, also while a
        // handshake runs or while the reply to "starttls" is awaited.
        if (_tlsStream && _tlsStream->next_layer().is_open())
            _tlsStream->next_layer().close(ec);
        if (_socket.is_open()) {
            boost::system::error_code ec2;
            _socket.close(ec2);
            if (!ec)
                ec = ec2;
        }
    }
    if (ec)
        LogWarning(*this, "QN7203W Error closing TCP socket", ec.message());
    if (report && wasOpen && !_closeReported) {
        _closeReported = true;
        if (auto self = weak_from_this().lock())
            Notify("OnTcpClosed", [&](SocketSink& s) { s.OnTcpClosed(self); });
    }
}

void TcpSocket::Close()
{
    if (_closed)
        return;
    _closed = true;
    _handshakeTimer.cancel();
    _delayTimer.cancel();
    _idleTimer.cancel();
    _delayedReplies.clear();
    _awaited.Clear();
    _sendQueue.Clear();
    _writeQueue.clear();
    _writeQueueBytes = 0;
    ClearReplyWait();
    // A route back to another connection would keep that one alive (and two
    // connections routing through each other would keep each other).
    _returnRoute.reset();
    CloseHandles(true);
    // The unfinished line's memory and the connection's place go now, not
    // when the last owner lets go of the socket.
    _framer.Release();
    _admission.reset();
}

void TcpSocket::FireConnectionCallback(int32_t code, const std::string& text)
{
    if (!_connectionCallback)
        return;
    auto callback = std::move(_connectionCallback);
    _connectionCallback = nullptr;
    callback(code, text);
}

void TcpSocket::SetWaitingForTls(bool on)
{
    const bool refused = _waitingForTls && !on && _handshake == Handshake::None;
    _waitingForTls = on;
    if (refused)
        DropHeldLines();
    else if (!on && _handshake == Handshake::None)
        PumpQueue();
}

void TcpSocket::DropHeldLines()
{
    const std::size_t dropped = _sendQueue.Size();
    if (dropped == 0)
        return;
    _sendQueue.Clear();
    std::ostringstream os;
    os << "QN7252W " << Transport() << " " << dropped << " line(s) held for TLS not sent on " << Tag() << " to "
       << _remoteEndpoint.address().to_string() << "; the peer did not start TLS";
    LogWarning(*this, os.str());
    FireConnectionCallback(HeldLinesNotSent, "TLS refused");
}

void TcpSocket::SendReplyAfter(const std::string& line, std::chrono::milliseconds delay)
{
    if (_closed)
        return;
    if (delay.count() <= 0 && _delayedReplies.empty()) {
        SendData(line, false);
        return;
    }
    auto due = std::chrono::steady_clock::now() + delay;
    // Never ahead of a reply given earlier.
    if (!_delayedReplies.empty() && due < _delayedReplies.back().due)
        due = _delayedReplies.back().due;
    _delayedReplies.push_back(DelayedReply{due, line});
    if (_delayedReplies.size() == 1)
        ArmDelayedReplies();
}

void TcpSocket::ArmDelayedReplies()
{
    if (_closed || _delayedReplies.empty())
        return;
    std::weak_ptr<TcpSocket> weak = weak_from_this();
    _delayTimer.expires_at(_delayedReplies.front().due);
    _delayTimer.async_wait([weak](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (error || !self || self->_closed)
            return;
        const auto now = std::chrono::steady_clock::now();
        while (!self->_delayedReplies.empty() && self->_delayedReplies.front().due <= now && !self->_closed) {
            std::string line = std::move(self->_delayedReplies.front().line);
            self->_delayedReplies.pop_front();
            self->SendData(std::move(line), false);
        }
        self->ArmDelayedReplies();
    });
}

// ---- receiving ----

void TcpSocket::DoReceive()
{
    // While a chunk is framed its lines are viewed in the receive buffer:
    // the receive starts once the framing is through (OnRead).
    if (_closed || _framing || _handshake == Handshake::Deferred || _handshake == Handshake::Running)
        return;
    // No receive is under way here, so the buffer may move.
    if (_receiveBuffer.size() < _receiveBytes)
        _receiveBuffer.resize(_receiveBytes);
    auto self = shared_from_this();
    auto buffer = boost::asio::buffer(_receiveBuffer.data(), _receiveBuffer.size());
    auto handler = [self](const boost::system::error_code& error, std::size_t count) { self->OnRead(error, count); };
    if (_tlsActive && _tlsStream) {
        if (!_tlsStream->next_layer().is_open())
            return;
        _tlsStream->async_read_some(buffer, std::move(handler));
    } else {
        if (!_socket.is_open())
            return;
        _socket.async_read_some(buffer, std::move(handler));
    }
    _receivePending = true;
}

void TcpSocket::OnRead(const boost::system::error_code& error, std::size_t count)
{
    _receivePending = false;
    if (_closed)
        return;
    boost::system::error_code failure = error;
    constexpr int MaxReadsAtOnce = 64;
    int readsAtOnce = 0;
    for (;;) {
        if (failure) {
            if (failure != boost::asio::error::eof && failure != boost::asio::error::operation_aborted)
                LogDetail(*this, std::string("QN7236I ") + Transport() + " receive ended", failure.message());
            Close();
            return;
        }
        if (!FrameReceived(count))
            return;
        // A held connection reads on when it is resumed (a resume during the
        // delivery leaves the receive to this loop).
        if (_receiveHolds > 0 || _receivePending)
            return;
        // A read that filled the buffer leaves more behind as a rule (a
        // file's block is longer than the buffer), and so does a block or a
        // block's answer that went out while the lines were handled, once
        // the next block is made ready or the received one stored (the
        // peer's answer or next block is on its way or there): it is read
        // now, not after a turn of the loop (the receive's speculative read
        // would find it, but its handler runs only after the loop has polled
        // once more). A bounded number of times, so that a peer that always
        // has more does not hold the loop.
        const bool more = count == _receiveBuffer.size() || std::exchange(_blockWritten, false);
        if (!more || ++readsAtOnce > MaxReadsAtOnce || !ReadOnAtOnce(count, failure))
            break;
    }
    DoReceive();
}

bool TcpSocket::FrameReceived(std::size_t count)
{
    // Set for the framing only, whatever way it ends.
    struct Framing {
        bool& on;
        explicit Framing(bool& flag) : on(flag) { on = true; }
        ~Framing() { on = false; }
    };
    LineFramer::Result result;
    {
        const Framing framing(_framing);
        result = _framer.Feed(_receiveBuffer.data(), count, [this](std::string_view line) {
            NoteLine();
            if (_receiveHolds > 0) {
                _heldLines.emplace_back(line);
                return true;
            }
            const bool more = DeliverLine(line);
            NotifySentDuringDelivery();
            return more && !_closed;
        });
    }
    NotifySentDuringDelivery();
    if (result == LineFramer::Result::LineTooLong) {
        std::ostringstream os;
        os << "QN7234W " << Transport() << " line longer than " << _framer.MaxLineLength() << " bytes from "
           << _remoteEndpoint.address().to_string() << "; closing connection";
        LogWarning(*this, os.str());
        Close();
        return false;
    }
    // Only a change is told, so a peer whose lines end within each chunk
    // costs no lock here.
    if (_admission && _framer.PendingBytes() != _admission->Held() && _admission->Hold(_framer.PendingBytes())) {
        Close();
        return false;
    }
    return !_closed;
}

bool TcpSocket::ReadOnAtOnce(std::size_t& count, boost::system::error_code& failure)
{
    // Where DoReceive would start no receive, or TLS holds bytes of its
    // own, the loop's receive takes over.
    if (_closed || _tlsActive || _tlsStream || _handshake != Handshake::None || !_socket.is_open())
        return false;
    boost::system::error_code ec;
    // Set once: the setting itself is a system call.
    if (!_socket.non_blocking())
        _socket.non_blocking(true, ec);
    if (ec)
        return false;
    count = _socket.read_some(boost::asio::buffer(_receiveBuffer.data(), _receiveBuffer.size()), ec);
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
        return false;
    failure = ec;
    return true;
}

void TcpSocket::ResumeReceive()
{
    if (_receiveHolds == 0 || --_receiveHolds > 0)
        return;
    while (!_heldLines.empty() && _receiveHolds == 0) {
        const std::string line = std::move(_heldLines.front());
        _heldLines.pop_front();
        if (_closed || !DeliverLine(line)) {
            _heldLines.clear();
            return;
        }
    }
    if (_receiveHolds == 0 && !_receivePending && !_closed)
        DoReceive();
}

bool TcpSocket::DeliverLine(std::string_view line)
{
    const bool reply = LineFramer::IsReply(line);
    // The send time of the request this reply answers, for the device's
    // round-trip statistics; the wait itself ends here.
    int64_t answeredRequestTicks = 0;
    _deliveringAnswer = false;
    if (reply) {
        _lastReplyTicks = NowTicks();
        // Any reply ends the wait, whichever request it answers.
        answeredRequestTicks = _requestSentTicks;
        _requestSentTicks = 0;
        std::string header, word;
        SplitWord(line, header, word);
        _deliveringAnswer = _awaited.Answer(std::string_view(word).substr(1));
    }
    if (line.size() > 1 && LogLevel() >= 4) {
        std::ostringstream os;
        os << "QN7213I " << Transport() << " read " << line.size() - 1 << " bytes on " << Tag() << " from "
           << _remoteEndpoint.address().to_string() << " (" << LogPreview(std::string(line), line.size()) << "...) ";
        LogSummary(*this, os.str());
    }
    auto self = shared_from_this();
    Notify("DumpTcpTraffic", [&](SocketSink& s) { s.DumpTcpTraffic(true, _remoteEndpoint, line, _tlsActive); });
    Notify("OnTcpReceived",
           [&](SocketSink& s) { s.OnTcpReceived(self, line, reply, answeredRequestTicks, _lastReplyTicks); });
    _deliveringAnswer = false;
    if (_closed)
        return false;
    // The line started TLS: what follows on the wire is the handshake.
    if (_handshake == Handshake::Deferred || _handshake == Handshake::Running)
        return false;
    if (_requestSentTicks == 0)
        PumpQueue();
    return !_closed;
}

// ---- sending ----

void TcpSocket::SendData(const std::string& line, bool isRequest, bool raw, std::string_view key)
{
    if (!_closed)
        SendData(std::string(line), isRequest, raw, key);
}

void TcpSocket::SendData(std::string&& line, bool isRequest, bool raw, std::string_view key)
{
    if (_closed)
        return;
    if (!HandleOpen()) {
        if (_tlsActive)
            LogDebug(*this, "QN7214I TLS SendData called on closed socket");
        else
            LogDebug(*this, "QN7215I TCP SendData called on closed socket");
        return;
    }
    if (!raw)
        SplitWord(line, _lastRoutingHeader, _lastCommand);

    if (_waitingForTls || _handshake == Handshake::Deferred || _handshake == Handshake::Running) {
        if (_sendQueue.Add(std::move(line), isRequest, false, isRequest ? key : std::string_view()) ==
            SendQueue::AddResult::Full)
            LogWarning(*this,
                       std::string("QN7217W ") + Transport() + " message not queued for " + Tag() + "; queue is full");
        if (LogLevel() >= 4)
            LogSummary(*this, std::string("QN7218I ") + Transport() + " message queued on " + Tag() +
                                  " waiting for TLS handshake from " + _remoteEndpoint.address().to_string());
        return;
    }

    if (isRequest && !raw) {
        if (_sendQueue.Add(std::move(line), true, _lastCommand == "poll", key) == SendQueue::AddResult::Full)
            LogWarning(*this,
                       std::string("QN7219W ") + Transport() + " message not queued for " + Tag() + "; queue is full");
        if (_requestSentTicks != 0) {
            if (LogLevel() >= 4)
                LogSummary(*this, std::string("QN7220I ") + Transport() + " send queued on " + Tag() +
                                      " waiting for reply from " + _remoteEndpoint.address().to_string());
            return;
        }
        PumpQueue();
        return;
    }
    Release(std::move(line));
}

void TcpSocket::PumpQueue()
{
    if (_closed || _waitingForTls || _handshake == Handshake::Deferred || _handshake == Handshake::Running ||
        _sendQueue.Empty())
        return;
    std::vector<SendQueue::Entry> ready;
    _sendQueue.TakeReady(_requestSentTicks != 0, ready);
    for (auto& entry : ready) {
        if (_closed)
            return;
        bool startsTls = false;
        if (entry.request) {
            _requestSentTicks = NowTicks();
            _lastReplyTicks = 0;
            LogDetail(*this, std::string("QN7202I ") + Transport() + " wait for reply started");
            std::string header, word;
            SplitWord(entry.line, header, word);
            _awaited.Sent(word);
            startsTls = word == "starttls" && !_tlsActive;
        }
        Release(std::move(entry.line));
        // Whatever follows a "starttls" is meant for the encrypted
        // connection: it is held until the peer has answered.
        if (startsTls)
            _waitingForTls = true;
    }
}

void TcpSocket::Release(std::string line)
{
    if (_closed)
        return;
    Notify("DumpTcpTraffic", [&](SocketSink& s) { s.DumpTcpTraffic(false, _remoteEndpoint, line, _tlsActive); });
    Enqueue(std::move(line));
}

void TcpSocket::Enqueue(std::string line)
{
    if (_closed)
        return;
    // One line alone always gets its chance; only a backlog behind it counts.
    if (_writeQueueBytes != 0 && _writeQueueBytes + line.size() > _maxWriteBytes) {
        std::ostringstream os;
        os << "QN7231W " << Transport() << " peer " << _remoteEndpoint.address().to_string() << " on " << Tag()
           << " takes no data; " << _writeQueueBytes << " bytes unsent; closing connection";
        LogWarning(*this, os.str());
        Close();
        return;
    }
    Outgoing out;
    std::string word;
    SplitWord(line, out.routingHeader, word);
    if (word == "block")
        out.notice = Outgoing::Notice::BlockSent;
    else if (word == "@block")
        out.notice = Outgoing::Notice::BlockReplySent;
    else
        out.routingHeader.clear();
    _writeQueueBytes += line.size();
    out.line = std::move(line);
    _writeQueue.push_back(std::move(out));
    if (!_writing)
        StartWrite();
}

void TcpSocket::StartWrite()
{
    if (_closed || _writeQueue.empty())
        return;
    auto data = std::make_shared<std::string>();
    _inFlight.clear();
    // A long line (a file's block) goes out in its own buffer, which comes
    // back as the spare line; only short lines are gathered into one write.
    if (_writeQueue.size() == 1 || _writeQueue.front().line.size() >= WriteBatchBytes) {
        *data = std::move(_writeQueue.front().line);
    } else {
        while (!_writeQueue.empty() &&
               data->size() + _writeQueue.front().line.size() <= WriteBatchBytes) {
            data->append(_writeQueue.front().line);
            _writeQueue.front().line.clear();
            _inFlight.push_back(std::move(_writeQueue.front()));
            _writeQueue.pop_front();
        }
    }
    if (_inFlight.empty()) {
        _inFlight.push_back(std::move(_writeQueue.front()));
        _writeQueue.pop_front();
    }
    _writing = true;
    // A write made while a received line is delivered (a block's answer, the
    // next block after an answer) is tried at once; taken whole, it is done
    // here and its notices (the received block stored, the next block made
    // ready) follow the line's handling, ahead of the next receive, instead
    // of a turn of the loop later. Only the rest of a write the socket took
    // in part waits for the loop.
    std::size_t done = 0;
    if (_framing && !_tlsStream && _socket.is_open()) {
        // A failure is told by the loop's write of the rest.
        boost::system::error_code ec;
        done = WriteAtOnce(*data, ec);
        if (done == data->size()) {
            std::vector<Outgoing> batch = FinishWrite(data, done);
            for (auto& out : batch)
                if (out.notice != Outgoing::Notice::None)
                    _sentDuringDelivery.push_back(std::move(out));
            WriteNext();
            return;
        }
    }
    auto self = shared_from_this();
    auto handler = [self, data, done](const boost::system::error_code& error, std::size_t n) {
        self->OnWrite(data, error, done + n);
    };
    if (_tlsStream)
        boost::asio::async_write(*_tlsStream, boost::asio::buffer(*data), std::move(handler));
    else
        boost::asio::async_write(_socket, boost::asio::buffer(data->data() + done, data->size() - done),
                                 AllThatIsLeft(), std::move(handler));
}

std::size_t TcpSocket::WriteAtOnce(const std::string& data, boost::system::error_code& ec)
{
    ec.clear();
    // Set once: the setting itself is a system call.
    if (!_socket.non_blocking())
        _socket.non_blocking(true, ec);
    const std::size_t n = ec ? 0 : _socket.write_some(boost::asio::buffer(data), ec);
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
        ec.clear();
    return ec ? 0 : n;
}

void TcpSocket::OnWrite(const std::shared_ptr<std::string>& data, const boost::system::error_code& error,
                        std::size_t n)
{
    _writing = false;
    if (_closed)
        return;
    if (error) {
        Close();
        LogWarning(*this, _tlsActive ? "QN7221W TLS write failed" : "QN7223W TCP write failed", error.message());
        return;
    }
    NotifySent(FinishWrite(data, n));
    WriteNext();
}

void TcpSocket::WriteNext()
{
    if (_closed || _writing)
        return;
    if (!_writeQueue.empty())
        StartWrite();
    else if (_handshake == Handshake::Deferred)
        BeginHandshake();
}

std::vector<TcpSocket::Outgoing> TcpSocket::FinishWrite(const std::shared_ptr<std::string>& data, std::size_t n)
{
    _writing = false;
    _writeQueueBytes -= std::min(_writeQueueBytes, data->size());
    if (n > 1 && LogLevel() >= 4) {
        std::ostringstream os;
        os << (_tlsActive ? "QN7222I TLS wrote " : "QN7224I TCP wrote ") << n - 1 << " bytes on " << Tag() << " to "
           << _remoteEndpoint.address().to_string() << " (" << LogPreview(*data, n) << "...)";
        LogSummary(*this, os.str());
    }
    if (_closeAfterSend)
        Close();
    // Nothing reads the written bytes any more.
    if (data->capacity() >= SpareLineBytes && data->capacity() > _spareLine.capacity()) {
        data->clear();
        _spareLine.swap(*data);
    }
    auto batch = std::move(_inFlight);
    _inFlight.clear();
    return batch;
}

void TcpSocket::NotifySent(const std::vector<Outgoing>& batch)
{
    auto self = shared_from_this();
    for (const auto& out : batch) {
        if (out.notice == Outgoing::Notice::BlockSent)
            Notify("OnBlockSent", [&](SocketSink& s) { s.OnBlockSent(self, out.routingHeader); });
        else if (out.notice == Outgoing::Notice::BlockReplySent)
            Notify("OnBlockReplySent", [&](SocketSink& s) { s.OnBlockReplySent(self); });
    }
}

void TcpSocket::NotifySentDuringDelivery()
{
    if (_sentDuringDelivery.empty())
        return;
    const std::vector<Outgoing> batch = std::exchange(_sentDuringDelivery, {});
    // As for a write the loop finished: a connection closed since tells
    // nothing more.
    if (!_closed)
        NotifySent(batch);
    // A block or a block's answer went out: the peer's answer or next block
    // follows in lock-step.
    _blockWritten = true;
}

void TcpSocket::SendDataSync(const std::string& line)
{
    if (_closed)
        return;
    if (!HandleOpen()) {
        LogWarning(*this, _tlsActive ? "QN7226W SendData called on closed socket"
                                     : "QN7227W SendData called on closed socket");
        return;
    }
    Notify("DumpTcpTraffic", [&](SocketSink& s) { s.DumpTcpTraffic(false, _remoteEndpoint, line, _tlsActive); });
    if (_tlsStream || _writing || !_writeQueue.empty()) {
        // Behind the outstanding write, so that the bytes of two lines never
        // interleave.
        Enqueue(line);
        return;
    }
    // Never block the event loop on a peer that does not read: take what the
    // system accepts now and write the rest asynchronously.
    boost::system::error_code ec;
    const std::size_t n = WriteAtOnce(line, ec);
    if (ec) {
        Close();
        LogWarning(*this, std::string("QN7229W ") + Transport() + " write failed", ec.message());
        return;
    }
    if (n > 1 && LogLevel() >= 4) {
        std::ostringstream os;
        os << "QN7230I " << Transport() << " wrote " << n - 1 << " bytes on " << Tag() << " to "
           << _remoteEndpoint.address().to_string() << " (" << LogPreview(line, n) << "...) ";
        LogSummary(*this, os.str());
    }
    if (n < line.size())
        Enqueue(line.substr(n));
}

// ---- TLS ----

void TcpSocket::StartTls()
{
    // The plain socket must still hold the connection, and no receive may be
    // pending on it: StartTls is called while a line is being delivered.
    if (_tlsStream || !_socket.is_open())
        throw boost::system::system_error(boost::asio::error::bad_descriptor, "cancel");
    if (_receivePending)
        throw boost::system::system_error(boost::asio::error::in_progress, "cancel");
    ClearReplyWait();
    // Plain bytes after "starttls" would be handshake bytes; nothing of the
    // plain line in progress can be completed any more.
    _framer.Reset();
    if (_admission)
        _admission->HandshakeStarted();

    auto weak = weak_from_this();
    _handshakeTimer.expires_after(_handshakeTimeout);
    _handshakeTimer.async_wait([weak](const boost::system::error_code& error) {
        if (error)
            return;
        if (auto self = weak.lock())
            self->OnHandshakeTimeout();
    });

    if (_writing || !_writeQueue.empty()) {
        // The reply to "starttls" and anything released before it go out in
        // plain first; OnWrite starts the handshake once they are written.
        _handshake = Handshake::Deferred;
        return;
    }
    BeginHandshake();
}

void TcpSocket::BeginHandshake()
{
    if (_crypto != nullptr && !_crypto->MaterialReady()) {
        // The device's certificate is still being made: this connection
        // waits for it (held lines stay held), the others go on.
        _handshake = Handshake::Deferred;
        std::weak_ptr<TcpSocket> weak = weak_from_this();
        auto executor = _socket.get_executor();
        _crypto->WhenMaterialReady([weak, executor] {
            boost::asio::post(executor, [weak] {
                auto self = weak.lock();
                if (self && !self->_closed && self->_handshake == Handshake::Deferred && !self->_writing &&
                    self->_writeQueue.empty())
                    self->BeginHandshake();
            });
        });
        return;
    }
    _handshake = Handshake::Running;
    {
        std::lock_guard<std::mutex> guard(_handleLock);
        _tlsStream = std::make_shared<TlsStream>(std::move(_socket), _tlsContext);
    }
    // A quiet session gives its record buffers back until it has something
    // to read or write again.
    SSL_set_mode(_tlsStream->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    boost::system::error_code ec;
    // Only the client side checks its peer, and only when verification is
    // on; accepted connections are not asked for a certificate.
    if (_tlsClient && _crypto)
        _crypto->PrepareClientConnection(_tlsStream->native_handle());
    if (_tlsClient) {
        std::weak_ptr<TcpSocket> weak = weak_from_this();
        _tlsStream->set_verify_callback(
            [weak](bool preverified, boost::asio::ssl::verify_context& context) {
                auto self = weak.lock();
                return self ? self->VerifyCertificate(preverified, context) : false;
            },
            ec);
    }
    if (ec) {
        HandshakeFailed(ec.message());
        return;
    }
    LogAtLevel(*this, 4, "QN7210I Starting handshake", _tlsClient ? "client" : "server", LogModuleName());
    auto self = shared_from_this();
    _tlsStream->async_handshake(_tlsClient ? boost::asio::ssl::stream_base::client
                                           : boost::asio::ssl::stream_base::server,
                                [self](const boost::system::error_code& error) {
                                    self->_waitingForTls = false;
                                    self->OnHandshake(error);
                                });
}

bool TcpSocket::VerifyCertificate(bool preverified, boost::asio::ssl::verify_context& context)
{
    char subject[512] = {0};
    X509_STORE_CTX* store = context.native_handle();
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert != nullptr)
        X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
    LogDetail(*this, std::string("QN7211I TLS verify cert (") + subject + ")");
    // Without verification the chain is only logged: the peer proves
    // itself with the "authenticate" exchange instead.
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl == nullptr || (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) == 0)
        return true;
    if (!preverified) {
        std::ostringstream os;
        os << "(" << subject << ") depth " << X509_STORE_CTX_get_error_depth(store) << ": "
           << X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)) << ", peer "
           << _remoteEndpoint.address().to_string() << ":" << _remoteEndpoint.port();
        LogWarning(*this, "QN7251W TLS peer certificate refused", os.str());
    }
    return preverified;
}

void TcpSocket::LearnSession()
{
    SSL* ssl = _tlsStream->native_handle();
    unsigned char key[32];
    if (SSL_export_keying_material(ssl, key, sizeof key, kProofExporterLabel, sizeof kProofExporterLabel - 1,
                                   nullptr, 0, 0) == 1)
        _sessionKey.assign(reinterpret_cast<const char*>(key), sizeof key);
    if (!_tlsClient)
        return;
    _peerVerified = (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) != 0 && SSL_get_verify_result(ssl) == X509_V_OK;
    if (X509* cert = SSL_get1_peer_certificate(ssl)) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (X509_digest(cert, EVP_sha256(), digest, &size) == 1)
            _peerCertificateDigest.assign(reinterpret_cast<const char*>(digest), size);
        X509_free(cert);
    }
}

bool TcpSocket::PeerTrustedAs(const std::string& guid) const
{
    if (_peerTrustedForTest)
        return *_peerTrustedForTest;
    if (!_tlsActive || !_tlsClient || _peerCertificateDigest.empty())
        return false;
    if (_peerVerified)
        return true;
    return _crypto != nullptr && _crypto->PinnedOrPinning(guid, _peerCertificateDigest);
}

void TcpSocket::OnHandshake(const boost::system::error_code& error)
{
    _handshakeTimer.cancel();
    if (_closed)
        return;
    if (error) {
        HandshakeFailed(error.message());
        return;
    }
    _handshake = Handshake::Done;
    _tlsActive = true;
    if (_admission)
        _admission->HandshakeEnded();
    LearnSession();
    const char* cipher = SSL_get_cipher_name(_tlsStream->native_handle());
    LogAtLevel(*this, 4, "QN7212I TLS handshake OK", cipher != nullptr ? cipher : "", LogModuleName());
    auto self = shared_from_this();
    Notify("OnTlsEstablished", [&](SocketSink& s) { s.OnTlsEstablished(self); });
    if (_closed)
        return;
    // Lines held during the exchange go out now, encrypted.
    PumpQueue();
    DoReceive();
}

void TcpSocket::OnHandshakeTimeout()
{
    if (_closed || (_handshake != Handshake::Deferred && _handshake != Handshake::Running))
        return;
    LogWarning(*this, "QN7233W TLS handshake timed out",
               std::to_string(_handshakeTimeout.count()) + " ms, peer " + _remoteEndpoint.address().to_string());
    HandshakeFailed("timed out");
}

void TcpSocket::HandshakeFailed(const std::string& why)
{
    LogWarning(*this, "QN7232W TLS handshake failed", why);
    _waitingForTls = false;
    // The failure is the one report of this connection's end: the close
    // below (or one the sink makes) does not report again.
    _closeReported = true;
    auto self = shared_from_this();
    Notify("OnTcpConnectFailed", [&](SocketSink& s) { s.OnTcpConnectFailed(self); });
    Close();
}

} // namespace Quintrel
