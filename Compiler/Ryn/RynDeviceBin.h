#pragma once

// A DSP device as a bin and a processing graph as an item of bin packing.
// A bin keeps the amounts still free on its device; adding an item merges
// the item's graph into the device's graph, joining the arc links whose two
// ends meet there. Bins and items belong to one packing call on one thread.

#include "Compiler/Core/DspFramework.h"
#include "Compiler/Ryn/NodePrices.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class DeviceBin : public IDeviceBin {
public:
    explicit DeviceBin(std::shared_ptr<CompileTarget::Device> device);
    std::string name() const override { return device_->name; }
    const std::vector<std::string>& itemNames() const override { return itemNames_; }
    std::shared_ptr<CompileTarget::Device> device() const override { return device_; }
    ResourceSet capacity() const override { return device_->capacity(); }

protected:
    std::shared_ptr<CompileTarget::Device> device_;
    std::vector<std::string> itemNames_;
};

// The "Source" and "Sink" ends of a graph with what each needs: the nodes
// that a merge with another graph may join away.
struct GraphEnds {
    struct End {
        std::string name;
        bool source = false;
        std::string path;   // "#PROP/path"
        std::string target; // a Source's path without its "#GRAPH" prefix
        ResourceSet need;
        // Whether the end may go by what its own graph holds alone: a
        // Source of a path that another Source of the graph reads too, or
        // that names a node of the graph; a Sink that a Source of the graph
        // names. Set for an item's ends (CompilerRynGraphItem).
        bool goesWithin = false;
    };
    std::vector<End> ends;
    std::map<std::string, int> sourcePaths; // Sources per path
    std::set<std::string> targets;          // the nodes Sources name

    static GraphEnds of(const ModelGraph& graph, const NodePrices& prices);
    // The same from the graph's "Source" and "Sink" nodes, in node order.
    static GraphEnds ofEnds(const std::vector<const GraphNode*>& ends, const NodePrices& prices);
};

class GraphItem : public IGraphItem {
public:
    explicit GraphItem(std::shared_ptr<ModelGraph> graph) : graph_(std::move(graph)) {}
    std::string name() const override { return graph_->name; }
    std::shared_ptr<ModelGraph> graph() const override { return graph_; }

protected:
    std::shared_ptr<ModelGraph> graph_;
};

class CompilerRynGraphItem : public GraphItem {
public:
    // `prices`: the prices of the graph's nodes, for the fit tests; the
    // share of the objects other than link and I/O ends and summers is what
    // the graph needs wherever it goes. `ends`, when given, are the graph's
    // "Source" and "Sink" nodes in node order, as the maker found them.
    CompilerRynGraphItem(std::shared_ptr<ModelGraph> graph, const DspCostRecord& cost, NodePrices prices = {},
                         const std::vector<const GraphNode*>* ends = nullptr);
    const std::type_info& type() const override { return typeid(*this); }
    // By device inputs, outputs, load, internal memory, external memory; when
    // these disagree the first that differs decides.
    int compare(const IGraphItem& other) const override;
    const DspCostRecord& cost() const { return cost_; }
    std::optional<RequirementsPair> knownRequirements() const override;
    const ResourceSet& leastNeed() const { return leastNeed_; }
    const NodePrices& prices() const { return prices_; }
    // The prices for the items of the pieces of a cut of this item, which
    // may move them out of it: a cut item's own prices and needs stay as
    // they were made, and the cut ends it.
    NodePrices& movablePrices() { return prices_; }
    const GraphEnds& ends() const { return ends_; }
    // Taken always: the bin that takes the item marks its nodes.
    bool takeGraphMark(const std::string& mark) override;
    // The mark the bin that takes the item sets on its nodes, if any.
    const std::optional<Variant>& graphMark() const { return graphMark_; }

private:
    DspCostRecord cost_;
    NodePrices prices_;
    ResourceSet leastNeed_;
    GraphEnds ends_;
    std::optional<Variant> graphMark_;
};

class CompilerRynDeviceBin : public DeviceBin {
public:
    // Takes the framework's and the reservation's share and the device
    // graph's requirement off the capacity. XModelException "Device <name>
    // cannot accomodate framework requirements" (or "resource reservation")
    // with the deficits when one of the first two does not fit. The device
    // graph's nodes that `known` holds unchanged take their prices from it.
    CompilerRynDeviceBin(std::shared_ptr<CompileTarget::Device> device, IDspFramework& framework,
                         ResourceSet reservation, DspSettings settings, NodePrices known = {});

    const std::type_info& type() const override { return typeid(*this); }
    int compare(const IDeviceBin& other) const override;
    // Ignores the closed flag and changes nothing; `remaining` gets what
    // would remain, also when the item does not fit.
    bool fits(const IGraphItem& item, ResourceSet* remaining = nullptr) const override;
    bool add(const IGraphItem& item) override;
    // Marks the device's graph "#LARGE" "YES"; every later add is refused.
    void close() override;
    ResourceSet available() const override { return available_; }
    // Sources first and sinks last in run order, then buffer numbers.
    // std::invalid_argument "this graph is not DAG!" for a cycle, and the
    // buffer allocation's failures.
    void finish() override;

    bool closed() const { return closed_; }
    // The prices of the device graph's nodes, which the bin gives up for a
    // bin made after it: its later fit tests price the device graph anew.
    NodePrices releasePrices() { return std::move(prices_); }

private:
    // The merged graph and what would remain with the item added; the
    // merged graph's node prices go to `prices` when given. With `marked`
    // the item's nodes come into the merge with the mark it took.
    bool fitTest(const CompilerRynGraphItem& item, ResourceSet& remaining, ModelGraph& merged,
                 NodePrices* prices, bool marked = false) const;
    // Whether the item cannot fit whatever the merge saves: the bin's free
    // amounts, with back what the device graph's buffers, summers and the
    // ends that may join the item's take, do not cover what the item's
    // objects and the ends that cannot join need.
    bool surelyRefuses(const CompilerRynGraphItem& item) const;
    void noteDeviceGraph();
    void noteAvailable();

    IDspFramework* framework_;
    ResourceSet available_;
    // The names of available_'s amounts, each after its length, and the
    // amounts in the same order: packing sorts the bins before every
    // placement, and bins of the same names compare amount by amount.
    std::string availableNames_;
    std::vector<double> availableAmounts_;
    ResourceSet reservation_;
    DspSettings settings_;
    bool closed_ = false;
    // available_ plus the device graph's summers and buffers.
    ResourceSet looseAvailable_;
    // looseAvailable_ plus every end of the device graph.
    ResourceSet loosestAvailable_;
    GraphEnds ends_;
    // The device graph's node prices.
    NodePrices prices_;
};

// The merge steps of the fit test, on a graph that holds both sides: link
// "Source" ends reading the same path become one node, then every "Source"
// whose path names a node of the graph is replaced by that node's feed,
// and a "Sink" left feeding nothing goes too.
void mergeLinkSources(ModelGraph& graph);
void resolveLinks(ModelGraph& graph);

} // namespace XModel
