#include "transport/DatagramReplyBounds.h"

#include <algorithm>

namespace Quintrel {

DatagramReplyBounds::Verdict DatagramReplyBounds::Admit(const Datagram& datagram, std::size_t bytes, bool error,
                                                        Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (datagram.socket != _socket || datagram.number != _number) {
        _socket = datagram.socket;
        _number = datagram.number;
        _replies = 0;
        _errorBytes = 0;
    }
    const uint64_t most = _maxReplies;
    if (most != 0 && _replies >= most)
        return Verdict::DatagramAnswered;
    if (error && _errorBytes + bytes > ErrorBytesPerByte * datagram.bytes)
        return Verdict::ErrorBytes;
    if (!TakeTokens(datagram.from, bytes, now))
        return Verdict::Paced;
    ++_replies;
    if (error)
        _errorBytes += bytes;
    return Verdict::Sent;
}

bool DatagramReplyBounds::TakeTokens(const boost::asio::ip::address& to, std::size_t bytes, Clock::time_point now)
{
    const uint64_t rate = _bytesPerSecond;
    if (rate == 0)
        return true;
    const auto burst = static_cast<double>(_burstBytes.load());
    auto found = _index.find(to);
    if (found == _index.end()) {
        if (_index.size() >= _maxSources && !_buckets.empty()) {
            _index.erase(_buckets.back().address);
            _buckets.pop_back();
        }
        _buckets.push_front(Bucket{to, burst, now});
        found = _index.emplace(to, _buckets.begin()).first;
    } else if (found->second != _buckets.begin()) {
        _buckets.splice(_buckets.begin(), _buckets, found->second);
    }
    Bucket& bucket = *found->second;
    if (now > bucket.filled) {
        const double seconds = std::chrono::duration<double>(now - bucket.filled).count();
        bucket.tokens = std::min(burst, bucket.tokens + seconds * static_cast<double>(rate));
        bucket.filled = now;
    }
    const auto wanted = static_cast<double>(bytes);
    if (bucket.tokens < wanted && bucket.tokens < burst)
        return false;
    // An answer larger than the whole burst leaves a debt that the rate
    // pays off before the next one.
    bucket.tokens -= wanted;
    return true;
}

std::size_t DatagramReplyBounds::Sources() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _index.size();
}

} // namespace Quintrel
