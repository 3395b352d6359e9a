#pragma once

#include "DeviceAbstraction/DeviceAbstractionInterface.h"

// The declarations of the platform's device-level functions. None has a
// class of its own: a factory makes them as plain device abstractions.
#define ZORVA_DECLARATION(Name)                                                                                       \
    class Name : public XModel::DeviceAbstractionInterface {                                                          \
    public:                                                                                                           \
        Name();                                                                                                       \
    };

namespace zorva {

ZORVA_DECLARATION(DA_KelZorvaClockingInterface)
ZORVA_DECLARATION(DA_KelZorvaDanteInterface)
ZORVA_DECLARATION(DA_KelZorvaDanteRxInterface)
ZORVA_DECLARATION(DA_KelZorvaDanteTxInterface)
ZORVA_DECLARATION(DA_KelZorvaGPIInterface)
ZORVA_DECLARATION(DA_KelZorvaGPOInterface)
ZORVA_DECLARATION(DA_KelZorvaLocateInterface)
ZORVA_DECLARATION(DA_KelZorvaPerformanceInterface)
ZORVA_DECLARATION(DA_KelZorvaSystemInterface)
ZORVA_DECLARATION(DA_VoipDeviceConfigurationInterface)

} // namespace zorva

#undef ZORVA_DECLARATION
