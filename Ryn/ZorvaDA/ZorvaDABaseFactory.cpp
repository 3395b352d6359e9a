#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"

#include "Compiler/ZorvaPlatform/AecVoipDeclarations/DA_KelZorvaAecInterface.h"
#include "Compiler/ZorvaPlatform/AecVoipDeclarations/DA_KelZorvaVoipInterface.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"
#include "Ryn/ZorvaDA/SystemDeclarations.h"

#include <array>

DA_KelZorvaEthernetTriggerInterface::DA_KelZorvaEthernetTriggerInterface()
    : DeviceAbstractionInterface("KelZorvaEthernetTriggerDA")
{
}

namespace zorva {

namespace {

template <class Declaration>
std::unique_ptr<XModel::DeviceAbstractionInterface> declare()
{
    return std::make_unique<Declaration>();
}

// One row per declaration, in registration order.
constexpr std::array kDeclarations = {
    PlatformDeclaration{"KelZorvaClockingDA", declare<DA_KelZorvaClockingInterface>},
    PlatformDeclaration{"KelZorvaDanteDA", declare<DA_KelZorvaDanteInterface>},
    PlatformDeclaration{"KelZorvaDanteRxDA", declare<DA_KelZorvaDanteRxInterface>},
    PlatformDeclaration{"KelZorvaDanteTxDA", declare<DA_KelZorvaDanteTxInterface>},
    PlatformDeclaration{"DelayCompDA", declare<DA_KelZorvaDelayCompInterface>},
    PlatformDeclaration{"KelZorvaDelayDA", declare<DA_KelZorvaDelayInterface>},
    PlatformDeclaration{"KelZorvaEconomyLevelDA", declare<DA_KelZorvaEconomyLevelInterface>},
    PlatformDeclaration{"KelZorvaGateDA", declare<DA_KelZorvaGateInterface>},
    PlatformDeclaration{"KelZorvaGPIDA", declare<DA_KelZorvaGPIInterface>},
    PlatformDeclaration{"KelZorvaGPODA", declare<DA_KelZorvaGPOInterface>},
    PlatformDeclaration{"KelZorvaLevelMonitorDA", declare<DA_KelZorvaLevelMonitorInterface>},
    PlatformDeclaration{"KelZorvaMuteDA", declare<DA_KelZorvaMuteInterface>},
    PlatformDeclaration{"KelZorvaNoiseGeneratorDA", declare<DA_KelZorvaNoiseGeneratorInterface>},
    PlatformDeclaration{"KelZorvaRouterDA", declare<DA_KelZorvaRouterInterface>},
    PlatformDeclaration{"KelZorvaSweepGeneratorDA", declare<DA_KelZorvaSweepGeneratorInterface>},
    PlatformDeclaration{"KelZorvaSystemDA", declare<DA_KelZorvaSystemInterface>},
    PlatformDeclaration{"KelZorvaToneGeneratorDA", declare<DA_KelZorvaToneGeneratorInterface>},
    PlatformDeclaration{"KelZorvaVolumeDA", declare<DA_KelZorvaVolumeInterface>},
    PlatformDeclaration{"KelZorvaVoipDA", declare<DA_KelZorvaVoipInterface>},
    PlatformDeclaration{"KelZorvaAecDA", declare<DA_KelZorvaAecInterface>},
    PlatformDeclaration{"KelZorvaMixerDA", declare<DA_KelZorvaMixerInterface>},
    PlatformDeclaration{"KelZorvaAutoMixerDA", declare<DA_KelZorvaAutoMixerInterface>},
    PlatformDeclaration{"KelZorvaEthernetTriggerDA", declare<DA_KelZorvaEthernetTriggerInterface>},
    PlatformDeclaration{"KelZorvaPerformanceDA", declare<DA_KelZorvaPerformanceInterface>},
    PlatformDeclaration{"VoipDeviceConfigurationDA", declare<DA_VoipDeviceConfigurationInterface>},
    PlatformDeclaration{"KelZorvaLocateDA", declare<DA_KelZorvaLocateInterface>},
};

} // namespace

std::span<const PlatformDeclaration> platformDeclarations()
{
    return kDeclarations;
}

ZorvaDABaseFactory::ZorvaDABaseFactory()
{
    for (const PlatformDeclaration& row : kDeclarations)
        registerInterface(row.make());
}

ZorvaDABaseFactory::~ZorvaDABaseFactory() = default;

} // namespace zorva
