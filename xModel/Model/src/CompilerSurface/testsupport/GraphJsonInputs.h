#pragma once

#include "Graph/ModelGraph.h"

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// A graph of every kind of content the graph documents carry: texts that
// need escapes and non-ASCII names, typed properties, every port kind,
// nodes of each class, arcs with and without properties.
ModelGraph sampleGraph();

// Typed property texts are taken up to this many bytes.
inline constexpr std::size_t kTypedTextCap = 65536;

// The bytes as a graph JSON document (read up to the reader's own cap, which
// refuses anything longer): refused with an exception of the reader's, or
// read into a graph whose document, read and written again, gives the same
// text. Returns 0; a broken contract aborts. Shared by the fuzz target and
// the test that replays its seeds.
int readGraphJsonInput(const std::uint8_t* data, std::size_t size);

// The bytes (cut at kTypedTextCap) as a typed property text: refused with
// std::invalid_argument or std::out_of_range, or decoded to a value whose
// typed text decodes to a value of the same text. Returns 0; aborts
// otherwise.
int readTypedTextInput(const std::uint8_t* data, std::size_t size);

// A sample-rate block is taken up to this many bytes.
inline constexpr std::size_t kSampleRateBlockCap = 4096;

// The bytes (cut at kSampleRateBlockCap) as the package's sample-rate block:
// refused with std::invalid_argument or std::out_of_range, or read as a rate
// whose own decimal text stands in the block after its leading blanks, and
// which written and read again is the same rate. Returns 0; aborts
// otherwise.
int readSampleRateInput(const std::uint8_t* data, std::size_t size);

} // namespace XModel::testsupport
