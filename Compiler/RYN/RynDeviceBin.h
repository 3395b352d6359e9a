#pragma once

// A DSP device as a bin and a processing graph as an item of bin packing.
// A bin keeps the amounts still free on its device; adding an item merges
// the item's graph into the device's graph, joining the arc links whose two
// ends meet there. Bins and items belong to one packing call on one thread.

#include "Compiler/Core/DspFramework.h"

#include <memory>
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
    // `objects`: the cost of the graph's objects other than its link and
    // I/O ends, without wiring; what the graph needs wherever it goes.
    CompilerRynGraphItem(std::shared_ptr<ModelGraph> graph, const DspCostRecord& cost,
                         const DspCostRecord& objects = {});
    const std::type_info& type() const override { return typeid(*this); }
    // By device inputs, outputs, load, internal memory, external memory; when
    // these disagree the first that differs decides.
    int compare(const IGraphItem& other) const override;
    const DspCostRecord& cost() const { return cost_; }
    const ResourceSet& leastNeed() const { return leastNeed_; }

private:
    DspCostRecord cost_;
    ResourceSet leastNeed_;
};

class CompilerRynDeviceBin : public DeviceBin {
public:
    // Takes the framework's and the reservation's share and the device
    // graph's requirement off the capacity. XModelException "Device <name>
    // cannot accomodate framework requirements" (or "resource reservation")
    // with the deficits when one of the first two does not fit.
    CompilerRynDeviceBin(std::shared_ptr<CompileTarget::Device> device, IDspFramework& framework,
                         ResourceSet reservation, DspSettings settings);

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

private:
    // The merged graph and what would remain with the item added.
    bool fitTest(const CompilerRynGraphItem& item, ResourceSet& remaining, ModelGraph& merged) const;
    // Whether the item cannot fit whatever its link ends save: the bin's
    // free amounts, with back what the device graph's own link ends and
    // buffers take, do not cover what the item's objects need.
    bool surelyRefuses(const CompilerRynGraphItem& item) const;
    void noteDeviceGraph();

    IDspFramework* framework_;
    ResourceSet available_;
    ResourceSet reservation_;
    DspSettings settings_;
    bool closed_ = false;
    // available_ plus the device graph's link ends and buffers.
    ResourceSet looseAvailable_;
};

// The merge steps of the fit test, on a graph that holds both sides: link
// "Source" ends reading the same path become one node, then every "Source"
// whose path names a node of the graph is replaced by that node's feed,
// and a "Sink" left feeding nothing goes too.
void mergeLinkSources(ModelGraph& graph);
void resolveLinks(ModelGraph& graph);

} // namespace XModel
