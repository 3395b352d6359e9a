/*
 * Fills the registries of both sides when the framework is built, and sends the pricing of either
 * side's objects to the one cost model.
 */
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"

#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"
#include "Compiler/ZorvaPlatform/ZorvaCreators.h"

namespace zorva {

ZorvaDspFramework::ZorvaDspFramework()
{
    registerZorvaCreators(RYNDspFramework::creators(), AecVoipDspFramework::creators());
}

XModel::DspCostRecord ZorvaDspFramework::objectCost(const XModel::DspSettings& settings,
                                                    const XModel::DspObjectConfig& config)
{
    return resourceCost(settings, config);
}

} // namespace zorva
