#pragma once

// A RYN framework whose objects cost what their nodes say, and small
// devices and graphs, for the tests of bins and packing.

#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Ryn/RynDspFramework.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// Objects priced by "#PROP/load" (cycles), "#PROP/state" (state memory) and
// "#PROP/inputs" (device inputs); every type has a creator.
class LoadFramework : public RYNDspFramework {
public:
    LoadFramework()
    {
        for (const char* type : {"Source", "Sink", "Gain"})
            registerCreator(type, [](const GraphNode& node, const DspSettings&) {
                DspObjectConfig config;
                config.InstanceName = node.name();
                config.TypeId = "1";
                for (const char* key : {"load", "state", "inputs"})
                    config.Properties[key] = node.property(std::string("#PROP/") + key, Variant(0));
                return config;
            });
    }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig& config) override
    {
        DspCostRecord cost;
        cost.cycles = static_cast<std::uint64_t>(config.Properties.at("load").get<int>());
        cost.stateMemory = static_cast<std::uint64_t>(config.Properties.at("state").get<int>());
        cost.inputs = static_cast<std::uint64_t>(config.Properties.at("inputs").get<int>());
        return cost;
    }
};

inline constexpr DspSettings kSettings{48000, 32};

inline std::shared_ptr<CompileTarget::Device> dspDevice(const std::string& name, double cycles, double ram = 1e6,
                                                        std::uint32_t id = 1)
{
    auto device = std::make_shared<CompileTarget::Device>(name, "dsp", id);
    device->resources["Cycles Per Second"] = cycles;
    device->resources["Internal Ram"] = ram;
    device->resources["External Ram"] = 1e6;
    device->addSources("in", 0, 4);
    device->addSinks("out", 0, 4);
    return device;
}

inline GraphNode& gain(ModelGraph& graph, const std::string& name, int load, long long order)
{
    auto& node = graph.addNode(name);
    node.setStringProperty("#TYPE", "Gain");
    node.setNodeClass(2);
    node.setProperty("#PROP/load", Variant(load));
    node.setProperty("#ORDER", Variant(order));
    node.addInputPort(GraphNodePort("in", 1));
    node.addOutputPort(GraphNodePort("out", 1));
    return node;
}

// A chain /A -> /B of the given loads, cut between the two: the graph of /A
// with its link "Sink" and the graph of /B with its link "Source".
inline std::pair<std::shared_ptr<ModelGraph>, std::shared_ptr<ModelGraph>> cutChain(int loadA, int loadB)
{
    auto a = std::make_shared<ModelGraph>();
    a->name = "g";
    gain(*a, "/A", loadA, 1);
    gain(*a, "/B", loadB, 2);
    a->connect({"/A", "out"}, {"/B", "in"});
    auto b = std::make_shared<ModelGraph>();
    b->name = "g.1";
    std::vector<std::string> newA, newB;
    GraphUtilities::cutGraph(a, b, {"/B"}, newA, newB);
    a->name = "g.0";
    return {a, b};
}

} // namespace XModel::testsupport
