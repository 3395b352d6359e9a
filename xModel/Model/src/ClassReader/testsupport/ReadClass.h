#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Reads the bytes as class XML in a fresh context and, when a class was
// registered, makes an object of it in a device. Aborts when the reader
// throws anything but a model exception. Shared by the fuzz target and the
// test that replays its seed corpus.
int readClass(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
