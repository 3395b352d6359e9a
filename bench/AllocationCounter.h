#pragma once

// Counts every heap allocation of a benchmark program by replacing the
// global operator new, and keeps the bytes live on the heap through it and
// their highest mark since the last resetPeak; include it in exactly one
// file of the program.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace benchcount {
inline std::atomic<std::uint64_t> allocations{0};
inline std::atomic<std::int64_t> liveBytes{0};
inline std::atomic<std::int64_t> peakBytes{0};
// Off, nothing is counted: the shared counters cost threads that allocate
// at once their cache line. Bytes freed while off that were counted on
// still leave the live count.
inline std::atomic<bool> counting{true};

// The high-water mark starts again from what is live now.
inline void resetPeak() { peakBytes.store(liveBytes.load()); }
// How far the live bytes rose above `base` since the last resetPeak.
inline std::int64_t peakAbove(std::int64_t base) { return peakBytes.load() - base; }

inline void noteLive(std::int64_t change)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const std::int64_t now = liveBytes.fetch_add(change, std::memory_order_relaxed) + change;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
} // namespace benchcount

void* operator new(std::size_t size)
{
    if (benchcount::counting.load(std::memory_order_relaxed))
        benchcount::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        benchcount::noteLive(static_cast<std::int64_t>(malloc_usable_size(p)));
        return p;
    }
    throw std::bad_alloc();
}
// The operator new above takes its bytes from malloc, so free is the match.
// g++ 12, once it inlines this delete where a pointer from that new goes,
// takes the free for a mismatch (-Wmismatched-new-delete) and says so in
// every program.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept
{
    if (p != nullptr)
        benchcount::noteLive(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
