#pragma once

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/RynDACommon/DA_ryn.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the DSP-object abstractions share to put one control into its word
// and to take one meter out of the polled mirror.
namespace zorvawords {

// One 32-bit word at the word index of the object, not waited for.
inline void writeFloat(ryn::DA_OAryn& da, std::uint32_t word, float value)
{
    zorvada::writeWord(da, word, value);
}

// An integer control travels as its own 32 bits, not as a float's.
inline void writeInteger(ryn::DA_OAryn& da, std::uint32_t word, std::uint32_t value)
{
    writeFloat(da, word, std::bit_cast<float>(value));
}

inline void writeSwitch(ryn::DA_OAryn& da, std::uint32_t word, bool on)
{
    writeFloat(da, word, on ? 1.0f : 0.0f);
}

// A count setting: it must hold a uint32.
inline unsigned count(const XModel::DeviceAbstraction& da, const std::string& name, unsigned fallback)
{
    return zorvada::uintProperty(da, name.c_str(), fallback);
}

// The mirror's word at the index; nothing past its end, so an element that
// the last sizing of the mirror did not cover keeps what it holds.
inline std::optional<float> meterWord(const std::vector<float>& block, std::size_t at)
{
    if (at >= block.size())
        return std::nullopt;
    return block[at];
}

// Little-endian 32-bit values, as the object's "AdditionalVars" hold them.
inline std::vector<unsigned char> littleEndianWords(const std::vector<std::uint32_t>& values)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(4 * values.size());
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return bytes;
}

} // namespace zorvawords
