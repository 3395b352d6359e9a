#pragma once

#include "Compiler/Ryn/DspCreatorRegistry.h"

namespace zorva {

// Fills the registries of the platform's two framework sides: the ordinary
// DSPs' (RYN) and the voice-processing DSPs' (AEC/VoIP). Only the VoIP
// endpoint stands under "KelZorvaVoipDA" on both; the echo canceller only on
// the voice-processing side; the media player on neither.
void registerZorvaCreators(XModel::DspCreatorRegistry& ryn, XModel::DspCreatorRegistry& aecVoip);

} // namespace zorva
