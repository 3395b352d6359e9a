#pragma once

// The DSP frameworks of the RYN software: the ordinary DSPs' (RYN), whose
// devices and graphs become bins and items of bin packing, and the
// voice-processing DSPs' (AEC/VoIP), which are placed by hand and so make
// neither. Both price graphs from the cost of single objects, which the
// platform's framework supplies, and start with empty creator registries,
// which it fills. The registries are only read after construction, so the
// packing threads share one framework without a lock.

#include "Compiler/Core/DspFramework.h"
#include "Compiler/Ryn/DspCreatorRegistry.h"

#include <string>

namespace XModel {

// The requirement pair of a cost: the amounts that add up across graphs,
// and the scratch memory, which combines by maximum.
RequirementsPair requirementsOf(const DspCostRecord& cost);

// Link and I/O ends ("Source", "Sink") may vanish when graphs join on a
// device, and summers may fold into the device's: what they cost is not
// sure to stay.
bool mayMergeAway(const GraphNode& node);

// What the two frameworks share: the registry, the pricing and the device
// check.
class RegistryDspFramework : public IDspFramework {
public:
    std::string name() const override { return "RYN Framework"; }
    RequirementsPair graphRequirements(const ModelGraph& graph, DspSettings settings, bool buffersIncluded) override;
    RequirementsPair frameworkRequirements(DspSettings settings) override;
    // Keeps the price of every node it priced: a node that comes again
    // unchanged but for its run order costs what it cost.
    std::unique_ptr<IPartPricing> partPricing(DspSettings settings) override;
    std::string cpuResourceName() const override { return "Cycles Per Second"; }
    // A "dsp" device declaring the three priced resources; the findings are
    // joined by "; " into the message, which is left alone on success.
    bool validateDevice(const CompileTarget::Device& device, std::string& message) override;
    bool canCreateObject(const GraphNode& node) override;
    DspObjectConfig createObjectConfig(const GraphNode& node, const DspSettings& settings) override;
    // The fixed cost of the framework software on every DSP. Its load scales
    // by the real ratio of the rate to 48 kHz, so 44.1 kHz is not free and
    // 88.2 kHz is not priced as 48 kHz.
    DspCostRecord frameworkCost(DspSettings settings) override;
    // Every node's object, in node order; with buffers, the wiring memory is
    // the graph's buffers times the block size (std::invalid_argument for an
    // arc without a buffer number).
    DspCostRecord graphCost(const ModelGraph& graph, DspSettings settings, bool buffersIncluded) override;

    void registerCreator(const std::string& typeName, DspObjectCreator creator);

protected:
    DspCreatorRegistry& creators() { return creators_; }

private:
    DspCreatorRegistry creators_;
};

class RYNDspFramework : public RegistryDspFramework {
public:
    // Sets the I/O nodes' run orders (sources 0, sinks last), numbers the
    // graph's buffers and prices it; the graph is changed in place and
    // shared by the item.
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph> graph, DspSettings settings) override;
    // As createGraphItem, taking the prices of the nodes the whole's item
    // priced that the cut left as they were but for their "#GRAPH" mark,
    // which no creator reads (a creator reads a node's name, type and
    // "#PROP/" properties). Those prices move out of the whole into the
    // piece, so that no node is copied again. With CutNodes::ObjectsAsWhole
    // a piece that takes all the whole's prices compares only its ends with
    // them: its objects are the whole's as they were priced. A piece that
    // `buffers` describes takes its buffer count from it.
    std::unique_ptr<IGraphItem> createCutItem(std::shared_ptr<ModelGraph> graph, DspSettings settings,
                                              IGraphItem& whole, CutNodes nodes = CutNodes::Any,
                                              const BufferCounter* buffers = nullptr) override;
    // XModelException "cannot accomodate" when the device cannot hold the
    // framework or the reservation.
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device> device,
                                                ResourceSet reservation, DspSettings settings) override;
    // The same, the nodes an earlier bin of this framework's priced and the
    // device graph still holds unchanged priced as it priced them: their
    // prices move from it into the new bin.
    std::unique_ptr<IDeviceBin> createDeviceBinAfter(std::shared_ptr<CompileTarget::Device> device,
                                                     ResourceSet reservation, DspSettings settings,
                                                     IDeviceBin& earlier) override;
};

// Voice-processing DSPs are given their graphs by the compiler, never by
// bin packing: no bins, no items.
class AecVoipDspFramework : public RegistryDspFramework {
public:
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph>, DspSettings) override { return {}; }
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device>, ResourceSet,
                                                DspSettings) override
    {
        return {};
    }
};

} // namespace XModel
