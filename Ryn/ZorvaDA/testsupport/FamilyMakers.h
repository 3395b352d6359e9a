/*
 * Builds a DSP object abstraction from its type name and writes a list of named values into one.
 * The name picks a function pointer from a fixed table, and that function constructs the concrete
 * class and returns it as a base pointer the caller alone owns. Setting properties is a separate
 * step on an object that already exists.
 */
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

// The signature stays the same whatever DA is, which lets the address of each instantiation sit in
// makeFamilyDA's table. DA must convert to ryn::DA_OAryn and accept a null fourth constructor
// argument.
template <class DA>
std::unique_ptr<ryn::DA_OAryn> makeOneFamilyDA(ryn::RynHost* host, std::int32_t id, const std::string& name)
{
    return std::make_unique<DA>(host, id, name, nullptr);
}

// The DSP-object abstractions of the dynamics, equalizer, filter, adder and
// matrix kinds, made by type name with a host (or none, as the compiler
// makes them).
inline std::unique_ptr<ryn::DA_OAryn> makeFamilyDA(const std::string& type, ryn::RynHost* host, std::int32_t id,
                                              const std::string& name)
{
    using Make = std::unique_ptr<ryn::DA_OAryn> (*)(ryn::RynHost*, std::int32_t, const std::string&);
    // Filled on the first call and const afterwards, so later calls, from several threads too,
    // only read it.
    static const std::map<std::string, Make> makers = {
        {"KelZorvaExpanderDA", &makeOneFamilyDA<zorva::DA_KelZorvaExpander>},
        {"KelZorvaCompressorDA", &makeOneFamilyDA<zorva::DA_KelZorvaCompressor>},
        {"KelZorvaLimiterDA", &makeOneFamilyDA<zorva::DA_KelZorvaLimiter>},
        {"KelZorvaAGCDA", &makeOneFamilyDA<zorva::DA_KelZorvaAGC>},
        {"KelZorvaDuckerDA", &makeOneFamilyDA<zorva::DA_KelZorvaDucker>},
        {"KelZorvaBiQuadEqualizerDA", &makeOneFamilyDA<zorva::DA_KelZorvaBiQuadEqualizer>},
        {"KelZorvaBiQuadParameterDA", &makeOneFamilyDA<zorva::DA_KelZorvaBiQuadParameter>},
        {"KelZorvaProEqualizerDA", &makeOneFamilyDA<zorva::DA_KelZorvaProEqualizer>},
        {"KelZorvaGraphicEqualizerDA", &makeOneFamilyDA<zorva::DA_KelZorvaGraphicEqualizer>},
        {"KelZorvaCrossoverDA", &makeOneFamilyDA<zorva::DA_KelZorvaCrossover>},
        {"KelZorvaFirFilterDA", &makeOneFamilyDA<zorva::DA_KelZorvaFirFilter>},
        {"KelZorvaIIRFilterDA", &makeOneFamilyDA<zorva::DA_KelZorvaIIRFilter>},
        {"KelZorvaPhaseFilterDA", &makeOneFamilyDA<zorva::DA_KelZorvaPhaseFilter>},
        {"KelZorvaAdderDA", &makeOneFamilyDA<zorva::DA_KelZorvaAdder>},
        {"KelZorvaMatrixMixerDA", &makeOneFamilyDA<zorva::DA_KelZorvaMatrixMixer>},
    };
    const auto it = makers.find(type);
    if (it == makers.end())
        throw std::invalid_argument("no family type " + type);
    return it->second(host, id, name);
}

using PropertyList = std::vector<std::pair<std::string, XModel::AnyValue>>;

inline void applyProperties(XModel::DeviceAbstraction& da, const PropertyList& properties)
{
    // Runs in list order, so of two entries with the same name the later one is set last.
    for (const auto& [name, value] : properties)
        da.setProperty(name, value);
    // Called once after the whole list, even an empty one; an exception from setProperty skips it.
    da.resizeParameters();
}

} // namespace ryntest
