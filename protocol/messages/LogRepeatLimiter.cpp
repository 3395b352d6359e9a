#include "messages/LogRepeatLimiter.h"

#include <algorithm>

namespace Quintrel {

namespace {

constexpr std::size_t kShapeBytes = 64;
// A day: a longer interval would only hold counts back for longer.
constexpr uint64_t kLongestIntervalMs = 86'400'000;

bool Upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// A log code: capital letters, at least three digits, one capital letter
// ("QN7219W", "QND031E").
bool IsCode(const std::string& word)
{
    std::size_t i = 0;
    while (i < word.size() && Upper(word[i]))
        ++i;
    const std::size_t letters = i;
    while (i < word.size() && Digit(word[i]))
        ++i;
    const std::size_t digits = i - letters;
    return letters >= 1 && digits >= 3 && i + 1 == word.size() && Upper(word[i]);
}

} // namespace

void LogRepeatLimiter::SetLimit(uint64_t lines, uint64_t intervalMs)
{
    _lines = lines;
    _intervalMs = std::clamp<uint64_t>(intervalMs, 1, kLongestIntervalMs);
    // The held counts end with the next line, whatever its time.
    _nextEnd = std::numeric_limits<int64_t>::min();
}

bool LogRepeatLimiter::Over(const Burst& burst, int64_t nowMs) const
{
    return nowMs - burst.start >= static_cast<int64_t>(_intervalMs) || nowMs < burst.start || _lines == 0;
}

void LogRepeatLimiter::Close(Bursts::iterator it, std::vector<std::string>& summaries)
{
    if (it->second.suppressed > 0)
        summaries.push_back(Summary(it->first, it->second.suppressed, _intervalMs));
    _bursts.erase(it);
}

void LogRepeatLimiter::EndBursts(int64_t nowMs, std::vector<std::string>& summaries)
{
    _nextEnd = std::numeric_limits<int64_t>::max();
    for (auto it = _bursts.begin(); it != _bursts.end();) {
        auto here = it++;
        if (Over(here->second, nowMs))
            Close(here, summaries);
        else if (here->second.suppressed > 0)
            _nextEnd = std::min(_nextEnd, here->second.start + static_cast<int64_t>(_intervalMs));
    }
}

void LogRepeatLimiter::Evict(int64_t nowMs, std::vector<std::string>& summaries)
{
    EndBursts(nowMs, summaries);
    if (_bursts.size() < MaxShapes)
        return;
    auto oldest = std::min_element(_bursts.begin(), _bursts.end(),
                                   [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
    Close(oldest, summaries);
}

bool LogRepeatLimiter::Admit(const std::string& line, int64_t nowMs, std::vector<std::string>& summaries)
{
    if (nowMs >= _nextEnd)
        EndBursts(nowMs, summaries);
    if (_lines == 0)
        return true;
    const std::string shape = Shape(line);
    auto it = _bursts.find(shape);
    if (it != _bursts.end() && Over(it->second, nowMs)) {
        Close(it, summaries);
        it = _bursts.end();
    }
    if (it == _bursts.end()) {
        if (_bursts.size() >= MaxShapes)
            Evict(nowMs, summaries);
        it = _bursts.emplace(shape, Burst{nowMs, 0, 0}).first;
    }
    Burst& burst = it->second;
    if (burst.written < _lines) {
        ++burst.written;
        return true;
    }
    if (burst.suppressed++ == 0)
        _nextEnd = std::min(_nextEnd, burst.start + static_cast<int64_t>(_intervalMs));
    return false;
}

std::string LogRepeatLimiter::Shape(const std::string& line)
{
    // The module and the code, when there is one among the first two words,
    // and the word after the code: lines of one code about different
    // subjects ("QND030I disco-interval set to", "QND030I log-level set to")
    // are not repeats of each other, the same complaint from many
    // connections ("QN7219W TCP message not queued for ...") is.
    const auto upTo = [&line](std::size_t end) {
        if (end >= line.size())
            return line;
        const std::size_t wordEnd = std::min(line.find(' ', end + 1), line.size());
        std::string shape = line.substr(0, std::min(wordEnd, end + 1 + kShapeBytes));
        std::replace_if(shape.begin() + static_cast<std::ptrdiff_t>(end), shape.end(), Digit, '#');
        return shape;
    };
    const std::size_t firstEnd = std::min(line.find(' '), line.size());
    if (IsCode(line.substr(0, firstEnd)))
        return upTo(firstEnd);
    if (firstEnd < line.size()) {
        const std::size_t secondEnd = std::min(line.find(' ', firstEnd + 1), line.size());
        if (IsCode(line.substr(firstEnd + 1, secondEnd - firstEnd - 1)))
            return upTo(secondEnd);
    }
    std::string shape = line.substr(0, kShapeBytes);
    std::replace_if(shape.begin(), shape.end(), Digit, '#');
    return shape;
}

std::string LogRepeatLimiter::Summary(const std::string& shape, uint64_t suppressed, uint64_t intervalMs)
{
    return "KLOG QN8002W suppressed " + std::to_string(suppressed) + " lines like \"" + shape + "\" within " +
           std::to_string(intervalMs) + " ms";
}

} // namespace Quintrel
