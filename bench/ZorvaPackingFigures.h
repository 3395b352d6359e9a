#pragma once

// The figures the packing benchmarks set beside what packing achieved: a
// lower bound on the DSPs a design needs and the DSPs a packing used.

#include "Compiler/Core/BinPacking.h"
#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/DspFramework.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace benchpack {

// For every resource the ceiling of the graphs' total need over what one
// DSP of `capacity` offers after the framework's share; the largest of
// these.
inline std::size_t lowerBound(XModel::IDspFramework& framework, const XModel::DspSettings& settings,
                              const std::vector<std::shared_ptr<XModel::ModelGraph>>& graphs,
                              const XModel::ResourceSet& capacity)
{
    XModel::RequirementsPair total;
    for (const auto& graph : graphs)
        XModel::BinPacking::addRequirements(total, framework.graphRequirements(*graph, settings, false));
    const XModel::ResourceSet need = total.first + total.second;
    const XModel::RequirementsPair share = framework.frameworkRequirements(settings);
    const XModel::ResourceSet offered = capacity - (share.first + share.second);
    double bound = 0;
    for (const auto& [name, amount] : need.amounts) {
        const auto it = offered.amounts.find(name);
        if (amount > 0 && it != offered.amounts.end())
            bound = std::max(bound, std::ceil(amount / it->second));
    }
    return static_cast<std::size_t>(bound);
}

// The devices whose graph holds a node.
template <class Devices>
std::size_t usedDsps(const Devices& devices)
{
    return static_cast<std::size_t>(
        std::count_if(devices.begin(), devices.end(), [](const auto& d) { return !d->graph.nodes().empty(); }));
}

} // namespace benchpack
