/*
 * Turns each distinct output port into a slot whose lifetime is a range of run positions, and sums
 * those ranges in alive_, so that a cut changes only the slots it reaches. build and cutInPlace
 * share one path: addNode registers nodes and slots, refresh rereads a node's arcs and lists the
 * slots they affect, and recount turns a slot's arcs into a lifetime that setUse books. Ids index
 * nodes_ and slots_, which only grow until clear, so an id stays valid after its node has left.
 * When a step fails, the counter is cleared rather than left half updated.
 */
#include "Compiler/Core/BufferCounter.h"

#include "Compiler/Core/GraphUtilities.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace XModel {

namespace {

const std::string kOrder = "#ORDER";
// Taken off an object's run position when it leaves the graph, so that the
// buffers alive there never count again.
constexpr std::int64_t kGone = std::int64_t{1} << 40;

} // namespace

void BufferCounter::clear()
{
    graph_ = nullptr;
    nodes_.clear();
    slots_.clear();
    ids_.clear();
    ends_.clear();
    objects_ = presentObjects_ = numbered_ = neverFreed_ = 0;
    alive_ = RangeMaxTree();
}

// Gives -1 for a name that is not in the graph at present. cutInPlace erases moved names, so a
// name that comes back gets a new id while the old id stays with the absent node.
int BufferCounter::idOf(const std::string& name) const
{
    const auto it = ids_.find(name);
    return it == ids_.end() ? -1 : it->second;
}

int BufferCounter::slotOf(const Node& node, const std::string& port) const
{
    for (const int slot : node.outputs)
        if (slots_[static_cast<std::size_t>(slot)].port == port)
            return slot;
    return -1;
}

// Compares places on one line: sources at -1, objects at their positions, sinks at objects_. With
// 3 objects a sink stands at 3, behind the last object at 2. The comparison is strict, so a node
// that reads its own output is not an early reader.
bool BufferCounter::before(const Node& reader, const Node& producer) const
{
    const auto place = [this](const Node& node) -> long long {
        switch (node.kind) {
        case Kind::Source:
            return -1;
        case Kind::Sink:
            return static_cast<long long>(objects_);
        case Kind::Object:
            break;
        }
        return static_cast<long long>(node.position);
    };
    return place(reader) < place(producer);
}

bool BufferCounter::addNode(const GraphNode& node, long long order)
{
    const std::string& type = GraphUtilities::nodeType(node);
    Node added;
    added.node = &node;
    added.kind = type == "Source" ? Kind::Source : type == "Sink" ? Kind::Sink : Kind::Object;
    // The ends run before and after every object only while they read and
    // feed nothing on the other side; objects need a run order of their own
    // between the ends'.
    if ((added.kind == Kind::Source && !node.inputs().empty()) || (added.kind == Kind::Sink && !node.outputs().empty()))
        return false;
    // A missing run order arrives from build as -1 and is refused here along with 0. The order of
    // an end is not looked at, since its kind alone places it.
    if (added.kind == Kind::Object && (order <= 0 || order == std::numeric_limits<long long>::max()))
        return false;
    added.present = true;
    const int id = static_cast<int>(nodes_.size());
    if (!ids_.emplace(node.name(), id).second)
        return false;
    for (const GraphNodePort& port : node.outputs()) {
        // A repeated port name adds no second slot, because arcs name their source by port: ports
        // a, b, a give two slots.
        if (slotOf(added, port.name()) != -1)
            continue;
        Slot slot;
        slot.producer = id;
        slot.port = port.name();
        slot.present = true;
        added.outputs.push_back(static_cast<int>(slots_.size()));
        slots_.push_back(std::move(slot));
    }
    if (added.kind != Kind::Object)
        ends_.emplace(node.name(), &node);
    nodes_.push_back(std::move(added));
    return true;
}

std::vector<const GraphNode*> BufferCounter::ends() const
{
    std::vector<const GraphNode*> found;
    found.reserve(ends_.size());
    for (const auto& [name, node] : ends_)
        found.push_back(node);
    return found;
}

// The counter keeps the addresses of the graph and its nodes and sees no later change unless
// cutInPlace reports it, so any other change calls for a new build.
void BufferCounter::build(const ModelGraph& graph)
{
    clear();
    try {
        std::vector<std::pair<long long, int>> runList;
        for (const auto& [name, node] : graph.nodes()) {
            const auto it = node.properties().find(kOrder);
            const long long order = it == node.properties().end() ? -1 : it->second.get<long long>();
            if (!addNode(node, order)) {
                clear();
                return;
            }
            if (nodes_.back().kind == Kind::Object)
                runList.emplace_back(order, static_cast<int>(nodes_.size()) - 1);
        }
        if (runList.empty()) {
            clear();
            return;
        }
        // In run order; objects of one order in node order, as the buffer
        // numbering takes them.
        std::stable_sort(runList.begin(), runList.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Positions are dense whatever the orders are: orders 5, 5 and 9 give positions 0, 1 and
        // 2.
        for (std::size_t i = 0; i < runList.size(); ++i)
            nodes_[static_cast<std::size_t>(runList[i].second)].position = i;
        objects_ = presentObjects_ = runList.size();
        alive_ = RangeMaxTree(objects_);
        graph_ = &graph;
        std::vector<int> dirty;
        // An arc can lead to any node, so all ids and slots must exist before the first refresh.
        // All nodes must be refreshed before the first recount, which reads the frees flag of
        // other nodes.
        for (std::size_t id = 0; id < nodes_.size(); ++id)
            if (!refresh(static_cast<int>(id), dirty)) {
                clear();
                return;
            }
        for (std::size_t slot = 0; slot < slots_.size(); ++slot)
            if (!recount(static_cast<int>(slot))) {
                clear();
                return;
            }
    } catch (const std::exception&) {
        // What the counter cannot read, countBuffers reads and refuses.
        clear();
    }
}

// Old and new input slots both go into dirty, since a slot that lost this reader changes as much
// as one that gained it, and a change of frees alters when the inputs are released.
bool BufferCounter::refresh(int id, std::vector<int>& dirty)
{
    Node& node = nodes_[static_cast<std::size_t>(id)];
    const GraphNode& own = *node.node;
    bool someOutputRead = false;
    for (const GraphArcEnd& target : graph_->outputArcEnds(own.name())) {
        const auto arc = graph_->arcs().find(target);
        if (arc == graph_->arcs().end() || slotOf(node, arc->second.source().port()) == -1)
            return false;
        someOutputRead = true;
    }
    // One arc out of any output is enough. A node whose declared outputs all go unread releases
    // none of its inputs.
    node.frees = own.outputs().empty() || someOutputRead;
    dirty.insert(dirty.end(), node.inputs.begin(), node.inputs.end());
    node.inputs.clear();
    std::size_t numbered = 0;
    for (const auto& [target, arc] : graph_->inputArcs(own.name())) {
        const GraphArcEnd& source = arc.source();
        const int producer = idOf(source.nodeName());
        const int slot = producer == -1 ? -1 : slotOf(nodes_[static_cast<std::size_t>(producer)], source.port());
        if (slot == -1)
            return false;
        node.inputs.push_back(slot);
        // An arc into a port the reader does not declare stays among the inputs but is not
        // counted, so numbered_ falls short of the graph's arcs and count gives nothing.
        if (std::any_of(own.inputs().begin(), own.inputs().end(),
                        [&target = target](const GraphNodePort& port) { return port.name() == target.port(); }))
            ++numbered;
    }
    numbered_ = numbered_ - node.numbered + numbered;
    node.numbered = numbered;
    dirty.insert(dirty.end(), node.inputs.begin(), node.inputs.end());
    dirty.insert(dirty.end(), node.outputs.begin(), node.outputs.end());
    return true;
}

// The former use is undone with its stored range before the new one is written. Going from 0-4 to
// 0-2 takes one off positions 0 to 4 and puts one back on 0 to 2, which leaves 3 and 4 one lower.
void BufferCounter::setUse(Slot& slot, Use use, std::size_t first, std::size_t last)
{
    if (slot.use == Use::Interval)
        alive_.add(slot.first, slot.last, -1);
    else if (slot.use == Use::NeverFreed)
        --neverFreed_;
    slot.use = use;
    slot.first = first;
    slot.last = last;
    if (use == Use::Interval)
        alive_.add(first, last, 1);
    else if (use == Use::NeverFreed)
        ++neverFreed_;
}

bool BufferCounter::recount(int id)
{
    Slot& slot = slots_[static_cast<std::size_t>(id)];
    // A former reader can still list the slot of a moved node as dirty. That producer's node
    // pointer is null by then, so the slot must be passed over.
    if (!slot.present)
        return true;
    const Node& producer = nodes_[static_cast<std::size_t>(slot.producer)];
    // The numbering gives the output a number when its producer runs, and
    // frees it at the read that takes its count of arcs to 0; a read before
    // the producer runs gives it a number of its own that is never freed.
    std::size_t fed = 0;
    std::size_t reads = 0;
    bool early = false;
    std::size_t lastRead = 0;
    // cutInPlace takes the nodes to refresh from this list when the producer moves out.
    slot.readers.clear();
    for (const GraphArcEnd& target : graph_->outputArcEnds(producer.node->name())) {
        const auto arc = graph_->arcs().find(target);
        if (arc == graph_->arcs().end())
            return false;
        if (arc->second.source().port() != slot.port)
            continue;
        ++fed;
        const int readerId = idOf(target.nodeName());
        if (readerId == -1)
            continue;
        const Node& reader = nodes_[static_cast<std::size_t>(readerId)];
        const auto ports = static_cast<std::size_t>(
            std::count_if(reader.node->inputs().begin(), reader.node->inputs().end(),
                          [&target](const GraphNodePort& port) { return port.name() == target.port(); }));
        if (ports == 0)
            continue;
        slot.readers.push_back(readerId);
        if (before(reader, producer)) {
            early = true;
        } else if (reader.frees) {
            reads += ports;
            // A sink has no run position, so its read is placed at the last one.
            lastRead = std::max(lastRead, reader.kind == Kind::Sink ? objects_ - 1 : reader.position);
        }
    }
    // One early reader decides for the whole slot, which then adds 1 to neverFreed_ however many
    // early reads there are and holds no range in alive_.
    if (early) {
        setUse(slot, Use::NeverFreed, 0, 0);
        return true;
    }
    if (fed == 0) {
        setUse(slot, Use::None, 0, 0);
        return true;
    }
    // More reads than arcs would free a number twice.
    if (reads > fed)
        return false;
    // With a producer at 1 and three arcs read at 2, 4 and 5, the range is 1 to 5. If the reader
    // at 5 does not free, reads is 2 against 3 fed, and the buffer lasts to the final position.
    const std::size_t first = producer.kind == Kind::Source ? 0 : producer.position;
    setUse(slot, Use::Interval, first, reads == fed ? std::max(first, lastRead) : objects_ - 1);
    return true;
}

// Expects the cut to be done already, so moved nodes are unhooked from the counter's own slots
// without following their node pointers. Refreshing waits until all moved names are erased and all
// added ends registered, because it looks neighbours up by name.
void BufferCounter::cutInPlace(const ModelGraph& graph, const std::vector<std::string>& moved,
                               const std::vector<std::string>& added)
{
    if (!describes(graph))
        return;
    try {
        std::vector<int> touched;
        std::vector<int> dirty;
        for (const std::string& name : moved) {
            const int id = idOf(name);
            if (id == -1) {
                clear();
                return;
            }
            Node& node = nodes_[static_cast<std::size_t>(id)];
            for (const int out : node.outputs) {
                Slot& slot = slots_[static_cast<std::size_t>(out)];
                touched.insert(touched.end(), slot.readers.begin(), slot.readers.end());
                setUse(slot, Use::None, 0, 0);
                slot.present = false;
            }
            for (const int in : node.inputs) {
                // The producer may have lost its last reader, which turns its frees flag off and
                // prolongs the life of its own inputs.
                touched.push_back(slots_[static_cast<std::size_t>(in)].producer);
                dirty.push_back(in);
            }
            numbered_ -= node.numbered;
            node.numbered = 0;
            node.present = false;
            node.node = nullptr;
            if (node.kind == Kind::Object) {
                // The position itself stays, so the ranges of other slots need no renumbering.
                alive_.add(node.position, node.position, -kGone);
                --presentObjects_;
            }
            ids_.erase(name);
            ends_.erase(name);
        }
        for (const std::string& name : added) {
            const auto it = graph.nodes().find(name);
            // An order of 0 makes addNode refuse anything but an end, as a new object would have
            // no run position.
            if (it == graph.nodes().end() || !addNode(it->second, 0) || nodes_.back().kind == Kind::Object) {
                clear();
                return;
            }
            const int id = static_cast<int>(nodes_.size()) - 1;
            touched.push_back(id);
            for (const GraphArcEnd& target : graph.outputArcEnds(name))
                touched.push_back(idOf(target.nodeName()));
            for (const auto& [target, arc] : graph.inputArcs(name))
                touched.push_back(idOf(arc.source().nodeName()));
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        // A node touched through one moved neighbour may itself have moved in the same cut, and -1
        // stands for a name without a node.
        for (const int id : touched)
            if (id != -1 && nodes_[static_cast<std::size_t>(id)].present && !refresh(id, dirty)) {
                clear();
                return;
            }
        std::sort(dirty.begin(), dirty.end());
        dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
        for (const int slot : dirty)
            if (!recount(slot)) {
                clear();
                return;
            }
    } catch (const std::exception&) {
        clear();
    }
}

std::optional<std::int32_t> BufferCounter::count(const ModelGraph& graph) const
{
    // With no object present every position is lowered by kGone, and the maximum would mean
    // nothing.
    if (!describes(graph) || presentObjects_ == 0 || numbered_ != graph.arcs().size())
        return std::nullopt;
    // Numbers that are never freed add to the peak: a largest value of 3 with 2 never freed gives
    // 5.
    return static_cast<std::int32_t>(alive_.largest() + static_cast<std::int64_t>(neverFreed_));
}

} // namespace XModel
