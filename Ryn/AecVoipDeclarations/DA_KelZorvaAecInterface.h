#pragma once

#include "DeviceAbstraction/DeviceAbstractionInterface.h"

namespace zorva {

// The declaration of the acoustic echo canceller, "KelZorvaAecDA": one value
// of each control per channel. The three enables are float switches (0 or
// 1), not bool ones; id 6 is not declared.
class DA_KelZorvaAecInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaAecInterface();
};

} // namespace zorva
