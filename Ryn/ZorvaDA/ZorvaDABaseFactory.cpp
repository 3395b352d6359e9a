#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"

#include "Ryn/AecVoipDeclarations/DA_KelZorvaAecInterface.h"
#include "Ryn/AecVoipDeclarations/DA_KelZorvaVoipInterface.h"
#include "Ryn/ZorvaDA/DA_KelZorvaAGC.h"
#include "Ryn/ZorvaDA/DA_KelZorvaCompressor.h"
#include "Ryn/ZorvaDA/DA_KelZorvaEqualizers.h"
#include "Ryn/ZorvaDA/DA_KelZorvaExpander.h"
#include "Ryn/ZorvaDA/DA_KelZorvaFilters.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLimiter.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMatrixMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"
#include "Ryn/ZorvaDA/SystemDeclarations.h"

#include <array>

namespace zorva {

DA_KelZorvaEthernetTriggerInterface::DA_KelZorvaEthernetTriggerInterface()
    : DeviceAbstractionInterface("KelZorvaEthernetTriggerDA")
{
}

namespace {

template <class Declaration>
std::unique_ptr<XModel::DeviceAbstractionInterface> declare()
{
    return std::make_unique<Declaration>();
}

// One row per declaration, in registration order.
constexpr std::array kDeclarations = {
    PlatformDeclaration{"KelZorvaAGCDA", declare<DA_KelZorvaAGCInterface>},
    PlatformDeclaration{"KelZorvaBiQuadEqualizerDA", declare<DA_KelZorvaBiQuadEqualizerInterface>},
    PlatformDeclaration{"KelZorvaBiQuadParameterDA", declare<DA_KelZorvaBiQuadParameterInterface>},
    PlatformDeclaration{"KelZorvaClockingDA", declare<DA_KelZorvaClockingInterface>},
    PlatformDeclaration{"KelZorvaCompressorDA", declare<DA_KelZorvaCompressorInterface>},
    PlatformDeclaration{"KelZorvaCrossoverDA", declare<DA_KelZorvaCrossoverInterface>},
    PlatformDeclaration{"KelZorvaDanteDA", declare<DA_KelZorvaDanteInterface>},
    PlatformDeclaration{"KelZorvaDanteRxDA", declare<DA_KelZorvaDanteRxInterface>},
    PlatformDeclaration{"KelZorvaDanteTxDA", declare<DA_KelZorvaDanteTxInterface>},
    PlatformDeclaration{"DelayCompDA", declare<DA_KelZorvaDelayCompInterface>},
    PlatformDeclaration{"KelZorvaDelayDA", declare<DA_KelZorvaDelayInterface>},
    PlatformDeclaration{"KelZorvaDuckerDA", declare<DA_KelZorvaDuckerInterface>},
    PlatformDeclaration{"KelZorvaExpanderDA", declare<DA_KelZorvaExpanderInterface>},
    PlatformDeclaration{"KelZorvaEconomyLevelDA", declare<DA_KelZorvaEconomyLevelInterface>},
    PlatformDeclaration{"KelZorvaFirFilterDA", declare<DA_KelZorvaFirFilterInterface>},
    PlatformDeclaration{"KelZorvaGateDA", declare<DA_KelZorvaGateInterface>},
    PlatformDeclaration{"KelZorvaGPIDA", declare<DA_KelZorvaGPIInterface>},
    PlatformDeclaration{"KelZorvaGPODA", declare<DA_KelZorvaGPOInterface>},
    PlatformDeclaration{"KelZorvaIIRFilterDA", declare<DA_KelZorvaIIRFilterInterface>},
    PlatformDeclaration{"KelZorvaLevelMonitorDA", declare<DA_KelZorvaLevelMonitorInterface>},
    PlatformDeclaration{"KelZorvaMatrixMixerDA", declare<DA_KelZorvaMatrixMixerInterface>},
    PlatformDeclaration{"KelZorvaMuteDA", declare<DA_KelZorvaMuteInterface>},
    PlatformDeclaration{"KelZorvaNoiseGeneratorDA", declare<DA_KelZorvaNoiseGeneratorInterface>},
    PlatformDeclaration{"KelZorvaPhaseFilterDA", declare<DA_KelZorvaPhaseFilterInterface>},
    PlatformDeclaration{"KelZorvaProEqualizerDA", declare<DA_KelZorvaProEqualizerInterface>},
    PlatformDeclaration{"KelZorvaGraphicEqualizerDA", declare<DA_KelZorvaGraphicEqualizerInterface>},
    PlatformDeclaration{"KelZorvaRouterDA", declare<DA_KelZorvaRouterInterface>},
    PlatformDeclaration{"KelZorvaSweepGeneratorDA", declare<DA_KelZorvaSweepGeneratorInterface>},
    PlatformDeclaration{"KelZorvaSystemDA", declare<DA_KelZorvaSystemInterface>},
    PlatformDeclaration{"KelZorvaToneGeneratorDA", declare<DA_KelZorvaToneGeneratorInterface>},
    PlatformDeclaration{"KelZorvaVolumeDA", declare<DA_KelZorvaVolumeInterface>},
    PlatformDeclaration{"KelZorvaLimiterDA", declare<DA_KelZorvaLimiterInterface>},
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
