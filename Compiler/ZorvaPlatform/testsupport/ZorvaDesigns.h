#pragma once

// Generated designs of the platform's object types, already split into
// processing graphs as packing receives them, and DSP devices to pack them
// on. Deterministic for a seed, so runs compare.

#include "Compiler/Core/CompileTarget.h"
#include "Graph/ModelGraph.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zorva::testsupport {

// One input, one output and priced without further properties.
inline const std::vector<std::string>& chainTypes()
{
    static const std::vector<std::string> types{
        "KelZorvaVolumeDA",     "KelZorvaMuteDA",          "KelZorvaGateDA",         "KelZorvaCompressorDA",
        "KelZorvaDelayDA",      "KelZorvaLimiterDA",       "KelZorvaExpanderDA",     "KelZorvaAGCDA",
        "KelZorvaLevelMonitorDA", "KelZorvaPhaseFilterDA", "KelZorvaBiQuadEqualizerDA", "KelZorvaIIRFilterDA",
    };
    return types;
}

inline XModel::GraphNode& designNode(XModel::ModelGraph& graph, const std::string& name, const std::string& type,
                                     long long order, int inputs, int outputs)
{
    auto& node = graph.addNode(name);
    node.setNodeClass(2);
    node.setStringProperty("#TYPE", type);
    node.setProperty("#ORDER", XModel::Variant(order));
    for (int i = 0; i < inputs; ++i)
        node.addInputPort(XModel::GraphNodePort("in" + std::to_string(i), 1));
    for (int i = 0; i < outputs; ++i)
        node.addOutputPort(XModel::GraphNodePort("out" + std::to_string(i), 1));
    if (type == "Source" || type == "Sink")
        node.setStringProperty("#PROP/path", "io1:" + name);
    return node;
}

// About `objects` objects in graphs of chains: a device input, a chain of
// 4 to 12 objects and a device output; every fourth graph joins 2 to 24
// such chains through adders into one chain, some too large for one DSP.
inline std::vector<std::shared_ptr<XModel::ModelGraph>> generatedDesign(std::size_t objects, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::shared_ptr<XModel::ModelGraph>> graphs;
    std::size_t made = 0;
    while (made < objects) {
        auto graph = std::make_shared<XModel::ModelGraph>();
        graph->name = "g" + std::to_string(graphs.size());
        const std::string prefix = "/" + graph->name + "/";
        const int chains = graphs.size() % 4 == 3 ? pick(2, 24) : 1;
        long long order = 1;
        std::string joined; // the output end that the next adder adds in
        std::string joinedPort;
        for (int c = 0; c < chains; ++c) {
            const std::string base = prefix + "c" + std::to_string(c) + "/";
            designNode(*graph, base + "in", "Source", 0, 0, 1);
            std::string last = base + "in";
            const int length = pick(4, 12);
            for (int i = 0; i < length; ++i) {
                const std::string name = base + std::to_string(i);
                const auto& types = chainTypes();
                designNode(*graph, name, types[static_cast<std::size_t>(pick(0, static_cast<int>(types.size()) - 1))],
                           order++, 1, 1);
                graph->connect({last, "out0"}, {name, "in0"});
                last = name;
                ++made;
            }
            if (c == 0) {
                joined = last;
            } else {
                const std::string adder = base + "add";
                designNode(*graph, adder, "KelZorvaAdderDA", order++, 2, 1);
                graph->connect({joined, "out0"}, {adder, "in0"});
                graph->connect({last, "out0"}, {adder, "in1"});
                joined = adder;
                ++made;
            }
        }
        designNode(*graph, prefix + "out", "Sink", order, 1, 0);
        graph->connect({joined, "out0"}, {prefix + "out", "in0"});
        graphs.push_back(std::move(graph));
    }
    return graphs;
}

// A ring of `volumes` Volume objects through a two-channel mixer, as one
// graph: the design input /ring/in into the mixer's first input, the
// mixer's output through the volumes in turn, the last volume back into
// the mixer's second input and on to the design output /ring/out.
inline XModel::ModelGraph volumeRing(std::size_t volumes)
{
    XModel::ModelGraph graph;
    graph.name = "ring";
    designNode(graph, "/ring/in", "Source", 0, 0, 1);
    designNode(graph, "/ring/mixer", "KelZorvaMixerDA", 1, 2, 1)
        .setProperty("#PROP/channels", XModel::Variant(std::uint32_t{2}));
    graph.connect({"/ring/in", "out0"}, {"/ring/mixer", "in0"});
    std::string last = "/ring/mixer";
    for (std::size_t i = 0; i < volumes; ++i) {
        const std::string name = "/ring/v" + std::to_string(i);
        designNode(graph, name, "KelZorvaVolumeDA", static_cast<long long>(i + 2), 1, 1);
        graph.connect({last, "out0"}, {name, "in0"});
        last = name;
    }
    graph.connect({last, "out0"}, {"/ring/mixer", "in1"});
    designNode(graph, "/ring/out", "Sink", static_cast<long long>(volumes + 2), 1, 0);
    graph.connect({last, "out0"}, {"/ring/out", "in0"});
    return graph;
}

// A DSP of the platform: 400 million cycles a second, 64 KiB inside, 16 MiB
// outside and 64 inputs and outputs.
inline std::shared_ptr<XModel::CompileTarget::Device> designDsp(std::uint32_t id)
{
    auto device = std::make_shared<XModel::CompileTarget::Device>("dsp" + std::to_string(id), "dsp", id);
    device->resources["Cycles Per Second"] = 400e6;
    device->resources["Internal Ram"] = 65536;
    device->resources["External Ram"] = 16777216;
    device->addSources("in", 0, 64);
    device->addSinks("out", 0, 64);
    return device;
}

inline std::vector<std::shared_ptr<XModel::CompileTarget::Device>> designDsps(std::size_t count)
{
    std::vector<std::shared_ptr<XModel::CompileTarget::Device>> devices;
    for (std::size_t i = 0; i < count; ++i)
        devices.push_back(designDsp(static_cast<std::uint32_t>(i + 1)));
    return devices;
}

// Copies to pack: packing changes the graphs it is given.
inline std::vector<std::shared_ptr<XModel::ModelGraph>> copies(
    const std::vector<std::shared_ptr<XModel::ModelGraph>>& graphs)
{
    std::vector<std::shared_ptr<XModel::ModelGraph>> out;
    out.reserve(graphs.size());
    for (const auto& graph : graphs)
        out.push_back(std::make_shared<XModel::ModelGraph>(*graph));
    return out;
}

} // namespace zorva::testsupport
