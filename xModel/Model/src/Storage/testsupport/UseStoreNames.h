#pragma once

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes, the size of the preset
// documents whose names reach the stores.
inline constexpr std::size_t kStoreNamesCap = 65536;

// Each line of the bytes is a name, or a type, a group and a name separated
// by tabs, given to every store the presets and the device files use: the
// folder store (writing from scratch and appending), the preset storage over
// it, the memory and tree stores and the memory preset storage. Each is
// written, read, listed, renamed and removed under the name. The folder
// stores sit in a root that holds links planted to lead out of it; nothing
// may appear outside the root, and nothing but the stores' own refusals may
// be thrown. Aborts otherwise. Shared by the fuzz target and the test that
// replays its seed corpus.
int useStoreNames(const std::uint8_t* data, std::size_t size);

} // namespace XModel::testsupport
