#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the DSP-object abstractions share beyond their base: the ways a
// control becomes a 32-bit word of its object, one row per control id, and
// the reads of their settings and of their meter mirrors.
namespace zorvada {

enum class Encoding : std::uint8_t {
    None,         // nothing is written (meters, ports)
    Float,        // the float as held
    Milliseconds, // a float in seconds, written in milliseconds
    UInt,         // the uint32 as an integer word
    IntFlag,      // a bool as the integer 1 or 0
    FloatFlag,    // a bool as the float 1.0 or 0.0
    UIntFlag,     // a uint32 switch: 1.0 when not 0, else 0.0
};

// One control of a type's word table: its encoding and its word inside the
// object (before any per-element stride).
struct Control {
    Encoding encoding = Encoding::None;
    std::uint32_t word = 0;
};

template <std::size_t N>
Control controlOf(const std::array<Control, N>& table, std::int32_t id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= N)
        return {};
    return table[static_cast<std::size_t>(id)];
}

// The element's word in the encoding, nothing for None, from the control
// the set or the send hands over (no look-up by id). The control must hold
// the encoding's value type (BadDAParameterTypeException otherwise) and the
// element must be inside it: both fail before anything is sent.
std::optional<float> encode(const XModel::DAParameterBase& control, Encoding encoding,
                            const XModel::DAParameterIndex& index);
// One word at the word index of the abstraction's object; the write is not
// waited for, and a failure is logged when its answer arrives.
void writeWord(ryn::DA_OAryn& da, std::uint32_t word, float value);

// Where an element's word lies: the table word plus stride words per x
// (a stride of 0 writes every element to the table word).
struct StrideX {
    std::uint32_t stride = 0;
    std::uint32_t operator()(std::uint32_t word, const XModel::DAParameterIndex& at) const
    {
        return word + stride * static_cast<std::uint32_t>(at.x);
    }
};

// Where an element's word lies in a grid laid out row by row, x the row and
// y the column: (x × columns + y) × stride + the table word. The column
// count is read at each write, as the abstraction holds it.
struct StrideGrid {
    const std::uint32_t& columns;
    std::uint32_t stride;
    std::uint32_t operator()(std::uint32_t word, const XModel::DAParameterIndex& at) const
    {
        return (static_cast<std::uint32_t>(at.x) * columns + static_cast<std::uint32_t>(at.y)) * stride + word;
    }
};

// The control's element written at the word that `at` gives for its table
// word and the element; nothing for an id outside the table or one that is
// not written. The element is read from the control handed in.
template <std::size_t N, class At>
void sendControl(ryn::DA_OAryn& da, const std::array<Control, N>& table, const XModel::DAParameterBase& control,
                 const XModel::DAParameterIndex& index, At at)
{
    const Control row = controlOf(table, static_cast<std::int32_t>(control.getId()));
    if (const std::optional<float> value = encode(control, row.encoding, index))
        writeWord(da, at(row.word, index), *value);
}

// A setting that must hold a uint32 or a float ("AnyValue type missmatch"
// otherwise); the fallback when the abstraction has none.
unsigned uintProperty(const XModel::DeviceAbstraction& da, const char* name, unsigned fallback);
float floatProperty(const XModel::DeviceAbstraction& da, const char* name, float fallback);

// Buffer indices 0 .. channels - 1 as inputs and as outputs.
void addChannelBuffers(XModel::DspObjectConfig& config, unsigned channels);
// The raw little-endian bytes of a float, appended.
void appendFloat(std::vector<unsigned char>& bytes, float value);

// The meter element from the mirror at the position; an element whose word
// the mirror does not hold keeps its value.
void meterFromBlock(XModel::DeviceAbstraction& da, std::int32_t id, const std::vector<float>& block,
                    std::size_t position, const XModel::DAParameterIndex& index);

} // namespace zorvada
