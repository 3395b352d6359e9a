#include "services/BackgroundDigest.h"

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
}

uint64_t BackgroundDigest::Add(MD5Digest& digest, const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queued < QueuedChunks; });
    _chunks[(_first + _queued) % QueuedChunks] = Chunk{&digest, data, size};
    ++_queued;
    const uint64_t number = ++_given;
    if (!_thread.joinable())
        _thread = std::thread([this] { Run(); });
    lock.unlock();
    _changed.notify_all();
    return number;
}

void BackgroundDigest::Wait()
{
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queued == 0; });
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
        chunk.digest->Update(chunk.data, chunk.size);
        lock.lock();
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
