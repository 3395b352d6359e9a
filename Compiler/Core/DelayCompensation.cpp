#include "Compiler/Core/DelayCompensation.h"

#include "Compiler/Core/GraphUtilities.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace XModel::DelayCompensation {

namespace {

const char* const kSource = "Compiler/Core/DelayCompensation";

template <class T>
T typed(const GraphProperties& properties, const char* key, T fallback)
{
    auto it = properties.find(key);
    return it == properties.end() ? fallback : it->second.get<T>();
}

std::int32_t delayOf(const GraphArc& arc) { return typed<int>(arc.properties(), "#DELAY", -1); }

bool marked(const GraphNode& node) { return typed<bool>(node.properties(), "#FEEDBACKLOOP", false); }

// The state of one delay calculation: the graphs in the caller's order and
// the path of nodes being worked out, across graph boundaries.
class DelayContext {
public:
    explicit DelayContext(Graphs graphs) : graphs_(std::move(graphs)) {}

    const Graphs& graphs() const { return graphs_; }

    const GraphNode* findNode(const std::string& name) const
    {
        for (const auto& g : graphs_)
            if (auto it = g->nodes().find(name); it != g->nodes().end())
                return &it->second;
        return nullptr;
    }

    bool onStack(const std::string& name) const
    {
        auto it = counts_.find(name);
        return it != counts_.end() && it->second > 0;
    }
    void push(const std::string& name)
    {
        stack_.push_back(name);
        ++counts_[name];
    }
    void pop()
    {
        --counts_[stack_.back()];
        stack_.pop_back();
    }

    std::string describeLoop() const
    {
        std::string text;
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            const GraphNode* node = findNode(*it);
            const char* marker = node != nullptr && marked(*node) ? "~f~>" : "--->";
            text += std::string("   ") + marker + " [" + *it + "] " + marker + "\n";
        }
        return text;
    }

    // The delay of the signal on the arc, worked out with a stack of our
    // own: a frame per node and per arc on the path.
    std::int32_t arcDelay(ModelGraph& graph, const GraphArcEnd& target);

private:
    struct Frame {
        bool isNode;
        ModelGraph* graph;
        std::string node;
        std::vector<GraphArcEnd> inputs;
        std::size_t next = 0;
        std::int32_t result = 0;
        bool linked = false;
        GraphArcEnd arc;
        bool loop = false;
    };

    std::optional<std::int32_t> enterNode(ModelGraph& graph, const std::string& node);
    std::optional<std::int32_t> enterArc(ModelGraph& graph, const GraphArcEnd& target);
    std::int32_t run(std::size_t base, std::optional<std::int32_t> value);

    Graphs graphs_;
    std::vector<std::string> stack_;
    std::unordered_map<std::string, int> counts_;
    std::vector<Frame> frames_;
};

ModelGraph& findLinkedGraph(const Graphs& graphs, const std::string& linked, const std::string& node)
{
    for (const auto& g : graphs) {
        auto it = g->nodes().find(linked);
        if (it == g->nodes().end())
            continue;
        auto path = it->second.properties().find("#PROP/path");
        const std::string list = path == it->second.properties().end() ? "" : path->second.get<std::string>();
        const std::vector<std::string> names = GraphUtilities::splitLinkPaths(list);
        if (std::find(names.begin(), names.end(), node) != names.end())
            return *g;
    }
    XModelException e("Unable to locate graph with source for node '" + node + "' (#PROP/path = #GRAPH" + linked +
                      ")");
    e.appendLocation(kSource, __LINE__);
    throw e;
}

std::optional<std::int32_t> DelayContext::enterNode(ModelGraph& graph, const std::string& name)
{
    if (onStack(name)) {
        if (marked(graph.node(name)))
            return -1;
        push(name);
        XModelException e("Detected feedback loop in graph, but it was not marked as feedback. ");
        e << "Aborting delay calculation.\n"
          << "Nodes in feedback loop: \n"
          << describeLoop();
        e.appendLocation(kSource, __LINE__);
        throw e;
    }
    const GraphNode& node = graph.node(name);
    push(name);
    Frame frame{true, &graph, name, {}, 0, 0, false, {}, false};
    const std::string linked = linkedSourceName(node);
    if (!linked.empty()) {
        ModelGraph& other = findLinkedGraph(graphs_, linked, name);
        frame.linked = true;
        frames_.push_back(std::move(frame));
        return enterNode(other, other.node(linked).name());
    }
    std::vector<GraphArcEnd> loops;
    for (const auto& [target, arc] : graph.inputArcs(node.name()))
        (arc.isFeedbackLoop() ? loops : frame.inputs).push_back(target);
    frame.inputs.insert(frame.inputs.end(), loops.begin(), loops.end());
    frames_.push_back(std::move(frame));
    return std::nullopt;
}

std::optional<std::int32_t> DelayContext::enterArc(ModelGraph& graph, const GraphArcEnd& target)
{
    GraphArc& arc = graph.arc(target);
    const bool loop = arc.isFeedbackLoop();
    if (!loop) {
        const std::int32_t known = delayOf(arc);
        if (known != -1)
            return known;
    }
    const std::string source = graph.sourceNode(arc).name();
    frames_.push_back(Frame{false, &graph, {}, {}, 0, 0, false, target, loop});
    return enterNode(graph, source);
}

// Runs the frames above `base` to the end and returns the value the
// lowest of them gives back.
std::int32_t DelayContext::run(std::size_t base, std::optional<std::int32_t> value)
{
    while (true) {
        Frame& f = frames_.back();
        if (value) {
            const std::int32_t v = *value;
            value.reset();
            if (!f.isNode) {
                GraphArc& arc = f.graph->arc(f.arc);
                std::int32_t r = v;
                if (!f.loop) {
                    if (r != -1)
                        arc.setProperty("#DELAY", Variant(r));
                } else {
                    if (r == -1) {
                        const GraphNode& source = f.graph->sourceNode(arc);
                        for (const auto& [t, in] : f.graph->inputArcs(source.name()))
                            if (!in.isFeedbackLoop())
                                r = std::max(r, delayOf(in));
                    }
                    const std::int32_t m = std::max(r, delayOf(arc));
                    if (m != -1)
                        arc.setProperty("#DELAY", Variant(m));
                }
                frames_.pop_back();
                if (frames_.size() == base)
                    return r;
                value = r;
                continue;
            }
            if (f.linked) {
                f.result = v >= 0 ? v + 1 : -1;
                f.next = f.inputs.size();
            } else {
                f.result = std::max(f.result, v);
                ++f.next;
            }
        }
        if (f.next < f.inputs.size()) {
            ModelGraph& graph = *f.graph;
            const GraphArcEnd target = f.inputs[f.next];
            value = enterArc(graph, target);
            continue;
        }
        pop();
        const std::int32_t result = f.result;
        frames_.pop_back();
        if (frames_.size() == base)
            return result;
        value = result;
    }
}

std::int32_t DelayContext::arcDelay(ModelGraph& graph, const GraphArcEnd& target)
{
    const std::size_t depth = frames_.size();
    const std::optional<std::int32_t> now = enterArc(graph, target);
    if (now && frames_.size() == depth)
        return *now;
    return run(depth, now);
}

void setCompensation(ModelGraph& graph, const GraphArcEnd& target, std::int32_t hops)
{
    graph.setArcProperty(target, "#DELAYCOMP", Variant(hops));
}

void shiftRunOrders(ModelGraph& graph, std::int64_t from)
{
    for (const auto& [name, node] : graph.nodes()) {
        const long long order = typed<long long>(node.properties(), "#ORDER", -1);
        if (order < from)
            continue;
        if (order + 1 < 0)
            throw std::invalid_argument("run order is negative");
        graph.setNodeProperty(name, "#ORDER", Variant(order + 1));
    }
}

void insertDelay(ModelGraph& graph, GraphArc arc, std::int32_t hops, std::int32_t samplesPerHop)
{
    arc.removeProperty("#BUFFER_ID");
    GraphNode delay = makeDelayNode(arc);
    const GraphNode& target = graph.targetNode(arc);
    const long long order = typed<long long>(target.properties(), "#ORDER", -1);
    if (order == -1)
        throw std::invalid_argument("graph has invalid run order");
    delay.setProperty("#ORDER", Variant(order));
    shiftRunOrders(graph, order);
    delay.setProperty("#PROP/samples", Variant(static_cast<unsigned int>(hops) * static_cast<unsigned int>(samplesPerHop)));
    graph.addNode(delay);
    GraphArc input = arc;
    input.setTarget({delay.name(), "i_in"});
    GraphArc output = arc;
    output.setSource({delay.name(), "o_out"});
    output.setProperty("#DELAY", Variant(delayOf(arc) + hops));
    graph.removeArc(arc);
    graph.updateArc(input);
    graph.updateArc(output);
}

} // namespace

std::string linkedSourceName(const GraphNode& node)
{
    if (!typed<bool>(node.properties(), "#PROP/isArcLink", false))
        return {};
    if (typed<std::string>(node.properties(), "#TYPE", "") != "Source")
        return {};
    const std::string path = typed<std::string>(node.properties(), "#PROP/path", "");
    return path.size() < 6 ? std::string() : path.substr(6);
}

std::string stripNameCharacters(const std::string& text)
{
    static const std::string removed = "#/:->_ *";
    std::string out;
    for (char c : text)
        if (removed.find(c) == std::string::npos)
            out += c;
    return out;
}

GraphNode makeDelayNode(const GraphArc& arc)
{
    GraphNode node("/#Delay-" + stripNameCharacters(arc.text()));
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setProperty("#TYPE", Variant("DelayCompDA"));
    node.addInputPort({"i_in", GraphNodePort::kAudio});
    node.addOutputPort({"o_out", GraphNodePort::kAudio});
    return node;
}

void computeArcDelays(const Graphs& graphs)
{
    for (const auto& g : graphs) {
        std::vector<GraphArc> loops;
        for (const auto& [target, arc] : g->arcs())
            if (arc.isFeedbackLoop())
                loops.push_back(arc);
        for (const GraphArc& arc : loops) {
            g->setNodeProperty(arc.source().nodeName(), "#FEEDBACKLOOP", Variant(true));
            g->setNodeProperty(arc.target().nodeName(), "#FEEDBACKLOOP", Variant(true));
        }
    }
    DelayContext context(graphs);
    for (const auto& g : graphs) {
        for (const auto& [name, node] : g->nodes()) {
            if (!node.outputs().empty() && !marked(node))
                continue;
            std::vector<GraphArcEnd> inputs;
            for (const auto& [target, arc] : g->inputArcs(node.name()))
                inputs.push_back(target);
            context.push(node.name());
            for (const GraphArcEnd& target : inputs)
                context.arcDelay(*g, target);
            context.pop();
        }
    }
    for (const auto& g : graphs)
        for (const auto& [name, node] : g->nodes())
            g->removeNodeProperty(name, "#FEEDBACKLOOP");
}

std::int32_t computeCompensation(const Graphs& graphs)
{
    for (const auto& g : graphs) {
        for (const auto& [name, node] : g->nodes()) {
            std::vector<GraphArcEnd> inputs;
            for (const auto& [target, arc] : g->inputArcs(node.name()))
                inputs.push_back(target);
            for (const GraphArcEnd& target : inputs)
                g->removeArcProperty(target, "#DELAYCOMP");
        }
        for (const auto& [name, node] : g->nodes()) {
            std::int32_t out = -1;
            const GraphArc* first = nullptr;
            for (const GraphArcEnd& target : g->outputArcEnds(node.name())) {
                const GraphArc& arc = g->arcs().at(target);
                if (arc.isFeedbackLoop() || delayOf(arc) == -1)
                    continue;
                if (out != -1 && out != delayOf(arc)) {
                    XModelException e("Output delays are inconsistent. ");
                    e << "Node '" << node.name() << "'\n"
                      << "arc1: " << first->text() << "\narc2: " << arc.text();
                    e.appendLocation(kSource, __LINE__);
                    throw e;
                }
                out = delayOf(arc);
                first = &arc;
            }
            if (out == -1)
                continue;
            std::vector<std::pair<GraphArcEnd, std::int32_t>> compensations;
            for (const auto& [target, arc] : g->inputArcs(node.name())) {
                if (arc.isFeedbackLoop())
                    continue;
                const std::int32_t diff = out - delayOf(arc);
                if (diff < 0) {
                    XModelException e("Output delay is smaller than input delay. ");
                    e << "Node '" << node.name() << "'";
                    e.appendLocation(kSource, __LINE__);
                    throw e;
                }
                if (diff > 0)
                    setCompensation(*g, target, diff);
            }
        }
    }
    // The sinks of the whole design line up with the latest one.
    std::vector<std::pair<ModelGraph*, GraphArcEnd>> sinks;
    for (const auto& g : graphs)
        for (const auto& [name, node] : g->nodes()) {
            if (!node.outputs().empty() || typed<bool>(node.properties(), "#PROP/isArcLink", false))
                continue;
            for (const auto& [target, arc] : g->inputArcs(node.name()))
                if (!arc.isFeedbackLoop())
                    sinks.emplace_back(g.get(), target);
        }
    std::int32_t latency = 0;
    for (const auto& [g, target] : sinks)
        latency = std::max(latency, delayOf(g->arcs().at(target)));
    for (const auto& [g, target] : sinks) {
        const std::int32_t diff = latency - delayOf(g->arc(target));
        if (diff > 0)
            setCompensation(*g, target, diff);
    }
    return latency;
}

bool insertDelays(ModelGraph& graph, std::int32_t samplesPerHop)
{
    std::vector<GraphArc> delayed;
    for (const auto& [target, arc] : graph.arcs())
        if (typed<int>(arc.properties(), "#DELAYCOMP", 0) > 0)
            delayed.push_back(arc);
    for (const GraphArc& arc : delayed)
        insertDelay(graph, arc, typed<int>(arc.properties(), "#DELAYCOMP", 0), samplesPerHop);
    return !delayed.empty();
}

std::uint32_t allocateBuffers(ModelGraph& graph)
{
    std::map<GraphArcEnd, std::uint32_t> fanOut;
    std::vector<GraphArcEnd> all;
    for (const auto& [target, arc] : graph.arcs()) {
        ++fanOut[arc.source()];
        all.push_back(target);
    }
    for (const GraphArcEnd& target : all)
        graph.removeArcProperty(target, "#BUFFER_ID");
    std::multimap<long long, const GraphNode*> runList;
    for (const auto& [name, node] : graph.nodes()) {
        const long long order = typed<long long>(node.properties(), "#ORDER", -1);
        if (order == -1)
            throw std::invalid_argument("Run order must be fully set before allocating buffers");
        runList.emplace(order, &node);
    }
    constexpr std::uint32_t kNeverFreed = std::numeric_limits<std::uint32_t>::max();
    std::map<GraphArcEnd, std::int32_t> bufferOf;
    std::vector<std::uint32_t> uses;
    // The lowest free numbers, so that a free one is found without a scan.
    std::set<std::int32_t> free;
    for (const auto& [order, node] : runList) {
        const bool hasOutputs = !node->outputs().empty();
        bool someOutputUsed = false;
        for (const GraphNodePort& port : node->outputs()) {
            const GraphArcEnd end(node->name(), port.name());
            auto count = fanOut.find(end);
            if (count == fanOut.end() || count->second == 0)
                continue;
            someOutputUsed = true;
            if (bufferOf.count(end) != 0)
                continue;
            std::int32_t buffer;
            if (!free.empty()) {
                buffer = *free.begin();
                free.erase(free.begin());
            } else {
                buffer = static_cast<std::int32_t>(uses.size());
                uses.push_back(0);
            }
            uses[static_cast<std::size_t>(buffer)] = count->second;
            bufferOf[end] = buffer;
        }
        for (const GraphNodePort& port : node->inputs()) {
            const GraphArcEnd end(node->name(), port.name());
            auto arc = graph.arcs().find(end);
            if (arc == graph.arcs().end())
                continue;
            const GraphArcEnd src = arc->second.source();
            bool fresh = false;
            std::int32_t buffer;
            if (auto it = bufferOf.find(src); it != bufferOf.end()) {
                buffer = it->second;
            } else {
                buffer = static_cast<std::int32_t>(uses.size());
                uses.push_back(kNeverFreed);
                bufferOf[src] = buffer;
                fresh = true;
            }
            graph.setArcProperty(end, "#BUFFER_ID", Variant(buffer));
            if (fresh || (hasOutputs && !someOutputUsed))
                continue;
            const auto index = static_cast<std::size_t>(buffer);
            if (index >= uses.size() || uses[index] == 0)
                throw std::invalid_argument("buffer not allocated");
            if (uses[index] != kNeverFreed && --uses[index] == 0)
                free.insert(buffer);
        }
    }
    return static_cast<std::uint32_t>(uses.size());
}

std::int32_t checkBufferIds(const ModelGraph& graph)
{
    std::int32_t largest = -1;
    for (const auto& [target, arc] : graph.arcs()) {
        const std::int32_t id = typed<int>(arc.properties(), "#BUFFER_ID", std::numeric_limits<std::int32_t>::min());
        if (id == std::numeric_limits<std::int32_t>::min())
            throw std::invalid_argument("Arc found with missing buffer ID - " + arc.text());
        largest = std::max(largest, id);
    }
    return largest + 1;
}

} // namespace XModel::DelayCompensation
