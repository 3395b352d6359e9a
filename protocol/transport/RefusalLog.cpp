#include "transport/RefusalLog.h"

namespace Quintrel {

RefusalLog::Say RefusalLog::Refused(Clock::time_point now)
{
    if (!_active) {
        _active = true;
        _unreported = 0;
        _told = 1;
        _lastLine = now;
        return Say::FirstRefusal;
    }
    ++_unreported;
    if (now - _lastLine < _interval)
        return Say::Nothing;
    _told = _unreported;
    _unreported = 0;
    _lastLine = now;
    return Say::MoreRefused;
}

RefusalLog::Say RefusalLog::Clear(Clock::time_point now)
{
    if (!_active || now - _lastLine < _interval)
        return Say::Nothing;
    _active = false;
    _told = _unreported;
    _unreported = 0;
    _lastLine = now;
    return Say::Ended;
}

} // namespace Quintrel
