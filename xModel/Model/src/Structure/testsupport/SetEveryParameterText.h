#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes.
inline constexpr std::size_t kParameterTextCap = 4096;

// Feeds the bytes as a text from outside (console, host, class file) to a
// parameter of every value type, with and without enum texts: setters,
// previews, texts to values, the scale-mark list of the descriptor and the
// attribute names. Aborts when anything but the library's own refusals is
// thrown, when a numeric value set on an active owner lies outside its
// limits, or when a preview stored or reported a change. Shared by the fuzz
// target and the test that replays its seed corpus.
int setEveryParameterText(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
