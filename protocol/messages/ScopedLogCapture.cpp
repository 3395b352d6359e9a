#include "messages/ScopedLogCapture.h"

#include "messages/QuintrelLog.h"

#include <algorithm>

namespace Quintrel {

ScopedLogCapture::ScopedLogCapture(uint64_t level)
{
    _previousLevel = level;
    _previous = QuintrelLog::Instance().ExchangeCapture(this, _previousLevel);
}

ScopedLogCapture::~ScopedLogCapture()
{
    uint64_t level = _previousLevel;
    QuintrelLog::Instance().ExchangeCapture(_previous, level);
}

void ScopedLogCapture::Take(const std::string& line)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.push_back(line);
    }
    _arrived.notify_all();
}

std::vector<std::string> ScopedLogCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
}

bool ScopedLogCapture::Contains(const std::string& text) const
{
    return Count(text) > 0;
}

std::size_t ScopedLogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(_lock);
    return CountLocked(text);
}

std::size_t ScopedLogCapture::CountLocked(const std::string& text) const
{
    return static_cast<std::size_t>(std::count_if(_lines.begin(), _lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

void ScopedLogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    _lines.clear();
}

bool ScopedLogCapture::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(_lock);
    return _arrived.wait_for(guard, timeout, [&] { return CountLocked(text) > 0; });
}

} // namespace Quintrel
