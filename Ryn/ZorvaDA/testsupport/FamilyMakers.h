#pragma once

#include "Ryn/ZorvaDA/DA_KelZorvaAGC.h"
#include "Ryn/ZorvaDA/DA_KelZorvaCompressor.h"
#include "Ryn/ZorvaDA/DA_KelZorvaEqualizers.h"
#include "Ryn/ZorvaDA/DA_KelZorvaExpander.h"
#include "Ryn/ZorvaDA/DA_KelZorvaFilters.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLimiter.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMatrixMixer.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ryntest {

template <class DA>
std::unique_ptr<DA_OAryn> makeOneFamilyDA(RynHost* host, std::int32_t id, const std::string& name)
{
    return std::make_unique<DA>(host, id, name, nullptr);
}

// The DSP-object abstractions of the dynamics, equalizer, filter, adder and
// matrix kinds, made by type name with a host (or none, as the compiler
// makes them).
inline std::unique_ptr<DA_OAryn> makeFamilyDA(const std::string& type, RynHost* host, std::int32_t id,
                                              const std::string& name)
{
    using Make = std::unique_ptr<DA_OAryn> (*)(RynHost*, std::int32_t, const std::string&);
    static const std::map<std::string, Make> makers = {
        {"KelZorvaExpanderDA", &makeOneFamilyDA<DA_KelZorvaExpander>},
        {"KelZorvaCompressorDA", &makeOneFamilyDA<DA_KelZorvaCompressor>},
        {"KelZorvaLimiterDA", &makeOneFamilyDA<DA_KelZorvaLimiter>},
        {"KelZorvaAGCDA", &makeOneFamilyDA<DA_KelZorvaAGC>},
        {"KelZorvaDuckerDA", &makeOneFamilyDA<DA_KelZorvaDucker>},
        {"KelZorvaBiQuadEqualizerDA", &makeOneFamilyDA<DA_KelZorvaBiQuadEqualizer>},
        {"KelZorvaBiQuadParameterDA", &makeOneFamilyDA<DA_KelZorvaBiQuadParameter>},
        {"KelZorvaProEqualizerDA", &makeOneFamilyDA<DA_KelZorvaProEqualizer>},
        {"KelZorvaGraphicEqualizerDA", &makeOneFamilyDA<DA_KelZorvaGraphicEqualizer>},
        {"KelZorvaCrossoverDA", &makeOneFamilyDA<DA_KelZorvaCrossover>},
        {"KelZorvaFirFilterDA", &makeOneFamilyDA<DA_KelZorvaFirFilter>},
        {"KelZorvaIIRFilterDA", &makeOneFamilyDA<DA_KelZorvaIIRFilter>},
        {"KelZorvaPhaseFilterDA", &makeOneFamilyDA<DA_KelZorvaPhaseFilter>},
        {"KelZorvaAdderDA", &makeOneFamilyDA<DA_KelZorvaAdder>},
        {"KelZorvaMatrixMixerDA", &makeOneFamilyDA<DA_KelZorvaMatrixMixer>},
    };
    const auto it = makers.find(type);
    if (it == makers.end())
        throw std::invalid_argument("no family type " + type);
    return it->second(host, id, name);
}

using PropertyList = std::vector<std::pair<std::string, XModel::AnyValue>>;

inline void applyProperties(XModel::DeviceAbstraction& da, const PropertyList& properties)
{
    for (const auto& [name, value] : properties)
        da.setProperty(name, value);
    da.resizeParameters();
}

} // namespace ryntest
