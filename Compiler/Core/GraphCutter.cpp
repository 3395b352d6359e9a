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
                         Side side, FitView* carried)
{
    if (method == Fit) {
        selection_ = fitSelection(source, capacity, framework, settings, side, carried);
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

FitView::FitView() = default;
FitView::~FitView() = default;

bool FitView::describes(const ModelGraph& graph) const
{
    return graph_ == &graph && objectCount_ + io_.size() == graph.nodes().size();
}

void FitView::readNodes(const ModelGraph& graph)
{
    graph_ = nullptr;
    objects_.clear();
    io_.clear();
    view_.reset();
    nodeOfId_.clear();
    placeOf_.clear();
    carriable_ = false;
    ioNames_.clear();
    for (const auto& [name, node] : graph.nodes()) {
        if (isIONode(node)) {
            io_.push_back(&node);
            ioNames_.push_back(node.name());
        } else {
            objects_.push_back({&node, -1, true, node.inputs().size()});
        }
    }
    objectCount_ = objects_.size();
    graph_ = &graph;
}

std::vector<const GraphNode*> FitView::presentObjects() const
{
    std::vector<const GraphNode*> present;
    present.reserve(objectCount_);
    for (const Object& object : objects_)
        if (object.present)
            present.push_back(object.node);
    return present;
}

bool FitView::buildView(const ModelGraph& source)
{
    view_.reset();
    carriable_ = true;
    // Every node by its exact name, with its place among the objects (-1
    // for an I/O node). An arc touching an I/O node belongs to the I/O
    // side: the objects' side has only the arcs between objects.
    std::unordered_map<std::string_view, std::pair<const GraphNode*, int>> byName;
    byName.reserve(source.nodes().size());
    for (std::size_t i = 0; i < objects_.size(); ++i)
        byName.emplace(objects_[i].node->name(), std::make_pair(objects_[i].node, static_cast<int>(i)));
    for (const GraphNode* node : io_)
        byName.emplace(node->name(), std::make_pair(node, -1));
    auto view = std::make_unique<LemonDigraph>();
    int largest = -1;
    for (Object& object : objects_) {
        object.id = view->addNode(object.node->name());
        largest = std::max(largest, object.id);
    }
    // The object an arc's end names, by its exact name or, given only up to
    // the node order, found in the node map; null for none.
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
            return false;
        if (a == byName.end() || b == byName.end()) {
            // Left out of the view as named only up to the node order: a
            // cut could not tell it apart, so the view is made afresh.
            carriable_ = false;
            continue;
        }
        if (arc.isFeedback())
            continue;
        view->addArc(objects_[static_cast<std::size_t>(a->second.second)].id,
                     objects_[static_cast<std::size_t>(b->second.second)].id, {target.nodeName(), target.port()});
    }
    nodeOfId_.assign(static_cast<std::size_t>(largest + 1), nullptr);
    for (const Object& object : objects_)
        nodeOfId_[static_cast<std::size_t>(object.id)] = object.node;
    placeOf_.clear();
    if (carriable_)
        for (std::size_t i = 0; i < objects_.size(); ++i)
            placeOf_.emplace(objects_[i].node->name(), i);
    view_ = std::move(view);
    return true;
}

bool FitView::runOrder(std::vector<std::pair<long long, const GraphNode*>>& order) const
{
    // The run order assignRunOrder would give the objects, from 1: the
    // positions number the present objects from 0 without a gap.
    std::vector<std::pair<int, int>> positions;
    if (!view_->topologicalPositions(positions))
        return false;
    order.assign(positions.size(), {});
    for (const auto& [node, position] : positions)
        order.at(static_cast<std::size_t>(position)) = {1 + static_cast<long long>(position),
                                                        nodeOfId_.at(static_cast<std::size_t>(node))};
    return true;
}

void FitView::cutInPlace(const ModelGraph& graph, const std::vector<std::string>& moved,
                         const std::vector<std::string>& added)
{
    if (graph_ != &graph)
        return;
    if (!view_ || !carriable_) {
        graph_ = nullptr;
        return;
    }
    // The moved nodes are gone from the graph: only names are read.
    std::vector<std::string>& ioNames = ioNames_;
    std::vector<bool> ioGone(io_.size(), false);
    for (const std::string& name : moved) {
        if (const auto it = placeOf_.find(name); it != placeOf_.end()) {
            Object& object = objects_[it->second];
            view_->eraseNode(object.id);
            object.present = false;
            --objectCount_;
            placeOf_.erase(it);
            continue;
        }
        const auto io = std::find(ioNames.begin(), ioNames.end(), name);
        if (io == ioNames.end()) {
            graph_ = nullptr;
            return;
        }
        ioGone[static_cast<std::size_t>(io - ioNames.begin())] = true;
    }
    std::vector<std::pair<std::string, const GraphNode*>> io;
    for (std::size_t i = 0; i < io_.size(); ++i)
        if (!ioGone[i])
            io.emplace_back(std::move(ioNames[i]), io_[i]);
    for (const std::string& name : added) {
        const auto it = graph.nodes().find(name);
        if (it == graph.nodes().end() || it->second.name() != name || !isIONode(it->second)) {
            graph_ = nullptr;
            return;
        }
        io.emplace_back(name, &it->second);
    }
    std::sort(io.begin(), io.end(), [](const auto& a, const auto& b) { return NodeNameLess()(a.first, b.first); });
    io_.clear();
    ioNames_.clear();
    for (auto& [name, node] : io) {
        io_.push_back(node);
        ioNames_.push_back(std::move(name));
    }
}

std::vector<std::string> GraphCutter::fitSelection(const ModelGraph& source, const ResourceSet& capacity,
                                                   IDspFramework* framework, const DspSettings& settings, Side side,
                                                   FitView* carried)
{
    // The objects and the I/O nodes apart, each in node order, as the
    // caller's view has them or as read now.
    FitView local;
    FitView& view = carried != nullptr ? *carried : local;
    if (!view.describes(source))
        view.readNodes(source);
    if (view.objectCount() <= 1)
        return {};
    // A node this wide cannot share a device with its neighbours' cut: it
    // goes alone.
    const FitView::Object* widest = nullptr;
    for (const FitView::Object& object : view.objects_)
        if (object.present && (!widest || object.inputs > widest->inputs))
            widest = &object;
    if (widest->inputs >= kPortLimit)
        return {widest->node->name()};
    if (!framework)
        throw std::invalid_argument("a fit cut needs a framework to price the graph");
    // The fit's choice already holds its I/O nodes; one of every node is
    // no cut, and so is none: on the staying side, all or none staying.
    std::vector<std::string> chosen = fitCandidates(source, view, capacity, *framework, settings, side);
    if (chosen.size() == source.nodes().size())
        return {};
    selectionStays_ = side == Side::Staying && !chosen.empty();
    return chosen;
}

bool FitView::orderObjects(const ModelGraph& graph, std::vector<std::pair<long long, const GraphNode*>>& order)
{
    try {
        if (!view_ && !buildView(graph))
            return false;
        return runOrder(order);
    } catch (const std::exception&) {
        // An unordered graph cannot be filled in run order; another method
        // may still cut it.
        return false;
    }
}

IPartPricing& FitView::pricingFor(IDspFramework& framework, const DspSettings& settings)
{
    // The parts of a fit's probes share their first nodes, and the fit of
    // the remainder after a cut shares those past the cut.
    if (!pricing_ || pricedBy_ != &framework || pricedWith_.sampleRate != settings.sampleRate ||
        pricedWith_.blockSize != settings.blockSize) {
        pricing_ = framework.partPricing(settings);
        pricedBy_ = &framework;
        pricedWith_ = settings;
    }
    return *pricing_;
}

namespace {

// The I/O nodes by the object each serves, each list in I/O node order.
using ServedIo = std::unordered_map<std::string, std::vector<const GraphNode*>>;
// The objects in run order, each with its run order from 1.
using RunOrder = std::vector<std::pair<long long, const GraphNode*>>;

// One fit of a graph's objects in run order: it prices the parts that the
// first steps of the run order make, finds the first step that no longer
// fits and names the cut there. A step is an object with the I/O nodes its
// arrival joins to the part. Everything it is given outlives it.
class FitProbe {
public:
    FitProbe(const ModelGraph& source, const std::vector<const GraphNode*>& io, const RunOrder& order,
             const ServedIo& served, IPartPricing& pricing, const ResourceSet& capacity)
        : source_(source), io_(io), order_(order), served_(served), pricing_(pricing), capacity_(capacity)
    {
        ioNames_.reserve(io.size());
        for (const GraphNode* node : io)
            ioNames_.insert(node->name());
    }

    // The first step whose part does not fit, counted from 1; 0 when every
    // step fits. A part's need only grows with its nodes, so it is found by
    // doubling and halving: pricing every prefix in turn made a large
    // graph's fit quadratic in its nodes.
    std::size_t firstStepOver()
    {
        std::size_t fitting = 0; // fits (none placed fits trivially)
        std::size_t over = 0;    // does not fit; 0 while none is known
        for (std::size_t probe = 1; over == 0; probe = std::min(probe * 2, order_.size())) {
            if (!fits(probe))
                over = probe;
            else if (probe == order_.size())
                break;
            else
                fitting = probe;
        }
        while (over != 0 && over - fitting > 1) {
            const std::size_t middle = fitting + (over - fitting) / 2;
            (fits(middle) ? fitting : over) = middle;
        }
        return over;
    }

    // The nodes that stay with the cut at `over` (0: none over): the steps
    // before it, each with its I/O nodes, in node order.
    std::vector<std::string> staying(std::size_t over) const
    {
        std::unordered_set<const GraphNode*> taken = takenBy(over != 0 ? over : order_.size());
        if (over != 0) {
            taken.erase(order_[over - 1].second);
            if (const auto* ios = servedBy(order_[over - 1].second))
                for (const GraphNode* p : *ios)
                    taken.erase(p);
        }
        std::vector<const GraphNode*> staying(taken.begin(), taken.end());
        std::sort(staying.begin(), staying.end(),
                  [](const GraphNode* a, const GraphNode* b) { return NodeNameLess()(a->name(), b->name()); });
        std::vector<std::string> chosen;
        for (const GraphNode* node : staying)
            chosen.push_back(node->name());
        return chosen;
    }

    // The nodes that move with the cut at `over` (0: none over): the step
    // that does not fit with its I/O nodes, then every node the steps
    // before it leave, in node order, the present objects (`objects`) then
    // the I/O nodes; all of it fitting leaves the I/O nodes that serve none
    // of it.
    std::vector<std::string> moving(std::size_t over, const std::vector<const GraphNode*>& objects) const
    {
        const std::unordered_set<const GraphNode*> taken = takenBy(over != 0 ? over : order_.size());
        std::vector<std::string> chosen;
        if (over != 0) {
            chosen.push_back(order_[over - 1].second->name());
            if (const auto* ios = servedBy(order_[over - 1].second))
                for (const GraphNode* p : *ios)
                    chosen.push_back(p->name());
        }
        chosen.reserve(chosen.size() + source_.nodes().size() - taken.size());
        for (const auto* side : {&objects, &io_})
            for (const GraphNode* node : *side)
                if (taken.count(node) == 0)
                    chosen.push_back(node->name());
        return chosen;
    }

private:
    const std::vector<const GraphNode*>* servedBy(const GraphNode* node) const
    {
        const auto it = served_.find(node->name());
        return it == served_.end() ? nullptr : &it->second;
    }

    bool isIo(const std::string& name) const { return ioNames_.count(name) != 0; }

    // Whether the part after `steps` steps fits. The nodes of the parts are
    // kept as far as the probes reach, no further than a few parts past the
    // fit: every object in run order, each followed by the I/O nodes its
    // arrival joins (an I/O node serves one object, and objects are no I/O
    // nodes, so each comes once). The part after `steps` steps holds the
    // first partEnds_[steps - 1].
    bool fits(std::size_t steps)
    {
        while (partEnds_.size() < steps) {
            const GraphNode* node = order_[partEnds_.size()].second;
            partNodes_.push_back(node);
            if (const auto* ios = servedBy(node))
                partNodes_.insert(partNodes_.end(), ios->begin(), ios->end());
            partEnds_.push_back(partNodes_.size());
        }
        const std::size_t count = steps == 0 ? 0 : partEnds_[steps - 1];
        nodes_.assign(partNodes_.begin(), partNodes_.begin() + static_cast<std::ptrdiff_t>(count));
        const RequirementsPair need = pricing_.requirements(nodes_, [&] { return partOf(steps); });
        return (need.first + need.second).fitsWithin(capacity_);
    }

    // The part after `steps` steps, built from its own nodes alone: each
    // node with the arcs of its side touching it, as moving it out of the
    // graph would take them. Its objects carry their run order.
    ModelGraph partOf(std::size_t steps) const
    {
        ModelGraph made;
        const auto take = [&](const GraphNode& node, long long ordered) {
            if (made.nodes().count(node.name()) != 0)
                return;
            GraphNode& added = made.addNode(node);
            if (ordered >= 0)
                added.setProperty("#ORDER", Variant(ordered));
            const std::string& own = node.name();
            const bool ioSide = ordered < 0;
            for (const auto& [target, arc] : source_.inputArcs(own))
                if (ioSide || !isIo(arc.source().nodeName()))
                    made.updateArc(arc);
            for (const GraphArcEnd& target : source_.outputArcEnds(own))
                if (ioSide || !isIo(target.nodeName()))
                    made.updateArc(source_.arcs().at(target));
        };
        for (std::size_t i = 0; i < steps; ++i) {
            take(*order_[i].second, order_[i].first);
            if (const auto* ios = servedBy(order_[i].second))
                for (const GraphNode* p : *ios)
                    take(*p, -1);
        }
        return made;
    }

    // The nodes of the first `steps` steps.
    std::unordered_set<const GraphNode*> takenBy(std::size_t steps) const
    {
        std::unordered_set<const GraphNode*> taken;
        for (std::size_t i = 0; i < steps; ++i) {
            taken.insert(order_[i].second);
            if (const auto* ios = servedBy(order_[i].second))
                taken.insert(ios->begin(), ios->end());
        }
        return taken;
    }

    const ModelGraph& source_;
    const std::vector<const GraphNode*>& io_;
    std::unordered_set<std::string_view> ioNames_;
    const RunOrder& order_;
    const ServedIo& served_;
    IPartPricing& pricing_;
    const ResourceSet& capacity_;
    // The probes' nodes (see fits), kept from probe to probe.
    std::vector<const GraphNode*> partNodes_;
    std::vector<std::size_t> partEnds_;
    std::vector<const GraphNode*> nodes_;
};

} // namespace

std::vector<std::string> GraphCutter::fitCandidates(const ModelGraph& source, FitView& view,
                                                    const ResourceSet& capacity, IDspFramework& framework,
                                                    const DspSettings& settings, Side side) const
{
    // The part's copies of the nodes carry their run order, kept beside the
    // graph.
    RunOrder order;
    if (!view.orderObjects(source, order))
        return {};
    // An I/O node joins the part with the object it serves; one that serves
    // another I/O node never does.
    ServedIo served;
    for (const GraphNode* node : view.io_) {
        std::string neighbour = neighbourOf(source, *node);
        if (!neighbour.empty())
            served[std::move(neighbour)].push_back(node);
    }
    FitProbe probe(source, view.io_, order, served, view.pricingFor(framework, settings), capacity);
    const std::size_t over = probe.firstStepOver();
    if (side == Side::Staying)
        return probe.staying(over);
    return probe.moving(over, view.presentObjects());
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
                  const DspSettings& settings, GraphCutter::Side side, FitView* carried)
{
    const GraphCutter fit(graph, {}, GraphCutter::Fit, available, &framework, settings, side, carried);
    if (!fit.selection().empty())
        return {fit.selection(), fit.selectionStays()};
    return {GraphCutter(graph, {}, GraphCutter::Balanced).selection(), false};
}

} // namespace

std::vector<std::string> packingCut(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                                    const DspSettings& settings)
{
    return cutFor(graph, available, framework, settings, GraphCutter::Side::Moving, nullptr).names;
}

PackingCut packingCutInPlace(const ModelGraph& graph, const ResourceSet& available, IDspFramework& framework,
                             const DspSettings& settings, FitView* carried)
{
    return cutFor(graph, available, framework, settings, GraphCutter::Side::Staying, carried);
}

} // namespace XModel
