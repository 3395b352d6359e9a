#pragma once

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// Feeds the bytes as a typed text to every built-in and platform law (as
// a console or a class file would), shows each value read back through the
// same law, and reads them as a number format's text form. Aborts when a
// law throws, takes more than a bounded time or storage, or shows a value
// it cannot read back into the same type. Shared by the fuzz target and the
// test that replays its seed corpus.
int readEveryLawText(const std::uint8_t* data, std::size_t size);

} // namespace XModel::testsupport
