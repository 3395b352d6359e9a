#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Feeds the bytes to every reader of the model stream, one after the other
// on the same stream and each on a fresh one, and aborts when a reader
// breaks its contract (throws anything but a model exception, leaves a
// target changed after a failure, or reads outside the buffer). Shared by
// the fuzz target and the test that replays its seed corpus.
int readEveryRecord(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
