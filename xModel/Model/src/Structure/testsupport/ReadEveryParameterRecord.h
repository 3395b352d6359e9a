#pragma once

#include <cstddef>
#include <cstdint>

#include "Values/testsupport/Replay.h"

namespace XModel::testsupport {

// Reads the bytes from outside (a host's records, a stored class
// description, a device abstraction's stored controls) as the record of a
// parameter, an override, a parameter definition with its member tree, an
// attribute and its value, an attribute definition, a property instance
// definition, a device-abstraction parameter, its value and index and its
// definition, for every value type, in streams of the current and of older
// versions. Aborts when anything
// but the library's own refusals is thrown or when a record read back does
// not write again. Shared by the fuzz target and the test that replays its
// seed corpus.
int readEveryParameterRecord(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport
