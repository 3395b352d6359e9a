/*
 * Turns a DSP's object list into a graph in two passes that share one map from buffer number to
 * the output port that last wrote it. The first pass fills the map with the final writers. The
 * second adds nodes and arcs in run order and overwrites entries as it goes, so a reader gets the
 * nearest writer before it and otherwise falls back to the final one.
 */
#include "Compiler/Core/DspConfigurationGraph.h"

#include <map>

namespace XModel {

std::string dspPortName(std::uint64_t position, std::int32_t buffer)
{
    return std::to_string(position) + "{" + std::to_string(buffer) + "}";
}

ModelGraph dspConfigurationGraph(const DspConfiguration& configuration)
{
    ModelGraph graph;
    std::map<std::int32_t, GraphArcEnd> producers;
    const auto noteOutputs = [&producers](const DspObjectConfig& object) {
        for (std::size_t i = 0; i < object.OutputBuffers.size(); ++i)
            producers[object.OutputBuffers[i]] = GraphArcEnd(object.InstanceName, dspPortName(i, object.OutputBuffers[i]));
    };
    for (const DspObjectConfig& object : configuration.Objects)
        noteOutputs(object);
    int runOrder = 0;
    for (const DspObjectConfig& object : configuration.Objects) {
        GraphNode node(object.InstanceName);
        node.setProperty("Type", Variant(object.TypeId));
        node.setProperty("RunOrder", Variant(runOrder++));
        for (const auto& [key, value] : object.Properties)
            node.setProperty(key, Variant(value.toString()));
        for (std::size_t i = 0; i < object.InputBuffers.size(); ++i)
            node.addInputPort(GraphNodePort(dspPortName(i, object.InputBuffers[i]), 1));
        for (std::size_t i = 0; i < object.OutputBuffers.size(); ++i)
            node.addOutputPort(GraphNodePort(dspPortName(i, object.OutputBuffers[i]), 1));
        graph.addNode(std::move(node));
        for (std::size_t i = 0; i < object.InputBuffers.size(); ++i) {
            const std::int32_t buffer = object.InputBuffers[i];
            if (buffer < 0)
                continue;
            // A buffer without a writer has no entry, so operator[] supplies a default-made end as
            // the source.
            graph.connect(producers[buffer], GraphArcEnd(object.InstanceName, dspPortName(i, buffer)));
        }
        // Must follow the arcs: an object that reads and writes buffer 5 is then fed by an earlier
        // writer of 5, if there is one, and not by itself.
        noteOutputs(object);
    }
    return graph;
}

} // namespace XModel
