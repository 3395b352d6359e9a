#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"
#include "transport/RefusalLog.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace Quintrel {

class TcpSocket;

// Bounds across every connection the process has accepted, whichever
// listener took it: how many may be open at once, and how many bytes of
// unfinished lines (no "\n" yet) they may hold together. One peer's line is
// already bounded by the line length; these stop many peers together from
// using up the descriptors or the memory that every client needs.
//
// Past the connection limit a new connection is closed as soon as it is
// accepted. Past the byte cap the connections holding the longest
// unfinished lines are closed until the rest fits: an honest client's lines
// are short and end soon, so it keeps working, whereas refusing to read
// more would stall every connection with a line under way, honest ones too.
// Each bound says so in the log once per episode (RefusalLog), not once per
// connection.
//
// Connections that hold a place and say nothing could otherwise keep every
// place taken for good: a connection that sends no line within the idle
// time-out (since it was accepted, or since its last line) is closed by its
// socket, unless it holds something open (a subscription, a transfer, an
// authenticated controller); one peer address may hold only so many places;
// and when every place is taken, a peer that holds none yet still gets in: a
// connection gives its place up, the oldest of those that never sent a line,
// else the one whose last line is oldest; one that holds nothing open before
// one that does, as anyone may take a subscription. Only an authenticated
// controller never gives way.
//
// A TLS handshake under way holds its session's state (some 150 KB) until
// the peer's hello comes or the handshake times out; a "starttls" costs the
// peer one line. So only so many handshakes of accepted connections may be
// under way at once: past that the oldest is closed for each new one. An
// honest handshake ends in a few round trips; to close it a flood would need
// the limit's worth of new ones within that time.
//
// An established TLS session holds its state too (some 130 KB) for as long
// as its connection stays. So only so many may be established at once: past
// that the quietest session (the one whose last line is oldest) is closed
// for each new one, unless it is an authenticated controller's.
//
// Thread-safe; connections on different event loops may share it. A
// connection is closed on its own loop.
class QNTL_API ConnectionBounds : public QuintrelLoggable, public std::enable_shared_from_this<ConnectionBounds> {
public:
    static constexpr std::size_t DefaultMaxBufferedBytes = 128 * 1024 * 1024;
    // Descriptors kept free below the process's limit for listeners,
    // datagram sockets, outgoing connections and files.
    static constexpr std::size_t ReservedDescriptors = 128;
    static constexpr std::size_t MostDefaultConnections = 4096;
    static constexpr std::size_t DefaultMaxConnectionsPerPeer = 1024;
    static constexpr std::chrono::milliseconds DefaultIdleTimeout{60000};
    static constexpr std::size_t DefaultMaxPendingHandshakes = 64;
    // Established TLS sessions hold some 130 KB each for as long as their
    // connections stay: 512 of them some 66 MiB.
    static constexpr std::size_t DefaultMaxTlsSessions = 512;

    // The bounds every TCP server of the process uses unless it is given
    // others.
    static const std::shared_ptr<ConnectionBounds>& Process();
    // The smaller of MostDefaultConnections and the descriptor limit less
    // ReservedDescriptors, at least 16.
    static std::size_t DefaultMaxConnections();

    explicit ConnectionBounds(RefusalLog::Clock::duration logInterval = RefusalLog::DefaultInterval);

    // 0 restores the default.
    void SetMaxConnections(std::size_t connections);
    std::size_t MaxConnections() const { return _maxConnections; }
    void SetMaxBufferedBytes(std::size_t bytes);
    std::size_t MaxBufferedBytes() const { return _maxBufferedBytes; }
    // 0 restores the default.
    void SetMaxConnectionsPerPeer(std::size_t connections);
    std::size_t MaxConnectionsPerPeer() const { return _maxPerPeer; }
    // How long an accepted connection may stay without sending a line, since
    // it was accepted or since its last line, while it holds nothing open;
    // 0: for ever.
    void SetIdleTimeout(std::chrono::milliseconds timeout) { _idleTimeoutMs = timeout.count(); }
    std::chrono::milliseconds IdleTimeout() const { return std::chrono::milliseconds(_idleTimeoutMs.load()); }
    // 0 restores the default.
    void SetMaxPendingHandshakes(std::size_t handshakes);
    std::size_t MaxPendingHandshakes() const { return _maxHandshakes; }
    // 0 restores the default.
    void SetMaxTlsSessions(std::size_t sessions);
    std::size_t MaxTlsSessions() const { return _maxTlsSessions; }

    // One accepted connection's place; giving it up (destroying it) frees
    // the place and the bytes it held.
    class QNTL_API Admission {
    public:
        ~Admission();
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;
        std::size_t Held() const { return _held; }
        // ConnectionBounds::Hold for this connection.
        bool Hold(std::size_t bytes) { return _bounds->Hold(*this, bytes); }
        // The connection's first line (it takes the bounds' lock; once per
        // connection).
        void MarkActive() { _bounds->MarkActive(*this); }
        // A line came: the idle time starts again. Any thread, no lock.
        void NoteLine() { _lastLine.store(Now(), std::memory_order_relaxed); }
        // The connection holds something open: no idle bound closes it from
        // now on. Any thread, no lock.
        void MarkHolding() { _holding.store(true, std::memory_order_relaxed); }
        bool Holding() const { return _holding.load(std::memory_order_relaxed); }
        // The connection proved the verification code: it holds its place
        // also when every place is taken. Any thread, no lock.
        void MarkProven()
        {
            MarkHolding();
            _proven.store(true, std::memory_order_relaxed);
        }
        bool Proven() const { return _proven.load(std::memory_order_relaxed); }
        // How long since the last line (or the accept, before one).
        std::chrono::steady_clock::duration IdleFor() const
        {
            return std::chrono::steady_clock::duration(Now() - _lastLine.load(std::memory_order_relaxed));
        }
        // Told by the socket when it closes for the idle time-out.
        void IdleClosed() { _bounds->IdleClosed(*this); }
        // The connection's TLS handshake starts (the oldest one under way
        // may be closed for it) and ends; closing the connection ends it
        // too.
        void HandshakeStarted() { _bounds->HandshakeStarted(*this); }
        void HandshakeEnded() { _bounds->HandshakeEnded(*this); }
        const ConnectionBounds& Bounds() const { return *_bounds; }

    private:
        friend class ConnectionBounds;
        Admission(std::shared_ptr<ConnectionBounds> bounds, std::weak_ptr<TcpSocket> socket,
                  boost::asio::io_context& io, std::string peer)
            : _bounds(std::move(bounds)), _socket(std::move(socket)), _io(io), _peer(std::move(peer)), _lastLine(Now())
        {
        }
        static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
        std::shared_ptr<ConnectionBounds> _bounds;
        std::weak_ptr<TcpSocket> _socket;
        boost::asio::io_context& _io;
        std::string _peer;
        std::size_t _held = 0;
        bool _evicted = false;
        // Has sent no line yet.
        bool _idle = true;
        // Gave its place up to a new connection; closing on its loop.
        bool _leaving = false;
        std::atomic<int64_t> _lastLine;
        std::atomic<bool> _holding{false};
        std::atomic<bool> _proven{false};
        std::list<Admission*>::iterator _at;
        bool _handshaking = false;
        std::list<Admission*>::iterator _handshakeAt;
        bool _tlsSession = false;
        std::list<Admission*>::iterator _tlsSessionAt;
    };

    // A place for a connection just accepted from the address; empty when
    // the limit is reached, or the address holds its most (the caller closes
    // the connection).
    std::unique_ptr<Admission> Admit(const std::shared_ptr<TcpSocket>& socket, boost::asio::io_context& io,
                                     const std::string& from);
    // The unfinished-line bytes the connection holds now. When the total
    // goes over the cap, the connections holding the most are given up and
    // closed on their loops; true when the caller's own connection is one of
    // them (it closes itself, at once).
    bool Hold(Admission& admission, std::size_t bytes);

    std::size_t OpenConnections() const;
    std::size_t BufferedBytes() const;
    // Peer addresses that hold a place now.
    std::size_t Peers() const;
    // TLS handshakes of accepted connections under way now.
    std::size_t PendingHandshakes() const;
    // Established TLS sessions of accepted connections now.
    std::size_t TlsSessions() const;

private:
    struct Peer {
        std::size_t open = 0;
    };
    void Release(Admission& admission);
    void MarkActive(Admission& admission);
    void IdleClosed(const Admission& admission);
    void HandshakeStarted(Admission& admission);
    void HandshakeEnded(Admission& admission);
    // Called with _mutex held.
    void DropHandshake(Admission& admission);
    void DropTlsSession(Admission& admission);
    // Called with _mutex held: past the bound of sessions the quietest
    // other than `kept` gives way; an authenticated controller never does.
    void ShedTlsSessions(const Admission& kept);
    void LogTlsSessions(RefusalLog::Say say);
    void LogHandshakes(RefusalLog::Say say);
    // A connection given up by a bound closes on its own loop.
    static void CloseOnItsLoop(const Admission& admission);
    // Called with _mutex held: a connection leaves for a new peer (one
    // that holds nothing open first; the oldest silent one, else the one
    // idle longest); false when every place is an authenticated
    // controller's.
    bool MakeRoom(const std::string& from);
    void LogPeer(RefusalLog::Say say);
    void LogIdle(RefusalLog::Say say);
    // Called with _mutex held.
    void LogConnections(RefusalLog::Say say);
    void LogBytes(RefusalLog::Say say);

    std::atomic<std::size_t> _maxConnections;
    std::atomic<std::size_t> _maxBufferedBytes{DefaultMaxBufferedBytes};
    std::atomic<std::size_t> _maxPerPeer{DefaultMaxConnectionsPerPeer};
    std::atomic<int64_t> _idleTimeoutMs{DefaultIdleTimeout.count()};
    std::atomic<std::size_t> _maxHandshakes{DefaultMaxPendingHandshakes};
    std::atomic<std::size_t> _maxTlsSessions{DefaultMaxTlsSessions};
    mutable std::mutex _mutex;
    std::size_t _open = 0;
    // Places given up for new peers whose connections have not closed yet.
    std::size_t _leaving = 0;
    std::unordered_map<std::string, Peer> _peers;
    // Every admitted connection, in the order admitted.
    std::list<Admission*> _admitted;
    std::size_t _buffered = 0;
    std::set<Admission*> _holders; // those holding bytes
    // Handshakes under way, the oldest first.
    std::list<Admission*> _handshaking;
    // Established TLS sessions, in the order established.
    std::list<Admission*> _tlsSessions;
    RefusalLog _connectionLog;
    RefusalLog _bytesLog;
    RefusalLog _peerLog;
    RefusalLog _roomLog;
    RefusalLog _idleLog;
    RefusalLog _handshakeLog;
    RefusalLog _tlsSessionLog;
};

} // namespace Quintrel
