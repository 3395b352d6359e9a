#pragma once

#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"

#include <cstdint>
#include <string>

namespace XModel {

// The name of the port at list position `position` carrying `buffer`:
// "0{12}", "2{-1}".
std::string dspPortName(std::uint64_t position, std::int32_t buffer);

// A drawing of one DSP's configuration for the compile report: a node per
// object (named by its instance name, with "Type", "RunOrder" and its
// properties as text), one audio port per buffer entry, and an arc from the
// object that writes a buffer to every object that reads it: the last
// writer before the reader in run order, else the last writer of all (a
// feedback arc). A buffer nobody writes, and a negative one, gets no real
// source. Fails as the graph does on a duplicate name or port.
ModelGraph dspConfigurationGraph(const DspConfiguration& configuration);

} // namespace XModel
