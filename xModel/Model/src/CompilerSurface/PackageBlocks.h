#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

class DataBlockProvider;

// The compiler's own blocks of a compile package. Each writer answers
// whether the store took the block; a store that cannot open it leaves the
// block as it was.

// The sample rate in Hz: 48000 when the package holds none. The text is an
// unsigned decimal number of at most 32 bits after any leading blanks, and
// what follows it is ignored; an empty block or a text without a number
// throws std::invalid_argument, a number past 32 bits std::out_of_range.
XMODEL_API std::uint32_t readSampleRate(const std::shared_ptr<DataBlockProvider>& store);
XMODEL_API bool writeSampleRate(const std::shared_ptr<DataBlockProvider>& store, std::uint32_t rate);
// The latency of the chosen packing, in samples, as signed decimal text.
XMODEL_API bool writeLatency(const std::shared_ptr<DataBlockProvider>& store, std::int32_t latency);
XMODEL_API bool writeBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                           const std::string& text);

} // namespace XModel
