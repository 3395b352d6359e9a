#pragma once

// What the design compiler knows of a DSP platform's software: a framework
// that prices graphs and objects and makes bins and items for bin packing.
// The RYN and voice-processing back ends implement these; bin packing and
// the pipeline use them. They sit with the compiler core because bin
// packing, which is part of it, is built against them.

#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/DspCostRecord.h"
#include "Compiler/Core/ResourceSet.h"
#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace XModel {

class IGraphItem;
class IDeviceBin;
class BufferCounter;

// The amounts that add up across graphs, and the peaks (scratch memory)
// that combine by maximum. One set is their sum.
using RequirementsPair = std::pair<ResourceSet, ResourceSet>;

// The configuration of the DSP object standing for one graph node.
using DspObjectCreator = std::function<DspObjectConfig(const GraphNode&, const DspSettings&)>;

// What the maker of a cut's piece knows of the piece's nodes.
enum class CutNodes {
    // Any node may differ from the whole's.
    Any,
    // Every node but the piece's "Source" and "Sink" ends is as it was in
    // the whole's graph when the whole's item was made, but for its
    // "#GRAPH" mark: bin packing's cuts move objects from graph to graph
    // and change only link ends, which they add and extend.
    ObjectsAsWhole,
};

// The requirements of parts of one graph, as graphRequirements prices them
// without buffers: the search for the part of a graph that fits a device
// prices parts of its nodes again and again, and so do the searches of the
// remainders that cuts leave of it. A framework may keep what it priced of
// one part for the next. Belongs to one thread.
class IPartPricing {
public:
    virtual ~IPartPricing() = default;
    // The part's requirements: `nodes` are its nodes as the graph holds
    // them, once each, and `part` builds the part itself, copies of the
    // nodes (its objects carrying their run order in "#ORDER") with the
    // arcs that would move with them, for a framework whose price reads
    // more than the nodes' objects.
    virtual RequirementsPair requirements(const std::vector<const GraphNode*>& nodes,
                                          const std::function<ModelGraph()>& part) = 0;
};

class IDspFramework {
public:
    virtual std::string name() const = 0;
    virtual std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph> graph, DspSettings settings) = 0;
    // The item of a graph cut from the item `whole`: the same as
    // createGraphItem, which a framework may speed up with what it knows of
    // the whole. The cut ends the whole, which is asked for its pieces'
    // items alone: a framework may move what the whole knows of a piece's
    // nodes into the piece's item, and trust what `nodes` tells of them.
    // `buffers`, when given, is the buffer count that packing carries from
    // cut to cut; it counts the piece only when it describes it.
    virtual std::unique_ptr<IGraphItem> createCutItem(std::shared_ptr<ModelGraph> graph, DspSettings settings,
                                                      IGraphItem& whole, CutNodes nodes = CutNodes::Any,
                                                      const BufferCounter* buffers = nullptr)
    {
        (void)nodes;
        (void)buffers;
        return createGraphItem(std::move(graph), settings);
    }
    virtual std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device> device,
                                                        ResourceSet reservation, DspSettings settings) = 0;
    // The bin createDeviceBin makes, made after `earlier`, a bin of this
    // framework's, which the call ends: a framework may take from it what
    // it knew of the objects the device's graph still holds unchanged
    // rather than price them again. `earlier` still answers as it did, but
    // may take longer to test a fit.
    virtual std::unique_ptr<IDeviceBin> createDeviceBinAfter(std::shared_ptr<CompileTarget::Device> device,
                                                             ResourceSet reservation, DspSettings settings,
                                                             IDeviceBin& earlier)
    {
        (void)earlier;
        return createDeviceBin(std::move(device), std::move(reservation), settings);
    }
    virtual RequirementsPair graphRequirements(const ModelGraph& graph, DspSettings settings,
                                               bool buffersIncluded) = 0;
    virtual RequirementsPair frameworkRequirements(DspSettings settings) = 0;
    // A pricing of parts for searches of one graph and its remainders:
    // graphRequirements of each part unless the framework keeps what it
    // priced.
    virtual std::unique_ptr<IPartPricing> partPricing(DspSettings settings);
    // The resource that measures processing load.
    virtual std::string cpuResourceName() const = 0;
    virtual bool validateDevice(const CompileTarget::Device& device, std::string& message) = 0;
    virtual ~IDspFramework() = default;
    virtual bool canCreateObject(const GraphNode& node) = 0;
    virtual DspObjectConfig createObjectConfig(const GraphNode& node, const DspSettings& settings) = 0;
    virtual DspCostRecord frameworkCost(DspSettings settings) = 0;
    virtual DspCostRecord graphCost(const ModelGraph& graph, DspSettings settings, bool buffersIncluded) = 0;
    virtual DspCostRecord objectCost(const DspSettings& settings, const DspObjectConfig& config) = 0;
};

inline std::unique_ptr<IPartPricing> IDspFramework::partPricing(DspSettings settings)
{
    class Repricing : public IPartPricing {
    public:
        Repricing(IDspFramework& framework, DspSettings settings) : framework_(framework), settings_(settings) {}
        RequirementsPair requirements(const std::vector<const GraphNode*>&,
                                      const std::function<ModelGraph()>& part) override
        {
            return framework_.graphRequirements(part(), settings_, false);
        }

    private:
        IDspFramework& framework_;
        DspSettings settings_;
    };
    return std::make_unique<Repricing>(*this, settings);
}

// The results of compare on bins and items: objects of different run-time
// types always give kUnordered.
enum PackingOrder : int { kEqual = 0, kSmaller = 1, kLarger = 2, kUnordered = 3 };

// A DSP device as a bin of bin packing.
class IDeviceBin {
public:
    virtual ~IDeviceBin() = default;
    virtual std::string name() const = 0;
    virtual const std::vector<std::string>& itemNames() const = 0;
    virtual const std::type_info& type() const = 0;
    virtual int compare(const IDeviceBin& other) const = 0;
    // Whether the item fits; the amounts that would remain go to `remaining`
    // when given.
    virtual bool fits(const IGraphItem& item, ResourceSet* remaining = nullptr) const = 0;
    virtual bool add(const IGraphItem& item) = 0;
    // A closed bin refuses every later item.
    virtual void close() = 0;
    virtual std::shared_ptr<CompileTarget::Device> device() const = 0;
    virtual ResourceSet capacity() const = 0;
    virtual ResourceSet available() const = 0;
    // Puts the device's graph in run order and numbers its buffers once
    // packing has placed everything; its failure fails the attempt. Nothing
    // happens when a bin is released without it, so an attempt that failed
    // leaves the device graphs as the failure found them.
    virtual void finish() = 0;
};

// A processing graph as an item of bin packing.
class IGraphItem {
public:
    virtual ~IGraphItem() = default;
    virtual std::string name() const = 0;
    virtual std::shared_ptr<ModelGraph> graph() const = 0;
    virtual const std::type_info& type() const = 0;
    virtual int compare(const IGraphItem& other) const = 0;
    // What the graph needs with its buffers, as the framework's
    // graphRequirements would price it, when the item already knows;
    // otherwise none.
    virtual std::optional<RequirementsPair> knownRequirements() const { return std::nullopt; }
    // Bin packing marks every node of a cut's piece "#GRAPH" with the
    // piece's name. An item that takes the mark here instead has its bin set
    // it on the item's nodes as it takes them, as they are merged in: the
    // graph is then as marked when a bin receives it, and a large graph's
    // remainder, which every cut makes a new item of, is not marked anew at
    // every cut. No fit test may read the mark. True when it is taken;
    // otherwise packing marks the nodes itself.
    virtual bool takeGraphMark(const std::string& mark)
    {
        (void)mark;
        return false;
    }
};

} // namespace XModel
