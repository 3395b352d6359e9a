#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes.
inline constexpr std::size_t kPresetDocumentCap = 65536;

// Reads the bytes as a preset collection document (the first byte picks
// the expected version and the speaker lock), fills and writes it, imports
// it into memory storage and reads the written answer back; then loads the
// same bytes as a parameter preset's values, strictly and leniently, over a
// small model, and rewrites them. Aborts when anything escapes as an
// exception, or when a written document or preset text does not read back.
// Shared by the fuzz target and the test that replays its seed corpus.
int readPresetDocuments(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
