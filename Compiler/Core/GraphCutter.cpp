#include "Compiler/Core/GraphCutter.h"

#include "Compiler/Core/GraphUtilities.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace XModel {

namespace {

bool isIONode(const GraphNode& node)
{
    const std::string& type = GraphUtilities::nodeType(node);
    return type == "Source" || type == "Sink";
}

} // namespace

bool isLargeGraph(const ModelGraph& graph)
{
    const auto it = graph.properties().find("#LARGE");
    return it != graph.properties().end() && it->second.get<std::string>() == kLargeGraphMark;
}

GraphCutter::GraphCutter(const ModelGraph& source, const std::vector<std::string>& names, int method,
                         const ResourceSet& capacity, IDspFramework* framework, const DspSettings& settings,
                         Side side)
{
    if (method == Fit) {
        selection_ = fitSelection(source, capacity, framework, settings, side);
        return;
    }
    working_ = source;
    std::vector<std::string> ioNames;
    for (const auto& [name, node] : working_.nodes())
        if (isIONode(node))
            ioNames.push_back(node.name());
    for (const std::string& name : ioNames)
        working_.moveNode(name, io_);
    if (working_.nodes().size() <= 1)
        return;

    std::vector<std::string> chosen = candidates(source, names, method, capacity, framework, settings);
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
    return chosen;
}

std::vector<std::string> GraphCutter::fitSelection(const ModelGraph& source, const ResourceSet& capacity,
                                                   IDspFramework* framework, const DspSettings& settings, Side side)
{
    // The objects and the I/O nodes apart, each in node order.
    std::vector<const GraphNode*> work;
    std::vector<const GraphNode*> io;
    for (const auto& [name, node] : source.nodes())
        (isIONode(node) ? io : work).push_back(&node);
    if (work.size() <= 1)
        return {};
    // A node this wide cannot share a device with its neighbours' cut: it
    // goes alone.
    const GraphNode* widest = nullptr;
    for (const GraphNode* node : work)
        if (!widest || node->inputs().size() > widest->inputs().size())
            widest = node;
    if (widest->inputs().size() >= kPortLimit)
        return {widest->name()};
    if (!framework)
        throw std::invalid_argument("a fit cut needs a framework to price the graph");
    // The fit's choice already holds its I/O nodes; one of every node is
    // no cut, and so is none: on the staying side, all or none staying.
    std::vector<std::string> chosen = fitCandidates(source, work, io, capacity, *framework, settings, side);
    if (chosen.size() == source.nodes().size())
        return {};
    selectionStays_ = side == Side::Staying && !chosen.empty();
    return chosen;
}

std::vector<std::string> GraphCutter::fitCandidates(const ModelGraph& source,
                                                    const std::vector<const GraphNode*>& work,
                                                    const std::vector<const GraphNode*>& io,
                                                    const ResourceSet& capacity, IDspFramework& framework,
                                                    const DspSettings& settings, Side side) const
{
    // Every node by its exact name, with its place among the objects (-1
    // for an I/O node). An arc touching an I/O node belongs to the I/O
    // side: the objects' side has only the arcs between objects.
    std::unordered_map<std::string_view, std::pair<const GraphNode*, int>> byName;
    byName.reserve(source.nodes().size());
    for (std::size_t i = 0; i < work.size(); ++i)
        byName.emplace(work[i]->name(), std::make_pair(work[i], static_cast<int>(i)));
    for (const GraphNode* node : io)
        byName.emplace(node->name(), std::make_pair(node, -1));
    const auto isIo = [&byName](const std::string& name) {
        const auto it = byName.find(name);
        return it != byName.end() && it->second.second < 0;
    };
    // The run order assignRunOrder would give the objects, from 1, kept
    // beside the graph: the part's copies of the nodes carry it.
    std::vector<long long> runOrders(work.size(), -1);
    try {
        LemonDigraph view;
        std::vector<int> ids;
        ids.reserve(work.size());
        for (const GraphNode* node : work)
            ids.push_back(view.addNode(node->name()));
        // The object an arc's end names, by its exact name or, given only
        // up to the node order, found in the node map; null for none.
        const auto object = [&](const auto& exact, const std::string& name) -> const GraphNode* {
            if (exact != byName.end())
                return exact->second.first;
            const auto it = source.nodes().find(name);
            return it == source.nodes().end() || isIONode(it->second) ? nullptr : &it->second;
        };
        const auto hasPort = [](const GraphNode& node, const std::string& port, bool input) {
            const auto& ports = input ? node.inputs() : node.outputs();
            return std::any_of(ports.begin(), ports.end(), [&port](const auto& p) { return p.name() == port; });
        };
        for (const auto& [target, arc] : source.arcs()) {
            const std::string& from = arc.source().nodeName();
            const auto a = byName.find(from);
            const auto b = byName.find(target.nodeName());
            if ((a != byName.end() && a->second.second < 0) || (b != byName.end() && b->second.second < 0))
                continue;
            const GraphNode* producer = object(a, from);
            const GraphNode* consumer = object(b, target.nodeName());
            // An object's arc to nothing: the objects cannot be ordered.
            if (producer == nullptr || consumer == nullptr || !hasPort(*producer, arc.source().port(), false) ||
                !hasPort(*consumer, target.port(), true))
                return {};
            if (a == byName.end() || b == byName.end() || arc.isFeedback())
                continue;
            view.addArc(ids[static_cast<std::size_t>(a->second.second)],
                        ids[static_cast<std::size_t>(b->second.second)], {target.nodeName(), target.port()});
        }
        std::vector<std::pair<int, int>> positions;
        if (!view.topologicalPositions(positions))
            return {};
        std::vector<std::size_t> placeOf(ids.empty() ? 0 : static_cast<std::size_t>(
                                                                *std::max_element(ids.begin(), ids.end())) + 1);
        for (std::size_t i = 0; i < ids.size(); ++i)
            placeOf[static_cast<std::size_t>(ids[i])] = i;
        for (const auto& [node, position] : positions)
            runOrders[placeOf.at(static_cast<std::size_t>(node))] = 1 + static_cast<long long>(position);
    } catch (const std::exception&) {
        // An unordered graph cannot be filled in run order; another method
        // may still cut it.
        return {};
    }
    std::vector<std::pair<std::int64_t, const GraphNode*>> order;
    order.reserve(work.size());
    for (std::size_t i = 0; i < work.size(); ++i)
        order.emplace_back(runOrders[i], work[i]);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // An I/O node joins the part with the object it serves, in I/O node
    // order; one that serves another I/O node never does.
    std::unordered_map<std::string, std::vector<const GraphNode*>> served;
    for (const GraphNode* node : io) {
        std::string neighbour = neighbourOf(source, *node);
        if (!neighbour.empty())
            served[std::move(neighbour)].push_back(node);
    }
    const auto servedBy = [&served](const GraphNode* node) -> const std::vector<const GraphNode*>* {
        const auto it = served.find(node->name());
        return it == served.end() ? nullptr : &it->second;
    };
    // The part after `steps` nodes in run order, each with the I/O nodes
    // its arrival joins to the part, built from its own nodes alone: each
    // node with the arcs of its side touching it, as moving it out of the
    // graph would take them.
    const auto partOf = [&](std::size_t steps) {
        ModelGraph made;
        const auto take = [&](const GraphNode& node, long long ordered) {
            if (made.nodes().count(node.name()) != 0)
                return;
            GraphNode& added = made.addNode(node);
            if (ordered >= 0)
                added.setProperty("#ORDER", Variant(ordered));
            const std::string& own = node.name();
            const bool ioSide = ordered < 0;
            for (const auto& [target, arc] : source.inputArcs(own))
                if (ioSide || !isIo(arc.source().nodeName()))
                    made.updateArc(arc);
            for (const GraphArcEnd& target : source.outputArcEnds(own))
                if (ioSide || !isIo(target.nodeName()))
                    made.updateArc(source.arcs().at(target));
        };
        for (std::size_t i = 0; i < steps; ++i) {
            take(*order[i].second, order[i].first);
            if (const auto* ios = servedBy(order[i].second))
                for (const GraphNode* p : *ios)
                    take(*p, -1);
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
    std::unordered_set<const GraphNode*> taken;
    for (std::size_t i = 0; i < steps; ++i) {
        taken.insert(order[i].second);
        if (const auto* ios = servedBy(order[i].second))
            taken.insert(ios->begin(), ios->end());
    }
    if (side == Side::Staying) {
        // What the moving side leaves: the steps before the last, each with
        // its I/O nodes, in node order.
        if (over != 0) {
            taken.erase(order[over - 1].second);
            if (const auto* ios = servedBy(order[over - 1].second))
                for (const GraphNode* p : *ios)
                    taken.erase(p);
        }
        std::vector<const GraphNode*> staying(taken.begin(), taken.end());
        std::sort(staying.begin(), staying.end(),
                  [](const GraphNode* a, const GraphNode* b) { return NodeNameLess()(a->name(), b->name()); });
        for (const GraphNode* node : staying)
            chosen.push_back(node->name());
        return chosen;
    }
    if (over != 0) {
        chosen.push_back(order[over - 1].second->name());
        if (const auto* ios = servedBy(order[over - 1].second))
            for (const GraphNode* p : *ios)
                chosen.push_back(p->name());
    }
    chosen.reserve(chosen.size() + source.nodes().size() - taken.size());
    for (const auto* side : {&work, &io})
        for (const GraphNode* node : *side)
            if (taken.count(node) == 0)
                chosen.push_back(node->name());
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

namespace {

PackingCut cutFor(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                  const DspSettings& settings, GraphCutter::Side side)
{
    const GraphCutter fit(graph, {}, GraphCutter::Fit, available, &framework, settings, side);
    if (!fit.selection().empty())
        return {fit.selection(), fit.selectionStays()};
    return {GraphCutter(graph, {}, GraphCutter::Balanced).selection(), false};
}

} // namespace

std::vector<std::string> packingCut(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                                    const DspSettings& settings)
{
    return cutFor(graph, available, framework, settings, GraphCutter::Side::Moving).names;
}

PackingCut packingCutInPlace(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                             const DspSettings& settings)
{
    return cutFor(graph, available, framework, settings, GraphCutter::Side::Staying);
}

} // namespace XModel
