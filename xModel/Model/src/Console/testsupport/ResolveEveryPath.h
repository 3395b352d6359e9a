#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes.
inline constexpr std::size_t kConsolePathCap = 4096;

// Resolves the bytes as a host-style path text with a Quintrel console and
// with a base console (the first byte picks the base console's options),
// classifies it with the path utilities and lists and reads what the path
// ends at. Aborts when anything but the library's own refusals is thrown,
// when a resolved chain breaks its parent links, or when the path kind
// disagrees with the chain. Shared by the fuzz target and the test that
// replays its seed corpus.
int resolveEveryPath(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
