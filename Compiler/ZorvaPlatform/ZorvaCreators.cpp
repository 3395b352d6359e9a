/*
 * Fills two creator registries with pairs of a type name and a function that makes a configuration
 * for that type. Each function is an instance of the makeDspObjectConfig template for one DA
 * class, so supporting another class takes its header and one line here. The general registry gets
 * the signal-processing types, the other gets the echo canceller and VoIP types, and both get the
 * audio endpoints. Nothing is created while this runs; only the functions are handed over.
 */
#include "Compiler/ZorvaPlatform/ZorvaCreators.h"

#include "Compiler/ZorvaPlatform/DspObjectCreator.h"
#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaAGC.h"
#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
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
#include "Ryn/ZorvaDA/DA_KelZorvaVoip.h"

namespace zorva {

// Both registries belong to the caller and are changed in place. Within each registry a name is
// registered once, so the order of the calls carries no meaning.
void registerZorvaCreators(XModel::DspCreatorRegistry& ryn, XModel::DspCreatorRegistry& aecVoip)
{
    // The endpoint names are the plain words Source and Sink, and their classes come from the
    // nested ryn namespace, unlike the others.
    ryn.registerCreator("Source", makeDspObjectConfig<ryn::DA_rynOAAudioInput>);
    ryn.registerCreator("Sink", makeDspObjectConfig<ryn::DA_rynOAAudioOutput>);
    ryn.registerCreator("KelZorvaAdderDA", makeDspObjectConfig<DA_KelZorvaAdder>);
    ryn.registerCreator("KelZorvaAGCDA", makeDspObjectConfig<DA_KelZorvaAGC>);
    ryn.registerCreator("KelZorvaBiQuadEqualizerDA", makeDspObjectConfig<DA_KelZorvaBiQuadEqualizer>);
    ryn.registerCreator("KelZorvaBiQuadParameterDA", makeDspObjectConfig<DA_KelZorvaBiQuadParameter>);
    ryn.registerCreator("KelZorvaCompressorDA", makeDspObjectConfig<DA_KelZorvaCompressor>);
    ryn.registerCreator("KelZorvaCrossoverDA", makeDspObjectConfig<DA_KelZorvaCrossover>);
    // This key has no KelZorva prefix although its class does, as with SplitterDA below. The keys
    // are therefore written out and cannot be derived from the class names.
    ryn.registerCreator("DelayCompDA", makeDspObjectConfig<DA_KelZorvaDelayComp>);
    ryn.registerCreator("KelZorvaDelayDA", makeDspObjectConfig<DA_KelZorvaDelay>);
    ryn.registerCreator("KelZorvaDuckerDA", makeDspObjectConfig<DA_KelZorvaDucker>);
    ryn.registerCreator("KelZorvaEconomyLevelDA", makeDspObjectConfig<DA_KelZorvaEconomyLevel>);
    ryn.registerCreator("KelZorvaExpanderDA", makeDspObjectConfig<DA_KelZorvaExpander>);
    ryn.registerCreator("KelZorvaFirFilterDA", makeDspObjectConfig<DA_KelZorvaFirFilter>);
    ryn.registerCreator("KelZorvaGateDA", makeDspObjectConfig<DA_KelZorvaGate>);
    ryn.registerCreator("KelZorvaIIRFilterDA", makeDspObjectConfig<DA_KelZorvaIIRFilter>);
    ryn.registerCreator("KelZorvaLevelMonitorDA", makeDspObjectConfig<DA_KelZorvaLevelMonitor>);
    ryn.registerCreator("KelZorvaMatrixMixerDA", makeDspObjectConfig<DA_KelZorvaMatrixMixer>);
    ryn.registerCreator("KelZorvaMuteDA", makeDspObjectConfig<DA_KelZorvaMute>);
    ryn.registerCreator("KelZorvaNoiseGeneratorDA", makeDspObjectConfig<DA_KelZorvaNoiseGenerator>);
    ryn.registerCreator("KelZorvaPhaseFilterDA", makeDspObjectConfig<DA_KelZorvaPhaseFilter>);
    ryn.registerCreator("KelZorvaProEqualizerDA", makeDspObjectConfig<DA_KelZorvaProEqualizer>);
    ryn.registerCreator("KelZorvaGraphicEqualizerDA", makeDspObjectConfig<DA_KelZorvaGraphicEqualizer>);
    ryn.registerCreator("KelZorvaRouterDA", makeDspObjectConfig<DA_KelZorvaRouter>);
    ryn.registerCreator("SplitterDA", makeDspObjectConfig<DA_KelZorvaSplitter>);
    ryn.registerCreator("KelZorvaSweepGeneratorDA", makeDspObjectConfig<DA_KelZorvaSweepGenerator>);
    ryn.registerCreator("KelZorvaToneGeneratorDA", makeDspObjectConfig<DA_KelZorvaToneGenerator>);
    ryn.registerCreator("KelZorvaVolumeDA", makeDspObjectConfig<DA_KelZorvaVolume>);
    ryn.registerCreator("KelZorvaLimiterDA", makeDspObjectConfig<DA_KelZorvaLimiter>);
    ryn.registerCreator("KelZorvaMixerDA", makeDspObjectConfig<DA_KelZorvaMixer>);
    ryn.registerCreator("KelZorvaAutoMixerDA", makeDspObjectConfig<DA_KelZorvaAutoMixer>);

    // The endpoints are repeated because the registries are filled separately: a name registered
    // in one is not thereby known to the other. Both use the same two classes, so an endpoint's
    // configuration is made the same way in either.
    aecVoip.registerCreator("Source", makeDspObjectConfig<ryn::DA_rynOAAudioInput>);
    aecVoip.registerCreator("Sink", makeDspObjectConfig<ryn::DA_rynOAAudioOutput>);
    // Registered here alone, so this function gives the general registry no creator for it,
    // whereas the VoIP type is put in both.
    aecVoip.registerCreator("KelZorvaAecDA", makeDspObjectConfig<DA_KelZorvaAec>);
    aecVoip.registerCreator("KelZorvaVoipDA", makeDspObjectConfig<DA_KelZorvaVoip>);

    // VoIP nodes leave the ordinary DSPs' graphs before these are compiled;
    // should one be asked for, it is the VoIP endpoint, never a media player.
    ryn.registerCreator("KelZorvaVoipDA", makeDspObjectConfig<DA_KelZorvaVoip>);
}

} // namespace zorva
