#pragma once

#include "Compiler/Core/CompileReport.h"
#include "Compiler/Core/PipelineCompiler.h"
#include "Graph/DspObjectConfig.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace XModel {

// What the compiler's back ends for the RYN software share: after packing,
// every DSP they compile gets a configuration (its objects in run order
// with their buffer numbers) in one list, its device id, and the compile's
// output blocks. A platform compiler that combines both back ends holds one
// of these.
class DspBackEnd : public virtual PipelineCompiler {
public:
    DspBackEnd(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package);

    const std::vector<DspConfiguration>& configurations() const { return configurations_; }
    const std::map<std::string, std::uint8_t>& deviceIds() const { return deviceIds_; }

protected:
    struct DspObjects {
        std::vector<DspObjectConfig> objects;
        // Buffer number per port: inputs -1, outputs 0 where no I/O node is.
        std::vector<std::int32_t> inputTable;
        std::vector<std::int32_t> outputTable;
    };
    DspSettings dspSettings() const;
    // The graph's objects in run order with buffer numbers, its I/O nodes
    // folded into the port tables; `adorn` sees each object before it is
    // listed, and its node in the output graph gets its address.
    DspObjects collectObjects(const std::string& name, const ModelGraph& graph, const CompileTarget::Device& device,
                              IDspFramework& framework, const std::function<void(DspObjectConfig&)>& adorn);
    void appendConfiguration(const std::string& name, const DspObjects& collected);
    // The device's id from the platform: one byte in the package, so one
    // past 255 or one that another device has is refused.
    void assignDeviceId(const std::string& name);
    // Logs the versions of object types not seen before by this compiler.
    void noteTypeVersion(const DspObjectConfig& object, const DspCostRecord& cost);
    // The output blocks, then the router's; `beforeRouter` writes into the
    // report once the target's text is taken and the router is copied.
    void storeOutputBlocks(const std::function<void(const std::string& targetText)>& beforeRouter);
    // The DSP's piece of the page's signal-flow section, once its
    // configuration is appended: the image of the configuration, or the
    // DSP marked empty when its graph has no nodes.
    void reportDsp(std::ostream& page, const std::string& name, const ModelGraph& graph);
    // The metering-point table of the page, written once the router is
    // taken over; a platform compiler may leave it out.
    virtual void reportMeteringPoints(std::ostream& page);
    // The signal-flow heading, then each compiled device in its order.
    template <class Compile>
    void compileDevices(const std::function<bool(const std::string& kind)>& compiles, const Compile& compile)
    {
        writeSignalFlowHeading(report());
        for (const auto& [name, device] : target().devices) {
            if (!compiles(deviceMapEntry(name)))
                continue;
            compile(name, *device);
            assignDeviceId(name);
        }
    }

private:
    std::vector<DspConfiguration> configurations_;
    std::map<std::string, std::uint8_t> deviceIds_;
    std::map<std::string, std::uint64_t> typeVersions_;
};

// The back end for DSPs that run the RYN framework: each DSP's objects are
// framed by one object for its audio inputs and one for its outputs, priced
// and reported. A platform compiler supplies the framework.
class RYNCompiler : public virtual DspBackEnd {
public:
    RYNCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package);

protected:
    // XModelException "Compiler dsp framework not available." here.
    virtual IDspFramework& rynFramework();
    IDspFramework& dspFramework() override { return rynFramework(); }
    // The base's ports and routes, then the "dsp" devices and the blocks.
    void buildTarget() override;
    void buildRynTargets();
    // One DSP's configuration, appended; `usage` receives what it uses.
    virtual void compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                            std::ostream& report, ResourceSet& usage);
    void compileRynDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device, ResourceSet& usage);
    void reportResourceUsage(const CompileTarget::Device& device, const DspCostRecord& total,
                             const ResourceSet& usage);
};

// The back end for DSPs reserved for echo cancellers ("aec") and VoIP
// endpoints ("voip"): their objects without I/O objects or costs, echo
// cancellers with their tail and bulk delay, VoIP objects numbered.
class AecVoipCompiler : public virtual DspBackEnd {
public:
    AecVoipCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package);

protected:
    virtual IDspFramework& aecVoipFramework();
    IDspFramework& dspFramework() override { return aecVoipFramework(); }
    void buildTarget() override;
    void buildAecVoipTargets();
    virtual void compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                            std::ostream& report, ResourceSet& usage);
    void compileAecVoipDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device);
    void reportUtilization(const CompileTarget::Device& device);
};

// Replaces the port indices a creator put into the buffer lists by buffer
// numbers: -1 stays (no port); an input without an arc is -1, an output
// without one -2. An index outside the node's ports throws
// std::invalid_argument.
void resolveObjectBuffers(DspObjectConfig& config, const GraphNode& node,
                          const std::map<GraphArcEnd, std::int32_t>& inputBuffers,
                          const std::map<GraphArcEnd, std::int32_t>& outputBuffers);

// "<used> of <capacity> <unit>", with a bar and a percentage in place of the
// used amount when the capacity is above 1024.
std::string formatResourceUsage(const ResourceSet& usage, const ResourceSet& capacity, const std::string& name);

} // namespace XModel
