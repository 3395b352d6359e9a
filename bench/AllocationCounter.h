#pragma once

// Counts every heap allocation of a benchmark program by replacing the
// global operator new; include it in exactly one file of the program.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchcount {
inline std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    benchcount::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
