/*
 * Adds up what the nodes of a graph cost, reusing prices already known for nodes that have not
 * changed. A price is kept under the node's name together with the node it was made for, and is
 * handed out again if the asked node still matches it. priceGraph searches several such stores in
 * turn and hands that search to priceGraphKnowing, which has the framework price the remaining
 * nodes, sums the costs and can record them in a store for the next round.
 */
#include "Compiler/RYN/NodePrices.h"

#include "Compiler/Core/DelayCompensation.h"

namespace XModel {

namespace {

// Position counts: the same ports in another order are a change, because object configurations
// refer to ports by index.
bool samePorts(const std::vector<GraphNodePort>& a, const std::vector<GraphNodePort>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name() != b[i].name() || a[i].type() != b[i].type())
            return false;
    return true;
}

bool sameNode(const GraphNode& a, const GraphNode& b)
{
    return a.name() == b.name() && a.nodeClass() == b.nodeClass() && a.properties() == b.properties() &&
           samePorts(a.inputs(), b.inputs()) && samePorts(a.outputs(), b.outputs());
}

// Equal property maps once the key is left out of both.
bool samePropertiesExcept(const GraphProperties& a, const GraphProperties& b, const std::string& key)
{
    // Walks both maps in step, relying on their shared key order. With the key k, {k, x} and {x}
    // are equal: the first side steps over k and both then stand on x.
    auto x = a.begin();
    auto y = b.begin();
    while (true) {
        if (x != a.end() && x->first == key)
            ++x;
        if (y != b.end() && y->first == key)
            ++y;
        // Tested after the skips, so a key that comes last on one side does not make the lengths
        // differ.
        if (x == a.end() || y == b.end())
            return x == a.end() && y == b.end();
        if (x->first != y->first || !(x->second == y->second))
            return false;
        ++x;
        ++y;
    }
}

} // namespace

// The cost returned was made for the stored value of the key, whatever value the asked node has.
const DspCostRecord* NodePrices::findExcept(const GraphNode& node, const std::string& key) const
{
    const auto it = entries_.find(node.name());
    if (it == entries_.end())
        return nullptr;
    const GraphNode& stored = it->second.node;
    const bool same = stored.name() == node.name() && stored.nodeClass() == node.nodeClass() &&
                      samePropertiesExcept(stored.properties(), node.properties(), key) &&
                      samePorts(stored.inputs(), node.inputs()) && samePorts(stored.outputs(), node.outputs());
    return same ? &it->second.cost : nullptr;
}

const DspCostRecord* NodePrices::find(const GraphNode& node) const
{
    const auto it = entries_.find(node.name());
    return it != entries_.end() && sameNode(it->second.node, node) ? &it->second.cost : nullptr;
}

// A later price for the same name replaces the earlier one, and pointers from an earlier find then
// no longer show the old cost.
void NodePrices::store(const GraphNode& node, const DspCostRecord& cost)
{
    entries_.insert_or_assign(node.name(), Entry{node, cost});
}

DspCostRecord priceGraph(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                         bool buffersIncluded, const std::vector<const NodePrices*>& known, NodePrices* priced)
{
    return priceGraphKnowing(
        graph, framework, settings, buffersIncluded,
        [&known](const GraphNode& node) {
            const DspCostRecord* price = nullptr;
            // The first store with a matching node wins, so the order of the list is the order of
            // preference.
            for (const NodePrices* prices : known)
                if ((price = prices->find(node)) != nullptr)
                    break;
            return price;
        },
        priced);
}

DspCostRecord priceGraphKnowing(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                                bool buffersIncluded, const KnownPrice& known, NodePrices* priced)
{
    DspCostRecord cost;
    for (const auto& [name, node] : graph.nodes()) {
        const DspCostRecord* price = known(node);
        // The cost is copied before store runs, so the store being filled may also be one of those
        // searched.
        const DspCostRecord one =
            price != nullptr ? *price : framework.objectCost(settings, framework.createObjectConfig(node, settings));
        cost += one;
        if (priced != nullptr)
            priced->store(node, one);
    }
    if (buffersIncluded) {
        const std::int32_t buffers = DelayCompensation::checkBufferIds(graph);
        // Set, not added: it replaces the wiring summed from the nodes. Three buffers at block
        // size 64 give 192.
        cost.wiringMemory = static_cast<std::uint64_t>(static_cast<std::int64_t>(buffers * settings.blockSize));
    }
    return cost;
}

} // namespace XModel
