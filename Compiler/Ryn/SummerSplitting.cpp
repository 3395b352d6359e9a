/*
 * Rewrites the summers of a graph in two opposite directions. Splitting takes an oversized summer
 * out of the graph and rebuilds it from a queue of signal sources, each new part putting its own
 * output back into the queue until one source is left to feed the old destinations. Consolidation
 * repeatedly searches for a summer that feeds just one other, moves its inputs over and removes
 * it. Both keep #PROP/channels equal to the number of input ports of the summers they build or
 * enlarge.
 */
#include "Compiler/Ryn/SummerSplitting.h"

#include "Log/Log.h"

#include <deque>
#include <stdexcept>
#include <vector>

namespace XModel {

const std::string kSummerType = "SummerDA";

namespace {

// The fallback covers a node without #TYPE; a #TYPE that is not text throws instead.
std::string typeOf(const GraphNode& node, const char* fallback) { return node.stringProperty("#TYPE", fallback); }

} // namespace

void splitSummers(ModelGraph& graph, std::uint32_t maxInputs, const std::shared_ptr<Log::Writer>& log)
{
    // Checked before the graph is searched, so a bad limit is refused even when there is no summer
    // to split.
    if (maxInputs < 2)
        throw std::invalid_argument("a summer split needs room for at least 2 inputs, not " +
                                    std::to_string(maxInputs));
    // Names are collected first because splitSummer removes and adds nodes, which must not happen
    // while the node map is being walked.
    std::vector<std::string> summers;
    for (const auto& [name, node] : graph.nodes())
        if (typeOf(node, "None") == kSummerType)
            summers.push_back(node.name());
    for (const std::string& name : summers)
        splitSummer(graph, name, maxInputs, log);
}

void splitSummer(ModelGraph& graph, const std::string& summer, std::uint32_t maxInputs,
                 const std::shared_ptr<Log::Writer>& log)
{
    // With a limit of 1, a part would take one source and give one back, so the loop below would
    // never end.
    if (maxInputs < 2)
        throw std::invalid_argument("a summer split needs room for at least 2 inputs, not " +
                                    std::to_string(maxInputs));
    // Ports count here, not arcs: a summer with 40 ports of which one is fed is still taken apart
    // at a limit of 32.
    if (graph.node(summer).inputs().size() <= maxInputs)
        return;
    // The summer and its arcs move to a graph of their own, where its properties can still be read
    // while the parts are built.
    ModelGraph taken;
    graph.moveNode(summer, taken);
    const GraphNode& original = taken.node(summer);
    const std::string own = original.name();
    std::deque<GraphArcEnd> pending;
    std::vector<GraphArc> outgoing;
    // Arcs are ordered by target, so the sources queue up in the name order of the input ports.
    for (const auto& [target, arc] : taken.arcs()) {
        if (target.nodeName() == own)
            pending.push_back(arc.source());
        else
            outgoing.push_back(arc);
    }
    // Each part takes at least two sources and returns one, so the queue shrinks. With 70 sources
    // and a limit of 32, S/1 leaves 39, S/2 leaves 8 and S/3 leaves 1.
    for (std::size_t n = 1; pending.size() > 1; ++n) {
        GraphNode part(own + "/" + std::to_string(n));
        part.setNodeClass(GraphNode::DeviceAbstraction);
        for (const auto& [key, value] : original.properties())
            part.setProperty(key, value);
        part.addOutputPort({"o_out/0", GraphNodePort::kAudio});
        std::vector<std::pair<GraphArcEnd, std::string>> feeds;
        for (std::uint32_t k = 1; !pending.empty() && part.inputs().size() < maxInputs; ++k) {
            const std::string port = "i_in/" + std::to_string(k);
            part.addInputPort({port, GraphNodePort::kAudio});
            feeds.emplace_back(pending.front(), port);
            pending.pop_front();
        }
        // Set after the copied properties, which may hold the channel count of the whole summer.
        part.setProperty("#PROP/channels", Variant(static_cast<unsigned int>(part.inputs().size())));
        // Added before its arcs are connected, so that no arc names a node the graph lacks.
        graph.addNode(part);
        for (const auto& [source, port] : feeds)
            graph.connect(source, {part.name(), port});
        pending.emplace_back(part.name(), "o_out/0");
    }
    if (pending.empty()) {
        // Nothing reaches the summer: its destinations stay unfed rather
        // than fed from an end that does not exist.
        if (!outgoing.empty())
            Log::message(Log::writerOrNull(log), Log::Warning, "Internal").stream()
                << "Summer " << own << " has no connected input: its " << outgoing.size()
                << " outgoing arcs are dropped";
        return;
    }
    // One source is left: the last part, or the original source if just one input was fed.
    // Changing a copy of the old arc keeps its properties.
    for (GraphArc arc : outgoing) {
        arc.setSource(pending.front());
        graph.updateArc(arc);
    }
}

void consolidateSummers(ModelGraph& graph)
{
    // Each fold removes one node, so this ends. The search starts afresh because a fold can make
    // the enlarged summer the next candidate.
    for (SummerPair pair = findSummerPair(graph, kSummerType); pair.found;
         pair = findSummerPair(graph, kSummerType))
        mergeSummerInto(graph, pair);
}

SummerPair findSummerPair(const ModelGraph& graph, const std::string& typeName)
{
    for (const auto& [name, node] : graph.nodes()) {
        if (typeOf(node, "") != typeName)
            continue;
        GraphArcEnd end = downstreamSummer(graph, node);
        if (!end.nodeName().empty() || !end.port().empty())
            return {true, node.name(), std::move(end)};
    }
    return {};
}

GraphArcEnd downstreamSummer(const ModelGraph& graph, const GraphNode& node)
{
    const std::vector<GraphArcEnd> targets = graph.outputTargets(node);
    // A summer that feeds itself must not be folded, since upstream and target would be the same
    // node.
    if (targets.size() != 1 || targets.front().nodeName() == node.name())
        return {};
    const GraphArcEnd& end = targets.front();
    if (graph.arcs().at(end).isFeedback())
        return {};
    const auto it = graph.nodes().find(end.nodeName());
    if (it == graph.nodes().end() || typeOf(it->second, "") != kSummerType)
        return {};
    return end;
}

void mergeSummerInto(ModelGraph& graph, const SummerPair& pair)
{
    // A copy, because the loop below still reads its ports while the graph changes.
    const GraphNode upstream = graph.node(pair.upstream);
    const std::string a = upstream.name();
    const std::string b = graph.node(pair.target.nodeName()).name();
    const std::size_t oldCount = graph.node(b).inputs().size();
    std::size_t m = oldCount;
    // Frees the port that the first upstream input takes over.
    graph.removeArc(graph.arc(pair.target));
    for (std::size_t i = 0; i < upstream.inputs().size(); ++i) {
        const GraphNodePort& port = upstream.inputs()[i];
        std::string into = pair.target.port();
        // The other inputs get new ports numbered from the old count: folding A into B, both with
        // two inputs, adds A-i_in/2_2 and gives 3 channels.
        if (i > 0) {
            into = a + "-" + port.name() + "_" + std::to_string(m);
            graph.addInputPort(b, {into, port.type()});
            ++m;
        }
        // An unfed port still gets its place in the target, but has no arc to move.
        const auto it = graph.arcs().find(GraphArcEnd(a, port.name()));
        if (it == graph.arcs().end())
            continue;
        // Copied and removed before the target changes, since arcs are stored by their target.
        GraphArc moved = it->second;
        graph.removeArc(moved);
        moved.setTarget({b, into});
        graph.updateArc(moved);
    }
    graph.setNodeProperty(b, "#PROP/channels",
                          Variant(static_cast<unsigned int>(upstream.inputs().empty() ? oldCount : m)));
    graph.removeNode(a);
    if (!graph.checkArcs().empty())
        throw std::invalid_argument("consolidation of summers failed");
}

} // namespace XModel
