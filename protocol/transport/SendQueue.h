#pragma once

#include "messages/QntlExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Quintrel {

// Lines of one TCP connection that may not be written yet: requests waiting
// for the reply to the request before them (lock-step), and any line while a
// "starttls" exchange is under way. It does no I/O and knows no time; the
// socket decides when a reply is awaited.
//
// The queue is bounded in lines and in bytes, so a device that never answers
// cannot make a sender queue without end.
//
// Thread contract: the connection's loop thread alone changes and reads it;
// Size may be read from any thread (a device handle weighing its
// connections), as a count that may be a moment old.
class QNTL_API SendQueue {
public:
    static constexpr std::size_t DefaultMaxLines = 4096;
    static constexpr std::size_t DefaultMaxBytes = 16 * 1024 * 1024;

    struct Entry {
        std::string line;
        bool request = true;
        // Lines that carry the same kind of news (a "publish" of one path in
        // the same formats) share a key; the newest replaces the unsent one.
        std::string key;
        uint64_t order = 0;
    };

    enum class AddResult {
        Added,
        Merged,   // an equal "poll" request already waits; asking twice gains nothing
        Replaced, // an unsent line of the same key now carries this line instead
        Full,
    };

    // The line limit set by the owner of the connection; 0 leaves only the
    // default bound.
    void SetLineLimit(uint64_t lines) { _lineLimit = lines; }
    void SetByteLimit(std::size_t bytes) { _byteLimit = bytes == 0 ? DefaultMaxBytes : bytes; }

    bool IsFull(std::size_t nextLineBytes) const;
    // With a key, a waiting line of the same key is overwritten in place
    // (keeping its turn) rather than a second one queued behind it; this
    // also holds when the queue is full, so the newest news is never lost.
    AddResult Add(std::string line, bool request, bool mergeEqual, std::string_view key = {});

    // Moves the lines that may be written now into out, in queue order:
    // every held reply, and the oldest request when no reply is awaited.
    // Returns true when a request was released (a new wait begins).
    bool TakeReady(bool replyAwaited, std::vector<Entry>& out);

    bool Empty() const { return _entries.empty(); }
    std::size_t Size() const { return _size.load(std::memory_order_relaxed); }
    std::size_t Bytes() const { return _bytes; }
    const std::deque<Entry>& Entries() const { return _entries; }
    void Clear();

private:
    std::deque<Entry> _entries;
    // Keyed lines still waiting, by key, with their place in the order of
    // adding (entries stay sorted by it).
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, uint64_t, KeyHash, std::equal_to<>> _keyed;
    uint64_t _nextOrder = 0;
    std::size_t _bytes = 0;
    // The number of entries, for readers on other threads.
    std::atomic<std::size_t> _size{0};
    uint64_t _lineLimit = 0;
    std::size_t _byteLimit = DefaultMaxBytes;
};

} // namespace Quintrel
