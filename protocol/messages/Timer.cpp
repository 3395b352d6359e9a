#include "messages/Timer.h"

#include "messages/QuintrelLoggable.h"

#include <boost/asio/dispatch.hpp>

#include <chrono>
#include <exception>

namespace Quintrel {

namespace {

const QuintrelLoggable& TimerLog()
{
    static const QuintrelLoggable log("QTMR");
    return log;
}

} // namespace

Timer::Timer(boost::asio::io_context& loop, const std::string& name) : _name(name), _timer(loop) {}

Timer::~Timer()
{
    try {
        _timer.cancel();
    } catch (const std::exception&) {
        // Nothing can wait on a timer that is being destroyed.
    }
}

void Timer::Start(uint64_t milliseconds)
{
    auto self = shared_from_this();
    boost::asio::dispatch(_timer.get_executor(), [self, milliseconds] {
        self->_interval = milliseconds;
        self->_WaitAsync();
    });
}

void Timer::Start(uint64_t milliseconds, std::function<void()> callback)
{
    auto self = shared_from_this();
    boost::asio::dispatch(_timer.get_executor(), [self, milliseconds, cb = std::move(callback)]() mutable {
        self->_interval = milliseconds;
        self->_callback = std::move(cb);
        self->_WaitAsync();
    });
}

void Timer::Stop()
{
    auto self = shared_from_this();
    boost::asio::dispatch(_timer.get_executor(), [self] {
        ++self->_generation;
        try {
            self->_timer.cancel();
        } catch (const std::exception& e) {
            LogError(TimerLog(), "QN1100E Timer cancel failed", self->_name + "; " + e.what());
        }
    });
}

void Timer::Finalize()
{
    _finalized = true;
}

void Timer::_WaitAsync()
{
    using clock = boost::asio::steady_timer::clock_type;
    _timer.cancel();
    const auto now = clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now);
    const auto expiry = _interval >= static_cast<uint64_t>(room.count())
                            ? clock::time_point::max()
                            : now + std::chrono::nanoseconds(std::chrono::milliseconds(_interval));
    _timer.expires_at(expiry);
    const uint64_t generation = ++_generation;
    auto self = shared_from_this();
    _timer.async_wait([self, generation](const boost::system::error_code& ec) { self->OnExpiry(ec, generation); });
}

void Timer::OnExpiry(const boost::system::error_code& ec, uint64_t generation)
{
    if (ec == boost::asio::error::operation_aborted || _finalized || generation != _generation)
        return;
    _WaitAsync();
    if (!_callback)
        return;
    // The callback may replace itself through Start; call a copy so the
    // running function object is not destroyed under it.
    auto callback = _callback;
    try {
        callback();
    } catch (const std::exception& e) {
        LogError(TimerLog(), "QN1101E Timer callback failed", _name + "; " + e.what());
    } catch (...) {
        LogError(TimerLog(), "QN1101E Timer callback failed", _name + "; unknown exception");
    }
}

} // namespace Quintrel
