#include "Compiler/Core/GraphUtilities.h"

#include "Compiler/Core/NameIndex.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace XModel::GraphUtilities {

namespace {

const std::string kGraphPrefix = "#GRAPH";

bool takes(const GraphNode& node, std::int32_t nodeClass) { return nodeClass == 0 || node.nodeClass() == nodeClass; }

} // namespace

const std::string& nodeType(const GraphNode& node)
{
    static const std::string none;
    const auto it = node.properties().find(kTypeProperty);
    return it == node.properties().end() ? none : it->second.get<std::string>();
}

std::string arcErrorText(const ModelGraph::ArcError& error)
{
    const GraphArcEnd& s = error.arc.source();
    const GraphArcEnd& t = error.arc.target();
    std::string text;
    if (error.flags & ModelGraph::ArcError::SourceNodeMissing)
        text += "Source Node Error: " + s.nodeName() + "\n";
    if (error.flags & ModelGraph::ArcError::SourcePortMissing)
        text += "Source Port Error: " + s.nodeName() + ":" + s.port() + "\n";
    if (error.flags & ModelGraph::ArcError::TargetNodeMissing)
        text += "Destination Node Error: " + t.nodeName() + "\n";
    if (error.flags & ModelGraph::ArcError::TargetPortMissing)
        text += "Destination Port Error: " + t.nodeName() + ":" + t.port() + "\n";
    return text;
}

namespace {

// GraphException "graph has errors:\n" with one record per arc whose nodes
// or ports are missing.
void requireSoundArcs(const ModelGraph& graph)
{
    const std::vector<ModelGraph::ArcError> errors = graph.checkArcs();
    if (!errors.empty()) {
        std::string text = "graph has errors:\n";
        for (const ModelGraph::ArcError& error : errors)
            text += arcErrorText(error);
        throw GraphException(text);
    }
}

// Whether the nodes and the arcs between them (by the nodes' exact names)
// make one connected part; false for a graph without nodes. An arc whose
// nodes or ports are missing throws as requireSoundArcs does.
bool soundAndConnected(const ModelGraph& graph)
{
    NameIndex<std::size_t> ids(graph.nodes().size());
    std::vector<const GraphNode*> nodes;
    nodes.reserve(graph.nodes().size());
    for (const auto& [name, node] : graph.nodes()) {
        ids.emplace(node.name(), ids.size());
        nodes.push_back(&node);
    }
    const auto hasPort = [](const std::vector<GraphNodePort>& ports, const std::string& port) {
        return std::any_of(ports.begin(), ports.end(), [&port](const auto& p) { return p.name() == port; });
    };
    std::vector<std::size_t> parent(ids.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::size_t parts = ids.size();
    bool checked = false;
    for (const auto& [target, arc] : graph.arcs()) {
        const std::size_t* from = ids.find(arc.source().nodeName());
        const std::size_t* into = ids.find(target.nodeName());
        // An end found by its exact name with its port is sound; any other
        // is left to the full check, which knows names up to the node order.
        if (from == nullptr || into == nullptr || !hasPort(nodes[*from]->outputs(), arc.source().port()) ||
            !hasPort(nodes[*into]->inputs(), target.port())) {
            if (!checked)
                requireSoundArcs(graph);
            checked = true;
            continue;
        }
        const std::size_t a = root(*from);
        const std::size_t b = root(*into);
        if (a != b) {
            parent[a] = b;
            --parts;
        }
    }
    return parts == 1;
}

} // namespace

void buildDigraph(const ModelGraph& graph, LemonDigraph& view, std::int32_t nodeClass, bool includeFeedback)
{
    requireSoundArcs(graph);
    // By the nodes' exact names, which the graph holds past the call.
    std::unordered_map<std::string_view, int> ids;
    ids.reserve(graph.nodes().size());
    for (const auto& [name, node] : graph.nodes())
        if (takes(node, nodeClass))
            ids.emplace(node.name(), view.addNode(node.name()));
    for (const auto& [target, arc] : graph.arcs()) {
        auto from = ids.find(arc.source().nodeName());
        auto into = ids.find(target.nodeName());
        if (from == ids.end() || into == ids.end())
            continue;
        if (!includeFeedback && arc.isFeedback())
            continue;
        view.addArc(from->second, into->second, {target.nodeName(), target.port()});
    }
}

GraphArcEnd arcEnd(const LemonDigraph& view, int arc)
{
    const LemonDigraph::ArcEnd& end = view.arcEnd(arc);
    return {end.first, end.second};
}

void assignRunOrder(ModelGraph& graph, const std::string& key, std::int64_t start, std::int32_t nodeClass)
{
    LemonDigraph view;
    buildDigraph(graph, view, nodeClass, false);
    std::vector<std::pair<int, int>> positions;
    if (!view.topologicalPositions(positions))
        throw std::invalid_argument("this graph is not DAG!");
    for (const auto& [node, position] : positions)
        graph.setNodeProperty(view.nodeName(node), key, Variant(static_cast<long long>(start + position)));
}

void pruneAcyclicNodes(LemonDigraph& view) { view.pruneAcyclicNodes(); }

void markFeedbackLoopArcs(ModelGraph& graph, std::int32_t nodeClass)
{
    LemonDigraph view;
    buildDigraph(graph, view, nodeClass, false);
    for (int node : view.nodes())
        if (view.inArcs(node).empty() && view.outArcs(node).empty())
            view.eraseNode(node);
    pruneAcyclicNodes(view);
    // An arc into a node lies on a loop when the node reaches the arc's
    // source: when both ends share a strong component.
    const std::vector<int> component = view.strongComponentNumbers();
    std::vector<bool> loop;
    for (int d : view.nodes()) {
        for (int arc : view.inArcs(d)) {
            const auto id = static_cast<std::size_t>(arc);
            if (loop.size() <= id)
                loop.resize(id + 1, false);
            if (component[static_cast<std::size_t>(view.source(arc))] == component[static_cast<std::size_t>(d)])
                loop[id] = true;
        }
    }
    for (int arc : view.arcs())
        if (static_cast<std::size_t>(arc) < loop.size() && loop[static_cast<std::size_t>(arc)])
            graph.setArcProperty(arcEnd(view, arc), "#FEEDBACKLOOP", Variant(true));
}

void markFeedbackArcs(ModelGraph& graph, std::int32_t nodeClass)
{
    LemonDigraph view;
    buildDigraph(graph, view, nodeClass, false);
    view.selectFeedbackArcs([&](int arc) { graph.setArcProperty(arcEnd(view, arc), "#FEEDBACK", Variant(true)); });
}

void labelComponents(ModelGraph& graph, std::int32_t nodeClass)
{
    LemonDigraph view;
    buildDigraph(graph, view, nodeClass, true);
    for (const auto& [node, number] : view.componentNumbers())
        graph.setNodeProperty(view.nodeName(node), "#GRAPH", Variant(std::to_string(number)));
}

std::vector<std::string> balancedCutNodes(const ModelGraph& graph)
{
    if (graph.nodes().empty())
        return {};
    LemonDigraph view;
    buildDigraph(graph, view, 0, false);
    return view.balancedCutNodeNames();
}

std::string linkPath(const std::string& name) { return kGraphPrefix + name; }

void appendLinkPath(std::string& list, const std::string& name)
{
    // An empty list gets the entry alone, never an empty first entry.
    if (list.empty())
        list = linkPath(name);
    else
        list += ";" + linkPath(name);
}

void stripLinkPathPrefix(std::string& text)
{
    const std::size_t at = text.find(kGraphPrefix);
    if (at != std::string::npos)
        text.erase(at, kGraphPrefix.size());
}

std::vector<std::string> splitLinkPaths(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = list.find(';', from);
        std::string piece = list.substr(from, end == std::string::npos ? std::string::npos : end - from);
        stripLinkPathPrefix(piece);
        names.push_back(std::move(piece));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return names;
}

std::string joinLinkPaths(const std::vector<std::string>& names)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : ";") + linkPath(names[i]);
    return list;
}

void removeLinkPath(std::string& list, const std::string& name)
{
    std::vector<std::string> names = splitLinkPaths(list);
    std::erase(names, name);
    list = joinLinkPaths(names);
}

namespace {

// The part each node of a split went to, by the node's exact name.
using PartOwners = std::unordered_map<std::string_view, ModelGraph*>;

// Every arc of the graph between two nodes of one part, into that part;
// with `strict` an arc between two parts throws.
void addArcsWithinParts(const ModelGraph& graph, const PartOwners& owner, bool strict)
{
    for (const auto& [target, arc] : graph.arcs()) {
        auto from = owner.find(arc.source().nodeName());
        auto to = owner.find(target.nodeName());
        if (from == owner.end() || to == owner.end())
            continue;
        if (from->second == to->second)
            from->second->updateArc(arc);
        else if (strict)
            throw GraphException("Arc in multiple graphs :- From " + arc.source().nodeName() + " to " +
                                 target.nodeName());
    }
}

} // namespace

void splitByProperty(const ModelGraph& graph, GraphMap& out, const std::string& key, std::int32_t nodeClass,
                     bool strict)
{
    out.clear();
    PartOwners owner;
    for (const auto& [name, node] : graph.nodes()) {
        if (!takes(node, nodeClass))
            continue;
        auto it = node.properties().find(key);
        const std::string group = it == node.properties().end() ? std::string() : it->second.toString();
        std::shared_ptr<ModelGraph>& into = out[group];
        if (!into) {
            into = std::make_shared<ModelGraph>();
            into->name = group;
        }
        into->addNode(node);
        owner[node.name()] = into.get();
    }
    addArcsWithinParts(graph, owner, strict);
}

namespace {

// The split of the graph whose view is built: each node copied once, into
// its part, with its label.
void splitComponentsOfView(const ModelGraph& graph, const LemonDigraph& view, GraphMap& out, std::int32_t nodeClass,
                           PartLabels mark = PartLabels::Labelled)
{
    std::unordered_map<std::string_view, std::string> labels;
    for (const auto& [node, number] : view.componentNumbers())
        labels.emplace(view.nodeName(node), std::to_string(number));
    out.clear();
    PartOwners owner;
    for (const auto& [name, node] : graph.nodes()) {
        if (!takes(node, nodeClass))
            continue;
        const auto label = labels.find(node.name());
        std::string group;
        if (label != labels.end()) {
            group = label->second;
        } else if (auto it = node.properties().find(kGraphPrefix); it != node.properties().end()) {
            group = it->second.toString();
        }
        std::shared_ptr<ModelGraph>& into = out[group];
        if (!into) {
            into = std::make_shared<ModelGraph>();
            into->name = group;
        }
        GraphNode& added = into->addNode(node);
        if (label != labels.end() && mark == PartLabels::Labelled)
            added.setProperty(kGraphPrefix, Variant(label->second));
        owner[node.name()] = into.get();
    }
    addArcsWithinParts(graph, owner, true);
}

} // namespace

void splitComponents(const ModelGraph& graph, GraphMap& out, std::int32_t nodeClass)
{
    // What labelling a copy and splitting it by its labels gives, without
    // the copy.
    LemonDigraph view;
    buildDigraph(graph, view, 0, true);
    splitComponentsOfView(graph, view, out, nodeClass);
}

void splitComponentsTaking(const std::shared_ptr<ModelGraph>& graph, GraphMap& out, std::int32_t nodeClass,
                           PartLabels labels, bool knownWhole)
{
    // The checked arcs all join nodes of the graph: a graph of one part
    // whose nodes are all of the class is its part, nodes, arcs and all,
    // found without a view of it.
    const bool whole = knownWhole || (soundAndConnected(*graph) && graph->properties().empty() &&
                                      std::all_of(graph->nodes().begin(), graph->nodes().end(),
                                                  [nodeClass](const auto& entry) { return takes(entry.second, nodeClass); }));
    if (!whole) {
        LemonDigraph view;
        buildDigraph(*graph, view, 0, true);
        splitComponentsOfView(*graph, view, out, nodeClass, labels);
        return;
    }
    if (labels == PartLabels::Labelled) {
        const Variant label{std::string("0")};
        graph->forEachNode([](const GraphNode&) { return true; },
                           [&label](GraphNode& node) { node.setProperty(kGraphPrefix, label); });
    }
    graph->name = "0";
    out.clear();
    out["0"] = graph;
}

bool stillWholeAfterCut(const ModelGraph& graph, const std::vector<std::string>& boundary,
                        const std::vector<std::string>& added, std::int32_t nodeClass, std::size_t budget)
{
    if (!graph.properties().empty() || boundary.empty())
        return false;
    // A node by its exact name, as the check of a whole graph finds it.
    const auto exact = [&graph](const std::string& name) -> const GraphNode* {
        const auto it = graph.nodes().find(name);
        return it != graph.nodes().end() && it->first == name ? &it->second : nullptr;
    };
    const auto hasPort = [](const std::vector<GraphNodePort>& ports, const std::string& port) {
        return std::any_of(ports.begin(), ports.end(), [&port](const auto& p) { return p.name() == port; });
    };
    // Only the added ends and their arcs are new; the rest was sound and of
    // the class before the cut.
    const auto sound = [&](const GraphArc& arc) {
        const GraphNode* from = exact(arc.source().nodeName());
        const GraphNode* into = exact(arc.target().nodeName());
        return from != nullptr && into != nullptr && hasPort(from->outputs(), arc.source().port()) &&
               hasPort(into->inputs(), arc.target().port());
    };
    for (const std::string& name : added) {
        const GraphNode* node = exact(name);
        if (node == nullptr || !takes(*node, nodeClass))
            return false;
        std::size_t arcs = 0;
        for (const auto& [target, arc] : graph.inputArcs(name)) {
            if (!sound(arc))
                return false;
            ++arcs;
        }
        for (const GraphArcEnd& target : graph.outputArcEnds(name)) {
            const auto arc = graph.arcs().find(target);
            if (arc == graph.arcs().end() || !sound(arc->second))
                return false;
            ++arcs;
        }
        // An end of no arc would be a part of its own.
        if (arcs == 0)
            return false;
    }
    // Every part the cut could have left holds a node the moved ones
    // touched: the graph is one part when searches from all of them at once
    // meet, each meeting joining two searches' starts; a search that runs
    // out has found a part of its own.
    std::unordered_map<std::string_view, std::size_t> start; // the search that reached a node first
    std::vector<std::size_t> joined(boundary.size());
    std::vector<const GraphNode*> queue;
    std::size_t parts = boundary.size();
    const auto root = [&joined](std::size_t i) {
        while (joined[i] != i)
            i = joined[i] = joined[joined[i]];
        return i;
    };
    const auto meet = [&](std::size_t a, std::size_t b) {
        a = root(a);
        b = root(b);
        if (a != b) {
            joined[a] = b;
            --parts;
        }
    };
    // Search `search` reaches a node: a node met first is searched on from,
    // one another search reached first joins the two.
    const auto reach = [&](const std::string& name, std::size_t search) {
        const GraphNode* node = exact(name);
        if (node == nullptr)
            return false;
        const auto [it, fresh] = start.emplace(node->name(), search);
        if (fresh)
            queue.push_back(node);
        else
            meet(it->second, search);
        return true;
    };
    for (std::size_t i = 0; i < boundary.size(); ++i) {
        joined[i] = i;
        if (!reach(boundary[i], i))
            return false;
    }
    for (std::size_t next = 0; next < queue.size() && parts > 1; ++next) {
        const GraphNode* node = queue[next];
        const std::size_t from = start.at(node->name());
        for (const auto& [target, arc] : graph.inputArcs(node->name()))
            if (!reach(arc.source().nodeName(), from))
                return false;
        for (const GraphArcEnd& target : graph.outputArcEnds(node->name()))
            if (!reach(target.nodeName(), from))
                return false;
        if (queue.size() > budget)
            return false;
    }
    return parts == 1;
}

namespace {

GraphNode linkNode(const GraphArcEnd& end, const char* type)
{
    GraphNode node("/#CUT" + end.nodeName() + "/" + end.port());
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setProperty("#TYPE", Variant(std::string(type)));
    node.setProperty("#PROP/isArcLink", Variant(true));
    return node;
}

} // namespace

GraphNode makeLinkSink(const GraphArcEnd& end)
{
    GraphNode node = linkNode(end, "Sink");
    node.addInputPort({"i_sink", GraphNodePort::kAudio});
    return node;
}

GraphNode makeLinkSource(const GraphArcEnd& end)
{
    GraphNode node = linkNode(end, "Source");
    node.addOutputPort({"o_source", GraphNodePort::kAudio});
    return node;
}

void cutGraph(const std::shared_ptr<ModelGraph>& a, const std::shared_ptr<ModelGraph>& b,
              const std::vector<std::string>& names, std::vector<std::string>& newInA,
              std::vector<std::string>& newInB)
{
    // Into an empty graph, every arc touching a moved node moves with it:
    // the crossing arcs are all among the moved ones.
    const bool intoEmpty = b->nodes().empty() && b->arcs().empty();
    for (const std::string& name : names)
        a->moveNode(name, *b);
    const auto onA = [&](const std::string& node) { return a->nodes().count(node) != 0; };
    const auto onB = [&](const std::string& node) { return b->nodes().count(node) != 0; };
    std::vector<GraphArc> crossing;
    for (ModelGraph* g : {a.get(), b.get()})
        for (const auto& [target, arc] : g->arcs()) {
            if (intoEmpty && g == a.get())
                break;
            const std::string& s = arc.source().nodeName();
            const std::string& t = target.nodeName();
            if ((onA(s) && onB(t)) || (onB(s) && onA(t)))
                crossing.push_back(arc);
        }
    const Variant empty{std::string()};
    for (const GraphArc& arc : crossing) {
        const bool consumerInA = onA(arc.target().nodeName());
        ModelGraph& c = consumerInA ? *a : *b;
        ModelGraph& p = consumerInA ? *b : *a;
        std::vector<std::string>& newInC = consumerInA ? newInA : newInB;
        std::vector<std::string>& newInP = consumerInA ? newInB : newInA;
        const GraphNode& x = p.sourceNode(arc);
        const GraphNode& y = c.targetNode(arc);
        GraphNode sink = makeLinkSink(arc.source());
        GraphNode source = makeLinkSource(arc.target());
        sink.setProperty("#PROP/path", Variant(linkPath(source.name())));
        sink.setProperty("#OBJECT", x.property("#OBJECT", empty));
        source.setProperty("#PROP/path", Variant(linkPath(sink.name())));
        source.setProperty("#OBJECT", y.property("#OBJECT", empty));
        sink.setProperty("#DSP", x.property("#DSP", empty));
        source.setProperty("#DSP", y.property("#DSP", empty));
        if (auto it = p.findNode(sink.name()); it == p.nodes().end()) {
            p.addNode(sink);
            newInP.push_back(sink.name());
        } else {
            std::string list = it->second.property("#PROP/path", empty).get<std::string>();
            appendLinkPath(list, source.name());
            it->second.setProperty("#PROP/path", Variant(list));
        }
        if (c.findNode(source.name()) == c.nodes().end()) {
            c.addNode(source);
            newInC.push_back(source.name());
        }
        p.removeArc(arc);
        c.removeArc(arc);
        GraphArc intoSink = arc;
        intoSink.setTarget({sink.name(), "i_sink"});
        p.updateArc(intoSink);
        GraphArc fromSource = arc;
        fromSource.setSource({source.name(), "o_source"});
        c.updateArc(fromSource);
    }
}

} // namespace XModel::GraphUtilities
