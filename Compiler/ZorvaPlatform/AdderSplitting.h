#pragma once

// The platform's summer is its adder ("KelZorvaAdderDA"): "channels" sums,
// each of one input of group "ia_in" and the same input of group "ib_in"
// into the same output of "o_out", priced by its inputs. Before packing an
// adder is kept to a size a DSP can run, and the summers the matrix split
// adds the pieces' partial outputs with become adders, since the platform
// has no object of the summers' own type.

#include "Graph/ModelGraph.h"

#include <cstdint>
#include <string>

namespace zorva {

extern const std::string kAdderType;

// Splits every adder with more input ports than maxInputs (at least 2, else
// std::invalid_argument) into adders X/1, X/2, ... of at most maxInputs / 2
// channels each, every channel with its two inputs and its output and the
// arcs of their ports; "#PROP/channels" is each piece's count.
void splitAdders(XModel::ModelGraph& graph, std::uint32_t maxInputs);

// Replaces every summer of the type (one output adding its inputs) by a
// tree of one-channel adders S/Adder1, S/Adder2, ..., each adding two of the
// summer's sources or earlier adders, the last one feeding the summer's
// destinations; a summer of one connected input leaves its destinations fed
// by that input's source, one of none leaves them unfed.
void summersToAdders(XModel::ModelGraph& graph, const std::string& summerType);

} // namespace zorva
