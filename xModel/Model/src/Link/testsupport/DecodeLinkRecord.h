#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// The link decoders on arbitrary bytes: a decoder may refuse them with an
// exception, but must not read outside them, size storage from an unchecked
// count or recurse without bound. A record it returns must come back the same
// through its own encoding. Returns 0; a broken contract aborts.
int decodeLinkRecord(const std::uint8_t* bytes, std::size_t size, bool json, Replay* replay = nullptr);

} // namespace XModel::testsupport
