#include "Compiler/Core/GraphCutter.h"

#include "Compiler/Core/GraphUtilities.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace XModel {

namespace {

bool isIONode(const GraphNode& node)
{
    const std::string type = node.stringProperty("#TYPE", "");
    return type == "Source" || type == "Sink";
}

std::int64_t runOrder(const GraphNode& node)
{
    const auto it = node.properties().find("#ORDER");
    return it == node.properties().end() ? -1 : it->second.get<long long>();
}

} // namespace

bool isLargeGraph(const ModelGraph& graph)
{
    const auto it = graph.properties().find("#LARGE");
    return it != graph.properties().end() && it->second.get<std::string>() == kLargeGraphMark;
}

GraphCutter::GraphCutter(const ModelGraph& source, const std::vector<std::string>& names, int method,
                         const ResourceSet& capacity, IDspFramework* framework, const DspSettings& settings)
    : working_(source)
{
    std::vector<std::string> ioNames;
    for (const auto& [name, node] : working_.nodes())
        if (isIONode(node))
            ioNames.push_back(node.name());
    for (const std::string& name : ioNames)
        working_.moveNode(name, io_);
    if (working_.nodes().size() <= 1)
        return;

    std::vector<std::string> chosen = candidates(source, names, method, capacity, framework, settings);
    if (method == Fit) {
        // The fit's choice already holds its I/O nodes.
        if (chosen.size() != source.nodes().size())
            selection_ = std::move(chosen);
        return;
    }
    if (chosen.size() == working_.nodes().size())
        return;
    const std::set<std::string> inChosen(chosen.begin(), chosen.end());
    for (const auto& [name, io] : io_.nodes()) {
        const std::string neighbour = neighbourOf(source, io);
        if (!neighbour.empty() && inChosen.count(neighbour) != 0)
            chosen.push_back(io.name());
    }
    selection_ = std::move(chosen);
}

std::vector<std::string> GraphCutter::candidates(const ModelGraph& source, const std::vector<std::string>& names,
                                                 int method, const ResourceSet& capacity, IDspFramework* framework,
                                                 const DspSettings& settings) const
{
    std::vector<std::string> chosen;
    if (method == Manual) {
        for (const auto& [name, node] : working_.nodes()) {
            const std::string& n = node.name();
            const bool named = std::any_of(names.begin(), names.end(),
                                           [&](const std::string& text) { return n.find(text) != std::string::npos; });
            if (named && (n.find("da_MatrixMixer") != std::string::npos || n.find("da_Delay") != std::string::npos))
                chosen.push_back(n);
        }
        return chosen;
    }
    // A node this wide cannot share a device with its neighbours' cut: it
    // goes alone, whatever the method would choose.
    const GraphNode* widest = nullptr;
    for (const auto& [name, node] : working_.nodes())
        if (!widest || node.inputs().size() > widest->inputs().size())
            widest = &node;
    if (widest && widest->inputs().size() >= kPortLimit)
        return {widest->name()};
    if (method == Balanced)
        return GraphUtilities::balancedCutNodes(working_);
    if (method == Fit) {
        if (!framework)
            throw std::invalid_argument("a fit cut needs a framework to price the graph");
        return fitCandidates(source, capacity, *framework, settings);
    }
    return chosen;
}

std::vector<std::string> GraphCutter::fitCandidates(const ModelGraph& source, const ResourceSet& capacity,
                                                    IDspFramework& framework, const DspSettings& settings) const
{
    const ModelGraph& work = working_;
    const ModelGraph& io = io_;
    if (work.nodes().empty())
        return {};
    // The run order assignRunOrder would give the nodes, from 1, kept
    // beside the graph: the part's copies of the nodes carry it.
    std::unordered_map<std::string, long long> runOrders;
    try {
        LemonDigraph view;
        GraphUtilities::buildDigraph(work, view, 0, false);
        std::vector<std::pair<int, int>> positions;
        if (!view.topologicalPositions(positions))
            return {};
        for (const auto& [node, position] : positions)
            runOrders[view.nodeName(node)] = 1 + static_cast<long long>(position);
    } catch (const std::exception&) {
        // An unordered graph cannot be filled in run order; another method
        // may still cut it.
        return {};
    }
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const auto& [name, node] : work.nodes()) {
        const auto it = runOrders.find(node.name());
        order.emplace_back(it != runOrders.end() ? it->second : runOrder(node), node.name());
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // An I/O node joins the part with the object it serves, in I/O node
    // order; one that serves another I/O node never does.
    std::map<std::string, std::vector<std::string>> served;
    for (const auto& [ioName, node] : io.nodes()) {
        const std::string neighbour = neighbourOf(source, node);
        if (!neighbour.empty())
            served[neighbour].push_back(node.name());
    }
    // The part after `steps` nodes in run order, each with the I/O nodes
    // its arrival joins to the part, built from its own nodes alone: each
    // node with the arcs touching it, as moving it out of the graph would
    // take them.
    const auto partOf = [&](std::size_t steps) {
        ModelGraph made;
        const auto take = [&made, &runOrders](const ModelGraph& from, const std::string& name) {
            const auto it = from.nodes().find(name);
            if (it == from.nodes().end() || made.nodes().count(name) != 0)
                return;
            GraphNode& added = made.addNode(it->second);
            if (const auto ordered = runOrders.find(added.name()); ordered != runOrders.end())
                added.setProperty("#ORDER", Variant(ordered->second));
            const std::string& own = it->second.name();
            for (const auto& [target, arc] : from.inputArcs(own))
                made.updateArc(arc);
            for (const GraphArcEnd& target : from.outputArcEnds(own))
                made.updateArc(from.arcs().at(target));
        };
        for (std::size_t i = 0; i < steps; ++i) {
            take(work, order[i].second);
            if (const auto it = served.find(order[i].second); it != served.end())
                for (const std::string& p : it->second)
                    take(io, p);
        }
        return made;
    };
    const auto fits = [&](std::size_t steps) {
        const RequirementsPair need = framework.graphRequirements(partOf(steps), settings, false);
        return (need.first + need.second).fitsWithin(capacity);
    };
    // A part's need only grows with its nodes, so the first step that no
    // longer fits is found by doubling and halving: pricing every prefix
    // in turn made a large graph's fit quadratic in its nodes.
    std::size_t fitting = 0; // fits (none placed fits trivially)
    std::size_t over = 0;    // does not fit; 0 while none is known
    for (std::size_t probe = 1; over == 0; probe = std::min(probe * 2, order.size())) {
        if (!fits(probe))
            over = probe;
        else if (probe == order.size())
            break;
        else
            fitting = probe;
    }
    std::vector<std::string> chosen;
    while (over != 0 && over - fitting > 1) {
        const std::size_t middle = fitting + (over - fitting) / 2;
        (fits(middle) ? fitting : over) = middle;
    }
    // The last step that does not fit goes with its I/O nodes, then every
    // node the steps before it leave, in node order; all of it fitting
    // leaves the I/O nodes that serve none of it.
    const std::size_t steps = over != 0 ? over : order.size();
    std::set<std::string, NodeNameLess> taken;
    for (std::size_t i = 0; i < steps; ++i) {
        taken.insert(order[i].second);
        if (const auto it = served.find(order[i].second); it != served.end())
            taken.insert(it->second.begin(), it->second.end());
    }
    if (over != 0) {
        chosen.push_back(order[over - 1].second);
        if (const auto it = served.find(order[over - 1].second); it != served.end())
            chosen.insert(chosen.end(), it->second.begin(), it->second.end());
    }
    for (const ModelGraph* rest : {&work, &io})
        for (const auto& [name, node] : rest->nodes())
            if (taken.count(node.name()) == 0)
                chosen.push_back(node.name());
    return chosen;
}

std::string GraphCutter::neighbourOf(const ModelGraph& source, const GraphNode& io) const
{
    if (io.stringProperty("#TYPE", "") == "Source") {
        const std::set<GraphArcEnd>& targets = source.outputArcEnds(io.name());
        if (targets.size() != 1)
            throw std::invalid_argument(io.name() + " source objects need to be 1-to-1 with their consumers at "
                                                    "this stage of compilation");
        return targets.begin()->nodeName();
    }
    // A Sink without inputs has nothing to follow.
    if (io.inputs().empty())
        return {};
    const auto it = source.arcs().find(GraphArcEnd(io.name(), io.inputs().front().name()));
    if (it == source.arcs().end())
        throw GraphException("Arc not found");
    return it->second.source().nodeName();
}

std::vector<std::string> packingCut(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                                    const DspSettings& settings)
{
    std::vector<std::string> names =
        GraphCutter(graph, {}, GraphCutter::Fit, available, &framework, settings).selection();
    if (names.empty())
        names = GraphCutter(graph, {}, GraphCutter::Balanced).selection();
    return names;
}

} // namespace XModel
