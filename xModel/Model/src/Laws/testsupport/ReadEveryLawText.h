#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Feeds the bytes as a typed text to every built-in and platform law (as
// a console or a class file would), shows each value read back through the
// same law, and reads the bytes as a number format's text and stream forms.
// Aborts when a law throws, shows a text out of all proportion to its input
// or shows a value it cannot read back into the same type, or when a format
// refused by its stream reader has changed. Shared by the fuzz target and
// the test that replays its seed corpus.
int readEveryLawText(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
