#pragma once

#include "DeviceAbstraction/DeviceAbstractionInterface.h"

namespace zorva {

// The declaration of the VoIP endpoint, "KelZorvaVoipDA": the account and
// dialling settings, six audio paths of gain, mute and meter, call states,
// the dial pad and the DTMF detectors, one value of each per channel. Every
// id from 0 to 65 is used.
class DA_KelZorvaVoipInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaVoipInterface();
};

} // namespace zorva
