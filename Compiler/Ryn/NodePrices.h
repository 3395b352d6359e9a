#pragma once

// The prices of a graph's objects, kept with the nodes as they were priced.
// A node's price comes from its node alone (the framework builds the object
// from the node and prices the object), so a node unchanged since it was
// priced costs the same: a bin's fit test prices the merged graph reusing
// the prices of the device graph's and the item's nodes, and asks the
// framework only for the nodes that the merge changed.

#include "Compiler/Core/DspFramework.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace XModel {

// The mark bin packing gives every node of a graph it packs, the graph's
// name. No object reads it, so it is no part of a node's price: prices
// are found and moved whatever mark a node has, and a price keeps the
// mark its node was priced with (packing marks the nodes of a large
// graph's remainder anew at every cut, and marking every price anew copied
// the remainder's ever longer name into each).
inline const std::string kGraphMark = "#GRAPH";

class NodePrices {
public:
    // The stored price of the node when it is unchanged but for its graph
    // mark, else null.
    const DspCostRecord* find(const GraphNode& node) const;
    // The stored price of the node when it is unchanged but for the
    // property `key`, which no object may read (and the graph mark), else
    // null.
    const DspCostRecord* findExcept(const GraphNode& node, const std::string& key) const;
    // The same found in `from`, moved from there into these prices and
    // marked as the node is under `key` (unless `key` is the graph mark):
    // what is stored is then the node itself but for its graph mark. Null,
    // and nothing moved, when `from` has no such price.
    const DspCostRecord* moveExcept(NodePrices& from, const GraphNode& node, const std::string& key);
    // Every price of `from`, which is left with none.
    void takeAll(NodePrices& from);
    // What moveExcept gives for a price these prices hold already: the
    // stored price of the node when it is unchanged but for `key`, marked
    // as the node is; else null, and nothing changes.
    const DspCostRecord* remarkExcept(const GraphNode& node, const std::string& key);
    // The stored price of the node's name, for a node that its caller knows
    // unchanged since it was priced but for its graph mark; else null.
    const DspCostRecord* findUnchanged(const GraphNode& node) const;
    // Drops the prices of names that are no node of the graph, every node
    // of which has a price here (as once the graph is priced into these).
    void keepOnly(const ModelGraph& graph);
    std::size_t size() const { return entries_.size(); }
    // Whether the price is this one's price of the node.
    bool holds(const GraphNode& node, const DspCostRecord* price) const;
    void store(const GraphNode& node, const DspCostRecord& cost);
    // The sum of the prices of the nodes `accept` takes, in the fields
    // that add up (every one but scratch memory and version, which are 0
    // and the cap here). The first call with a filter sums every price;
    // from then on the sum follows the prices as they are stored, moved,
    // taken and dropped, so that a graph's remainder, whose prices pass
    // from item to item, is not summed anew at every cut. A sum that
    // reaches the cap in some field is summed afresh at the next call.
    using Accept = bool (*)(const GraphNode&);
    DspCostRecord keptSum(Accept accept);
    // The sum of every price, as pricing a graph of exactly these prices'
    // nodes adds it up (in any order: the sums are capped, scratch memory
    // and version go by maximum). The first call sums every price; from
    // then on the sum follows the prices as keptSum does, scratch memory
    // by a count of each amount, so that the item of a large graph's
    // remainder, which holds a price of each of its nodes, is not summed
    // node by node at every cut.
    DspCostRecord total();
    // The sum of the prices of the nodes the filter accepts.
    template <class Filter>
    DspCostRecord sum(Filter&& accept) const
    {
        DspCostRecord total;
        for (const auto& [name, entry] : entries_)
            if (accept(entry.node))
                total += entry.cost;
        return total;
    }

private:
    struct Entry {
        GraphNode node;
        DspCostRecord cost;
    };
    // Adds the entry's price to the kept sum, or takes it off it.
    void count(const Entry& entry, bool add);

    std::unordered_map<std::string, Entry> entries_;
    Accept kept_ = nullptr;
    DspCostRecord keptTotal_;
    bool keptCapped_ = false;
    // What total() follows once asked: the fields that add up, and how many
    // prices have each scratch amount (capped).
    bool totalFollowed_ = false;
    bool totalCapped_ = false;
    DspCostRecord wholeTotal_;
    std::map<std::uint64_t, std::size_t> scratches_;
};

// The wiring memory of that many buffers of a block each.
std::uint64_t wiringMemory(std::int32_t buffers, DspSettings settings);

// The graph's cost as the framework's graphCost gives it: every node's
// object priced and added in node order, and with buffers the wiring memory
// of the graph's buffers times the block size (std::invalid_argument for an
// arc without a buffer number). Prices of unchanged nodes come from `known`;
// every node's price goes to `priced` when given (a known price that is
// already `priced`'s own is kept as it is).
DspCostRecord priceGraph(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                         bool buffersIncluded, const std::vector<const NodePrices*>& known = {},
                         NodePrices* priced = nullptr);
// The same with the known price of a node, or null, from `known`. With
// `knownArePriced`, every price `known` gives is already `priced`'s own
// price of the node, and none is looked up there again.
using KnownPrice = std::function<const DspCostRecord*(const GraphNode&)>;
DspCostRecord priceGraphKnowing(const ModelGraph& graph, IDspFramework& framework, DspSettings settings,
                                bool buffersIncluded, const KnownPrice& known, NodePrices* priced,
                                bool knownArePriced = false);

} // namespace XModel
