#pragma once

#include "messages/QntlExport.h"

#include <array>
#include <cstdint>

namespace Quintrel {

// Calendar time in UTC, split into fields.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1 to 12
    uint16_t dayOfWeek = 0; // 0 = Sunday
    uint16_t day = 0;       // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// Fast pseudo-random 32-bit numbers seeded from the clocks: a linear
// congruential word, an xorshift word and a carry sequence added together.
// Its output is predictable from a few values and its seed from the time of
// day, so it must not make keys, nonces or codes that have to stay secret;
// use SecureRandomBytes (messages/SecureRandom.h) for those.
class QNTL_API Random {
public:
    using State = std::array<uint32_t, 7>;

    Random();
    // A generator with the given state words w0 to w6, for reproducible
    // sequences.
    explicit Random(const State& state) : _w(state) {}

    // Seeds the state from the clocks.
    void Init();
    uint32_t Rand();
    // A number from low up to, not including, high; low itself (without a
    // step) when low is not below high.
    uint32_t RandInRange(uint32_t low, uint32_t high);

    const State& GetState() const { return _w; }

    static void GetSystemTime(SystemTime* time);

private:
    State _w{};
};

} // namespace Quintrel
