#include "services/BackgroundDigest.h"

#include "transport/WriteAll.h"

#include <fcntl.h>
#include <unistd.h>


namespace Quintrel {

BackgroundDigest::~BackgroundDigest()
{
    {
        std::lock_guard<std::mutex> lock(_lock);
        _stop = true;
    }
    _changed.notify_all();
    if (_thread.joinable())
        _thread.join();
    if (_file >= 0)
        ::close(_file);
}

uint64_t BackgroundDigest::Add(MD5Digest& digest, const unsigned char* data, std::size_t size)
{
    Chunk chunk;
    chunk.digest = &digest;
    chunk.data = data;
    chunk.size = size;
    return Give(chunk);
}

uint64_t BackgroundDigest::AddWritten(MD5Digest& digest, const unsigned char* data, std::size_t size, int fd,
                                      uint64_t offset)
{
    Chunk chunk;
    chunk.digest = &digest;
    chunk.data = data;
    chunk.write = true;
    chunk.fd = size == 0 ? -1 : FileOf(fd);
    chunk.offset = offset;
    chunk.size = size;
    return Give(chunk);
}

int BackgroundDigest::FileOf(int fd)
{
    // Taken here, on the caller's side, while its descriptor is open.
    if (_file < 0)
        _file = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return _file;
}

bool BackgroundDigest::WriteFailed()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _failed;
}

bool BackgroundDigest::Idle()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _queued == 0;
}

uint64_t BackgroundDigest::Give(const Chunk& chunk)
{
    if (chunk.size == 0)
        return 0;
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queued < QueuedChunks; });
    _chunks[(_first + _queued) % QueuedChunks] = chunk;
    ++_queued;
    const uint64_t number = ++_given;
    if (!_thread.joinable())
        _thread = std::thread([this] { Run(); });
    lock.unlock();
    _changed.notify_all();
    return number;
}

bool BackgroundDigest::Wait()
{
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queued == 0; });
    return !_failed;
}

void BackgroundDigest::WaitFor(uint64_t chunk)
{
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this, chunk] { return _hashed >= chunk; });
}

void BackgroundDigest::Run()
{
    std::unique_lock<std::mutex> lock(_lock);
    for (;;) {
        _changed.wait(lock, [this] { return _queued > 0 || _stop; });
        if (_queued == 0)
            return;
        // It counts as queued until it is hashed: Wait returns only then.
        const Chunk chunk = _chunks[_first];
        lock.unlock();
        const bool whole = Hash(chunk);
        lock.lock();
        if (!whole)
            _failed = true;
        _first = (_first + 1) % QueuedChunks;
        --_queued;
        ++_hashed;
        // Told with the lock let go, so a woken caller does not wait for it
        // again at once.
        lock.unlock();
        _changed.notify_all();
        lock.lock();
    }
}

bool BackgroundDigest::Hash(const Chunk& chunk)
{
    // Written first, so that the file holds the block by the time its
    // digest is counted done.
    const bool written =
        !chunk.write ||
        (chunk.fd >= 0 && WriteAllAt(chunk.fd, reinterpret_cast<const char*>(chunk.data), chunk.size, chunk.offset));
    chunk.digest->Update(chunk.data, chunk.size);
    return written;
}

unsigned char* DigestBuffers::Next(std::size_t size, BackgroundDigest* hasher)
{
    _turn = (_turn + 1) % Count;
    Turn& turn = _turns[_turn];
    if (hasher && turn.chunk != 0)
        hasher->WaitFor(turn.chunk);
    turn.chunk = 0;
    if (turn.capacity < size) {
        turn.bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
        turn.capacity = size;
    }
    return turn.bytes.get();
}

} // namespace Quintrel
