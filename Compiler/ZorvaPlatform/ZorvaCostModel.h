#pragma once

// The Zorva platform's cost model: the processing load and memory that one
// DSP object needs, from closed-form formulas fitted per object type.

#include "Compiler/Core/DspCostRecord.h"
#include "Compiler/Core/ObjectCostInput.h"
#include "Graph/DspObjectConfig.h"

#include <array>
#include <cstdint>
#include <utility>

namespace zorva {

// Which amount a cost function returns; each kind fills one record field.
enum CostKind : int {
    kParameterMemory = 0,
    kStateMemory = 1,
    kCoefficientMemory = 2,
    kScratchMemory = 3,
    kMeterMemory = 4,
    kExternalMemory = 5,
    kDeviceInputs = 6,
    kDeviceOutputs = 7,
    kProcessingLoad = 9,
    kVersionIdentifier = 11,
};

using ObjectCostFunction = std::uint64_t (*)(const XModel::DspSettings&, const XModel::DspObjectCostInput&, int kind);

// The object ids the platform prices, first match wins.
extern const std::array<std::pair<std::int32_t, ObjectCostFunction>, 31> objectCostTable;

// Millions of cycles per second as whole cycles per second: 0 below zero,
// truncated toward zero otherwise.
std::uint64_t toCycles(double load);

// The processing load of one matrix mixer of that many inputs and outputs,
// in cycles per second: what pieces cut from it cost at least together,
// less a cycle each for the truncation of each piece's load.
std::uint64_t matrixMixerCycles(const XModel::DspSettings& settings, std::int32_t inputs, std::int32_t outputs);

// The cost of one object. A TypeId that is not exactly the decimal text of
// a priced id throws std::invalid_argument "specified DSP object ID not
// found"; failures reading the configuration pass through.
XModel::DspCostRecord resourceCost(const XModel::DspSettings& settings, const XModel::DspObjectConfig& config);

} // namespace zorva
