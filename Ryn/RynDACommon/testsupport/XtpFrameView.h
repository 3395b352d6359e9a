#pragma once

#include "Ryn/RynDACommon/testsupport/Eventually.h"

#include <cstddef>
#include <cstdint>

namespace ryntest {

// The fields of an XTP request frame as a test reads them: the byte offset
// (big-endian after the id and the six address bytes) and the bit pattern
// of word i (least significant byte first after the address).
inline std::uint32_t frameOffset(const std::uint8_t* frame)
{
    return (std::uint32_t{frame[7]} << 24) | (std::uint32_t{frame[8]} << 16) | (std::uint32_t{frame[9]} << 8) |
           frame[10];
}

inline std::uint32_t frameWordBits(const std::uint8_t* frame, std::size_t i = 0)
{
    const std::uint8_t* w = frame + 11 + 4 * i;
    return std::uint32_t{w[0]} | (std::uint32_t{w[1]} << 8) | (std::uint32_t{w[2]} << 16) | (std::uint32_t{w[3]} << 24);
}

} // namespace ryntest
