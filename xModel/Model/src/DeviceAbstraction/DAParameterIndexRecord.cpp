/*
 * Writes and reads an element index as two 32-bit words, x first.
 */
#include "DeviceAbstraction/DAParameterIndexRecord.h"

#include "Stream/ModelStream.h"

namespace XModel {

void writeIndex(ModelStream& stream, const DAParameterIndex& index)
{
    stream.writeUInt32(static_cast<std::uint32_t>(index.x));
    stream.writeUInt32(static_cast<std::uint32_t>(index.y));
}

void readIndex(ModelStream& stream, DAParameterIndex& index)
{
    // Kept local so that a throw while reading y leaves the index as it was.
    const auto readX = static_cast<std::int32_t>(stream.readUInt32());
    index.y = static_cast<std::int32_t>(stream.readUInt32());
    index.x = readX;
}

} // namespace XModel
