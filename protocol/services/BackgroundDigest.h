#pragma once

#include "messages/MD5Digest.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Quintrel {

// Hashes a transfer's bytes on a thread of its own, one chunk at a time and
// in the order given, so that the loop writes, decodes and sends while the
// digest catches up. A few chunks may wait their turn, so the caller waits
// only when the thread is that far behind, not whenever the chunk before is
// still being hashed. The thread starts with the first chunk and ends with
// the object.
class BackgroundDigest {
public:
    BackgroundDigest() = default;
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;
    ~BackgroundDigest();

    // Chunks given and not yet hashed, the one under way included; a chunk
    // given beyond these waits for room.
    static constexpr std::size_t QueuedChunks = 4;

    // Adds [data, data + size) to digest once the chunks before it are done;
    // the bytes stay untouched by the caller until WaitFor(the number
    // returned) or Wait, the digest until Wait. The number counts the
    // chunks given so far (0 for an empty chunk, which is not taken).
    uint64_t Add(MD5Digest& digest, const unsigned char* data, std::size_t size);
    // Returns once every chunk given so far is in its digest.
    void Wait();
    // Returns once the chunk that Add numbered so, and every one before it,
    // is hashed; at once for 0.
    void WaitFor(uint64_t chunk);

private:
    struct Chunk {
        MD5Digest* digest = nullptr;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
    };
    void Run();

    std::mutex _lock;
    std::condition_variable _changed;
    // A ring: _queued chunks from _first on; the first is under way.
    std::array<Chunk, QueuedChunks> _chunks;
    std::size_t _first = 0;
    std::size_t _queued = 0;
    // Chunks given and chunks hashed since the start.
    uint64_t _given = 0;
    uint64_t _hashed = 0;
    bool _stop = false;
    std::thread _thread;
};

// Buffers that take turns for bytes given to a BackgroundDigest, so that
// the digest reads the bytes where they are (no copy of its own) while the
// caller fills the next buffer: one handed out has had what it held hashed
// first, so the caller waits only when the digest is a whole turn behind.
class DigestBuffers {
public:
    static constexpr std::size_t Count = 2;

    // The next buffer, of at least size bytes, once hasher (null: nothing
    // was given to one) has hashed what the buffer held.
    unsigned char* Next(std::size_t size, BackgroundDigest* hasher);
    // The buffer Next handed out last went to the digest as this chunk
    // (the number BackgroundDigest::Add returned).
    void GaveLast(uint64_t chunk) { _turns[_turn].chunk = chunk; }

private:
    struct Turn {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        uint64_t chunk = 0;
    };
    std::array<Turn, Count> _turns;
    std::size_t _turn = 0;
};

} // namespace Quintrel
