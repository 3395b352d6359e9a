#pragma once

// Which outputs of a processing object an input's signal name reaches
// through a crossover or a selector. Counts come from class files, so they
// are taken as at least 1 (see readSlotCount, readCrossoverCount) and every
// index is checked against the object's ports before it is used.

#include <cstdint>
#include <optional>
#include <vector>

namespace XModel::signalnaming {

// Input `input` of a crossover with fan-out `count` feeds the outputs
// count·input … count·input+count−1; only those the object has are listed,
// so a huge count costs no more than the object's outputs.
std::vector<std::int32_t> crossoverOutputs(std::int32_t input, std::int32_t count, std::int32_t outputCount);

// The first output of the selector group that output `output` belongs to.
std::int32_t selectorGroupStart(std::int32_t output, std::int32_t slots);

// The input that output `output` of a group starting at `first` takes at
// selector position `position` (the p-th group of `slots` consecutive
// inputs), or none: position below 1, or an input the object lacks.
std::optional<std::int32_t> selectorInputFor(std::int32_t output, std::int32_t first, std::int32_t slots,
                                             std::int32_t position, std::int32_t inputCount);

// Whether input `input` feeds output `output` at `position`: the test an
// input marked as a selector input makes for each output.
bool selectorFeeds(std::int32_t input, std::int32_t output, std::int32_t slots, std::int32_t position);

} // namespace XModel::signalnaming
