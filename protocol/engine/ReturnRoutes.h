#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace Quintrel {

class TcpSocket;

// Who asked, for the requests this engine passed on to other devices: per
// connection to a device the senders that wait for a reply, oldest first, so
// that each reply arriving there goes back to the one it answers. A device
// that never answers must not make the table grow without end: a connection
// holds at most `Limit` waiting senders (the next request is refused), and a
// sender waits at most `Timeout` (then it is forgotten). A reply names in
// its routing header the hop it goes back to; it is matched to the oldest
// sender waiting under that name, so that the late reply to a forgotten
// request does not reach the sender of a later one.
// No clock of its own: the caller gives the time.
// Threads: the loop's thread.
class QNTL_API ReturnRoutes {
public:
    static constexpr std::size_t DefaultLimit = 1000;
    static constexpr uint64_t DefaultTimeoutMs = 60000;

    enum class Admission {
        Added,
        // The connection holds its limit of waiting senders; `First` for the
        // first refusal since it last took one, which is the one to report.
        Refused,
        RefusedFirst,
    };

    // 0: no limit / no time-out.
    void SetLimits(std::size_t limit, uint64_t timeoutMs);
    std::size_t Limit() const { return _limit; }
    uint64_t TimeoutMs() const { return _timeoutMs; }

    // `sender` waits for the reply that will arrive on `target` and name
    // `hop` as its next device.
    Admission Add(const std::shared_ptr<TcpSocket>& target, const std::shared_ptr<TcpSocket>& sender,
                  const std::string& hop, int64_t nowMs);
    // The sender the reply arriving on `target` with next device `hop` goes
    // to, no longer waiting afterwards; null when no sender waits under that
    // name.
    std::shared_ptr<TcpSocket> Take(const std::shared_ptr<TcpSocket>& target, const std::string& hop, int64_t nowMs);
    // Whether any sender waits on `target`.
    bool Holds(const std::shared_ptr<TcpSocket>& target) const { return _routes.count(target) != 0; }
    std::size_t Pending(const TcpSocket* target) const;
    std::size_t Total() const;
    // A closed connection has no replies left to pass back.
    void Forget(const std::shared_ptr<TcpSocket>& target) { _routes.erase(target); }

private:
    struct Route {
        std::weak_ptr<TcpSocket> sender;
        std::string hop;
        int64_t since = 0;
    };
    struct Waiting {
        std::deque<Route> routes;
        bool refusalReported = false;
    };
    using Table = std::map<std::weak_ptr<TcpSocket>, Waiting, std::owner_less<>>;

    // Drops the senders that waited too long or have gone.
    void Expire(Waiting& waiting, int64_t nowMs) const;

    std::size_t _limit = DefaultLimit;
    uint64_t _timeoutMs = DefaultTimeoutMs;
    Table _routes;
};

} // namespace Quintrel
