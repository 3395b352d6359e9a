#include "transport/ConnectionBounds.h"

#include "transport/TcpSocket.h"

#include <boost/asio/post.hpp>

#include <sys/resource.h>

#include <algorithm>

namespace Quintrel {

const std::shared_ptr<ConnectionBounds>& ConnectionBounds::Process()
{
    static const std::shared_ptr<ConnectionBounds> bounds = std::make_shared<ConnectionBounds>();
    return bounds;
}

std::size_t ConnectionBounds::DefaultMaxConnections()
{
    rlimit limit{};
    std::size_t most = MostDefaultConnections;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < most + ReservedDescriptors)
        most = limit.rlim_cur > ReservedDescriptors ? static_cast<std::size_t>(limit.rlim_cur) - ReservedDescriptors
                                                    : 0;
    return std::max<std::size_t>(most, 16);
}

ConnectionBounds::ConnectionBounds(RefusalLog::Clock::duration logInterval)
    : QuintrelLoggable("TCPV"), _maxConnections(DefaultMaxConnections()), _connectionLog(logInterval),
      _bytesLog(logInterval)
{
}

void ConnectionBounds::SetMaxConnections(std::size_t connections)
{
    _maxConnections = connections == 0 ? DefaultMaxConnections() : connections;
}

void ConnectionBounds::SetMaxBufferedBytes(std::size_t bytes)
{
    _maxBufferedBytes = bytes == 0 ? DefaultMaxBufferedBytes : bytes;
}

std::unique_ptr<ConnectionBounds::Admission>
ConnectionBounds::Admit(const std::shared_ptr<TcpSocket>& socket, boost::asio::io_context& io, const std::string& from)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto now = RefusalLog::Clock::now();
    if (_open >= _maxConnections) {
        const auto say = _connectionLog.Refused(now);
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN7507W TCP connection limit of " + std::to_string(_maxConnections.load()) +
                                  " reached; closing new connections, the first from " + from);
        else
            LogConnections(say);
        return nullptr;
    }
    ++_open;
    LogConnections(_connectionLog.Clear(now));
    return std::unique_ptr<Admission>(new Admission(shared_from_this(), socket, io));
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
    if (admission._evicted)
        return true;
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
        _buffered -= victim->_held;
        victim->_held = 0;
        victim->_evicted = true;
        if (victim == &admission) {
            self = true;
            continue;
        }
        boost::asio::post(victim->_io, [weak = victim->_socket] {
            if (auto socket = weak.lock())
                socket->Close();
        });
    }
    return self;
}

void ConnectionBounds::Release(Admission& admission)
{
    std::lock_guard<std::mutex> lock(_mutex);
    --_open;
    _buffered -= admission._held;
    _holders.erase(&admission);
}

ConnectionBounds::Admission::~Admission() { _bounds->Release(*this); }

std::size_t ConnectionBounds::OpenConnections() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _open;
}

std::size_t ConnectionBounds::BufferedBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _buffered;
}

} // namespace Quintrel
