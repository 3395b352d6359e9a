#include "Compiler/Core/SourceFanOut.h"

#include <map>
#include <string>
#include <vector>

namespace XModel {

void splitSourceFanOut(ModelGraph& graph, const std::function<bool(const GraphNode&)>& selection)
{
    struct Treated {
        std::string name;
        std::map<std::string, std::vector<GraphArcEnd>> groups;
    };
    // Everything is collected before the graph changes.
    std::vector<Treated> treated;
    for (const auto& [key, node] : graph.nodes()) {
        if (!node.inputs().empty() || node.outputs().empty() || !selection(node))
            continue;
        Treated t{node.name(), {}};
        for (const GraphArcEnd& target : graph.outputArcEnds(node.name()))
            t.groups[graph.arcs().at(target).source().port()].push_back(target);
        treated.push_back(std::move(t));
    }
    for (const Treated& t : treated) {
        for (const auto& [port, targets] : t.groups) {
            for (std::size_t k = 1; k < targets.size(); ++k) {
                const GraphNode copy(graph.node(t.name), t.name + "_" + port + "_" + std::to_string(k));
                graph.addNode(copy);
                GraphArc arc = graph.arc(targets[k]);
                graph.removeArc(arc);
                arc.setSource({copy.name(), port});
                graph.updateArc(arc);
            }
        }
    }
}

} // namespace XModel
