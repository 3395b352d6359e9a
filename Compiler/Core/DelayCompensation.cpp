#include "Compiler/Core/DelayCompensation.h"

#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Core/NameIndex.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace XModel::DelayCompensation {

namespace {

const char* const kDelayCompensationSource = "Compiler/Core/DelayCompensation";

// Property keys, made once: a lookup by a literal builds a key per call.
const std::string kBufferId = "#BUFFER_ID";
const std::string kDelay = "#DELAY";
const std::string kDelayComp = "#DELAYCOMP";
const std::string kFeedbackLoop = "#FEEDBACKLOOP";
const std::string kOrder = "#ORDER";
const std::string kIsArcLink = "#PROP/isArcLink";
const std::string kPropPath = "#PROP/path";
const std::string kSamples = "#PROP/samples";


template <class T>
T typed(const GraphProperties& properties, const std::string& key, T fallback)
{
    auto it = properties.find(key);
    return it == properties.end() ? fallback : it->second.get<T>();
}

std::int32_t delayOf(const GraphArc& arc) { return typed<int>(arc.properties(), kDelay, -1); }

bool marked(const GraphNode& node) { return typed<bool>(node.properties(), kFeedbackLoop, false); }

// The state of one delay calculation: the graphs in the caller's order and
// the path of nodes being worked out, across graph boundaries. No node or
// arc is added or removed while it lives, so it holds them by address.
class DelayContext {
public:
    explicit DelayContext(Graphs graphs) : graphs_(std::move(graphs)) {}

    const GraphNode* findNode(const std::string& name) const
    {
        for (const auto& g : graphs_)
            if (auto it = g->nodes().find(name); it != g->nodes().end())
                return &it->second;
        return nullptr;
    }

    // A node is on the path by its graph and its name: a graph cut twice
    // holds link nodes of the same name as another graph, which are other
    // nodes, not a loop.
    bool onStack(const ModelGraph& graph, const std::string& name) const
    {
        auto it = counts_.find({&graph, name});
        return it != counts_.end() && it->second > 0;
    }
    void push(const ModelGraph& graph, const std::string& name)
    {
        stack_.emplace_back(&graph, &name);
        ++counts_[{&graph, name}];
    }
    void pop()
    {
        --counts_[{stack_.back().first, *stack_.back().second}];
        stack_.pop_back();
    }

    std::string describeLoop() const
    {
        std::string text;
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            const std::string& name = *it->second;
            const GraphNode* node = findNode(name);
            const char* marker = node != nullptr && marked(*node) ? "~f~>" : "--->";
            text += std::string("   ") + marker + " [" + name + "] " + marker + "\n";
        }
        return text;
    }

    // The delay of the signal on the arc, worked out with a stack of our
    // own: a frame per node and per arc on the path.
    std::int32_t arcDelay(ModelGraph& graph, GraphArc& arc);

private:
    using ArcIt = ModelGraph::Arcs::iterator;
    struct Frame {
        ModelGraph* graph = nullptr;
        // A node's frame: its input arcs, the ordinary ones first (pass 0),
        // then those of feedback loops (pass 1).
        const GraphNode* node = nullptr;
        ArcIt first{};
        ArcIt next{};
        ArcIt last{};
        int pass = 0;
        std::int32_t result = 0;
        bool linked = false;
        // An arc's frame.
        GraphArc* arc = nullptr;
        bool loop = false;
    };

    // The graph, in the caller's order, and its node named `linked` whose
    // path list names `node`.
    std::pair<ModelGraph*, const GraphNode*> findLinkedGraph(const std::string& linked, const std::string& node);
    std::optional<std::int32_t> enterNode(ModelGraph& graph, const GraphNode& node);
    std::optional<std::int32_t> enterArc(ModelGraph& graph, GraphArc& arc);
    std::int32_t run(std::size_t base, std::optional<std::int32_t> value);

    Graphs graphs_;
    using Place = std::pair<const ModelGraph*, std::string_view>;
    struct PlaceHash {
        std::size_t operator()(const Place& place) const
        {
            return std::hash<const void*>()(place.first) * 31 + std::hash<std::string_view>()(place.second);
        }
    };
    std::vector<std::pair<const ModelGraph*, const std::string*>> stack_;
    std::unordered_map<Place, int, PlaceHash> counts_;
    std::vector<Frame> frames_;
    // The nodes with a path list by name, each with its graph, in the
    // graphs' order: made at the first link the calculation follows. Names
    // are keys as in a graph's node map (a-01 finds a-1).
    std::map<std::string_view, std::vector<std::pair<ModelGraph*, const GraphNode*>>, NodeNameLess> withPaths_;
    bool pathsIndexed_ = false;
};

std::pair<ModelGraph*, const GraphNode*> DelayContext::findLinkedGraph(const std::string& linked,
                                                                       const std::string& node)
{
    // Only a node with a path list can name the node; they are found by
    // name among every graph's, which each link asked of every graph.
    if (!pathsIndexed_) {
        for (const auto& g : graphs_)
            for (const auto& [name, candidate] : g->nodes())
                if (candidate.properties().count(kPropPath) != 0)
                    withPaths_[candidate.name()].emplace_back(g.get(), &candidate);
        pathsIndexed_ = true;
    }
    const auto found = withPaths_.find(linked);
    if (found != withPaths_.end())
        for (const auto& [graph, candidate] : found->second) {
            const std::vector<std::string> names =
                GraphUtilities::splitLinkPaths(candidate->properties().at(kPropPath).get<std::string>());
            if (std::find(names.begin(), names.end(), node) != names.end())
                return {graph, candidate};
        }
    XModelException e("Unable to locate graph with source for node '" + node + "' (#PROP/path = #GRAPH" + linked +
                      ")");
    e.appendLocation(kDelayCompensationSource, __LINE__);
    throw e;
}

std::optional<std::int32_t> DelayContext::enterNode(ModelGraph& graph, const GraphNode& node)
{
    const std::string& name = node.name();
    if (onStack(graph, name)) {
        if (marked(node))
            return -1;
        push(graph, name);
        XModelException e("Detected feedback loop in graph, but it was not marked as feedback. ");
        e << "Aborting delay calculation.\n"
          << "Nodes in feedback loop: \n"
          << describeLoop();
        e.appendLocation(kDelayCompensationSource, __LINE__);
        throw e;
    }
    push(graph, name);
    Frame frame;
    frame.graph = &graph;
    frame.node = &node;
    const std::string linked = linkedSourceName(node);
    if (!linked.empty()) {
        const auto [other, source] = findLinkedGraph(linked, name);
        frame.linked = true;
        frames_.push_back(frame);
        // One level at most: the far end of a link is a Sink, never a Source.
        return enterNode(*other, *source);
    }
    auto range = graph.inputArcs(name);
    frame.first = frame.next = range.begin();
    frame.last = range.end();
    frames_.push_back(frame);
    return std::nullopt;
}

std::optional<std::int32_t> DelayContext::enterArc(ModelGraph& graph, GraphArc& arc)
{
    const bool loop = arc.isFeedbackLoop();
    if (!loop) {
        const std::int32_t known = delayOf(arc);
        if (known != -1)
            return known;
    }
    const GraphNode& source = graph.sourceNode(arc);
    Frame frame;
    frame.graph = &graph;
    frame.arc = &arc;
    frame.loop = loop;
    frames_.push_back(frame);
    return enterNode(graph, source);
}

// Runs the frames above `base` to the end and returns the value the
// lowest of them gives back.
std::int32_t DelayContext::run(std::size_t base, std::optional<std::int32_t> value)
{
    while (true) {
        Frame& f = frames_.back();
        if (value && f.arc != nullptr) {
            GraphArc& arc = *f.arc;
            std::int32_t r = *value;
            if (!f.loop) {
                if (r != -1)
                    arc.setProperty(kDelay, Variant(r));
            } else {
                if (r == -1) {
                    const GraphNode& source = f.graph->sourceNode(arc);
                    for (const auto& [t, in] : std::as_const(*f.graph).inputArcs(source.name()))
                        if (!in.isFeedbackLoop())
                            r = std::max(r, delayOf(in));
                }
                const std::int32_t m = std::max(r, delayOf(arc));
                if (m != -1)
                    arc.setProperty(kDelay, Variant(m));
            }
            frames_.pop_back();
            if (frames_.size() == base)
                return r;
            value = r;
            continue;
        }
        if (value) {
            f.result = f.linked ? (*value >= 0 ? *value + 1 : -1) : std::max(f.result, *value);
            value.reset();
        }
        // The next input arc of this pass, if any.
        GraphArc* next = nullptr;
        while (!f.linked && next == nullptr) {
            if (f.next == f.last) {
                if (f.pass == 1)
                    break;
                f.pass = 1;
                f.next = f.first;
                continue;
            }
            GraphArc& candidate = f.next->second;
            ++f.next;
            if (candidate.isFeedbackLoop() == (f.pass == 1))
                next = &candidate;
        }
        if (next != nullptr) {
            ModelGraph& graph = *f.graph;
            value = enterArc(graph, *next);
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

std::int32_t DelayContext::arcDelay(ModelGraph& graph, GraphArc& arc)
{
    const std::size_t depth = frames_.size();
    const std::optional<std::int32_t> now = enterArc(graph, arc);
    if (now && frames_.size() == depth)
        return *now;
    return run(depth, now);
}

void shiftRunOrders(ModelGraph& graph, std::int64_t from)
{
    for (const auto& [name, node] : graph.nodes()) {
        const long long order = typed<long long>(node.properties(), kOrder, -1);
        if (order < from)
            continue;
        if (order + 1 < 0)
            throw std::invalid_argument("run order is negative");
        graph.setNodeProperty(name, kOrder, Variant(order + 1));
    }
}

void insertDelay(ModelGraph& graph, GraphArc arc, std::int32_t hops, std::int32_t samplesPerHop)
{
    arc.removeProperty(kBufferId);
    GraphNode delay = makeDelayNode(arc);
    const GraphNode& target = graph.targetNode(arc);
    const long long order = typed<long long>(target.properties(), kOrder, -1);
    if (order == -1)
        throw std::invalid_argument("graph has invalid run order");
    delay.setProperty(kOrder, Variant(order));
    shiftRunOrders(graph, order);
    delay.setProperty(kSamples, Variant(static_cast<unsigned int>(hops) * static_cast<unsigned int>(samplesPerHop)));
    graph.addNode(delay);
    GraphArc input = arc;
    input.setTarget({delay.name(), "i_in"});
    GraphArc output = arc;
    output.setSource({delay.name(), "o_out"});
    output.setProperty(kDelay, Variant(delayOf(arc) + hops));
    graph.removeArc(arc);
    graph.updateArc(input);
    graph.updateArc(output);
}

} // namespace

std::string linkedSourceName(const GraphNode& node)
{
    if (!typed<bool>(node.properties(), kIsArcLink, false))
        return {};
    if (typed<std::string>(node.properties(), GraphUtilities::kTypeProperty, "") != "Source")
        return {};
    const std::string path = typed<std::string>(node.properties(), kPropPath, "");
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
    node.setProperty(GraphUtilities::kTypeProperty, Variant("DelayCompDA"));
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
            g->setNodeProperty(arc.source().nodeName(), kFeedbackLoop, Variant(true));
            g->setNodeProperty(arc.target().nodeName(), kFeedbackLoop, Variant(true));
        }
    }
    DelayContext context(graphs);
    for (const auto& g : graphs) {
        for (const auto& [name, node] : g->nodes()) {
            if (!node.outputs().empty() && !marked(node))
                continue;
            context.push(*g, node.name());
            for (auto& [target, arc] : g->inputArcs(node.name()))
                context.arcDelay(*g, arc);
            context.pop();
        }
    }
    for (const auto& g : graphs)
        g->forEachNode([](const GraphNode&) { return true; },
                       [](GraphNode& node) { node.removeProperty(kFeedbackLoop); });
}

std::int32_t computeCompensation(const Graphs& graphs)
{
    for (const auto& g : graphs) {
        for (const auto& [name, node] : g->nodes())
            for (auto& [target, arc] : g->inputArcs(node.name()))
                arc.removeProperty(kDelayComp);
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
                    e.appendLocation(kDelayCompensationSource, __LINE__);
                    throw e;
                }
                out = delayOf(arc);
                first = &arc;
            }
            if (out == -1)
                continue;
            for (auto& [target, arc] : g->inputArcs(node.name())) {
                if (arc.isFeedbackLoop())
                    continue;
                const std::int32_t diff = out - delayOf(arc);
                if (diff < 0) {
                    XModelException e("Output delay is smaller than input delay. ");
                    e << "Node '" << node.name() << "'";
                    e.appendLocation(kDelayCompensationSource, __LINE__);
                    throw e;
                }
                if (diff > 0)
                    arc.setProperty(kDelayComp, Variant(diff));
            }
        }
    }
    // The sinks of the whole design line up with the latest one.
    std::vector<GraphArc*> sinks;
    for (const auto& g : graphs)
        for (const auto& [name, node] : g->nodes()) {
            if (!node.outputs().empty() || typed<bool>(node.properties(), kIsArcLink, false))
                continue;
            for (auto& [target, arc] : g->inputArcs(node.name()))
                if (!arc.isFeedbackLoop())
                    sinks.push_back(&arc);
        }
    std::int32_t latency = 0;
    for (const GraphArc* arc : sinks)
        latency = std::max(latency, delayOf(*arc));
    for (GraphArc* arc : sinks) {
        const std::int32_t diff = latency - delayOf(*arc);
        if (diff > 0)
            arc->setProperty(kDelayComp, Variant(diff));
    }
    return latency;
}

bool insertDelays(ModelGraph& graph, std::int32_t samplesPerHop)
{
    std::vector<GraphArc> delayed;
    for (const auto& [target, arc] : graph.arcs())
        if (typed<int>(arc.properties(), kDelayComp, 0) > 0)
            delayed.push_back(arc);
    for (const GraphArc& arc : delayed)
        insertDelay(graph, arc, typed<int>(arc.properties(), kDelayComp, 0), samplesPerHop);
    return !delayed.empty();
}

namespace {

// The numbering of allocateBuffers over the graph as it stands: a walk of
// the nodes in run order that gives each output end a number when it is
// written, the lowest free one, and frees it when its last reader is done.
// It holds the graph's nodes, arcs and names by address: the graph must
// not change while it lives.
class BufferNumbering {
public:
    explicit BufferNumbering(const ModelGraph& graph)
        : graph_(graph), indexOf_(graph.nodes().size()), inputsOf_(graph.nodes().size())
    {
        readNodes();
        readArcs();
    }

    // Hands each arc's number to `number` (the arc, its number); `numbered`,
    // when given, counts the arcs that get one. Returns how many numbers
    // were handed out.
    template <class Number>
    std::uint32_t run(Number&& number, std::size_t* numbered)
    {
        for (const auto& [order, index] : runList_) {
            const GraphNode* node = nodes_[index];
            // A node with outputs that nobody reads has run for nothing: its
            // reads free no number.
            const bool frees = numberOutputs(index) || node->outputs().empty();
            const auto [first, last] = inputArcsOf(*node);
            if (numbered != nullptr)
                countNumbered(*node, first, last, *numbered);
            // The node's input arcs, by port name.
            for (const GraphNodePort& port : node->inputs()) {
                const auto arc = std::find_if(
                    first, last, [&port](const auto& entry) { return entry.first->target().port() == port.name(); });
                if (arc == last)
                    continue;
                const auto [buffer, fresh] = bufferRead(*arc);
                number(*arc->first, buffer);
                if (!fresh && frees)
                    release(buffer);
            }
        }
        return static_cast<std::uint32_t>(uses_.size());
    }

private:
    // An arc and the slot of the output end it leaves.
    using ArcEntry = std::pair<const GraphArc*, std::size_t>;
    using ArcIterator = std::vector<ArcEntry>::const_iterator;
    // Ends that are no node's output, by the names held in the graph.
    using End = std::pair<std::string_view, std::string_view>;
    struct EndHash {
        std::size_t operator()(const End& end) const
        {
            return std::hash<std::string_view>()(end.first) * 31 + std::hash<std::string_view>()(end.second);
        }
    };

    static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
    static constexpr std::uint32_t kNeverFreed = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::int32_t kNone = -1;

    // The nodes by run order; a stable sort keeps nodes of one order in
    // node order. Each node has a slot per output port, and a port named as
    // an earlier one of the node shares that one's slot, as the two ends
    // are one.
    void readNodes()
    {
        const std::size_t count = graph_.nodes().size();
        runList_.reserve(count);
        nodes_.reserve(count);
        firstSlot_.reserve(count + 1);
        for (const auto& [name, node] : graph_.nodes()) {
            const long long order = typed<long long>(node.properties(), kOrder, -1);
            if (order == -1)
                throw std::invalid_argument("Run order must be fully set before allocating buffers");
            runList_.emplace_back(order, nodes_.size());
            indexOf_.emplace(node.name(), nodes_.size());
            nodes_.push_back(&node);
            firstSlot_.push_back(slots_);
            slots_ += node.outputs().size();
        }
        std::stable_sort(runList_.begin(), runList_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // How many arcs leave each output end, and each node's input arcs (the
    // run of the arc map whose target is the node's name, as inputArcs
    // finds it) with the slots they read, in one walk of the arcs: a search
    // of the arc map per node compared long names over and over.
    void readArcs()
    {
        fanOut_.assign(slots_, 0);
        arcs_.reserve(graph_.arcs().size());
        for (auto it = graph_.arcs().begin(); it != graph_.arcs().end();) {
            const std::string& target = it->first.nodeName();
            const std::size_t begin = arcs_.size();
            for (; it != graph_.arcs().end() && it->first.nodeName() == target; ++it) {
                const GraphArcEnd& source = it->second.source();
                const std::size_t* producer = indexOf_.find(source.nodeName());
                const std::size_t slot = producer == nullptr ? kNoSlot : slotOf(*producer, source.port());
                if (slot != kNoSlot)
                    ++fanOut_[slot];
                arcs_.emplace_back(&it->second, slot);
            }
            inputsOf_.emplace(target, std::make_pair(begin, arcs_.size()));
        }
        bufferOf_.assign(slots_, kNone);
    }

    // The slot of the output end an arc leaves, none for an end that is no
    // node's output port.
    std::size_t slotOf(std::size_t index, const std::string& port) const
    {
        const std::vector<GraphNodePort>& outputs = nodes_[index]->outputs();
        for (std::size_t j = 0; j < outputs.size(); ++j)
            if (outputs[j].name() == port)
                return firstSlot_[index] + j;
        return kNoSlot;
    }

    // Gives each output end of the node that some arc reads a number, unless
    // it has one; whether any is read.
    bool numberOutputs(std::size_t index)
    {
        bool someOutputUsed = false;
        for (const GraphNodePort& port : nodes_[index]->outputs()) {
            const std::size_t slot = slotOf(index, port.name());
            if (fanOut_[slot] == 0)
                continue;
            someOutputUsed = true;
            if (bufferOf_[slot] == kNone)
                bufferOf_[slot] = takeBuffer(fanOut_[slot]);
        }
        return someOutputUsed;
    }

    // The lowest free number, else a new one, for an end with `reads` readers.
    std::int32_t takeBuffer(std::uint32_t reads)
    {
        std::int32_t buffer;
        if (!free_.empty()) {
            buffer = free_.top();
            free_.pop();
        } else {
            buffer = static_cast<std::int32_t>(uses_.size());
            uses_.push_back(0);
        }
        uses_[static_cast<std::size_t>(buffer)] = reads;
        return buffer;
    }

    // The node's input arcs, as read by readArcs.
    std::pair<ArcIterator, ArcIterator> inputArcsOf(const GraphNode& node) const
    {
        const auto* found = inputsOf_.find(node.name());
        if (found == nullptr)
            return {arcs_.end(), arcs_.end()};
        return {arcs_.begin() + static_cast<std::ptrdiff_t>(found->first),
                arcs_.begin() + static_cast<std::ptrdiff_t>(found->second)};
    }

    // Counts the node's input arcs that enter one of its input ports: those
    // the walk numbers.
    static void countNumbered(const GraphNode& node, ArcIterator first, ArcIterator last, std::size_t& numbered)
    {
        for (auto entry = first; entry != last; ++entry)
            if (std::any_of(node.inputs().begin(), node.inputs().end(), [&entry](const GraphNodePort& port) {
                    return port.name() == entry->first->target().port();
                }))
                ++numbered;
    }

    // The number an arc reads: its output end's; for an end not numbered
    // yet (no node's output, or read before it is written), a number of its
    // own that is never freed, and then `fresh`.
    std::pair<std::int32_t, bool> bufferRead(const ArcEntry& arc)
    {
        std::int32_t* known = nullptr;
        if (arc.second != kNoSlot) {
            known = &bufferOf_[arc.second];
        } else {
            const GraphArcEnd& source = arc.first->source();
            known = &strayBufferOf_.try_emplace(End(source.nodeName(), source.port()), kNone).first->second;
        }
        if (*known != kNone)
            return {*known, false};
        *known = static_cast<std::int32_t>(uses_.size());
        uses_.push_back(kNeverFreed);
        return {*known, true};
    }

    // One read of the number done: the last frees it.
    void release(std::int32_t buffer)
    {
        const auto place = static_cast<std::size_t>(buffer);
        if (place >= uses_.size() || uses_[place] == 0)
            throw std::invalid_argument("buffer not allocated");
        if (uses_[place] != kNeverFreed && --uses_[place] == 0)
            free_.push(buffer);
    }

    const ModelGraph& graph_;
    // (run order, node index), by run order.
    std::vector<std::pair<long long, std::size_t>> runList_;
    std::vector<const GraphNode*> nodes_;
    std::vector<std::size_t> firstSlot_;
    NameIndex<std::size_t> indexOf_;
    std::size_t slots_ = 0;
    // Per slot: the arcs that read it, and its number (kNone until written).
    std::vector<std::uint32_t> fanOut_;
    std::vector<std::int32_t> bufferOf_;
    // The arcs grouped by the node they enter, and each node's run of them.
    std::vector<ArcEntry> arcs_;
    NameIndex<std::pair<std::size_t, std::size_t>> inputsOf_;
    // The numbers of ends that are no node's output, each its own.
    std::unordered_map<End, std::int32_t, EndHash> strayBufferOf_;
    // Per number handed out: the reads left, kNeverFreed for one never freed.
    std::vector<std::uint32_t> uses_;
    // The free numbers, lowest first, so that one is found without a scan. A
    // number is freed once, when its last read is done, and leaves the heap
    // when it is handed out again: a heap holds each once, as a set would,
    // without a node to allocate per number freed.
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> free_;
};

template <class Number>
std::uint32_t numberBuffers(const ModelGraph& graph, Number&& number, std::size_t* numbered)
{
    BufferNumbering numbering(graph);
    return numbering.run(number, numbered);
}

} // namespace

std::uint32_t allocateBuffers(ModelGraph& graph)
{
    graph.forEachArc([](GraphArc& arc) { arc.removeProperty(kBufferId); });
    // The arcs numbered are this graph's, which is the caller's to change:
    // the numbering reads them through the graph's const view.
    return numberBuffers(
        graph,
        [](const GraphArc& arc, std::int32_t buffer) {
            const_cast<GraphArc&>(arc).setProperty(kBufferId, Variant(buffer));
        },
        nullptr);
}

std::optional<std::int32_t> countBuffers(const ModelGraph& graph)
{
    std::size_t numbered = 0;
    const std::uint32_t count = numberBuffers(graph, [](const GraphArc&, std::int32_t) {}, &numbered);
    // Every number handed out is some arc's, so with every arc numbered the
    // count is the largest number plus 1.
    if (numbered != graph.arcs().size())
        return std::nullopt;
    return static_cast<std::int32_t>(count);
}

std::int32_t checkBufferIds(const ModelGraph& graph)
{
    std::int32_t largest = -1;
    for (const auto& [target, arc] : graph.arcs()) {
        const std::int32_t id = typed<int>(arc.properties(), kBufferId, std::numeric_limits<std::int32_t>::min());
        if (id == std::numeric_limits<std::int32_t>::min())
            throw std::invalid_argument("Arc found with missing buffer ID - " + arc.text());
        largest = std::max(largest, id);
    }
    return largest + 1;
}

} // namespace XModel::DelayCompensation
