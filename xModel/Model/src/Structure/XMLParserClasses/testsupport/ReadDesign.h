#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Reads the bytes as design XML in a fresh context, builds the first device
// read, and reads back the design XML the writer gives of what was built.
// Aborts when the reader or the build throws anything but a model
// exception, or when the writer's output does not read back. Shared by the
// fuzz target and the test that replays its seed corpus.
int readDesign(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
