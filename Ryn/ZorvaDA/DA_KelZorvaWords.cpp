/*
 * Turns single control elements into 32-bit words, writes them into a DSP object, and supplies
 * typed settings, buffer lists and meter values to the abstractions. A float carries every word,
 * whether it holds a number or the bits of an integer, and its word index becomes a byte offset
 * when it is sent. An encoding that writes nothing yields no value, which lets the caller skip the
 * write.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"

#include <cstring>

namespace zorvada {

// The names of what the words are written through, as the functions below use them.
using ryn::DA_OAryn;
using ryn::XtpAddress;

std::optional<float> encode(const XModel::DAParameterBase& control, Encoding encoding,
                            const XModel::DAParameterIndex& index)
{
    switch (encoding) {
    case Encoding::None:
        return std::nullopt;
    case Encoding::Float:
        return DA_OAryn::elementValue<float>(control, index);
    case Encoding::Milliseconds:
        return DA_OAryn::elementValue<float>(control, index) * 1000.0f;
    case Encoding::UInt:
        // The bits are carried over, not converted: 1 travels as 0x00000001, whereas the float 1.0
        // would be 0x3F800000.
        return xtp::wordFromBits(DA_OAryn::elementValue<unsigned int>(control, index));
    case Encoding::IntFlag:
        return xtp::wordFromBits(DA_OAryn::elementValue<bool>(control, index) ? 1u : 0u);
    case Encoding::FloatFlag:
        return DA_OAryn::elementValue<bool>(control, index) ? 1.0f : 0.0f;
    case Encoding::UIntFlag:
        return DA_OAryn::elementValue<unsigned int>(control, index) != 0 ? 1.0f : 0.0f;
    }
    return std::nullopt;
}

void writeWord(DA_OAryn& da, std::uint32_t word, float value)
{
    XtpAddress target = da.address();
    // Offsets count bytes, so word 3 lies at 12. Only this copy of the address is changed.
    target.offset = 4 * word;
    // A failed write is logged where its answer arrives (sendFloats).
    (void)da.sendFloats(target, &value, 1);
}

unsigned uintProperty(const XModel::DeviceAbstraction& da, const char* name, unsigned fallback)
{
    return ryn::typedProperty(da, name, XModel::AnyValue(fallback), static_cast<int>(XModel::valueTypeId<unsigned int>))
        .as<unsigned int>();
}

float floatProperty(const XModel::DeviceAbstraction& da, const char* name, float fallback)
{
    return ryn::typedProperty(da, name, XModel::AnyValue(fallback), static_cast<int>(XModel::valueTypeId<float>))
        .as<float>();
}

void addChannelBuffers(XModel::DspObjectConfig& config, unsigned channels)
{
    for (unsigned i = 0; i < channels; ++i) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    }
}

void appendFloat(std::vector<unsigned char>& bytes, float value)
{
    const std::uint32_t bits = xtp::bitsOf(value);
    // Shifting puts the lowest byte first whatever the host's byte order: 1.0 gives 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

void meterFromBlock(XModel::DeviceAbstraction& da, std::int32_t id, const std::vector<float>& block,
                    std::size_t position, const XModel::DAParameterIndex& index)
{
    if (position >= block.size())
        return;
    da.setParameterValue(static_cast<std::uint32_t>(id), static_cast<double>(block[position]), index);
}

} // namespace zorvada
