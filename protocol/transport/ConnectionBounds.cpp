/*
 * Keeps the books behind the connection limits. Admit hands a connection its Admission, the
 * connection reports lines, handshakes and unfinished bytes through it, and the Admission's
 * destructor calls Release to give everything back. One mutex guards the counts and the lists; the
 * lists hold plain pointers, which stay valid under the lock because Release unlinks an admission
 * under that same lock. A connection that must give way stops counting against its bound at once,
 * while its socket closes later through CloseOnItsLoop. The limits themselves are atomics, read
 * without the lock and applied the next time an operation checks them.
 */
#include "transport/ConnectionBounds.h"

#include "transport/TcpSocket.h"

#include <boost/asio/post.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace Quintrel {

const std::shared_ptr<ConnectionBounds>& ConnectionBounds::Process()
{
    // Must be owned by a shared_ptr, as Admit calls shared_from_this. The language makes the first
    // call's initialisation of a local static thread-safe.
    static const std::shared_ptr<ConnectionBounds> bounds = std::make_shared<ConnectionBounds>();
    return bounds;
}

std::size_t ConnectionBounds::DefaultMaxConnections()
{
    // The soft limit decides. With 1024 descriptors the result is 1024 - 128 = 896; with 65536 it
    // stays 4096; with 100 the subtraction would wrap around, so 0 is taken and the last line
    // raises it to 16. A failed call or an unlimited value keeps 4096.
    rlimit limit{};
    std::size_t most = MostDefaultConnections;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < most + ReservedDescriptors)
        most = limit.rlim_cur > ReservedDescriptors ? static_cast<std::size_t>(limit.rlim_cur) - ReservedDescriptors
                                                    : 0;
    return std::max<std::size_t>(most, 16);
}

// The descriptor limit is read once, here; a later change to it counts only after
// SetMaxConnections(0).
ConnectionBounds::ConnectionBounds(RefusalLog::Clock::duration logInterval)
    : QuintrelLoggable("TCPV"), _maxConnections(DefaultMaxConnections()), _connectionLog(logInterval),
      _bytesLog(logInterval), _peerLog(logInterval), _roomLog(logInterval), _idleLog(logInterval),
      _handshakeLog(logInterval)
{
}

// Lowering the limit closes nothing by itself: Admit takes no further connections until enough
// have left, apart from those MakeRoom swaps in.
void ConnectionBounds::SetMaxConnections(std::size_t connections)
{
    _maxConnections = connections == 0 ? DefaultMaxConnections() : connections;
}

// A lower cap takes effect at the next Hold of a connection not yet evicted, which may then close
// several connections.
void ConnectionBounds::SetMaxBufferedBytes(std::size_t bytes)
{
    _maxBufferedBytes = bytes == 0 ? DefaultMaxBufferedBytes : bytes;
}

void ConnectionBounds::SetMaxPendingHandshakes(std::size_t handshakes)
{
    // 0 is never stored, and HandshakeStarted relies on that: with a limit of 0 its loop would
    // call front() on an empty list.
    _maxHandshakes = handshakes == 0 ? DefaultMaxPendingHandshakes : handshakes;
}

void ConnectionBounds::SetMaxTlsSessions(std::size_t sessions)
{
    // A lower limit is applied by ShedTlsSessions when the next session is established, which may
    // then close more than one.
    _maxTlsSessions = sessions == 0 ? DefaultMaxTlsSessions : sessions;
}

void ConnectionBounds::SetMaxConnectionsPerPeer(std::size_t connections)
{
    _maxPerPeer = connections == 0 ? DefaultMaxConnectionsPerPeer : connections;
}

std::unique_ptr<ConnectionBounds::Admission>
ConnectionBounds::Admit(const std::shared_ptr<TcpSocket>& socket, boost::asio::io_context& io, const std::string& from)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto now = RefusalLog::Clock::now();
    // Creates the entry for an address not seen before; the reference stays valid while the map
    // grows, as unordered_map never moves its elements.
    Peer& peer = _peers[from];
    // Removes the entry made above when the address holds no place, so that refused addresses
    // don't pile up in _peers and Peers() counts only those with a connection.
    const auto refuse = [&] {
        if (peer.open == 0)
            _peers.erase(from);
        return nullptr;
    };
    if (peer.open >= _maxPerPeer) {
        const auto say = _peerLog.Refused(now);
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN7521W TCP connections from one address at their limit of " +
                                  std::to_string(_maxPerPeer.load()) +
                                  "; closing its new connections, the first from " + from);
        else
            LogPeer(say);
        return refuse();
    }
    // Connections on their way out no longer count here, though they are still in _open. With a
    // limit of 4 and 4 open, MakeRoom marks one as leaving and the new one makes 5 open; 5 - 1 =
    // 4, so the next newcomer finds the limit reached again rather than a free place.
    if (_open - _leaving >= _maxConnections) {
        // A peer that holds no place yet gets one of an idle connection
        // rather than be shut out by connections that say nothing.
        if (peer.open > 0 || !MakeRoom(from)) {
            const auto say = _connectionLog.Refused(now);
            if (say == RefusalLog::Say::FirstRefusal)
                LogWarning(*this, "QN7507W TCP connection limit of " + std::to_string(_maxConnections.load()) +
                                      " reached; closing new connections, the first from " + from);
            else
                LogConnections(say);
            return refuse();
        }
    } else {
        // Only a place that was really free clears the log; one won through MakeRoom means the
        // limit is still reached.
        LogConnections(_connectionLog.Clear(now));
    }
    LogPeer(_peerLog.Clear(now));
    ++_open;
    ++peer.open;
    std::unique_ptr<Admission> admission(new Admission(shared_from_this(), socket, io, from));
    // The position is kept so that Release can unlink the admission without a search.
    admission->_at = _admitted.insert(_admitted.end(), admission.get());
    return admission;
}

bool ConnectionBounds::MakeRoom(const std::string& from)
{
    // A scan, only when every place is taken: a connection that holds
    // nothing open goes before one that does, and of those a connection
    // that never spoke goes first, the oldest; else the one whose last line
    // is oldest. A subscription is free to take, so one that holds it gives
    // way too, the last resort (its client may come back); a controller that
    // proved the verification code never does. The time of the last line
    // and the marks are read without a lock, as their loop keeps them.
    Admission* victim = nullptr;
    int64_t oldest = 0;
    for (Admission* a : _admitted) {
        // The first two are closing already, and choosing one again would count its place twice or
        // free nothing new.
        if (a->_leaving || a->_evicted || a->Proven())
            continue;
        const int64_t last = a->_lastLine.load(std::memory_order_relaxed);
        const auto rank = [](const Admission* x) { return std::make_pair(!x->Holding(), x->_idle); };
        // Pairs compare left to right and true is above false, so the order of leaving is: nothing
        // held and silent, nothing held but has spoken, holding and silent, holding and has
        // spoken. Within a rank the smaller _lastLine goes; for a silent connection that is its
        // accept time.
        if (!victim || rank(a) > rank(victim) || (rank(a) == rank(victim) && last < oldest)) {
            victim = a;
            oldest = last;
        }
    }
    if (!victim)
        return false;
    // Marked before the close is even posted, so that neither this scan nor the count in Admit
    // takes it for a staying connection; Release takes the mark back out of _leaving.
    victim->_leaving = true;
    ++_leaving;
    const auto say = _roomLog.Refused(RefusalLog::Clock::now());
    // The number held still includes the victim, as its peer's count falls only in Release.
    if (say == RefusalLog::Say::FirstRefusal)
        LogWarning(*this, "QN7523W TCP connection limit of " + std::to_string(_maxConnections.load()) +
                              " reached; an idle connection of " + victim->_peer + ", which holds " +
                              std::to_string(_peers[victim->_peer].open) + ", closes for the first from " + from);
    else if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7524W TCP idle connections still closing for new ones; " +
                              std::to_string(_roomLog.Count()) + " more");
    CloseOnItsLoop(*victim);
    return true;
}

void ConnectionBounds::CloseOnItsLoop(const Admission& admission)
{
    // post never runs the handler inside this call, so Close cannot run under the _mutex that the
    // callers hold. The handler keeps only a weak pointer to the socket and never touches the
    // admission, as both may be gone by the time it runs.
    boost::asio::post(admission._io, [weak = admission._socket] {
        if (auto socket = weak.lock())
            socket->Close();
    });
}

void ConnectionBounds::MarkActive(Admission& admission)
{
    // The lock is needed because MakeRoom reads _idle under it to rank connections.
    std::lock_guard<std::mutex> lock(_mutex);
    if (!admission._idle)
        return;
    admission._idle = false;
    LogIdle(_idleLog.Clear(RefusalLog::Clock::now()));
}

void ConnectionBounds::IdleClosed(const Admission& admission)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto say = _idleLog.Refused(RefusalLog::Clock::now());
    if (say == RefusalLog::Say::FirstRefusal)
        LogWarning(*this, "QN7522W TCP connection sent no line within " + std::to_string(_idleTimeoutMs.load()) +
                              " ms; closing such connections, the first from " + admission._peer);
    else
        LogIdle(say);
}

void ConnectionBounds::HandshakeStarted(Admission& admission)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A second start would add a second list entry and lose the position of the first, which could
    // then never be erased.
    if (admission._handshaking)
        return;
    const std::size_t most = _maxHandshakes;
    // Makes room before the insertion, so the count never passes the limit: at 64 of 64 the oldest
    // goes, leaving 63, and the new one makes 64.
    while (_handshaking.size() >= most) {
        Admission* victim = _handshaking.front();
        // Dropped now rather than when the socket closes; otherwise front() would return the same
        // victim and the loop would not end. The pointer stays good for the log and the close, as
        // its destructor has to wait for the lock.
        DropHandshake(*victim);
        const auto say = _handshakeLog.Refused(RefusalLog::Clock::now());
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN7529W TLS handshakes under way at their limit of " + std::to_string(most) +
                                  "; closing the oldest for each new one, the first of " + victim->_peer +
                                  " for one of " + admission._peer);
        else
            LogHandshakes(say);
        CloseOnItsLoop(*victim);
    }
    admission._handshaking = true;
    admission._handshakeAt = _handshaking.insert(_handshaking.end(), &admission);
}

void ConnectionBounds::HandshakeEnded(Admission& admission)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Does nothing when the handshake was already dropped to make way for another.
    DropHandshake(admission);
    // Half the limit, so that a count hovering at it stays one episode.
    if (_handshaking.size() <= _maxHandshakes / 2)
        LogHandshakes(_handshakeLog.Clear(RefusalLog::Clock::now()));
    // A later handshake on the same connection doesn't count its session twice.
    if (admission._tlsSession)
        return;
    admission._tlsSession = true;
    admission._tlsSessionAt = _tlsSessions.insert(_tlsSessions.end(), &admission);
    // Called after the insertion, so the new session counts towards the limit but is itself
    // spared.
    ShedTlsSessions(admission);
    if (_tlsSessions.size() <= _maxTlsSessions / 2)
        LogTlsSessions(_tlsSessionLog.Clear(RefusalLog::Clock::now()));
}

void ConnectionBounds::ShedTlsSessions(const Admission& kept)
{
    const std::size_t most = _maxTlsSessions;
    // Usually one round, for the session just added; more after the limit was lowered.
    while (_tlsSessions.size() > most) {
        Admission* quietest = nullptr;
        for (Admission* session : _tlsSessions)
            if (session != &kept && !session->Proven() && (!quietest || session->IdleFor() > quietest->IdleFor()))
                quietest = session;
        // Only the new session and authenticated controllers are left, so the count stays above
        // the limit: with a limit of 2 and two controllers, a third session makes 3 and nobody is
        // closed.
        if (!quietest)
            return;
        DropTlsSession(*quietest);
        const auto say = _tlsSessionLog.Refused(RefusalLog::Clock::now());
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN7532W TLS sessions at their limit of " + std::to_string(most) +
                                  "; closing the quietest for each new one, the first of " + quietest->_peer +
                                  " for one of " + kept._peer);
        else
            LogTlsSessions(say);
        CloseOnItsLoop(*quietest);
    }
}

void ConnectionBounds::DropTlsSession(Admission& admission)
{
    // The flag tells whether the stored position is valid. A session shed earlier comes here again
    // from Release, and erasing it twice would be undefined behaviour.
    if (!admission._tlsSession)
        return;
    _tlsSessions.erase(admission._tlsSessionAt);
    admission._tlsSession = false;
}

// Writes only the follow-up lines of an episode; the first refusal is logged where it happens, as
// it names the connections involved. The other Log functions here divide the work the same way.
void ConnectionBounds::LogTlsSessions(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7533W TLS sessions still at their limit of " + std::to_string(_maxTlsSessions.load()) +
                              "; " + std::to_string(_tlsSessionLog.Count()) + " more closed");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7534I TLS sessions below their limit of " + std::to_string(_maxTlsSessions.load()) +
                           " again; " + std::to_string(_tlsSessionLog.Count()) + " more had been closed");
}

void ConnectionBounds::DropHandshake(Admission& admission)
{
    if (!admission._handshaking)
        return;
    _handshaking.erase(admission._handshakeAt);
    admission._handshaking = false;
}

void ConnectionBounds::LogHandshakes(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7530W TLS handshakes still at their limit of " + std::to_string(_maxHandshakes.load()) +
                              "; " + std::to_string(_handshakeLog.Count()) + " more closed");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7531I TLS handshakes below their limit of " + std::to_string(_maxHandshakes.load()) +
                           " again; " + std::to_string(_handshakeLog.Count()) + " more had been closed");
}

// All addresses share one _peerLog, so the count may mix refusals of several.
void ConnectionBounds::LogPeer(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7525W TCP connections from one address still at their limit of " +
                              std::to_string(_maxPerPeer.load()) + "; " + std::to_string(_peerLog.Count()) +
                              " more new connections closed");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7526I TCP connections from one address below their limit again; " +
                           std::to_string(_peerLog.Count()) + " more new connections had been closed");
}

void ConnectionBounds::LogIdle(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7527W TCP connections that sent no line still closing; " +
                              std::to_string(_idleLog.Count()) + " more");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7528I TCP connections speaking again; " + std::to_string(_idleLog.Count()) +
                           " more had been closed for sending no line");
}

void ConnectionBounds::LogConnections(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7508W TCP connection limit of " + std::to_string(_maxConnections.load()) +
                              " still reached; " + std::to_string(_connectionLog.Count()) +
                              " more new connections closed");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7509I TCP connections below the limit of " + std::to_string(_maxConnections.load()) +
                           " again; " + std::to_string(_connectionLog.Count()) +
                           " more new connections had been closed");
}

void ConnectionBounds::LogBytes(RefusalLog::Say say)
{
    if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN7238W Unfinished lines still over " + std::to_string(_maxBufferedBytes.load()) +
                              " bytes; " + std::to_string(_bytesLog.Count()) + " more connections closed");
    else if (say == RefusalLog::Say::Ended)
        LogInfo(*this, "QN7239I Unfinished lines under " + std::to_string(_maxBufferedBytes.load()) +
                           " bytes again; " + std::to_string(_bytesLog.Count()) +
                           " more connections had been closed");
}

bool ConnectionBounds::Hold(Admission& admission, std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Its bytes have left the total already and must not be added again; true tells the caller
    // once more to close.
    if (admission._evicted)
        return true;
    // `bytes` is the connection's new total, not an increase: going from 100 to 150 raises
    // _buffered by 50. The old share is always part of _buffered, so the subtraction cannot wrap.
    _buffered = _buffered - admission._held + bytes;
    admission._held = bytes;
    if (bytes > 0)
        _holders.insert(&admission);
    else
        _holders.erase(&admission);
    const auto now = RefusalLog::Clock::now();
    const std::size_t cap = _maxBufferedBytes;
    if (_buffered <= cap) {
        // Half the cap, so that a total hovering at the cap stays one episode.
        if (_buffered <= cap / 2)
            LogBytes(_bytesLog.Clear(now));
        return false;
    }
    bool self = false;
    while (_buffered > cap && !_holders.empty()) {
        // The set is ordered by pointer, so _held may change while an entry is in it, but finding
        // the largest takes a scan. With a cap of 307200 and lines of 256000, 102400 and 12 bytes,
        // the total of 358412 costs the first its connection and leaves 102412.
        auto most = std::max_element(_holders.begin(), _holders.end(),
                                     [](const Admission* a, const Admission* b) { return a->_held < b->_held; });
        Admission* victim = *most;
        _holders.erase(most);
        const auto say = _bytesLog.Refused(now);
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN7237W Unfinished lines over " + std::to_string(cap) +
                                  " bytes; closing the connections that hold the most, the first holding " +
                                  std::to_string(victim->_held));
        else
            LogBytes(say);
        // Taken off now, not at the close, so that the loop sees the total fall; with _held at 0,
        // Release later subtracts nothing.
        _buffered -= victim->_held;
        victim->_held = 0;
        victim->_evicted = true;
        // The caller closes its own connection on the returned true, so nothing is posted for it;
        // the loop goes on in case the total is still over the cap.
        if (victim == &admission) {
            self = true;
            continue;
        }
        CloseOnItsLoop(*victim);
    }
    return self;
}

void ConnectionBounds::Release(Admission& admission)
{
    // The mutex is not recursive, so an Admission must never be destroyed by a thread that already
    // holds it.
    std::lock_guard<std::mutex> lock(_mutex);
    --_open;
    _buffered -= admission._held;
    _holders.erase(&admission);
    if (admission._leaving)
        --_leaving;
    DropHandshake(admission);
    DropTlsSession(admission);
    _admitted.erase(admission._at);
    auto found = _peers.find(admission._peer);
    if (found == _peers.end())
        return;
    // An entry lives only while its address has a connection open, which lets Admit tell a
    // newcomer by a count of 0.
    if (--found->second.open == 0)
        _peers.erase(found);
}

// Runs before the members are destroyed, so _bounds keeps the mutex alive until Release has
// unlocked it, even if this is the last reference.
ConnectionBounds::Admission::~Admission() { _bounds->Release(*this); }

std::size_t ConnectionBounds::OpenConnections() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Includes connections that are leaving but not yet closed, so it can stand above the limit
    // for a moment.
    return _open;
}

std::size_t ConnectionBounds::Peers() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _peers.size();
}

std::size_t ConnectionBounds::PendingHandshakes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Falls as soon as a handshake is given up, before its socket closes; TlsSessions does the
    // same for shed sessions.
    return _handshaking.size();
}

std::size_t ConnectionBounds::TlsSessions() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _tlsSessions.size();
}

std::size_t ConnectionBounds::BufferedBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Leaves out evicted connections, even those whose sockets are still open.
    return _buffered;
}

} // namespace Quintrel
