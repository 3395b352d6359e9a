#pragma once

#include "Graph/DspObjectConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

// What a platform's cost model sees of one DSP object.
struct DspObjectCostInput {
    std::string instanceName;
    std::int32_t objectId = 0;
    std::int32_t inputCount = 0;
    std::int32_t outputCount = 0;
    std::int32_t elementCount = 0; // "NumElements", 0 when absent
    std::int32_t mode = 0;         // "Mode", 0 when absent
    std::int32_t extra = 0;
    std::vector<unsigned char> additionalVariables; // "AdditionalVars"
};

// The cost input of a configuration. A TypeId that is no decimal number
// throws std::invalid_argument (std::out_of_range when it is too large); a
// property of another type than the cost model reads throws
// std::invalid_argument "type mismatch".
DspObjectCostInput makeObjectCostInput(const DspObjectConfig& config, std::int32_t extra);

} // namespace XModel
