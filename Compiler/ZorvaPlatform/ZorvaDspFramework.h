#pragma once

// The Zorva platform's DSP framework: the ordinary DSPs' side and the
// voice-processing DSPs' side in one object, both priced by the platform's
// cost model. The compiler picks the side per DSP by converting to one of
// the two bases. Everything is registered by the constructor and only read
// afterwards, so one framework serves all packing threads of a compile.

#include "Compiler/Ryn/RynDspFramework.h"

namespace zorva {

class ZorvaDspFramework : public XModel::RYNDspFramework, public XModel::AecVoipDspFramework {
public:
    ZorvaDspFramework();
    ~ZorvaDspFramework() override = default;

    // The cost model's price of the object; std::invalid_argument
    // "specified DSP object ID not found" for a type id it does not know.
    XModel::DspCostRecord objectCost(const XModel::DspSettings& settings,
                                     const XModel::DspObjectConfig& config) override;

    XModel::RYNDspFramework& ryn() { return *this; }
    XModel::AecVoipDspFramework& aecVoip() { return *this; }
};

} // namespace zorva
