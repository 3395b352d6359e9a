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
    // the bytes and the digest stay untouched by the caller until Wait.
    void Add(MD5Digest& digest, const unsigned char* data, std::size_t size);
    // Adds size bytes of the open file fd from offset, which the thread
    // reads itself (into a buffer of its own), so the caller may reuse its
    // copy of them at once. The thread reads through a duplicate of the
    // first descriptor given, so the caller may close its own at any time;
    // all file chunks come from that file. A read that fails or ends early
    // is reported by Wait; the digest then misses those bytes.
    void AddFile(MD5Digest& digest, int fd, uint64_t offset, std::size_t size);
    // Returns once every chunk given so far is in its digest; false from
    // the first file chunk that could not be read whole on.
    bool Wait();

private:
    struct Chunk {
        MD5Digest* digest = nullptr;
        const unsigned char* data = nullptr;
        int fd = -1;
        uint64_t offset = 0;
        std::size_t size = 0;
    };
    void Give(const Chunk& chunk);
    void Run();
    bool Hash(const Chunk& chunk);

    std::mutex _lock;
    std::condition_variable _changed;
    // A ring: _queued chunks from _first on; the first is under way.
    std::array<Chunk, QueuedChunks> _chunks;
    std::size_t _first = 0;
    std::size_t _queued = 0;
    bool _stop = false;
    bool _readFailed = false;
    std::unique_ptr<unsigned char[]> _fileBuffer;
    int _file = -1;
    std::thread _thread;
};

} // namespace Quintrel
