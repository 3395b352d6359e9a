#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Reads the bytes as a child record below the top object of a device that
// knows the "Gain" and box classes and the recording mixer, then removes
// what was read. Aborts when the reader breaks its contract: an exception
// other than a model exception, or a refused record that leaves anything in
// the tree or the device's object table. Shared by the fuzz target and the
// test that replays its seed corpus.
int readObjectRecord(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
