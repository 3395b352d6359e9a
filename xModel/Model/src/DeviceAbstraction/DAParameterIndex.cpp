/*
 * Streams an element index as x, then y.
 */
#include "Stream/ModelStream.h"
#include "Types/DAParameterIndex.h"

namespace XModel {

void DAParameterIndex::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(x));
    stream.writeUInt32(static_cast<std::uint32_t>(y));
}

void DAParameterIndex::read(ModelStream& stream)
{
    // Held back until y is read, so a failing second read changes neither coordinate.
    const auto readX = static_cast<std::int32_t>(stream.readUInt32());
    y = static_cast<std::int32_t>(stream.readUInt32());
    x = readX;
}

} // namespace XModel
