#pragma once

#include "Values/testsupport/Replay.h"

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes: a record text or a sync
// document of a device's linking stays well below it.
inline constexpr std::size_t kLinkRecordsCap = 65536;

// Reads the bytes as link record texts over a small device: the part before
// the first zero byte as a group record (strict and with dropping), the
// part after it as a parameter link of that group, the whole as an object
// link and as a sync document. Every text that reads must write a text that
// reads back to the same members and the same text again, offsets bit for
// bit. Shared by the fuzz target and the test that replays its seeds.
int readLinkRecords(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
