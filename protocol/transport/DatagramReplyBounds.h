#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

namespace Quintrel {

// What this side may send back to the sender of a datagram. That sender's
// address is not proven: anyone can write another host's address into a
// datagram and have this side's answers land there. So answers stay small
// beside what brought them:
//  - one datagram gets at most MaxRepliesPerDatagram answers of any kind
//    (disco, identify, error replies alike), and its error replies at most
//    ErrorBytesPerByte times the datagram's own bytes;
//  - one address gets its answers paced by a token bucket of bytes: a burst
//    at once, then so many bytes a second.
// The buckets are kept for at most MaxSources addresses: when a new one
// comes, the address heard from longest ago gives up its bucket (a bucket
// that has filled up again says no more than a new one).
//
// Thread-safe; the settings may change from any thread.
class QNTL_API DatagramReplyBounds {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint64_t DefaultMaxRepliesPerDatagram = 32;
    static constexpr uint64_t DefaultBytesPerSecond = 16384;
    static constexpr uint64_t DefaultBurstBytes = 16384;
    static constexpr std::size_t ErrorBytesPerByte = 2;
    static constexpr std::size_t MaxSources = 4096;

    enum class Verdict {
        Sent,
        DatagramAnswered, // the datagram had its answers
        ErrorBytes,       // its error replies would outweigh it
        Paced,            // the address's bucket is empty
    };

    // The datagram an answer is for: its socket and number tell one
    // datagram from the next, whoever sent them.
    struct Datagram {
        const void* socket = nullptr;
        uint64_t number = 0;
        std::size_t bytes = 0;
        boost::asio::ip::address from;
    };

    explicit DatagramReplyBounds(std::size_t maxSources = MaxSources) : _maxSources(maxSources) {}

    // 0: no bound.
    void SetMaxRepliesPerDatagram(uint64_t replies) { _maxReplies = replies; }
    uint64_t MaxRepliesPerDatagram() const { return _maxReplies; }
    // Bytes a second an address may be sent; 0: not paced.
    void SetBytesPerSecond(uint64_t bytes) { _bytesPerSecond = bytes; }
    uint64_t BytesPerSecond() const { return _bytesPerSecond; }
    // Bytes an address may be sent at once; 0 keeps the default.
    void SetBurstBytes(uint64_t bytes) { _burstBytes = bytes == 0 ? DefaultBurstBytes : bytes; }
    uint64_t BurstBytes() const { return _burstBytes; }

    // Whether an answer of `bytes` to the datagram may go; counted when it
    // may. An answer larger than the burst goes when the bucket is full.
    Verdict Admit(const Datagram& datagram, std::size_t bytes, bool error, Clock::time_point now = Clock::now());

    // Addresses that hold a bucket now.
    std::size_t Sources() const;

private:
    struct Bucket {
        boost::asio::ip::address address;
        double tokens = 0;
        Clock::time_point filled;
    };
    bool TakeTokens(const boost::asio::ip::address& to, std::size_t bytes, Clock::time_point now);

    const std::size_t _maxSources;
    std::atomic<uint64_t> _maxReplies{DefaultMaxRepliesPerDatagram};
    std::atomic<uint64_t> _bytesPerSecond{DefaultBytesPerSecond};
    std::atomic<uint64_t> _burstBytes{DefaultBurstBytes};
    mutable std::mutex _mutex;
    // The datagram being answered.
    const void* _socket = nullptr;
    uint64_t _number = 0;
    uint64_t _replies = 0;
    std::size_t _errorBytes = 0;
    // Most recently heard first.
    std::list<Bucket> _buckets;
    std::unordered_map<boost::asio::ip::address, std::list<Bucket>::iterator> _index;
};

} // namespace Quintrel
