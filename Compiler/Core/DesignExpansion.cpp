/*
 * Flattens a hierarchical design into one graph without containers and splits that into connected
 * graphs. walkBack follows one arc to its producer by looking up, step by step, the arc that
 * arrives at a given end; resolveWiring applies it to the arcs into DSP objects, and expandDesign
 * then records what feeds the containers and takes them out. Containers, ports nodes and their
 * "#OBJECT" must still be in place while the walk runs, so removal and stripping come after it.
 * pruneSourceFanOut, buildDaGraphs and extractTypeGraph work on the flattened graph.
 */
#include "Compiler/Core/DesignExpansion.h"

#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Core/SourceFanOut.h"
#include "Log/Log.h"

#include <algorithm>
#include <optional>
#include <set>

namespace XModel {

namespace {

// Seen from inside, a container's output is an arc target on a node of this prefix plus the
// container's name, with the same port name: output q of container C is fed by the arc that ends
// at "/#OUTC:q".
const std::string kOutputPseudoPrefix = "/#OUT";

// A property as text whatever its type; the fallback when absent.
std::string textProperty(const GraphNode& node, const std::string& key, const std::string& fallback)
{
    const auto it = node.properties().find(key);
    return it == node.properties().end() ? fallback : it->second.toString();
}

bool isIOType(const std::string& type) { return type == "Source" || type == "Sink"; }

const GraphNode* designNode(const ModelGraph& design, const std::string& name)
{
    const auto it = design.nodes().find(name);
    return it == design.nodes().end() ? nullptr : &it->second;
}

// An empty producer covers both a missing arc and a loop; `looped` tells them apart. `parent` may
// be set although no producer was found, so the producer has to be looked at first.
struct Walk {
    std::optional<GraphArcEnd> producer; // empty: unwired
    std::optional<GraphArc> parent;
    bool looped = false;
};

// Back from the arc's source to the first end that is not passed on.
Walk walkBack(const ModelGraph& design, const GraphArc& arc)
{
    Walk walk;
    GraphArcEnd c = arc.source();
    // Holds ends, not nodes: a walk may cross one node twice through different ports, and only a
    // repeated end means a loop. Without this set such a loop would never finish.
    std::set<GraphArcEnd> passed;
    while (true) {
        const GraphNode* n = designNode(design, c.nodeName());
        // A name without a node stops the walk just as a DSP object does, and that end is handed
        // back as the producer.
        if (!n || n->nodeClass() == GraphNode::DeviceAbstraction) {
            walk.producer = c;
            return walk;
        }
        if (!passed.insert(c).second) {
            walk.looped = true;
            return walk;
        }
        // The end whose incoming arc is wanted next, with the port name kept in each case. A ports
        // node leads out to its container's input, a container leads in to its pseudo output, and
        // another node is taken to pass its input on to the output of the same name.
        GraphArcEnd next;
        if (n->nodeClass() == GraphNode::Ports)
            next = GraphArcEnd(textProperty(*n, "#OBJECT", "ERROR-NO PARENT"), c.port());
        else if (n->nodeClass() == GraphNode::Object)
            next = GraphArcEnd(kOutputPseudoPrefix + n->name(), c.port());
        else
            next = c;
        const auto b = design.arcs().find(next);
        if (b == design.arcs().end())
            return walk;
        // Each ports node crossed overwrites the parent, so under nested containers the last one
        // crossed, the outermost, stays. For C/D:i fed by C/ports:p, `next` is C:p; the arc X:o ->
        // C:p becomes the parent and the walk goes on at X:o.
        if (n->nodeClass() == GraphNode::Ports)
            walk.parent = b->second;
        c = b->second.source();
    }
}

} // namespace

std::uint32_t largeObjectPortLimit(const CompileTarget::Target& target, std::uint32_t current)
{
    // The first match decides alone: 32 sinks and 16 sources give 16, and a match lacking either
    // kind gives 0, not `current`.
    for (const auto& [name, device] : target.devices)
        if (name.find("DSP") != std::string::npos)
            return static_cast<std::uint32_t>(std::min(device->sinks.size(), device->sources.size()));
    return current;
}

std::vector<std::string> largeObjectNodes(const ModelGraph& model, std::uint32_t limit)
{
    std::vector<std::string> names;
    // The comparison is strict: at a limit of 16, a node with 17 outputs is listed and one with 16
    // is not. Outputs of every port type count.
    for (const auto& [name, node] : model.nodes())
        if (node.name().find("matrix") != std::string::npos && node.nodeClass() == GraphNode::Object &&
            node.outputs().size() > limit)
            names.push_back(node.name());
    return names;
}

NodeFilter modelPreviewFilter()
{
    // Held by shared pointer so that copies of the returned filter go on with one count; an int
    // captured by value would restart from its copied value in each.
    auto shown = std::make_shared<int>(0);
    return [shown](const GraphNode& node) {
        const std::string& name = node.name();
        const bool eligible = name.size() >= 8 && name.find('#') == std::string::npos &&
                              !(node.inputs().empty() && node.outputs().empty()) &&
                              node.properties().count("#PROP/path") == 0;
        // Only a node that is shown uses up one of the five places. The same node asked about
        // twice is counted twice.
        if (!eligible || *shown >= 5)
            return false;
        ++*shown;
        return true;
    };
}

void resolveWiring(const ModelGraph& design, ModelGraph& result, const std::shared_ptr<Log::Writer>& log)
{
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    for (const auto& [name, node] : design.nodes())
        result.addNode(node);
    bool reported = false;
    for (const auto& [target, arc] : design.arcs()) {
        const GraphNode* to = designNode(design, target.nodeName());
        const GraphNode* from = designNode(design, arc.source().nodeName());
        // Arcs into containers and into pseudo outputs, for which `to` is null, are copied as they
        // stand; expandDesign later reads the pseudo ones to learn what feeds each container
        // output.
        if (!to || !from || to->nodeClass() != GraphNode::DeviceAbstraction) {
            result.updateArc(arc);
            continue;
        }
        const Walk walk = walkBack(design, arc);
        // A looped walk has no producer either, so it also runs into the branch below and may log
        // "Unwired input" after this warning.
        if (walk.looped)
            Log::message(writer, Log::Warning, "Wiring").stream()
                << "Wiring loop through pass-through nodes behind " << arc.text() << ": input left unwired";
        if (!walk.producer) {
            if (!reported)
                Log::message(writer, Log::Info, "Wiring").stream() << "Unwired input " << arc.text();
            reported = true;
            continue;
        }
        // Starts from a copy, so the target end and the properties already on the arc are kept.
        GraphArc resolved = arc;
        resolved.setSource(*walk.producer);
        if (walk.parent) {
            resolved.setProperty("#PARENT_NODE", Variant(walk.parent->target().nodeName()));
            resolved.setProperty("#PARENT_PORT", Variant(walk.parent->target().port()));
        }
        result.updateArc(resolved);
    }
    // A device abstraction none of whose inputs an arc reaches compiles, fed
    // nothing: mostly a wire the layout left out, which the user hears of.
    // One input left open among others, a compressor's side chain, is
    // usual and not said.
    for (const auto& [name, node] : design.nodes()) {
        // Asks `design`, not `result`: an input whose arc exists but whose walk found no producer
        // does not count as unreached here.
        if (node.nodeClass() != GraphNode::DeviceAbstraction || node.inputs().empty() || !design.inputArcs(name).empty())
            continue;
        auto warning = Log::message(writer, Log::Warning, "Wiring");
        warning.stream() << "No input of " << name << " is wired (its inputs: ";
        for (std::size_t i = 0; i < node.inputs().size(); ++i)
            warning.stream() << (i == 0 ? "" : ", ") << node.inputs()[i].name();
        warning.stream() << ")";
    }
}

std::map<std::string, std::string> deviceTypes(const CompileTarget::Target& target)
{
    std::map<std::string, std::string> types;
    for (const auto& [name, device] : target.devices)
        types[name] = device->type;
    return types;
}

void expandDesign(const ModelGraph& model, ModelGraph& expanded, ContainerOutputs& outputs,
                  const std::shared_ptr<Log::Writer>& log)
{
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    Log::message(writer, Log::Info, "").stream() << "Design name: " << model.name;
    Log::message(writer, Log::Info, "").stream() << "Expanding design...";
    // Has to run before anything is removed, since the walk passes through the containers and
    // ports nodes.
    resolveWiring(model, expanded, writer);
    // Names are gathered first and removed after the loop, so the node map is not changed while it
    // is being walked.
    std::vector<std::string> removed;
    for (const auto& [name, node] : expanded.nodes()) {
        if (node.nodeClass() == GraphNode::Ports) {
            removed.push_back(node.name());
            continue;
        }
        if (node.nodeClass() != GraphNode::Object)
            continue;
        removed.push_back(node.name());
        if (node.outputs().empty())
            continue;
        // A container with outputs but no audio ones still gets an entry, an empty map; one with
        // no outputs gets none. When sourceOf throws, `expanded` already holds the resolved graph
        // with its containers, and `outputs` the containers handled so far.
        std::map<std::string, GraphArcEnd> fed;
        for (const GraphNodePort& port : node.outputs())
            if (port.type() & GraphNodePort::kAudio)
                fed[port.name()] = expanded.sourceOf({kOutputPseudoPrefix + node.name(), port.name()});
        outputs[node.name()] = std::move(fed);
    }
    for (const std::string& name : removed)
        expanded.removeNode(name);
    // The arcs into container outputs end at a node that never exists; what
    // they said is in `outputs` now, and left in place they would make the
    // split refuse the graph.
    std::vector<GraphArc> pseudo;
    // The second test spares the arcs of a real node whose name happens to begin with the prefix.
    for (const auto& [target, arc] : expanded.arcs())
        if (target.nodeName().starts_with(kOutputPseudoPrefix) &&
            expanded.nodes().find(target.nodeName()) == expanded.nodes().end())
            pseudo.push_back(arc);
    for (const GraphArc& arc : pseudo)
        expanded.removeArc(arc);
}

void pruneSourceFanOut(ModelGraph& expanded)
{
    splitSourceFanOut(expanded, [](const GraphNode& node) { return textProperty(node, "#TYPE", "") == "Source"; });
}

void buildDaGraphs(const ModelGraph& expanded, std::vector<std::shared_ptr<ModelGraph>>& graphs)
{
    GraphUtilities::GraphMap parts;
    GraphUtilities::splitComponents(expanded, parts, GraphNode::DeviceAbstraction);
    // Filled completely before `graphs` is touched, so an exception on the way leaves the caller's
    // list as it was.
    std::vector<std::shared_ptr<ModelGraph>> made;
    for (const auto& [name, part] : parts) {
        part->name = name;
        std::vector<std::string> nodes;
        for (const auto& [nodeName, node] : part->nodes())
            nodes.push_back(node.name());
        for (const std::string& n : nodes)
            part->removeNodeProperty(n, "#GRAPH");
        made.push_back(part);
    }
    graphs.insert(graphs.end(), made.begin(), made.end());
}

// Call this only after the wiring is resolved: walkBack finds a ports node's container through
// "#OBJECT", and without it the inputs behind that node would end up unwired.
void stripObjectProperties(ModelGraph& expanded)
{
    expanded.forEachNode([](const GraphNode&) { return true; }, [](GraphNode& node) { node.removeProperty("#OBJECT"); });
}

void adjacentIONodes(ModelGraph& graph, const std::string& node, std::vector<std::string>& names)
{
    // Both ends of every arc are looked up before the name is compared, so a broken arc elsewhere
    // in the graph throws too. An I/O node joined by two arcs is appended twice.
    for (const auto& [target, arc] : graph.arcs()) {
        const GraphNode& from = graph.sourceNode(arc);
        const GraphNode& to = graph.targetNode(arc);
        if (from.name() == node && isIOType(textProperty(to, "#TYPE", "")))
            names.push_back(to.name());
        if (to.name() == node && isIOType(textProperty(from, "#TYPE", "")))
            names.push_back(from.name());
    }
}

std::shared_ptr<ModelGraph> extractTypeGraph(const std::shared_ptr<ModelGraph>& expanded, const std::string& typeId)
{
    auto result = std::make_shared<ModelGraph>();
    std::vector<std::string> selection;
    std::vector<std::string> objects;
    for (const auto& [name, node] : expanded->nodes())
        if (node.nodeClass() == GraphNode::DeviceAbstraction && textProperty(node, "#TYPE", "") == typeId)
            objects.push_back(node.name());
    for (const std::string& name : objects) {
        selection.push_back(name);
        adjacentIONodes(*expanded, name, selection);
    }
    // With no object of the type the cut is skipped: the result is an empty graph and `expanded`
    // stays unchanged.
    if (!selection.empty()) {
        std::vector<std::string> inExpanded;
        std::vector<std::string> inResult;
        GraphUtilities::cutGraph(expanded, result, selection, inExpanded, inResult);
    }
    return result;
}

} // namespace XModel
