#pragma once

#include "Types/ValueTypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace XModel {

// The model stream's encodings of fixed-width values, texts and number
// records, put straight into bytes the caller has room for; each put returns
// the end of what it put. The memory stream's appends are these, and so is
// every writer that puts a run of fields by pointer, so all give the same
// bytes; the streams' fixed-width reads take the values back with takeFixed.

// The first and the last N bytes of a run of `count` (N to 2N) bytes
// copied, which covers it.
template <std::size_t N>
void copyEnds(unsigned char* to, const unsigned char* from, std::size_t count) noexcept
{
    unsigned char head[N];
    unsigned char tail[N];
    std::memcpy(head, from, N);
    std::memcpy(tail, from + count - N, N);
    std::memcpy(to, head, N);
    std::memcpy(to + count - N, tail, N);
}

// `count` bytes copied: the few bytes of a name, a path or a record's head
// in a few moves of their own, as a call to memcpy costs more than such a
// copy; longer runs go to memcpy.
inline void copyShort(void* out, const void* in, std::size_t count) noexcept
{
    auto* to = static_cast<unsigned char*>(out);
    const auto* from = static_cast<const unsigned char*>(in);
    if (count > 64)
        std::memcpy(to, from, count);
    else if (count > 32)
        copyEnds<32>(to, from, count);
    else if (count > 16)
        copyEnds<16>(to, from, count);
    else if (count >= 8)
        copyEnds<8>(to, from, count);
    else if (count >= 4)
        copyEnds<4>(to, from, count);
    else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// An unsigned value between the machine's byte order and the stream's, most
// significant byte first: the same swap both ways, one swap on a
// little-endian machine, nothing on a big-endian one.
template <class U>
constexpr U bigEndian(U value) noexcept
{
    static_assert(std::is_unsigned_v<U> && !std::is_same_v<U, bool>, "the bytes of an unsigned value");
    static_assert(sizeof(U) == 1 || sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8);
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(U) == 2)
            return __builtin_bswap16(value);
        else if constexpr (sizeof(U) == 4)
            return __builtin_bswap32(value);
        else if constexpr (sizeof(U) == 8)
            return __builtin_bswap64(value);
    }
    return value;
}

// An unsigned value, most significant byte first: one swap and one store
// rather than a store a byte.
template <class U>
unsigned char* putFixed(unsigned char* out, U value) noexcept
{
    value = bigEndian(value);
    std::memcpy(out, &value, sizeof(U));
    return out + sizeof(U);
}

// The unsigned value putFixed put at `in`.
template <class U>
U takeFixed(const unsigned char* in) noexcept
{
    U value;
    std::memcpy(&value, in, sizeof(U));
    return bigEndian(value);
}

// The unsigned type of a number's bit pattern.
template <class T>
using NumberBits = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// A number or truth value alone: a truth value as one byte 0 or 1, any
// other (floating-point values included, as their IEEE 754 bit patterns) as
// its bit pattern, most significant byte first.
template <class T>
unsigned char* putNumber(unsigned char* out, const T& value) noexcept
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_same_v<T, bool>) {
        *out = value ? 1 : 0;
        return out + 1;
    } else {
        return putFixed(out, std::bit_cast<NumberBits<T>>(value));
    }
}

// The value putNumber put at `in`.
template <class T>
T takeNumber(const unsigned char* in) noexcept
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_same_v<T, bool>)
        return in[0] != 0;
    else
        return std::bit_cast<T>(takeFixed<NumberBits<T>>(in));
}

// The bytes a value record of a number or truth value takes: its type id,
// then the value.
template <class T>
constexpr std::size_t kNumberRecordSize = 1 + sizeof(T);

// That record, as AnyValue(value).write gives it.
template <class T>
unsigned char* putNumberRecord(unsigned char* out, const T& value) noexcept
{
    *out++ = static_cast<unsigned char>(valueTypeId<T>);
    return putNumber(out, value);
}

// How many bytes putText puts for a text.
constexpr std::size_t textSize(std::string_view text) noexcept { return 4 + text.size(); }

// A text: its byte count as a UInt32, then its bytes.
inline unsigned char* putText(unsigned char* out, std::string_view text) noexcept
{
    out = putFixed(out, static_cast<std::uint32_t>(text.size()));
    copyShort(out, text.data(), text.size());
    return out + text.size();
}

} // namespace XModel
