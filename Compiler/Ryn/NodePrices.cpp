/*
 * Keeps a price per node name and adds up the cost of a graph, asking the framework only for nodes
 * without a known price. priceGraph wraps its list of price tables in a lookup and hands it to
 * priceGraphKnowing, which prices node by node and stores the results. Two running sums, one over
 * every entry and one over the entries a filter takes, are kept in step by count, which has to see
 * an entry before it is changed or removed and again once it is in place. A sum that reaches the
 * cap is no longer followed and is rebuilt from the entries when next asked for.
 */
#include "Compiler/Ryn/NodePrices.h"

#include "Compiler/Core/DelayCompensation.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

namespace XModel {

namespace {

// Ports are compared position by position, so the same ports in another order count as a change.
bool samePorts(const std::vector<GraphNodePort>& a, const std::vector<GraphNodePort>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name() != b[i].name() || a[i].type() != b[i].type())
            return false;
    return true;
}

// Equal property maps once the key and the graph mark are left out of
// both.
bool samePropertiesExcept(const GraphProperties& a, const GraphProperties& b, const std::string& key)
{
    // The maps are walked side by side, each passing over its own skipped names, so a skipped name
    // may be in one map and not in the other. With the key "#ORDER", {#ORDER, #TYPE} equals
    // {#TYPE} when the types agree. This relies on both maps listing their names in the same
    // order.
    const auto skipped = [&key](const std::string& name) { return name == key || name == kGraphMark; };
    auto x = a.begin();
    auto y = b.begin();
    while (true) {
        while (x != a.end() && skipped(x->first))
            ++x;
        while (y != b.end() && skipped(y->first))
            ++y;
        // Both must run out together; a property left over on either side is a difference.
        if (x == a.end() || y == b.end())
            return x == a.end() && y == b.end();
        if (x->first != y->first || !(x->second == y->second))
            return false;
        ++x;
        ++y;
    }
}

bool sameNodeExcept(const GraphNode& stored, const GraphNode& node, const std::string& key)
{
    return stored.name() == node.name() && stored.nodeClass() == node.nodeClass() &&
           samePropertiesExcept(stored.properties(), node.properties(), key) && samePorts(stored.inputs(), node.inputs()) &&
           samePorts(stored.outputs(), node.outputs());
}

// Passing the graph mark as the key leaves out nothing beyond it, since it is skipped anyway.
bool sameNode(const GraphNode& a, const GraphNode& b) { return sameNodeExcept(a, b, kGraphMark); }

// The stored node marked under `key` as the node is; the graph mark is no
// part of a price and is left as it was priced.
void markAs(GraphNode& stored, const GraphNode& node, const std::string& key)
{
    if (key == kGraphMark)
        return;
    if (const auto mark = node.properties().find(key); mark != node.properties().end())
        stored.setProperty(key, mark->second);
    else
        stored.removeProperty(key);
}

// The fields that add up, taken off: exact while no sum has reached the
// cap.
void subtract(DspCostRecord& total, const DspCostRecord& b)
{
    total.cycles -= b.cycles;
    total.parameterMemory -= b.parameterMemory;
    total.coefficientMemory -= b.coefficientMemory;
    total.stateMemory -= b.stateMemory;
    total.meterMemory -= b.meterMemory;
    total.externalMemory -= b.externalMemory;
    total.wiringMemory -= b.wiringMemory;
    total.inputs -= b.inputs;
    total.outputs -= b.outputs;
}

// Once a capped sum reaches the cap, the excess is lost and subtracting no longer undoes adding:
// kCap - 2 plus 5 is held at kCap, and taking kCap - 2 off again would leave 2 instead of 5. A sum
// that lands exactly on the cap is treated the same, as the two can't be told apart.
bool reachesCap(const DspCostRecord& c)
{
    for (const std::uint64_t amount : {c.cycles, c.parameterMemory, c.coefficientMemory, c.stateMemory, c.meterMemory,
                                       c.externalMemory, c.wiringMemory, c.inputs, c.outputs})
        if (amount >= DspCostRecord::kCap)
            return true;
    return false;
}

// Only the fields that add up.
DspCostRecord addingPart(DspCostRecord c)
{
    c.scratchMemory = 0;
    c.version = DspCostRecord::kCap;
    return c;
}

} // namespace

void NodePrices::count(const Entry& entry, bool add)
{
    if (totalFollowed_ && !totalCapped_) {
        // Scratch memory goes by maximum, which can't be subtracted, so the amounts are counted
        // instead. With 5, 9 and 9 stored, dropping one 9 leaves the maximum at 9, and dropping
        // the other brings it down to 5.
        const std::uint64_t scratch = std::min(entry.cost.scratchMemory, DspCostRecord::kCap);
        if (add) {
            wholeTotal_ += addingPart(entry.cost);
            totalCapped_ = reachesCap(wholeTotal_);
            ++scratches_[scratch];
        } else {
            subtract(wholeTotal_, entry.cost);
            const auto it = scratches_.find(scratch);
            // Amounts with no price left must go, because total takes the last key as the maximum.
            if (--it->second == 0)
                scratches_.erase(it);
        }
    }
    // The filter reads the entry's node, so an entry must be taken off while its node is still the
    // one that was added.
    if (kept_ == nullptr || keptCapped_ || !kept_(entry.node))
        return;
    if (!add) {
        subtract(keptTotal_, entry.cost);
        return;
    }
    keptTotal_ += addingPart(entry.cost);
    keptCapped_ = reachesCap(keptTotal_);
}

DspCostRecord NodePrices::total()
{
    // Sums afresh on the first call, and on each call for as long as the sum stays at the cap;
    // otherwise the followed sum is used.
    if (!totalFollowed_ || totalCapped_) {
        const DspCostRecord all = sum([](const GraphNode&) { return true; });
        totalFollowed_ = true;
        wholeTotal_ = addingPart(all);
        totalCapped_ = reachesCap(wholeTotal_);
        scratches_.clear();
        // The amounts are left uncounted here, since count ignores this sum until a later call
        // finds it below the cap.
        if (totalCapped_)
            return all;
        for (const auto& [name, entry] : entries_)
            ++scratches_[std::min(entry.cost.scratchMemory, DspCostRecord::kCap)];
    }
    DspCostRecord all = wholeTotal_;
    all.scratchMemory = scratches_.empty() ? 0 : scratches_.rbegin()->first;
    return all;
}

DspCostRecord NodePrices::keptSum(Accept accept)
{
    // One filter is followed at a time, told apart by its function pointer: asking with another
    // one drops the old sum and goes through every entry again.
    if (kept_ != accept || keptCapped_) {
        kept_ = accept;
        DspCostRecord total = sum(accept);
        keptTotal_ = addingPart(total);
        keptCapped_ = reachesCap(keptTotal_);
    }
    return keptTotal_;
}

const DspCostRecord* NodePrices::findExcept(const GraphNode& node, const std::string& key) const
{
    const auto it = entries_.find(node.name());
    return it != entries_.end() && sameNodeExcept(it->second.node, node, key) ? &it->second.cost : nullptr;
}

const DspCostRecord* NodePrices::moveExcept(NodePrices& from, const GraphNode& node, const std::string& key)
{
    const auto it = from.entries_.find(node.name());
    if (it == from.entries_.end() || !sameNodeExcept(it->second.node, node, key))
        return nullptr;
    from.count(it->second, false);
    // Extracting hands over the map node itself, so neither the graph node nor its name is copied
    // and a pointer to the price stays good. The entry was taken off the sums of `from` just
    // before, while still there to be read.
    auto moved = from.entries_.extract(it);
    markAs(moved.mapped().node, node, key);
    auto placed = entries_.insert(std::move(moved));
    // When the name is already held here, insert gives the extracted entry back; the old price is
    // taken off the sums and overwritten, so the moved one wins.
    if (!placed.inserted) {
        count(placed.position->second, false);
        placed.position->second = std::move(placed.node.mapped());
    }
    count(placed.position->second, true);
    return &placed.position->second.cost;
}

void NodePrices::takeAll(NodePrices& from)
{
    // Replaces whatever was held here, sums and filter included. `from` keeps its filter with sums
    // of nothing, so both sides go on being followed without a new pass over the entries.
    entries_ = std::move(from.entries_);
    from.entries_.clear();
    kept_ = from.kept_;
    keptTotal_ = from.keptTotal_;
    keptCapped_ = from.keptCapped_;
    from.keptTotal_ = DspCostRecord{};
    from.keptCapped_ = false;
    totalFollowed_ = from.totalFollowed_;
    totalCapped_ = from.totalCapped_;
    wholeTotal_ = from.wholeTotal_;
    scratches_ = std::move(from.scratches_);
    from.wholeTotal_ = addingPart(DspCostRecord{});
    from.totalCapped_ = false;
    from.scratches_.clear();
}

const DspCostRecord* NodePrices::remarkExcept(const GraphNode& node, const std::string& key)
{
    const auto it = entries_.find(node.name());
    if (it == entries_.end() || !sameNodeExcept(it->second.node, node, key))
        return nullptr;
    // The graph mark is no part of a price, and a remark under it changes
    // nothing the kept sum's filter could read.
    if (key == kGraphMark)
        return &it->second.cost;
    // The filter may read this key, so the entry is taken off under its old mark and added under
    // its new one.
    count(it->second, false);
    markAs(it->second.node, node, key);
    count(it->second, true);
    return &it->second.cost;
}

const DspCostRecord* NodePrices::findUnchanged(const GraphNode& node) const
{
    // Looks up by name alone and spares the comparison; for a changed node this would return its
    // old price.
    const auto it = entries_.find(node.name());
    return it != entries_.end() ? &it->second.cost : nullptr;
}

void NodePrices::keepOnly(const ModelGraph& graph)
{
    // With a price for every node, as many prices as nodes are the nodes'
    // alone.
    if (entries_.size() == graph.nodes().size())
        return;
    // The views point into the graph's own node names, which stay put during this call.
    std::unordered_set<std::string_view> names;
    names.reserve(graph.nodes().size());
    for (const auto& [name, node] : graph.nodes())
        names.insert(node.name());
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (names.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Taken off the sums before erasing, as the entry is gone afterwards.
        count(it->second, false);
        it = entries_.erase(it);
    }
}

bool NodePrices::holds(const GraphNode& node, const DspCostRecord* price) const
{
    const auto it = entries_.find(node.name());
    // Compares addresses, not amounts: an equal price held in another table is not this one's, and
    // null never matches.
    return it != entries_.end() && &it->second.cost == price;
}

const DspCostRecord* NodePrices::find(const GraphNode& node) const
{
    const auto it = entries_.find(node.name());
    return it != entries_.end() && sameNode(it->second.node, node) ? &it->second.cost : nullptr;
}

void NodePrices::store(const GraphNode& node, const DspCostRecord& cost)
{
    const auto [it, inserted] = entries_.try_emplace(node.name(), Entry{node, cost});
    if (!inserted) {
        // The old entry leaves the sums before it is overwritten, since the filter may take the
        // old node and not the new one. The price is replaced in place, so a pointer handed out
        // earlier now shows the new amounts.
        count(it->second, false);
        it->second = Entry{node, cost};
    }
    count(it->second, true);
}

std::uint64_t wiringMemory(std::int32_t buffers, DspSettings settings)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(buffers * settings.blockSize));
}

DspCostRecord priceGraph(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                         bool buffersIncluded, const std::vector<const NodePrices*>& known, NodePrices* priced)
{
    return priceGraphKnowing(
        graph, framework, settings, buffersIncluded,
        [&known](const GraphNode& node) {
            const DspCostRecord* price = nullptr;
            // The first table that holds the node unchanged gives the price; null sends the node
            // to the framework.
            for (const NodePrices* prices : known)
                if ((price = prices->find(node)) != nullptr)
                    break;
            return price;
        },
        priced);
}

DspCostRecord priceGraphKnowing(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                                bool buffersIncluded, const KnownPrice& known, NodePrices* priced,
                                bool knownArePriced)
{
    DspCostRecord cost;
    for (const auto& [name, node] : graph.nodes()) {
        const DspCostRecord* price = known(node);
        // Copied, so the amount does not depend on the table that the pointer leads into.
        const DspCostRecord one =
            price != nullptr ? *price : framework.objectCost(settings, framework.createObjectConfig(node, settings));
        cost += one;
        // A price that `priced` already holds is not stored again, which would copy the node for
        // nothing. With knownArePriced even that lookup by name is skipped.
        if (priced != nullptr && !(knownArePriced && price != nullptr) && !priced->holds(node, price))
            priced->store(node, one);
    }
    if (buffersIncluded) {
        // Replaces the wiring memory added up from the nodes instead of adding to it. The buffer
        // check runs after the loop, so if it throws, `priced` already has the nodes' prices.
        cost.wiringMemory = wiringMemory(DelayCompensation::checkBufferIds(graph), settings);
    }
    return cost;
}

} // namespace XModel
